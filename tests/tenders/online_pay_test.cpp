// "60/" 电子支付: the payment code charges the open bill through the fake
// platforms over HTTPS, and the bill is saved as paid only on their word.
#include "ChargedPayments.h"
#include "GatewayWarmUp.h"
#include "OnlinePayFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>

// Drives the till's online payment end to end against fake WeChat Pay and Alipay servers. Two
// tests cover the pure rules: which platform a scanned code belongs to, and how a bill number is
// given a new letter suffix. The fixture tests ring up a bill, script the fakes' answers and drive
// OnlinePaySession through pay(), the cash entry and repeated F4 queries. Each test then checks
// what reached the platform, what the prompter showed, the saved bill columns read through saved()
// and the trade record read through trades(). SettleAndCompletePayments is called the way the next
// start would call it, to show that an open, reversed or already saved trade never leads to a
// second charge or a second saved bill.
TEST(OnlinePayRules, CodeKindsByPrefix)
{
    // Each WeChat prefix 10 through 15 is padded to 15 characters: "13" plus "4567890123456" gives
    // "134567890123456", classified as WeChatPay.
    for (const char* c : {"10", "11", "12", "13", "14", "15"})
        EXPECT_EQ(PaymentCodeKind(QString(c) + "4567890123456"), hv::PayType::WeChatPay) << c;
    // Alipay takes the prefixes 25 through 30, checked the same way.
    for (const char* c : {"25", "26", "27", "28", "29", "30"})
        EXPECT_EQ(PaymentCodeKind(QString(c) + "4567890123456"), hv::PayType::Alipay) << c;
    // Refused: the prefixes just outside both ranges (09, 16, 24, 31), 99, the empty code, a
    // single digit, a letter inside the code and a leading plus sign. All give nullopt, which
    // pay() turns into the wrong-barcode prompt shown in RefusalsBeforeAnyRequest.
    for (const char* c : {"994567890123456", "164567890123456", "244567890123456", "314567890123456",
                          "094567890123456", "", "1", "1a4567890123456", "+14567890123456"})
        EXPECT_EQ(PaymentCodeKind(c), std::nullopt) << c;
}

TEST(OnlinePayRules, RenumberingGivesSuffixesUpToZ)
{
    QString no = "0101000012";
    // Each call moves the trailing letter on by one: no letter becomes A, then A becomes B and B
    // becomes C.
    for (const char* next : {"0101000012A", "0101000012B", "0101000012C"}) {
        no = RenumberedBillNo(no);
        EXPECT_EQ(no, next);
    }
    // Z is the last suffix: renumbering it returns it unchanged, so a number never goes past Z.
    EXPECT_EQ(RenumberedBillNo("0101000012Z"), "0101000012Z");
    EXPECT_EQ(RenumberedBillNo("0101000012Y"), "0101000012Z");
}

TEST_F(OnlinePayTest, WeChatCodeWithACashPartSavesThePaidBill)
{
    bothPlatforms();
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    auto s = session();
    EXPECT_TRUE(s->codeMode());
    // Code mode offers only F4 (query the result) and F8 (enter cash); there is no platform
    // choice, because the code's prefix picks the platform.
    EXPECT_EQ(s->statusLine(), "F4：查询支付结果     F8：输入现金");
    EXPECT_EQ(s->dueText(), "50.00");
    s->showCash();
    // The 20.00 cash part leaves 30.00 for the code. That is why total_fee is 3000 and CardAmount1
    // is 30, while CashAmount is 20.
    s->cashText = "20.00";
    EXPECT_TRUE(s->enterCash());
    s->codeText = "134567890123456789";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled);
    EXPECT_TRUE(s->settled());
    EXPECT_TRUE(prompter.shown().empty());

    ASSERT_EQ(weChat->count(kMicropay), 1);
    const auto& sent = weChat->received()[0].fields;
    // WeChat amounts are whole fen: 30.00 is sent as "3000".
    EXPECT_EQ(sent.value("total_fee"), "3000");
    // The WeChat trade number is the sub_mch_id, a hyphen, then the bill number. The reverse,
    // renumbering and refund tests rely on the same form.
    EXPECT_EQ(sent.value("out_trade_no"), "1415701182-" + billNo);
    EXPECT_EQ(sent.value("sub_mch_id"), "1415701182");
    EXPECT_EQ(sent.value("device_info"), till.machineCode);
    EXPECT_EQ(sent.value("body"), QStringLiteral("好邻居便利店"));
    // detail is JSON that carries the goods ids of the bill's lines.
    EXPECT_TRUE(sent.value("detail").contains("\"goods_id\":\"690000001\""));

    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 2);
    // CardNo keeps the platform's transaction id; the fake's WeChat ids begin with 42000.
    EXPECT_TRUE(saved("CardNo", billNo).toString().startsWith("42000"));
    EXPECT_DOUBLE_EQ(saved("CardAmount1", billNo).toDouble(), 30);
    EXPECT_DOUBLE_EQ(saved("CashAmount", billNo).toDouble(), 20);
    // The trade record is keyed by out_trade_no and holds only the charged part, 30, not the 50
    // due.
    const auto trade = trades().find("1415701182-" + billNo);
    ASSERT_TRUE(trade.has_value());
    EXPECT_EQ(trade->state, PayResult::Success);
    EXPECT_EQ(trade->amount, hv::Money::fromDouble(30));
}

