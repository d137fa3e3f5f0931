// "电子支付（ESC退出）" and "电子支付退货（ESC退出）" as widgets, offscreen, against the fake platforms.
#include "../tenders/OnlinePayFixture.h"
#include "OnlinePayDialog.h"
#include "OnlineRefundDialog.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Drives the online payment and refund dialogs offscreen with simulated keys against the fixtures'
// fake platforms. Each test then checks the dialog's result, what the fake received and what was
// saved with the bill. Enter in the code field pays, and F8 opens a cash field for part of the
// amount. While follow-up queries run, the dialog keeps handling events, so a timer can watch its
// hint and press Esc.
TEST_F(OnlinePayTest, DialogPaysOnEnterInTheCodeField)
{
    bothPlatforms();
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    auto s = session();
    ui::OnlinePayDialog d(*s);
    d.show();
    QTest::keyClicks(d.codeField(), "134567890123456789");
    QTest::keyClick(d.codeField(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 2);
}

// F8 after the code was scanned opens the cash field and keeps the code.
TEST_F(OnlinePayTest, DialogKeepsTheScannedCodeWhenTheCashFieldOpens)
{
    bothPlatforms();
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    auto s = session();
    ui::OnlinePayDialog d(*s);
    d.show();
    QTest::keyClicks(d.codeField(), "134567890123456789");
    // F8 goes to the dialog, not the code field, and must leave the scanned code in place.
    QTest::keyClick(&d, Qt::Key_F8);
    EXPECT_EQ(d.codeField()->text(), "134567890123456789");
    ASSERT_TRUE(d.cashField()->isEnabled());
    QTest::keyClicks(d.cashField(), "20");
    QTest::keyClick(d.cashField(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(weChat->count(kMicropay), 1);
    EXPECT_EQ(weChat->received()[0].fields.value("auth_code"), "134567890123456789");
    // Of the 50 rung up, 20 is paid in cash, so 30 goes to the platform, sent as 3000 in
    // hundredths.
    EXPECT_EQ(weChat->received()[0].fields.value("total_fee"), "3000");
    EXPECT_DOUBLE_EQ(saved("CashAmount", billNo).toDouble(), 20);
}

// While the platform is asked the window keeps handling events: it shows which
// follow-up query runs, and Esc stops the waiting without closing the dialog.
TEST_F(OnlinePayTest, DialogShowsTheQueryAndEscStopsTheWaiting)
{
    bothPlatforms();
    ringUp(50);
    weChat->script(kMicropay, {FakeWeChatPay::Play::UserPaying});
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::UserPaying});
    tenders::PaymentControl realWaits; // the default waiter: slices of 100 ms
    // 400 ms between queries keeps the real waiting short while leaving the 50 ms timer time to
    // see a query hint.
    realWaits.pacing().queryIntervalMs = 400;
    // Builds the session and dialog directly on channels that use realWaits instead of the
    // fixture's recording control.
    PaymentChannels waiting{channels.accounts, folder.path(), realWaits};
    OnlinePaySession s(*engine, tillDevices, waiting);
    ui::OnlinePayDialog d(s);
    d.show();
    QString seen;
    bool payEnabled = true;
    // Watches the window while the payment runs; Esc once a follow-up query shows.
    QTimer watch;
    QElapsedTimer since;
    since.start();
    QObject::connect(&watch, &QTimer::timeout, &d, [&] {
        const bool querying = d.hintShown().startsWith(QStringLiteral("正在查询支付结果（第 "));
        // After 20000 ms the timer presses Esc anyway, so the test cannot hang; in that case seen
        // fails the check below.
        if (!querying && since.elapsed() < 20000)
            return;
        watch.stop();
        seen = d.hintShown();
        payEnabled = d.payButton()->isEnabled();
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    watch.start(50);
    QTest::keyClicks(d.codeField(), "134567890123456789");
    // The Return press comes back only after the payment ends, so the timer fires while the
    // payment is running.
    QTest::keyClick(d.codeField(), Qt::Key_Return);
    EXPECT_TRUE(seen.startsWith(QStringLiteral("正在查询支付结果（第 "))) << seen.toStdString();
    EXPECT_FALSE(payEnabled);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(s.queryMode());
    // Fewer than 7 queries shows that Esc cut the follow-up queries short.
    EXPECT_LT(weChat->count(kOrderQuery), 7);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("已停止查询，支付结果未确定\n\n请按F4查询支付结果！")});
    EXPECT_EQ(d.hintShown(), QStringLiteral("请按F4查询支付结果"));
    EXPECT_TRUE(d.payButton()->isEnabled());
    // Idle again: Esc closes.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(savedBills(), 0);
}

TEST_F(OnlineRefundTest, RefundDialogRefundsOnEnterInTheOriginalBillField)
{
    bothPlatforms();
    // The return bill refers to original bill 0101000007, paid by Alipay, which the dialog fills
    // into its original-bill field.
    returnBill(30, "0101000007", 50, hv::PayType::Alipay);
    const QString billNo = engine->bill().header().billNo;
    auto s = refundSession();
    ui::OnlineRefundDialog d(*s);
    d.show();
    EXPECT_EQ(d.originalField()->text(), "0101000007");
    QTest::keyClick(d.originalField(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 3);
}
