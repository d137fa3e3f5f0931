// The self-service payment screen: the payment code charges the whole due
// through the fake platforms, three unanswered queries renumber the trade,
// and an unpaid close spends the bill number.
#include "KioskFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

class KioskPaymentTest : public KioskTest {
protected:
    void SetUp() override
    {
        KioskTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        bothPlatforms();
        // Only the bread, priced 12.345, is flagged IsAliPay. The milk, priced 3, is not.
        addGoods(1, "G1", "6901", QStringLiteral("面包"), 12.345, {{"IsAliPay", 1}});
        addGoods(2, "G2", "6902", QStringLiteral("牛奶"), 3, {{"IsAliPay", 0}});
    }
    // The bill ready for the payment screen.
    void ringUp(const QStringList& codes)
    {
        for (const QString& c : codes)
            scanText(c);
        // Each code is scanned onto the bill, and the bill must then need the payment screen,
        // neither a refusal nor a stored-value settlement.
        ASSERT_EQ(sale->startPayment(), kiosk::KioskSale::Payment::NeedsScreen);
    }
    void scanCode(kiosk::KioskPayment& p, const QString& code)
    {
        // The code is typed key by key and ended with Enter, as the scanner sends it.
        for (QChar c : code)
            p.type(c);
        p.enter();
    }
};

TEST_F(KioskPaymentTest, WeChatCodeChargesTheWholeDueAndSaves)
{
    option("Printer", "无");
    till.digit = 3;
    ringUp({"6901"});
    const QString billNo = engine->bill().header().billNo;
    auto p = payment();
    // The due of 12.345 is shown rounded to 12.35 and padded to seven characters with two spaces.
    EXPECT_EQ(p->amountText(), QStringLiteral("应付金额：￥12.35  "));
    EXPECT_TRUE(p->instructionShown());
    // In these tests a code starting with 13 goes to WeChat Pay and one starting with 28 goes to
    // Alipay. A code starting with 18 is refused.
    scanCode(*p, "134567890123456789");
    EXPECT_TRUE(p->paid());
    EXPECT_EQ(p->countdown(), kiosk::kPaidSeconds);
    ASSERT_EQ(weChat->count(kMicropay), 1);
    const auto& sent = weChat->received()[0].fields;
    EXPECT_EQ(sent.value("out_trade_no"), "1415701182-" + billNo);
    // 12.345 yuan is 1234.5 fen. The fee sent drops the half fen and sends 1234, while the saved
    // card amount keeps 12.345.
    EXPECT_EQ(sent.value("total_fee"), "1234"); // fen truncated
    // The WeChat charge is saved as pay type 2, with a platform transaction number as CardNo and
    // no cash.
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 2);
    EXPECT_TRUE(saved("CardNo", billNo).toString().startsWith("42000"));
    EXPECT_NEAR(saved("CardAmount1", billNo).toDouble(), 12.345, 1e-9);
    EXPECT_EQ(saved("CashAmount", billNo).toDouble(), 0);
    EXPECT_EQ(sounds, QStringList{"payok.wav"});
    EXPECT_TRUE(prompter.shown().empty());
    EXPECT_EQ(trades().find("1415701182-" + billNo)->state, PayResult::Success);

    // Five seconds later the screen closes by itself; the sale screen starts a new bill.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(p->tick());
    // The five ticks before this one return false, so this sixth tick is the one that closes the
    // paid screen.
    EXPECT_TRUE(p->tick());
    p->closed();
    // A paid close leaves no lines, shows the scan prompt again and gives the bill a new number.
    sale->paymentScreenClosed(true);
    EXPECT_EQ(lineCount(), 0);
    EXPECT_TRUE(sale->scanPromptShown());
    EXPECT_NE(engine->bill().header().billNo, billNo);
}