TEST_F(OnlinePayTest, AlipayCodeSavesAsAlipay)
{
    bothPlatforms();
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    auto s = session();
    s->codeText = "285678901234567890";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled);
    ASSERT_EQ(alipay->received().size(), 1);
    // Alipay carries its fields as JSON in biz_content. Here out_trade_no is the bare bill number
    // with no prefix, and the amount is in yuan with two decimals.
    const QJsonObject biz = QJsonDocument::fromJson(alipay->received()[0].value("biz_content").toUtf8()).object();
    EXPECT_EQ(biz.value("out_trade_no").toString(), billNo);
    EXPECT_EQ(biz.value("total_amount").toString(), "50.00");
    EXPECT_EQ(biz.value("subject").toString(), QStringLiteral("好邻居便利店"));
    EXPECT_EQ(biz.value("auth_code").toString(), "285678901234567890");
    // The same bill saves PayTypeId 3 for Alipay, where the WeChat test saved 2; CardNo is the
    // fake's Alipay trade number.
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 3);
    EXPECT_EQ(saved("CardNo", billNo).toString(), "2026121322001400000000000003");
}

TEST_F(OnlinePayTest, RefusalsBeforeAnyRequest)
{
    bothPlatforms();
    ringUp(50);
    auto s = session();
    // A 99 prefix is refused before any request is made. codeText is cleared so the cashier can
    // scan again.
    s->codeText = "994567890123456789";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{"扫描的条码不正确！"});
    EXPECT_TRUE(s->codeText.isEmpty());

    prompter.clear();
    s->showCash();
    // Cash equal to the whole 50.00 due is refused as well, because it would leave nothing for the
    // code to charge.
    s->cashText = "50.00";
    s->codeText = "134567890123456789";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{"输入的现金不正确！不能大于应收金额。"});

    prompter.clear();
    s->cashText = "abc";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{"输入的现金不正确！"});

    prompter.clear();
    // An eight-digit amount is refused by enterCash itself, before any pay() call.
    s->cashText = "12345678";
    EXPECT_FALSE(s->enterCash());
    EXPECT_EQ(prompter.texts(), QStringList{"输入的现金太大！"});
    // None of the refusals above reached either platform, and the session is left idle.
    EXPECT_TRUE(weChat->received().isEmpty());
    EXPECT_TRUE(alipay->received().isEmpty());
    EXPECT_FALSE(s->busy());
}

