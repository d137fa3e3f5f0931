/*
 * Drives the till's main window with simulated key strokes on top of a demo back office placed in
 * a fresh program folder. The tests then check what the screen, the till's database, the receipt
 * port and the error log show. SetUp places the shop and keeps its target. Each test must call
 * startTill before it touches shell, which stays null until then. goods reads bar code, name and
 * first selling price from the shop's account database, so the expected amounts follow the demo
 * data instead of fixed numbers, and cell reads the text the bill grid shows.
 */
#include "BackOffice.h"
#include "DemoData.h"
#include "Gbk.h"
#include "GuiHelpers.h"
#include "TillStart.h"
#include "IniFile.h"
#include "PtyPair.h"
#include "TenderSteps.h"
#include "TestEnv.h"
#include "TillShell.h"
#include "Utils.h"

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// A program folder beside an embedded demo back office, registered as till 1.
class TillGuiTest : public ::testing::Test {
protected:
    // Runs before every test, so each test starts on a newly placed demo shop; target is what
    // goods() later opens the account database through.
    void SetUp() override
    {
        target = tilltest::PutDemoShop(folder);
    }

    // Logs cashier 001 in on the first shift and takes the goods download.
    void startTill()
    {
        // Fills shell. Any ASSERT inside the helper only returns from the helper, so every caller
        // checks HasFatalFailure before using shell.
        tilltest::StartLoggedIn(shell, folder.path());
    }

    // One B_Goods row as the tests need it; a default Goods, with an empty bar code and price 0,
    // means no row was found.
    struct Goods {
        QString barCode;
        QString name;
        double price = 0;
    };
    // Opens the TavmoShop account database for each call and closes it before returning, so no
    // extra connection stays open while the till runs. Only the first matching row is read; with
    // none, the default Goods is returned.
    Goods goods(int goodsId) const
    {
        hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        QSqlQuery q = db.exec(QStringLiteral("select BarCode,Name,SPrice1 from B_Goods where GoodsId=:Id"),
                              {{QStringLiteral("Id"), goodsId}});
        Goods g;
        if (q.next())
            g = {q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble()};
        db.close();
        return g;
    }

    // Reads the display text of one bill grid cell; columns are named by BillLinesModel's enum.
    // shell must already be set.
    QString cell(int row, int column) const
    {
        const QAbstractItemModel* m = shell->window().grid()->model();
        return m->data(m->index(row, column)).toString();
    }

    // The program folder the till starts in; POS.ini is written to it and ErrorLog.txt read from
    // it.
    testenv::ProgramFolder folder;
    bo::Target target;
    // Null until startTill, and every test body reaches it through the window and controller.
    std::unique_ptr<ui::TillShell> shell;
};

} // namespace

