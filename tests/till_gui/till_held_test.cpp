// Held bills, the bill browser, its reprint and a return, driven by keys in the till window.
#include "BackOffice.h"
#include "DemoData.h"
#include "Gbk.h"
#include "GuiHelpers.h"
#include "IniFile.h"
#include "PtyPair.h"
#include "SalesDetailDialog.h"
#include "StockQueryDialog.h"
#include "TenderSteps.h"
#include "TestEnv.h"
#include "TillShell.h"
#include "TillStart.h"
#include "Utils.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTableView>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// The same fixture as the main window tests: a demo shop per test, helpers that read the shop
// database and the till's store, and shell set by StartLoggedIn.
class TillHeldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        target = tilltest::PutDemoShop(folder);
    }
    // Opens and closes the TavmoShop database for each lookup, so no connection stays open while
    // the till runs.
    QString barCode(int goodsId) const
    {
        hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        const QString code = db.scalar(QStringLiteral("select BarCode from B_Goods where GoodsId=:Id"),
                                       {{QStringLiteral("Id"), goodsId}})
                                 .toString();
        db.close();
        return code;
    }
    QString cell(int row, int column) const
    {
        const QAbstractItemModel* m = shell->window().grid()->model();
        return m->data(m->index(row, column)).toString();
    }
    // Counts rows in hPosBill in the till's store; holding one two-line bill counts 1.
    int heldCount() const
    {
        return shell->link().store().scalar(QStringLiteral("select count(*) from hPosBill")).toInt();
    }

    testenv::ProgramFolder folder;
    bo::Target target;
    std::unique_ptr<ui::TillShell> shell;
};

} // namespace