// The customer never confirms: after two F4 the old trade is reversed at the
// platform before the bill takes a new number, so a late confirmation of the
// first code can no longer charge; the next start saves nothing a second time.
TEST_F(OnlinePayTest, PendingThenTwoQueriesReversesTheTradeThenRenumbers)
{
    bothPlatforms();
    // The reverse at the second F4 needs the merchant certificate, so it is installed and loaded
    // before the bill is rung up.
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), channels.accounts.trust), QString());
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    const QString first = "1415701182-" + billNo;
    // Micropay first answers USERPAYING, and every order query answers USERPAYING, so the result
    // stays unknown.
    weChat->script(kMicropay, {FakeWeChatPay::Play::UserPaying, FakeWeChatPay::Play::Success});
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::UserPaying});
    auto s = session();
    s->codeText = "134567890123456789";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_TRUE(s->queryMode());
    EXPECT_EQ(s->hint(), "请按F4查询支付结果");
    // pay() polls the order query seven times before handing over to F4. It keeps the code (140)
    // so that F4 asks about the same trade.
    EXPECT_EQ(weChat->count(kOrderQuery), 7);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("需要用户输入支付密码\n\n请按F4查询支付结果！")});
    EXPECT_EQ(s->codeText, "134567890123456789");
    EXPECT_TRUE(trades().find(first)->open());

    prompter.clear();
    // An F4 makes one more query and never a second micropay: the counts go from 7 to 8 queries
    // and stay at 1 micropay.
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen); // F4
    EXPECT_TRUE(s->queryMode());
    EXPECT_EQ(weChat->count(kMicropay), 1);
    EXPECT_EQ(weChat->count(kOrderQuery), 8);

    prompter.clear();
    // The second F4 gives up. The trade is reversed with the client certificate, then the header
    // and every line take suffix A, the trade is marked Renumber and nothing is saved.
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen); // F4 again: given up
    EXPECT_FALSE(s->queryMode());
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("支付失败！\n\n请重新扫码进行支付！")});
    EXPECT_EQ(weChat->count("/secapi/pay/reverse"), 1);
    EXPECT_TRUE(weChat->received().last().clientCertificate);
    EXPECT_TRUE(weChat->reversed(first));
    EXPECT_EQ(engine->bill().header().billNo, billNo + "A");
    for (const auto& l : engine->bill().lines())
        EXPECT_EQ(l.billNo, billNo + "A");
    EXPECT_TRUE(s->codeText.isEmpty());
    EXPECT_EQ(trades().find(first)->state, PayResult::Renumber);
    EXPECT_EQ(savedBills(), 0);

    // The customer pays again under the new number.
    s->codeText = "134567890123456780";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled);
    EXPECT_EQ(weChat->received().last().fields.value("out_trade_no"), first + "A");
    EXPECT_EQ(savedBills(), 1);

    // The first code confirmed late finds its trade reversed: the next start saves nothing more.
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::Success});
    EXPECT_EQ(SettleAndCompletePayments(*engine, tillDevices, channels), QStringList());
    EXPECT_EQ(savedBills(), 1);
    EXPECT_EQ(saved("RealAmount", billNo + "A").toDouble(), 50);
}

// A reverse the platform refuses, on a trade that may still be paid: the
// number is not given up; the customer's late confirmation completes this bill.
TEST_F(OnlinePayTest, ATradeThatCannotBeReversedKeepsItsNumberAndCompletesWhenPaid)
{
    // Without a certificate the reverse fails, so giving up is impossible and the bill keeps its
    // number.
    bothPlatforms(); // no client certificate: the platform refuses the reverse
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    weChat->script(kMicropay, {FakeWeChatPay::Play::UserPaying});
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::UserPaying});
    auto s = session();
    s->codeText = "134567890123456789";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    prompter.clear();
    // The third pay() call is the second F4. It would give up, but the refused reverse leaves the
    // session in query mode with one prompt, and the trade stays open.
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_TRUE(s->queryMode());
    EXPECT_EQ(engine->bill().header().billNo, billNo);
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("证书错误\n原交易未能撤销"))) << prompter.texts()[0].toStdString();
    EXPECT_TRUE(trades().find("1415701182-" + billNo)->open());

    weChat->script(kOrderQuery, {FakeWeChatPay::Play::Success});
    // A later F4 that finds the trade paid settles the bill under its original number.
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled); // F4
    EXPECT_EQ(savedBills(), 1);
    EXPECT_TRUE(saved("CardNo", billNo).toString().startsWith("42000"));
}

// Alipay: a trade found paid when it is about to be given up is this bill's
// payment; an unpaid one is cancelled (alipay.trade.cancel) before renumbering.
TEST_F(OnlinePayTest, AlipayTradeGivenUpIsCancelledOrCompleted)
{
    bothPlatforms();
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    // A PAYMENT_FAIL answer to pay, followed by a query answer of WAIT_BUYER_PAY, makes the
    // session cancel the trade and renumber the bill to suffix A.
    alipay->script("alipay.trade.pay", {FakeAlipay::Play::PaymentFail});
    alipay->script("alipay.trade.query", {FakeAlipay::Play::WaitBuyerPay});
    auto s = session();
    s->codeText = "285678901234567890";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("支付失败\n\n请重新扫码进行支付！")});
    EXPECT_TRUE(alipay->cancelled(billNo));
    EXPECT_EQ(engine->bill().header().billNo, billNo + "A");

    // ACQ.PAYMENT_FAIL, yet the query finds the trade paid: saved as this bill.
    alipay->script("alipay.trade.query", {FakeAlipay::Play::Success});
    s->codeText = "285678901234567891";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled);
    EXPECT_EQ(alipay->count("alipay.trade.cancel"), 1);
    EXPECT_EQ(saved("CardNo", billNo + "A").toString(), "2026121322001400000000000002");
}