TEST_F(KioskPaymentTest, AlipayDetailNamesOnlyFlaggedGoods)
{
    // The Alipay goods detail lists only the flagged bread. Its trade number is the bare bill
    // number, and pay type 3 is saved.
    ringUp({"6901", "6902"});
    const QString billNo = engine->bill().header().billNo;
    auto p = payment();
    scanCode(*p, "285678901234567890");
    EXPECT_TRUE(p->paid());
    ASSERT_EQ(alipay->received().size(), 1);
    const QJsonObject biz = QJsonDocument::fromJson(alipay->received()[0].value("biz_content").toUtf8()).object();
    EXPECT_EQ(biz.value("out_trade_no").toString(), billNo);
    const QJsonArray goods = biz.value("goods_detail").toArray();
    ASSERT_EQ(goods.size(), 1);
    EXPECT_EQ(goods[0].toObject().value("goods_id").toString(), "6901");
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 3);
}

TEST_F(KioskPaymentTest, UnknownCodeIsRefusedWithoutARequest)
{
    ringUp({"6901"});
    auto p = payment();
    // A code starting with 18 matches neither platform. Nothing is sent, and the screen keeps
    // taking codes.
    scanCode(*p, "184567890123456789");
    EXPECT_EQ(p->status(), kiosk::kPayUnknownCode);
    EXPECT_TRUE(p->acceptingCodes());
    EXPECT_TRUE(weChat->received().isEmpty());
    EXPECT_TRUE(alipay->received().isEmpty());
    // A letter in a code empties it: the digits after it are no code either.
    scanCode(*p, "13A");
    EXPECT_EQ(p->status(), kiosk::kPayUnknownCode);
    EXPECT_TRUE(weChat->received().isEmpty());
}

TEST_F(KioskPaymentTest, ThreeFailedQueriesReverseAndRenumberTheTrade)
{
    // The client certificate is installed and loaded into the channels' trust with no error. The
    // next test loads none, and there three queries bring neither a reversal nor a renumbering.
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), channels.accounts.trust), QString());
    ringUp({"6901"});
    const QString billNo = engine->bill().header().billNo;
    // The charge and every query answer that the user is still paying.
    weChat->script(kMicropay, {FakeWeChatPay::Play::UserPaying});
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::UserPaying});
    auto p = payment();
    scanCode(*p, "134567890123456789");
    EXPECT_FALSE(p->paid());
    EXPECT_EQ(p->status(), kiosk::kPayFailedQuery);
    EXPECT_TRUE(p->queryShown());
    EXPECT_FALSE(p->instructionShown());
    EXPECT_FALSE(p->acceptingCodes());
    // While queries are pending, a second code sends no second charge.
    scanCode(*p, "134567890123456789"); // no second charge while querying
    EXPECT_EQ(weChat->count(kMicropay), 1);

    // Each of the first two queries keeps the failed-query status and counts down the queries
    // left, first to 2 and then to 1.
    for (int q = 1; q <= 2; ++q) {
        p->query();
        EXPECT_EQ(p->status(), kiosk::kPayFailedQuery) << q;
        EXPECT_EQ(p->queriesLeft(), 3 - q);
    }
    // The third unanswered query reverses the trade, adds the suffix A to the bill number and
    // takes codes again. The new charge carries the renumbered trade number, and the old trade is
    // marked Renumber.
    p->query();
    EXPECT_EQ(p->status(), kiosk::kPayFailedAgain);
    EXPECT_TRUE(p->acceptingCodes());
    EXPECT_FALSE(p->queryShown());
    EXPECT_EQ(engine->bill().header().billNo, billNo + "A");
    EXPECT_TRUE(weChat->reversed("1415701182-" + billNo));
    weChat->script(kMicropay, {FakeWeChatPay::Play::Success});
    scanCode(*p, "134567890123456789");
    EXPECT_TRUE(p->paid());
    EXPECT_EQ(weChat->received().last().fields.value("out_trade_no"), "1415701182-" + billNo + "A");
    EXPECT_EQ(saved("PayTypeId", billNo + "A").toInt(), 2);
    EXPECT_EQ(trades().find("1415701182-" + billNo)->state, tenders::PayResult::Renumber);
}