TEST_F(TillHeldTest, CashierHoldsABillServesAnotherAndRecallsIt)
{
    const QString bread = barCode(bo::demo::kBreadGoods);
    const QString plain = barCode(bo::demo::kPlainGoods);
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();

    guitest::playKeys(bread + QStringLiteral("{Enter}") + plain + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 2);
    // "4/" holds the current bill: the grid empties and one held bill is stored.
    guitest::playKeys(QStringLiteral("4/{Enter}"));
    EXPECT_EQ(w.grid()->model()->rowCount(), 0);
    EXPECT_EQ(heldCount(), 1);

    // The next customer's bill: its line numbers go on after the held ones.
    guitest::playKeys(plain + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 1);
    // The held bill used line numbers 1 and 2, so the next line gets 3.
    EXPECT_EQ(shell->engine().bill().line(0).orderId, 3);
    // "5/" is refused while a bill is being rung up.
    auto boxes = std::make_unique<guitest::MessageBoxes>();
    guitest::playKeys(QStringLiteral("5/{Enter}"));
    EXPECT_EQ(boxes->texts, QStringList{QStringLiteral("正在销售，不能取挂单！")});
    boxes.reset();
    // Deletes the current bill with manager approval, as in the main window test, so a held bill
    // can be taken.
    guitest::playKeys(QStringLiteral("10/{Enter}999{Enter}9{Enter}{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 0);

    // Esc in the chooser takes none.
    guitest::playKeys(QStringLiteral("5/{Enter}{Esc}"));
    EXPECT_EQ(w.grid()->model()->rowCount(), 0);
    // Esc leaves the held bill stored.
    EXPECT_EQ(heldCount(), 1);
    // Enter takes the highlighted bill.
    guitest::playKeys(QStringLiteral("5/{Enter}{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 2);
    // The recalled lines come back in their held order: bread, then plain.
    EXPECT_EQ(cell(0, cashier::BillLinesModel::BarCode), bread);
    EXPECT_EQ(cell(1, cashier::BillLinesModel::BarCode), plain);
    // Its held rows stay until the recalled bill ends (a till stopped now offers it again).
    EXPECT_EQ(heldCount(), 1);
}

TEST_F(TillHeldTest, BrowserReprintsAStoredBillAsACopyAndMakesItsReturn)
{
    PtyPair receiptPort;
    ASSERT_TRUE(receiptPort.ok());
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Ports"), QStringLiteral("LPT1"), receiptPort.slavePath()));
    const std::pair<const char*, QString> receiptOptions[] = {
        {"Printer", hv::kPresent},          {"PrintMode", QStringLiteral("逐条快速打印")},
        {"PrintPort", QStringLiteral("LPT1")}, {"PaperSize", QStringLiteral("58mm")},
        {"CharNum", QStringLiteral("32")},  {"PrintBillNo", hv::kYes},
    };
    for (const auto& [key, value] : receiptOptions)
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QString::fromLatin1(key), value));
    const QString bread = barCode(bo::demo::kBreadGoods);
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();

    // "-" then 2 sets the quantity of the next scan, so the bill has one line of two breads.
    guitest::playKeys(QStringLiteral("-{Enter}2{Enter}") + bread + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 1);
    const QString billNo = w.shownValue(QStringLiteral("单号:"));
    // The line's amount is the whole amount due, since the bill has just this line.
    const hv::Money due = shell->engine().bill().line(0).amount;
    guitest::payInNextChargeDialog(due.toFixed2(), [](ui::ChargeDialog&) {});
    guitest::playKeys(QStringLiteral("+{Enter}"));
    QApplication::processEvents();
    // Drains the sale's own receipt, so the next read holds only the reprint.
    receiptPort.read(1 << 16, 500); // the sale's own receipt

    // F9 prints the stored bill again, marked as a copy; F12 and F12 take it back.
    guitest::playKeys(QStringLiteral("37/{Enter}{F9}{F12}{F12}"));
    const QByteArray copy = receiptPort.read(1 << 16, 1000);
    // The copy is marked 重印 and carries the original bill number.
    EXPECT_TRUE(copy.contains(hv::ToGbk(QStringLiteral("重印")))) << copy.toStdString();
    EXPECT_TRUE(copy.contains(hv::ToGbk(QStringLiteral("单号:") + billNo) + "\r\n"));

    ASSERT_EQ(w.grid()->model()->rowCount(), 1);
    // The return line has quantity -2 and amount -due, points back to the original bill, and the
    // display shows the negative total.
    EXPECT_EQ(cell(0, cashier::BillLinesModel::Quantity), QStringLiteral("-2"));
    EXPECT_EQ(shell->engine().bill().line(0).amount, -due);
    EXPECT_EQ(shell->engine().bill().header().originalBillNo, billNo);
    EXPECT_EQ(w.amountDisplay()->text(), hv::Format("%7.2f", -due.toDouble()));
}

TEST_F(TillHeldTest, TakingsStatisticsTellWhatIsMissingAndStayOpen)
{
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    guitest::MessageBoxes boxes;
    QString title;
    std::vector<int> results;
    // Keeps the title of the modal window that opens and records every result it finishes with.
    guitest::ModalWatcher watcher([&](QWidget* w) {
        title = w->windowTitle();
        if (auto* d = qobject_cast<QDialog*>(w))
            QObject::connect(d, &QDialog::finished, [&results](int r) { results.push_back(r); });
    });
    // Enter moves to the end field, Enter there totals: no printer is set, the
    // window stays until Esc.
    guitest::playKeys(QStringLiteral("36/{Enter}{Enter}{Enter}{Esc}"));
    // The missing-printer box came and went while the window stayed open; only Esc closed it, as
    // Rejected.
    EXPECT_EQ(title, QStringLiteral("统计收银金额"));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("在前台设置中没有选择打印机！")});
    EXPECT_EQ(results, std::vector<int>{QDialog::Rejected});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TillHeldTest, TheDaysTakingsShowTheCashiersBillsOfToday)
{
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    const QString bread = barCode(bo::demo::kBreadGoods);
    guitest::playKeys(bread + QStringLiteral("{Enter}"));
    const hv::Money due = shell->engine().bill().line(0).amount;
    guitest::payInNextChargeDialog(due.toFixed2(), [](ui::ChargeDialog&) {});
    guitest::playKeys(QStringLiteral("+{Enter}"));
    QApplication::processEvents();

    QString title;
    QStringList shown;
    // Collects the text of every line edit in the window as it opens.
    guitest::ModalWatcher watcher([&](QWidget* w) {
        title = w->windowTitle();
        for (const QLineEdit* field : w->findChildren<QLineEdit*>())
            shown << field->text();
    });
    guitest::playKeys(QStringLiteral("34/{Enter}{Enter}"));
    EXPECT_EQ(title, QStringLiteral("查看收银总金额"));
    // With one sale of the day, two fields show its due amount and the third shows 0.00.
    EXPECT_EQ(shown, (QStringList{hv::Format("%.2f", due.toDouble()), hv::Format("%.2f", due.toDouble()),
                                  QStringLiteral("0.00")}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TillHeldTest, BrowserKeysMoveBetweenTheBillsTheLinesAndTheStartFieldAndF1Searches)
{
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    const QString bread = barCode(bo::demo::kBreadGoods);
    guitest::playKeys(bread + QStringLiteral("{Enter}"));
    const hv::Money due = shell->engine().bill().line(0).amount;
    guitest::payInNextChargeDialog(due.toFixed2(), [](ui::ChargeDialog&) {});
    guitest::playKeys(QStringLiteral("+{Enter}"));
    QApplication::processEvents();

    // Each widget of the browser that takes the focus, with the bills it lists then.
    QStringList focused;
    ui::BillBrowserDialog* browser = nullptr;
    // Keeps the browser once it opens, so the focus log below can tell its widgets apart.
    guitest::ModalWatcher watcher([&browser](QWidget* w) { browser = qobject_cast<ui::BillBrowserDialog*>(w); });
    const auto connection = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (!browser || !now)
            return;
        // The bill count is taken at each focus change, so the log shows when the search emptied
        // the list.
        const QString rows = QString::number(browser->billTable()->rowCount());
        if (now == browser->billTable())
            focused << QStringLiteral("bills:") + rows;
        else if (now == browser->lineTable())
            focused << QStringLiteral("lines:") + rows;
        else if (now == browser->startField())
            focused << QStringLiteral("start:") + rows;
        else
            focused << now->objectName() + u':' + rows;
    });
    // F5, F8, F4; then the bill-number field (three fields on from the start)
    // takes a fragment no bill has, F1 searches and F4 shows the empty list.
    guitest::playKeys(QStringLiteral("37/{Enter}{F5}{F8}{F4}"
                                     "{F8}{Tab}{Tab}{Tab}XYZ{F1}{F4}{Esc}"));
    // Disconnected before the captured locals go out of scope.
    QObject::disconnect(connection);
    ASSERT_NE(browser, nullptr);
    while (!focused.isEmpty() && !focused.front().startsWith(QStringLiteral("lines")))
        focused.removeFirst(); // the focus the window opened with
    // The focus moves in key order; the search for XYZ leaves the bill list empty when F4 returns
    // to it.
    EXPECT_EQ(focused, (QStringList{QStringLiteral("lines:1"), QStringLiteral("start:1"), QStringLiteral("bills:1"),
                                    QStringLiteral("start:1"), QStringLiteral("end:1"), QStringLiteral("cashier:1"),
                                    QStringLiteral("billNo:1"), QStringLiteral("bills:0")}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TillHeldTest, TheShiftSalesDetailShowsTodaysGoodsWithTheirTotal)
{
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    const QString bread = barCode(bo::demo::kBreadGoods);
    guitest::playKeys(QStringLiteral("-{Enter}3{Enter}") + bread + QStringLiteral("{Enter}"));
    const hv::Money due = shell->engine().bill().line(0).amount;
    guitest::payInNextChargeDialog(due.toFixed2(), [](ui::ChargeDialog&) {});
    guitest::playKeys(QStringLiteral("+{Enter}"));
    QApplication::processEvents();

    QString title;
    QStringList buttons;
    std::vector<QStringList> rows;
    guitest::ModalWatcher watcher([&](QWidget* w) {
        title = w->windowTitle();
        buttons = guitest::buttonTexts(w);
        auto* dialog = qobject_cast<ui::SalesDetailDialog*>(w);
        if (!dialog)
            return;
        // The grid is read when the dialog finishes, after the Alt+S search.
        QObject::connect(dialog, &QDialog::finished, [dialog, &rows] {
            const QTableWidget* grid = dialog->grid();
            for (int r = 0; r < grid->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < grid->columnCount(); ++c)
                    row << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
                rows.push_back(row);
            }
        });
    });
    // Alt+S searches again; Esc closes.
    guitest::playKeys(QStringLiteral("50/{Enter}{Alt+S}{Esc}"));
    EXPECT_EQ(title, QStringLiteral("班次销售明细表"));
    for (const char* caption : {"查询(&S)", "导出(&E)", "打印(&P)", "↓"})
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(caption))) << caption << buttons.join(u',').toStdString();
    // One row for the goods sold and one total row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][2], QStringLiteral("全麦面包"));
    // Column 5 holds the quantity 3 and column 8 the amount due, in both the goods row and the
    // total.
    EXPECT_EQ(rows[0][5], QStringLiteral("3"));
    EXPECT_EQ(rows[0][8], hv::Format("%.2f", due.toDouble()));
    EXPECT_EQ(rows[1][0], QStringLiteral("合计"));
    EXPECT_EQ(rows[1][5], QStringLiteral("3"));
    EXPECT_EQ(rows[1][8], hv::Format("%.2f", due.toDouble()));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TillHeldTest, TheStockQueryFindsGoodsByStoreAndTellsAMissingPrinter)
{
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    guitest::MessageBoxes boxes;
    QString title;
    std::vector<int> found; // rows after each search
    guitest::ModalWatcher watcher([&](QWidget* w) {
        title = w->windowTitle();
        auto* dialog = qobject_cast<ui::StockQueryDialog*>(w);
        if (!dialog)
            return;
        // Connected with the dialog as context, so the connection ends when the dialog is
        // destroyed.
        QObject::connect(qApp, &QApplication::focusChanged, dialog, [dialog, &found](QWidget*, QWidget* now) {
            if (now == dialog->grid())
                found.push_back(dialog->grid()->rowCount());
        });
    });
    // The till's store, then (Alt+S, the empty last entry) every store; F8 without a printer.
    guitest::playKeys(QStringLiteral("38/{Enter}全麦面包{Enter}{Alt+S}{End}{Enter}"
                                     "{F8}{Esc}"));
    EXPECT_EQ(title, QStringLiteral("查库存"));
    // One row for the till's store, then three for every store.
    EXPECT_EQ(found, (std::vector<int>{1, 3}));
    // F8 without a printer gives a single box and does not close the window.
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("没有设置打印机，请在前台设置中进行设置！")});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