// "60/" again on a bill whose trade is open: the bill keeps its number and the
// dialog opens asking about that trade; after a renumbering the new number stays.
TEST_F(OnlinePayTest, ReopeningKeepsTheNumberItsLastTradeUsed)
{
    bothPlatforms();
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), channels.accounts.trust), QString());
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    // First round: AUTHCODEEXPIRE, then ORDERNOTEXIST at the query, gives the trade up and
    // renumbers. Second round: USERPAYING at both micropay and query leaves the trade open.
    weChat->script(kMicropay, {FakeWeChatPay::Play::AuthCodeExpire, FakeWeChatPay::Play::UserPaying});
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::OrderNotExist, FakeWeChatPay::Play::UserPaying});
    auto s = session();
    s->codeText = "134567890123456789";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen); // AUTHCODEEXPIRE: given up, renumbered
    EXPECT_EQ(engine->bill().header().billNo, billNo + "A");
    // Dropping the session stands for Esc closing the dialog.
    s.reset(); // Esc

    // A new settlement keeps the A number, which the last trade used.
    ASSERT_EQ(QString(), engine->prepareSettlement()); // "60/" again
    EXPECT_EQ(engine->bill().header().billNo, billNo + "A");
    s = session();
    // No trade is open under the A number yet, so the dialog opens in code mode.
    EXPECT_FALSE(s->queryMode());
    s->codeText = "134567890123456789";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen); // USERPAYING seven times
    EXPECT_EQ(weChat->received().last().fields.value("out_trade_no"), "1415701182-" + billNo + "A");
    s.reset();

    // A trade is now open under the A number, so reopening goes straight to query mode, with
    // WeChat chosen from that trade.
    ASSERT_EQ(QString(), engine->prepareSettlement());
    EXPECT_EQ(engine->bill().header().billNo, billNo + "A");
    s = session();
    EXPECT_TRUE(s->queryMode());
    EXPECT_EQ(s->choice(), hv::PayType::WeChatPay);
    weChat->script(kOrderQuery, {FakeWeChatPay::Play::Success});
    prompter.clear();
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled); // F4
    EXPECT_TRUE(prompter.shown().empty());
    // The F4 query settles the open trade without sending a third micropay.
    EXPECT_EQ(weChat->count(kMicropay), 2);
    EXPECT_EQ(savedBills(), 1);
    EXPECT_DOUBLE_EQ(saved("CardAmount1", billNo + "A").toDouble(), 50);
}

// The store refuses the record of a confirmed charge: the charge is kept, the
// cashier hears the money was taken, the bill is saved; the next start finds
// it saved and saves nothing again.
TEST_F(OnlinePayTest, AStoreErrorAfterTheChargeIsNotAFailure)
{
    bothPlatforms();
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    const QString trade = "1415701182-" + billNo;
    // The trigger makes every update of PayTrade abort. The trade row can still be created, but
    // its answer cannot be written to it.
    const auto lockTrades = [this](bool locked) {
        store.exec(locked ? "create trigger PayTradeLocked before update on PayTrade "
                            "begin select raise(abort, 'database is locked'); end"
                          : "drop trigger PayTradeLocked");
    };
    // The lock goes on when the micropay request arrives, that is, after the open trade row was
    // written.
    weChat->onRequest([&](const QString& path) {
        if (path == kMicropay)
            lockTrades(true); // the trade is open; its answer cannot be written
    });
    auto s = session();
    s->codeText = "134567890123456789";
    // The payment is still Settled, because the platform confirmed the charge; the store error
    // does not turn it into a failure.
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled);
    ASSERT_FALSE(prompter.texts().isEmpty());
    EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("顾客已付款 50.00 元"))) << prompter.texts()[0].toStdString();
    EXPECT_TRUE(prompter.texts()[0].endsWith(QStringLiteral("单据正在保存，请勿再次收款！")));
    for (const QString& t : prompter.texts())
        EXPECT_FALSE(t.contains(QStringLiteral("请客户更换其他付款方式"))) << t.toStdString();
    // Recording the answer was tried three times, with a 2000 ms wait between tries.
    EXPECT_EQ(rc.waits, (std::vector<int>{2000, 2000})) << "the record tried three times";
    EXPECT_EQ(savedBills(), 1);
    EXPECT_TRUE(saved("CardNo", billNo).toString().startsWith("42000"));
    // The trade row stays open because its update was blocked.
    EXPECT_TRUE(trades().find(trade)->open()) << "the store kept what it had";

    // With the store unlocked, the start finds the bill already saved and only marks the trade
    // billSaved. There is no second micropay and no second bill.
    lockTrades(false);
    weChat->onRequest({});
    EXPECT_EQ(SettleAndCompletePayments(*engine, tillDevices, channels), QStringList());
    EXPECT_EQ(savedBills(), 1);
    EXPECT_TRUE(trades().find(trade)->billSaved);
    EXPECT_EQ(weChat->count(kMicropay), 1);
}

