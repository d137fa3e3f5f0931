#include "BackOffice.h"
#include "DemoData.h"
#include "GuiHelpers.h"
#include "IniFile.h"
#include "TestEnv.h"
#include "TillShell.h"
#include "Utils.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// A program folder beside an embedded demo back office, registered as till 1.
class TillGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.putTemplate();
        target = {folder.file(QStringLiteral("backoffice")), QStringLiteral("sa"), QString()};
        QDir().mkpath(target.serverName);
        bo::DemoOptions demo;
        demo.goodsCount = 20;
        bo::CreateBackOffice(target, QStringLiteral("TavmoShop"), demo);
        const QString ini = folder.file(QStringLiteral("POS.ini"));
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("ServerName"), target.serverName));
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginName"), target.login));
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginPwd"), hv::ScrambleLoginPwd(QString())));
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("MachineId"), QStringLiteral("1")));
    }

    // Logs cashier 001 in on the first shift and takes the goods download.
    void startTill()
    {
        shell = std::make_unique<ui::TillShell>(folder.path());
        auto keys = guitest::startKeys(QStringLiteral("{Wait 200}001{Enter}1{Enter}{Down}{Enter}{Wait 300}{Enter}"));
        ASSERT_TRUE(shell->start());
        guitest::waitUntilFinished(*keys);
        ui::MainWindow& w = shell->window();
        w.show();
        w.activateWindow();
        QApplication::setActiveWindow(&w);
        QApplication::processEvents();
        ASSERT_NE(shell->controller(), nullptr);
    }

    struct Goods {
        QString barCode;
        QString name;
        double price = 0;
    };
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

    QString cell(int row, int column) const
    {
        const QAbstractItemModel* m = shell->window().grid()->model();
        return m->data(m->index(row, column)).toString();
    }

    testenv::ProgramFolder folder;
    bo::Target target;
    std::unique_ptr<ui::TillShell> shell;
};

} // namespace

TEST_F(TillGuiTest, CashierRingsUpChangesAQuantityAndDeletesTheBill)
{
    const Goods first = goods(bo::demo::kBreadGoods);
    const Goods second = goods(bo::demo::kPlainGoods);
    ASSERT_FALSE(first.barCode.isEmpty());
    ASSERT_FALSE(second.barCode.isEmpty());
    startTill();
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();
    EXPECT_EQ(w.shownValue(QStringLiteral("收银员:")), QStringLiteral("001"));
    EXPECT_EQ(w.shownValue(QStringLiteral("工作模式:")), QStringLiteral("连网销售"));
    const QString firstBillNo = w.shownValue(QStringLiteral("单号:"));
    EXPECT_EQ(QApplication::focusWidget(), w.inputLine());

    guitest::playKeys(first.barCode + QStringLiteral("{Enter}") + second.barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 2);
    EXPECT_EQ(cell(0, cashier::BillLinesModel::Name), first.name);
    EXPECT_EQ(cell(1, cashier::BillLinesModel::BarCode), second.barCode);
    EXPECT_EQ(w.amountDisplay()->text(), hv::Format("%7.2f", first.price + second.price));
    EXPECT_EQ(w.shownValue(QStringLiteral("总数量:")), QStringLiteral("2"));
    EXPECT_EQ(w.inputLine()->text(), QString());

    // "9/" asks for the new quantity of the current (last) line.
    guitest::playKeys(QStringLiteral("9/{Enter}{Wait 100}3{Enter}{Wait 100}"));
    EXPECT_EQ(cell(1, cashier::BillLinesModel::Quantity), QStringLiteral("3"));
    EXPECT_EQ(w.amountDisplay()->text(), hv::Format("%7.2f", first.price + 3 * second.price));

    // "-" opens the quantity field, which keeps the focus until it is finished.
    guitest::playKeys(QStringLiteral("-{Enter}"));
    EXPECT_EQ(QApplication::focusWidget(), w.quantityField());
    w.grid()->setFocus();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), w.quantityField());
    guitest::playKeys(QStringLiteral("2{Enter}"));
    EXPECT_EQ(QApplication::focusWidget(), w.inputLine());
    guitest::playKeys(first.barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 3);
    EXPECT_EQ(cell(2, cashier::BillLinesModel::Quantity), QStringLiteral("2"));
    EXPECT_EQ(w.quantityField()->text(), QStringLiteral("1"));

    // Up edits the current line's quantity in the grid; Tab posts and returns.
    guitest::playKeys(QStringLiteral("{Up}"));
    EXPECT_EQ(QApplication::focusWidget()->parentWidget() == w.grid()->viewport() ||
                  QApplication::focusWidget() == w.grid(),
              true);
    guitest::playKeys(QStringLiteral("5{Tab}{Wait 50}"));
    EXPECT_EQ(cell(2, cashier::BillLinesModel::Quantity), QStringLiteral("5"));
    EXPECT_EQ(QApplication::focusWidget(), w.inputLine());
    EXPECT_EQ(w.amountDisplay()->text(), hv::Format("%7.2f", 6 * first.price + 3 * second.price));

    // "10/": the cashier lacks right 5, the manager approves, the bill goes.
    guitest::playKeys(QStringLiteral("10/{Enter}{Wait 100}999{Enter}9{Enter}{Wait 100}{Enter}{Wait 100}"));
    EXPECT_EQ(w.grid()->model()->rowCount(), 0);
    EXPECT_EQ(w.amountDisplay()->text(), QString());
    EXPECT_NE(w.shownValue(QStringLiteral("单号:")), firstBillNo);
    EXPECT_EQ(w.shownValue(QStringLiteral("单号:")).right(4).toInt(), firstBillNo.right(4).toInt() + 1);
}