// A trade its platform will not reverse may still be paid: the number stays and
// the customer is asked to confirm; the confirmation saves the bill.
TEST_F(KioskPaymentTest, ATradeThatCannotBeReversedIsNotRenumbered)
{
    ringUp({"6901"});
    const QString billNo = engine->bill().header().billNo;
    weChat->script(kMicropay, {FakeWeChatPay::Play::UserPaying});
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::UserPaying});
    auto p = payment();
    scanCode(*p, "134567890123456789");
    for (int q = 1; q <= 3; ++q)
        p->query();
    // Without the certificate, the three queries end with no reversal: the query stays shown,
    // codes stay refused and the bill keeps its number.
    EXPECT_EQ(p->status(), kiosk::kPayFailedQuery);
    EXPECT_TRUE(p->queryShown());
    EXPECT_FALSE(p->acceptingCodes());
    EXPECT_EQ(engine->bill().header().billNo, billNo);

    // A further query that finds the trade paid saves the bill under its first number.
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::Success});
    p->query();
    EXPECT_TRUE(p->paid());
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 2);
}

TEST_F(KioskPaymentTest, PendingChargeFoundPaidByALaterQuery)
{
    ringUp({"6901"});
    const QString billNo = engine->bill().header().billNo;
    weChat->script(kMicropay, {FakeWeChatPay::Play::UserPaying});
    // The eighth scripted query answer is the first success. The test expects a single explicit
    // query after the scan to find the trade paid.
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::UserPaying, FakeWeChatPay::Play::UserPaying,
                                 FakeWeChatPay::Play::UserPaying, FakeWeChatPay::Play::UserPaying,
                                 FakeWeChatPay::Play::UserPaying, FakeWeChatPay::Play::UserPaying,
                                 FakeWeChatPay::Play::UserPaying, FakeWeChatPay::Play::Success});
    auto p = payment();
    scanCode(*p, "134567890123456789");
    EXPECT_EQ(p->status(), kiosk::kPayFailedQuery);
    p->query();
    EXPECT_TRUE(p->paid());
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 2);
    EXPECT_FALSE(saved("CardNo", billNo).toString().isEmpty());
}

TEST_F(KioskPaymentTest, ClosingUnpaidSpendsOneNumberEachTime)
{
    ringUp({"6901"});
    QStringList numbers;
    // Each of three rounds lets the screen time out unpaid. Sixty ticks keep it open and the 61st
    // closes it. The lines stay, and the next payment screen gets a different bill number.
    for (int i = 0; i < 3; ++i) {
        numbers << engine->bill().header().billNo;
        auto p = payment();
        for (int s = 0; s < 60; ++s)
            EXPECT_FALSE(p->tick());
        EXPECT_TRUE(p->tick());
        p->closed();
        sale->paymentScreenClosed(false);
        EXPECT_EQ(lineCount(), 1);
        ASSERT_EQ(sale->startPayment(), kiosk::KioskSale::Payment::NeedsScreen);
    }
    EXPECT_EQ(numbers.size(), 3);
    EXPECT_NE(numbers[0], numbers[1]);
    EXPECT_NE(numbers[1], numbers[2]);
    EXPECT_NE(engine->bill().header().billNo, numbers[2]);
    // No round saves a bill.
    EXPECT_EQ(bills(), 0);
}

TEST_F(KioskPaymentTest, UnconfiguredPlatformGoesToTheQueryPath)
{
    // With the WeChat machine id removed, a WeChat code sends nothing, names the missing
    // configuration and goes to the failed-query status.
    goodsDb().exec("delete from PosOptions where OptionName='WeiXin_MachineId'");
    ringUp({"6901"});
    auto p = payment();
    scanCode(*p, "134567890123456789");
    EXPECT_EQ(p->error(), QStringLiteral("没有配置微信支付信息！"));
    EXPECT_EQ(p->status(), kiosk::kPayFailedQuery);
    EXPECT_TRUE(weChat->received().isEmpty());
}