TEST_F(TillGuiTest, CashierRingsUpChangesAQuantityAndDeletesTheBill)
{
    // Both goods must exist in the demo data, or the expected names and prices below mean nothing.
    const Goods first = goods(bo::demo::kBreadGoods);
    const Goods second = goods(bo::demo::kPlainGoods);
    ASSERT_FALSE(first.barCode.isEmpty());
    ASSERT_FALSE(second.barCode.isEmpty());
    startTill();
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();
    // After login the panel shows cashier 001 and the online sale mode; the bill number is kept to
    // check that it moves on once the bill is deleted.
    EXPECT_EQ(w.shownValue(QStringLiteral("收银员:")), QStringLiteral("001"));
    EXPECT_EQ(w.shownValue(QStringLiteral("工作模式:")), QStringLiteral("连网销售"));
    const QString firstBillNo = w.shownValue(QStringLiteral("单号:"));
    EXPECT_EQ(QApplication::focusWidget(), w.inputLine());

    // Each bar code followed by Enter adds its own line, in scan order.
    guitest::playKeys(first.barCode + QStringLiteral("{Enter}") + second.barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 2);
    EXPECT_EQ(cell(0, cashier::BillLinesModel::Name), first.name);
    EXPECT_EQ(cell(1, cashier::BillLinesModel::BarCode), second.barCode);
    // The amount display holds the sum formatted with %7.2f; prices of 3.50 and 2.00 would show "
    // 5.50".
    EXPECT_EQ(w.amountDisplay()->text(), hv::Format("%7.2f", first.price + second.price));
    EXPECT_EQ(w.shownValue(QStringLiteral("总数量:")), QStringLiteral("2"));
    // The input line is cleared after each scan.
    EXPECT_EQ(w.inputLine()->text(), QString());

    // "9/" asks for the new quantity of the current (last) line.
    guitest::playKeys(QStringLiteral("9/{Enter}3{Enter}"));
    // Only the last line changes; with prices 3.50 and 2.00 the total would become 3.50 + 3 × 2.00
    // = 9.50.
    EXPECT_EQ(cell(1, cashier::BillLinesModel::Quantity), QStringLiteral("3"));
    EXPECT_EQ(w.amountDisplay()->text(), hv::Format("%7.2f", first.price + 3 * second.price));

    // "-" opens the quantity field, which keeps the focus until it is finished.
    guitest::playKeys(QStringLiteral("-{Enter}"));
    EXPECT_EQ(QApplication::focusWidget(), w.quantityField());
    // Moving the focus to the grid by hand must not stick: two event passes let any queued refocus
    // run before the check.
    w.grid()->setFocus();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), w.quantityField());
    guitest::playKeys(QStringLiteral("2{Enter}"));
    EXPECT_EQ(QApplication::focusWidget(), w.inputLine());
    // The quantity typed into the field applies to the next scan only, so the new third line gets
    // 2 and the field returns to 1.
    guitest::playKeys(first.barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 3);
    EXPECT_EQ(cell(2, cashier::BillLinesModel::Quantity), QStringLiteral("2"));
    EXPECT_EQ(w.quantityField()->text(), QStringLiteral("1"));

    // Up edits the current line's quantity in the grid; Tab posts and returns.
    guitest::playKeys(QStringLiteral("{Up}"));
    // Either the grid itself or an in-place editor inside its viewport may hold the focus while
    // the quantity is edited.
    EXPECT_EQ(QApplication::focusWidget()->parentWidget() == w.grid()->viewport() ||
                  QApplication::focusWidget() == w.grid(),
              true);
    guitest::playKeys(QStringLiteral("5{Tab}"));
    EXPECT_EQ(cell(2, cashier::BillLinesModel::Quantity), QStringLiteral("5"));
    EXPECT_EQ(QApplication::focusWidget(), w.inputLine());
    // The lines now hold first × 1, second × 3 and first × 5, so the total is 6 × first + 3 ×
    // second.
    EXPECT_EQ(w.amountDisplay()->text(), hv::Format("%7.2f", 6 * first.price + 3 * second.price));

    // "10/": the cashier lacks right 5, the manager approves, the bill goes.
    guitest::playKeys(QStringLiteral("10/{Enter}999{Enter}9{Enter}{Enter}"));
    // Deleting empties the grid and blanks the amount.
    EXPECT_EQ(w.grid()->model()->rowCount(), 0);
    EXPECT_EQ(w.amountDisplay()->text(), QString());
    EXPECT_NE(w.shownValue(QStringLiteral("单号:")), firstBillNo);
    // The new bill number's last four digits are one more than the old one's, for example 0007
    // becoming 0008.
    EXPECT_EQ(w.shownValue(QStringLiteral("单号:")).right(4).toInt(), firstBillNo.right(4).toInt() + 1);
}

