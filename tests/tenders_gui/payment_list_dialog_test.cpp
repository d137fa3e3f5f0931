// "电子支付查询" ("52/"): the store's electronic payments with their footer,
// the platform asked about the highlighted one, and open trades settled.
#include "../tenders/OnlinePayFixture.h"
#include "PaymentListDialog.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

namespace {

// Online-pay fixture that also seeds operator 7 with code 007 and machine 3 with code 01. The
// list's cashier and machine filters start on these codes, and its cashier and machine columns
// show them.
class PaymentListTest : public OnlinePayTest {
protected:
    void SetUp() override
    {
        OnlinePayTest::SetUp();
        // Returns from SetUp if the base fixture failed fatally, since the inserts below need its
        // store.
        ASSERT_FALSE(HasFatalFailure());
        bothPlatforms();
        store.exec("insert into PosOperator(OperatorId,Code,Name) values(7,'007',:N)", {{":N", QStringLiteral("王芳")}});
        store.exec("insert into PosMachine(MachineId,MachineCode,MachineName) values(3,'01','一号机')");
    }
    // A bill of one goods paid with the code, with a cash part; its number.
    QString payWith(const QString& code, int goodsId, double price, const QString& cash = {})
    {
        ringUp(price, goodsId);
        // The number is read before paying, because newBill below replaces the header.
        const QString billNo = engine->bill().header().billNo;
        auto s = session();
        // An empty cash text leaves the whole due to the code. A cash part of 20.00 against 50
        // leaves 30 charged to the platform, which is the split the first listed row shows.
        if (!cash.isEmpty()) {
            s->showCash();
            s->cashText = cash;
        }
        s->codeText = code;
        EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled);
        // A fresh, empty bill, so the next ringUp does not add to the settled one.
        engine->newBill();
        engine->clearLines();
        return billNo;
    }
    // An absent item reads as an empty string, so blank footer columns compare equal to "".
    QString cell(QTableWidget* t, int row, int column) { return t->item(row, column) ? t->item(row, column)->text() : QString(); }
    PaymentList list() { return PaymentList(*engine, tillDevices, channels); }
};

} // namespace

TEST_F(PaymentListTest, ListsTheElectronicPaymentsWithTheirFooter)
{
    // 50 due, 20 of it in cash, so 30 goes to the code's platform.
    const QString weChatBill = payWith("134567890123456789", 1, 50, "20.00");
    const QString alipayBill = payWith("285678901234567890", 2, 12.5);
    // A cash-only sale saved as a till sale; the electronic list leaves it out, so only two rows
    // follow.
    ringUp(8, 3);
    engine->bill().header().cashAmount = hv::Money::fromDouble(8);
    ASSERT_NE(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);

    PaymentList l = list();
    // Fills the start time, cashier code and machine code that the filter fields begin with.
    l.showStart();
    EXPECT_EQ(l.startText, "2024-03-05 00:00");
    EXPECT_EQ(l.cashierCode, "007");
    EXPECT_EQ(l.machineCode, "01");
    ui::PaymentListDialog d(l);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("电子支付查询"));
    QTableWidget* t = d.table();
    ASSERT_EQ(t->rowCount(), 2);
    const QStringList first{"2024-03-05 09:00:00", weChatBill, QStringLiteral("王芳"), "01", "50.00", "30.00", "0.00", "0.00", "0.00"};
    const QStringList second{"2024-03-05 09:00:00", alipayBill, QStringLiteral("王芳"), "01", "12.50", "0.00", "12.50", "0.00", "0.00"};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(cell(t, 0, c), first[c]) << c;
        EXPECT_EQ(cell(t, 1, c), second[c]) << c;
    }
    // Footer: the label, the row count, two blank columns, then each amount column summed (50.00 +
    // 12.50 = 62.50; 30.00; 12.50).
    const QStringList footer{QStringLiteral("合计"), "2", "", "", "62.50", "30.00", "12.50", "0.00", "0.00"};
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(cell(d.footer(), 0, c), footer[c]) << c;

    // Another cashier's code: nothing; a time that is no time: told, the field takes the focus.
    d.cashierField()->setText("008");
    // Return in the cashier field queries again; code 008 matches no operator, so no rows and a
    // count of 0.
    QTest::keyClick(d.cashierField(), Qt::Key_Return);
    EXPECT_EQ(t->rowCount(), 0);
    EXPECT_EQ(cell(d.footer(), 0, 1), "0");
    d.startField()->clear();
    // An emptied start field is not a valid time, so F1 reports the format error instead of
    // querying.
    QTest::keyClick(d.startField(), Qt::Key_F1);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("输入的日期格式不对！")});
    EXPECT_EQ(d.focusWidget(), d.startField());
}

TEST_F(PaymentListTest, F2AsksThePlatformAboutTheHighlightedPayment)
{
    const QString billNo = payWith("134567890123456789", 1, 50);
    PaymentList l = list();
    l.showStart();
    ui::PaymentListDialog d(l);
    d.show();
    ASSERT_EQ(d.table()->rowCount(), 1);
    // F2 acts on the selected row, so one is selected first.
    d.table()->selectRow(0);
    QTest::keyClick(d.table(), Qt::Key_F2);
    ASSERT_EQ(weChat->count(kOrderQuery), 1);
    // The query names the trade the payment was made under: the bill number after a fixed prefix.
    EXPECT_EQ(weChat->received().last().fields.value("out_trade_no"), "1415701182-" + billNo);
    ASSERT_EQ(prompter.texts().size(), 1);
    // Only the opening of the message is compared, up to the start of the trade number.
    EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("单号 %1：支付成功！交易号：42000").arg(billNo)))
        << prompter.texts()[0].toStdString();
}

// A payment charged after the payment window gave up is settled when the list
// opens: its bill is saved once and listed.
TEST_F(PaymentListTest, OpeningSettlesAnOpenTradeAndListsItsBill)
{
    ringUp(40, 1);
    const QString billNo = engine->bill().header().billNo;
    // Both the charge and the follow-up query answer that the user is still paying, so the window
    // stays open in query mode and saves nothing.
    weChat->script(kMicropay, {FakeWeChatPay::Play::UserPaying});
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::UserPaying});
    {
        auto s = session();
        s->codeText = "134567890123456789";
        EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
        EXPECT_TRUE(s->queryMode());
    }
    // Cleared so that only the message from opening the list is counted.
    prompter.clear();
    engine->newBill();
    engine->clearLines();
    // The next query, made when the list opens, now reports success.
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::Success});

    PaymentList l = list();
    l.showStart();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("电子支付交易 1415701182-%1（单号 %1，40.00 元）已扣款成功，单据已保存。").arg(billNo)});
    ASSERT_EQ(l.rows().size(), 1u);
    EXPECT_EQ(l.rows()[0].billNo, billNo);
    EXPECT_EQ(l.rows()[0].amountOf(hv::PayType::WeChatPay), hv::Money::fromDouble(40));
    // F3 again finds nothing left.
    prompter.clear();
    // settleOpen returns the messages of the trades it settled; an empty list means none was left
    // open.
    EXPECT_EQ(l.settleOpen(), QStringList());
    // One saved bill: settling a second time did not save it again.
    EXPECT_EQ(store.scalar("select count(*) from PosBill where BillNo=:B", {{":B", billNo}}).toInt(), 1);
}