namespace {

// Closes every message box as it shows and keeps its text.
class MessageBoxes : public QObject {
public:
    MessageBoxes() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o)) {
                texts << box->text();
                QTimer::singleShot(0, box, [box] { box->done(0); });
            }
        return false;
    }
    QStringList texts;
};

} // namespace

TEST_F(TillGuiTest, TextsThatAreNoNumbersChangeNothingOnTheScreen)
{
    const Goods bread = goods(bo::demo::kBreadGoods);
    startTill();
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();
    guitest::playKeys(bread.barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 1);
    const QString amount = w.amountDisplay()->text();

    struct Case {
        const char* name;
        QString keys;
        QString message;
    };
    const Case cases[] = {
        {"quantity field", QStringLiteral("-{Enter}{Wait 50}nan{Enter}{Wait 100}{Enter}"),
         QStringLiteral("您输入的数量不是数值！")},
        {"grid quantity", QStringLiteral("{Up}{Wait 50}nan{Tab}{Wait 100}"), QStringLiteral("您输入的数量不是数值！")},
        {"grid quantity beyond the limit", QStringLiteral("{Up}{Wait 50}1e309{Tab}{Wait 100}"),
         QStringLiteral("您输入的数量不是数值！")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxes boxes;
        guitest::playKeys(c.keys);
        QApplication::processEvents();
        EXPECT_EQ(boxes.texts, QStringList{c.message}) << "told once";
        EXPECT_EQ(cell(0, cashier::BillLinesModel::Quantity), QStringLiteral("1"));
        EXPECT_EQ(w.amountDisplay()->text(), amount);
        EXPECT_EQ(w.focusWidget(), w.inputLine()); // the window's focus, whether or not it is active now
    }

    // A side field that is not open takes no typing.
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    w.quantityField()->setFocus();
    QApplication::processEvents();
    guitest::playKeys(QStringLiteral("nan"));
    EXPECT_EQ(w.quantityField()->text(), QStringLiteral("1"));
    w.inputLine()->setFocus();
    guitest::playKeys(bread.barCode + QStringLiteral("{Enter}"));
    EXPECT_EQ(cell(0, cashier::BillLinesModel::Quantity), QStringLiteral("2"));
}