TEST_F(TillGuiTest, TextsThatAreNoNumbersChangeNothingOnTheScreen)
{
    const Goods bread = goods(bo::demo::kBreadGoods);
    startTill();
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();
    guitest::playKeys(bread.barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 1);
    // The amount before any failed edit; every case must leave it unchanged.
    const QString amount = w.amountDisplay()->text();

    // Each case opens a field, types a text that is no number into it and
    // leaves the field; the next keys wait until the field has the focus, and
    // until the message has come and gone.
    struct Case {
        // name labels the case in failure traces; open opens the field, typed is the text that is
        // not a number, after holds any keys still needed to leave the field, and message is the
        // one box text expected.
        const char* name;
        QString open;
        QString typed;
        QString after;
        QString message;
    };
    // 1e309 lies beyond the largest double, so it must be refused with the same message as plain
    // text.
    const Case cases[] = {
        {"quantity field", QStringLiteral("-{Enter}"), QStringLiteral("nan{Enter}"), QStringLiteral("{Enter}"),
         QStringLiteral("您输入的数量不是数值！")},
        {"grid quantity", QStringLiteral("{Up}"), QStringLiteral("nan{Tab}"), QString(),
         QStringLiteral("您输入的数量不是数值！")},
        {"grid quantity beyond the limit", QStringLiteral("{Up}"), QStringLiteral("1e309{Tab}"), QString(),
         QStringLiteral("您输入的数量不是数值！")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop so each case collects only its own message boxes.
        guitest::MessageBoxes boxes;
        guitest::playKeys(c.open);
        guitest::waitUntil([&] { return w.focusWidget() != w.inputLine(); }, "the field to take the focus");
        guitest::playKeys(c.typed);
        // The next keys wait until a box was recorded and no modal widget remains, so no box
        // catches them.
        guitest::waitUntil([&] { return !boxes.texts.isEmpty() && !QApplication::activeModalWidget(); },
                           "the message to come and go");
        // Only the quantity field needs an extra Enter; in the grid cases Tab has already left the
        // editor.
        if (!c.after.isEmpty())
            guitest::playKeys(c.after);
        guitest::waitUntil([&] { return w.focusWidget() == w.inputLine(); }, "the input line to take the focus back");
        // Exactly one box per case, with the quantity message.
        EXPECT_EQ(boxes.texts, QStringList{c.message}) << "told once";
        // The single line keeps quantity 1 after every refused text.
        EXPECT_EQ(cell(0, cashier::BillLinesModel::Quantity), QStringLiteral("1"));
        EXPECT_EQ(w.amountDisplay()->text(), amount);
        EXPECT_EQ(w.focusWidget(), w.inputLine()); // the window's focus, whether or not it is active now
    }

    // A side field that is not open takes no typing.
    w.activateWindow();
    // The window is made active again after the boxes, so that the typed keys reach its widgets.
    QApplication::setActiveWindow(&w);
    w.quantityField()->setFocus();
    QApplication::processEvents();
    // The quantity field has the focus but was not opened with "-", so the typed text is dropped
    // and the field keeps 1.
    guitest::playKeys(QStringLiteral("nan"));
    EXPECT_EQ(w.quantityField()->text(), QStringLiteral("1"));
    w.inputLine()->setFocus();
    guitest::playKeys(bread.barCode + QStringLiteral("{Enter}"));
    // A second scan of the same bread leaves the first line at quantity 2, so the dropped typing
    // changed nothing about the next scan.
    EXPECT_EQ(cell(0, cashier::BillLinesModel::Quantity), QStringLiteral("2"));
}

// A sale from the keys to the receipt: goods rung up on the input line, "+"
// and cash in the settlement dialog; the bill is saved with its tenders and
// lines, the receipt printed and the last-bill panel shows the sale.
TEST_F(TillGuiTest, CashSaleIsSavedPrintedAndShownAsTheLastBill)
{
    // The till prints to the pair's slave side, named as port LPT1 in POS.ini, and the test reads
    // what was printed back through receiptPort.
    PtyPair receiptPort;
    ASSERT_TRUE(receiptPort.ok());
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Ports"), QStringLiteral("LPT1"), receiptPort.slavePath()));
    // Options that make the till print each receipt to LPT1 on 58mm paper, 32 characters a line,
    // with the bill number.
    const std::pair<const char*, QString> receiptOptions[] = {
        {"Printer", hv::kPresent},
        {"PrintMode", QStringLiteral("逐条快速打印")},
        {"PrintPort", QStringLiteral("LPT1")},
        {"PaperSize", QStringLiteral("58mm")},
        {"CharNum", QStringLiteral("32")},
        {"PrintBillNo", hv::kYes},
    };
    // Written before the till starts.
    for (const auto& [key, value] : receiptOptions)
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QString::fromLatin1(key), value));
    const Goods bread = goods(bo::demo::kBreadGoods);
    const Goods plain = goods(bo::demo::kPlainGoods);
    startTill();
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();

    guitest::playKeys(bread.barCode + QStringLiteral("{Enter}") + plain.barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 2);
    // Money sums keep the amounts exact; paid is due plus 10, so the change is exactly 10.00.
    const hv::Money due = hv::Money::fromDouble(bread.price) + hv::Money::fromDouble(plain.price);
    const hv::Money paid = due + hv::Money::fromDouble(10);
    const QString billNo = w.shownValue(QStringLiteral("单号:"));
    ASSERT_FALSE(billNo.isEmpty());

    // Set up before the keys that open the charge dialog: it pays the two-decimal text of paid and
    // checks the change shown, "10.00" followed by two spaces.
    guitest::payInNextChargeDialog(paid.toFixed2(), [](ui::ChargeDialog& d) {
        EXPECT_EQ(QStringLiteral("10.00  "), d.changeShown());
    });
    guitest::playKeys(QStringLiteral("+{Enter}"));
    // Lets the save and the printing finish before the checks.
    QApplication::processEvents();

    // The bill, where the sale mode saves it.
    const hv::Db& db = shell->env().current();
    QSqlQuery h = db.exec(QStringLiteral("select RealAmount,CashAmount,ChangeAmount,CardAmount1,CardAmount2,"
                                         "CardAmount3,PayTypeId from PosBill where BillNo=:B"),
                          {{QStringLiteral("B"), billNo}});
    ASSERT_TRUE(h.next()) << "the bill is saved";
    EXPECT_EQ(hv::Money::fromVariant(h.value(0)), due);
    // Cash is stored as the amount due and not as the amount paid; the change column holds the 10
    // apart.
    EXPECT_EQ(hv::Money::fromVariant(h.value(1)), due) << "cash keeps the amount due";
    EXPECT_EQ(hv::Money::fromVariant(h.value(2)), hv::Money::fromDouble(10));
    // The three card columns, at indices 3 to 5, stay zero, and PayTypeId is 0.
    for (int card = 3; card <= 5; ++card)
        EXPECT_TRUE(hv::Money::fromVariant(h.value(card)).isZero()) << card;
    EXPECT_EQ(h.value(6).toInt(), 0);
    // Ordered by GoodsId, so the expected list names the plain goods before the bread.
    QSqlQuery l = db.exec(QStringLiteral("select GoodsId,Amount from PosDetail where BillNo=:B order by GoodsId"),
                          {{QStringLiteral("B"), billNo}});
    std::vector<std::pair<int, hv::Money>> lines;
    while (l.next())
        lines.emplace_back(l.value(0).toInt(), hv::Money::fromVariant(l.value(1)));
    EXPECT_EQ(lines, (std::vector<std::pair<int, hv::Money>>{{bo::demo::kPlainGoods, hv::Money::fromDouble(plain.price)},
                                                             {bo::demo::kBreadGoods, hv::Money::fromDouble(bread.price)}}));

    // The receipt, line by line on the printer's port.
    const QByteArray receipt = receiptPort.read(1 << 16, 1000);
    // Right-justifies an amount's general text to five characters, as the receipt lays out its
    // figures.
    const auto five = [](hv::Money m) { return hv::GeneralText(m.toDouble()).rightJustified(5).toLatin1(); };
    // Receipt text is GBK-encoded and each line ends in CR LF, so the expected lines are built the
    // same way.
    EXPECT_TRUE(receipt.contains(hv::ToGbk(QStringLiteral("单号:") + billNo) + "\r\n"));
    EXPECT_TRUE(receipt.contains(hv::ToGbk(QStringLiteral("应收金额：")) + five(due) + "\r\n"));
    EXPECT_TRUE(receipt.contains(hv::ToGbk(QStringLiteral("客付金额：")) + five(paid) +
                                 hv::ToGbk(QStringLiteral(" 找零金额：")) + five(hv::Money::fromDouble(10)) + "\r\n"));
    EXPECT_TRUE(receipt.contains(hv::ToGbk(QStringLiteral("现    金：")) + five(due) + "\r\n"));

    // The last-bill panel, and a new bill on the screen.
    EXPECT_EQ(w.shownValue(QStringLiteral("上单应收:")), hv::Format("%9.2f", due.toDouble()));
    EXPECT_EQ(w.shownValue(QStringLiteral("上单实收:")), hv::Format("%9.2f", paid.toDouble()));
    EXPECT_EQ(w.shownValue(QStringLiteral("上单找零:")), QStringLiteral("    10.00"));
    // A new, empty bill follows the saved one.
    EXPECT_NE(w.shownValue(QStringLiteral("单号:")), billNo);
    EXPECT_EQ(w.grid()->model()->rowCount(), 0);
}