TEST_F(OnlinePayTest, RescanClosesTheTradeAndTheNumberMayBeTriedAgain)
{
    bothPlatforms();
    ringUp(50);
    // AUTH_CODE_INVALID asks for a rescan and clears the code. The second scan succeeds on the
    // same bill, so two pay requests are sent.
    alipay->script("alipay.trade.pay", {FakeAlipay::Play::AuthCodeInvalid, FakeAlipay::Play::Success});
    auto s = session();
    s->codeText = "285678901234567890";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_EQ(s->hint(), "支付失败，请重新扫码进行支付！");
    EXPECT_TRUE(s->codeText.isEmpty());
    s->codeText = "285678901234567891";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled);
    EXPECT_EQ(alipay->count("alipay.trade.pay"), 2);
}

TEST_F(OnlinePayTest, WithoutShopSettingsTheCashierChoosesAndSavesAtOnce)
{
    // No bothPlatforms call: without the shop settings the cashier chooses the platform with F1 or
    // F2, and WeChat is the default choice.
    ringUp(50);
    const QString billNo = engine->bill().header().billNo;
    auto s = session();
    EXPECT_FALSE(s->codeMode());
    EXPECT_EQ(s->statusLine(), "F1：支付宝     F2：微信      F8：输入现金");
    EXPECT_EQ(s->choiceText(), QStringLiteral("微信"));
    s->chooseAlipay();
    EXPECT_EQ(s->choiceText(), QStringLiteral("支付宝"));
    // In choice mode the bill is saved at once with no platform request, so CardNo stays empty.
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::Settled);
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 3);
    EXPECT_TRUE(saved("CardNo", billNo).toString().isEmpty());
    EXPECT_TRUE(weChat->received().isEmpty() && alipay->received().isEmpty());
}

TEST_F(OnlinePayTest, AKindWithoutItsAccountIsFailedWithTheReason)
{
    bothPlatforms();
    // The WeChat account is removed and a reason is set. The prompt shows that reason and asks for
    // another payment method, and no trade is opened.
    channels.accounts.weChat.reset();
    channels.accounts.weChatProblem = QStringLiteral("没有配置微信支付账户（程序目录的 PayAccounts.ini [WeChatPay]）！");
    ringUp(50);
    auto s = session();
    s->codeText = "134567890123456789";
    EXPECT_EQ(s->pay(), OnlinePaySession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{channels.accounts.weChatProblem + "\n\n请客户更换其他付款方式！"});
    EXPECT_TRUE(weChat->received().isEmpty());
    EXPECT_TRUE(trades().openTrades().isEmpty());
}

// The warm-up at the till's showing: one "OK" to the Alipay gateway on a
// thread of its own; the caller goes on at once and the answer is ignored.
TEST_F(OnlinePayTest, WarmUpPostsToTheGatewayWithoutWaiting)
{
    // The warm-up sends nothing without the shop option, and nothing without an Alipay gateway
    // account.
    EXPECT_FALSE(StartGatewayWarmUp(goodsDb(), channels.accounts)) << "no shop setting: nothing is sent";
    shopOption("WeiXin_MachineId", "1415701182");
    PaymentAccounts noAlipay = channels.accounts;
    noAlipay.alipay.reset();
    EXPECT_FALSE(StartGatewayWarmUp(goodsDb(), noAlipay)) << "no gateway: nothing is sent";
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(StartGatewayWarmUp(goodsDb(), channels.accounts));
    // The call returns within a second instead of waiting for the gateway.
    EXPECT_LT(took.elapsed(), 1000);
    // The Qt event loop is pumped in 20 ms slices, for up to 20 s, until the fake receives the
    // post.
    while (alipay->received().isEmpty() && took.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(alipay->received().size(), 1);
    EXPECT_EQ(alipay->received()[0].body, "OK");
}