// What a key's work throws and the cashier is not shown is kept in the
// program's error log; it does not switch the till offline.
TEST_F(TillGuiTest, ErrorsThatAreNotShownGoToTheErrorLog)
{
    startTill();
    ASSERT_FALSE(HasFatalFailure());
    // Each case throws from the work passed to guarded: once a plain exception, once a database
    // error.
    const struct {
        const char* name;
        std::function<bool()> work;
        QString logged;
    } cases[] = {
        {"ordinary error", []() -> bool { throw std::runtime_error("磁盘空间不足"); }, QStringLiteral("磁盘空间不足")},
        {"database error of a working link", []() -> bool { throw hv::DbError(QStringLiteral("违反唯一约束")); },
         QStringLiteral("违反唯一约束")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // guarded returns true even when the work throws, so the key counts as handled.
        EXPECT_TRUE(shell->controller()->guarded(c.work)) << "the key counts as used";
        // The log is read again after each case, and only its newest line is checked.
        QFile log(folder.file(QStringLiteral("ErrorLog.txt")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // The newest line must end in a space followed by the thrown message.
        EXPECT_TRUE(lines.last().endsWith(u' ' + c.logged)) << lines.last().toStdString();
        // The sale mode stays online, even after the database error.
        EXPECT_EQ(shell->window().shownValue(QStringLiteral("工作模式:")), QStringLiteral("连网销售"));
    }
}
