// Open payment trades in the local store, and the next start settling them.
#include "EpayFixture.h"
#include "LocalStore.h"
#include "OnlinePaySession.h"
#include "OpenTrades.h"
#include "TestEnv.h"
#include "WeChatPay.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

using namespace tenders;
using Play = FakeWeChatPay::Play;

namespace {

// The same key is given to the fake platform and to the WeChat account that the settling code
// uses, so the two agree.
const QString kKey = QStringLiteral("192006250b4c09247ec02edce69f6a2d");
// The child opens its trade under this number: the machine id later stored as WeiXin_MachineId, a
// hyphen, then the bill number quoted in the expected message.
const QString kTrade = QStringLiteral("1415701182-0101000012");

// Builds a WeChat Pay trade for a bill with a raw amount of 300000. The amount and bill number are
// read back after settlement to show that the record keeps them.
PayTrade Trade(const QString& number, const QString& bill)
{
    PayTrade t;
    t.outTradeNo = number;
    t.billNo = bill;
    t.payType = hv::PayType::WeChatPay;
    t.amount = hv::Money::fromRaw(300000);
    return t;
}

class OpenTradesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The template must be in the folder before the store is opened from its POS.mdb.
        folder.putTemplate(true);
        store = hv::store::OpenLocalStore(folder.file("POS.mdb"), QStringLiteral("trades"));
    }
    void TearDown() override { store.close(); }

    testenv::ProgramFolder folder;
    hv::Db store;
    // Time moves only through advanceSeconds, so settledAt can be compared exactly with
    // clock.now().
    hv::FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 0))};
};

// Runs the event loop until done() holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, int boundMs)
{
    // Each pass runs a fresh event loop for at most 20 ms, so objects living in this thread, such
    // as the fake server, can do their work between checks. done() is checked once more at the
    // end, so a condition met on the last pass still counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < boundMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace

TEST_F(OpenTradesTest, ATradeIsOpenUntilAnAnswerClosesIt)
{
    const OpenTrades trades(store, clock);
    trades.open(Trade("A-1", "0101000001"));
    trades.open(Trade("A-2", "0101000002"));
    trades.open(Trade("A-3", "0101000003"));
    // An outTradeNo still open cannot be opened again, even for another bill.
    EXPECT_THROW(trades.open(Trade("A-1", "0101000003")), hv::DbError);
    // A refused attempt may be made again under its number; a paid one may not.
    trades.record("A-3", {PayResult::Rescan, {}, QStringLiteral("此交易订单号不存在")});
    trades.open(Trade("A-3", "0101000003"));
    EXPECT_TRUE(trades.find("A-3")->open());
    // Once Success is recorded, opening A-3 again throws, and A-3 leaves the open list, which
    // keeps A-1 and A-2.
    trades.record("A-3", {PayResult::Success, "4200003", {}});
    EXPECT_THROW(trades.open(Trade("A-3", "0101000003")), hv::DbError);
    ASSERT_EQ(trades.openTrades().size(), 2);

    // Pending keeps the trade open but stores the platform's message.
    trades.record("A-1", {PayResult::Pending, {}, QStringLiteral("交易超时")});
    EXPECT_EQ(trades.openTrades().size(), 2);
    EXPECT_EQ(trades.find("A-1")->message, QStringLiteral("交易超时"));

    // The clock moves 60 seconds before the success, so settledAt must be the time of the closing
    // answer, not of the opening.
    clock.advanceSeconds(60);
    trades.record("A-1", {PayResult::Success, "4200001", {}});
    const PayTrade paid = *trades.find("A-1");
    EXPECT_FALSE(paid.open());
    EXPECT_EQ(paid.transactionId, "4200001");
    EXPECT_EQ(paid.amount, hv::Money::fromRaw(300000));
    EXPECT_EQ(paid.billNo, "0101000001");
    EXPECT_EQ(paid.settledAt, clock.now());
    ASSERT_EQ(trades.openTrades().size(), 1);
    EXPECT_EQ(trades.openTrades().first().outTradeNo, "A-2");
}

TEST_F(OpenTradesTest, SettlingAsksAboutEveryOpenTradeOnly)
{
    const OpenTrades trades(store, clock);
    for (const char* n : {"B-1", "B-2", "B-3", "B-4"})
        trades.open(Trade(n, "0101000009"));
    // B-4 is already closed by Failed, so the callback is asked only about B-1 to B-3, in opening
    // order.
    trades.record("B-4", {PayResult::Failed, {}, "refused"});
    QStringList asked;
    const QList<PayTrade> closed = SettleOpenTrades(trades, [&](const PayTrade& t) -> PaymentOutcome {
        asked << t.outTradeNo;
        if (t.outTradeNo == "B-1")
            return {PayResult::Success, "4200009", {}};
        if (t.outTradeNo == "B-2")
            return {PayResult::Rescan, {}, QStringLiteral("此交易订单号不存在")};
        return {PayResult::Pending, {}, QStringLiteral("交易超时")};
    });
    EXPECT_EQ(asked, QStringList({"B-1", "B-2", "B-3"}));
    // closed holds only the trades whose answer was final, in the order asked; Pending leaves B-3
    // open.
    ASSERT_EQ(closed.size(), 2);
    EXPECT_EQ(closed[0].state, PayResult::Success);
    EXPECT_EQ(closed[1].state, PayResult::Rescan);
    ASSERT_EQ(trades.openTrades().size(), 1);
    EXPECT_EQ(trades.openTrades().first().outTradeNo, "B-3");
}

// A till stopped while the customer confirms: the trade it opened before the
// first request stays open in the store, and the next start's query settles it.
TEST_F(OpenTradesTest, ATillStoppedMidPaymentIsSettledAtTheNextStart)
{
    const TestAuthority& a = TestAuthority::get();
    FakeWeChatPay fake(a.serverCert(), a.serverKey(), kKey);
    ASSERT_TRUE(fake.listen());
    // Both platform calls answer that the user is still paying, so the child never finishes and
    // keeps querying.
    fake.script("/pay/micropay", {Play::UserPaying});
    fake.script("/pay/orderquery", {Play::UserPaying});

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child runs a till payment in its own process on the same folder, against the fake's
    // address and the test authority.
    child.start(EPAY_CHILD, {folder.path(), fake.baseUrl(), a.caPath});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Stopped once its first follow-up query has reached the platform.
    ASSERT_TRUE(WaitFor([&] { return fake.count("/pay/orderquery") >= 1; }, 60000));
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    // The kill gives the child no chance to clean up, yet its output shows that it had opened the
    // trade.
    EXPECT_TRUE(child.readAllStandardOutput().contains("opened"));

    // A new OpenTrades on the same store sees the record left by the killed process.
    const OpenTrades trades(store, clock);
    ASSERT_EQ(trades.openTrades().size(), 1);
    EXPECT_EQ(trades.openTrades().first().outTradeNo, kTrade);

    // Meanwhile the customer confirmed: the next start asks and tells the cashier.
    fake.script("/pay/orderquery", {Play::Success});
    store.exec("insert into PosOptions(OptionName,OptionValue) values('WeiXin_MachineId','1415701182')");
    PaymentControl control;
    PaymentChannels channels{PaymentAccounts(), folder.path(), control};
    // The account points at the fake with kKey, and the trust is the test authority's, so the
    // query reaches the fake.
    channels.accounts.weChat = WeChatAccount{"wx2421b1c4370ec43b", "10000100", kKey, QUrl(fake.baseUrl())};
    channels.accounts.trust = TestTrust();
    // One message comes back per open trade for the cashier. Here it reports money taken from the
    // customer with no bill saved.
    const QStringList told = SettleOpenPayments(store, store, channels, clock);
    EXPECT_EQ(told, QStringList{QStringLiteral("电子支付交易 1415701182-0101000012（单号 0101000012，30.00 元）已扣款成功，"
                                               "但单据没有保存！请补录该单据或为顾客退款。")});
    const auto settled = trades.find(kTrade);
    ASSERT_TRUE(settled.has_value());
    const QList<PayTrade> closed{*settled};
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].state, PayResult::Success);
    EXPECT_TRUE(closed[0].transactionId.startsWith("42000"));
    EXPECT_TRUE(trades.openTrades().isEmpty());
}

// With no Alipay account, the Alipay trade cannot be queried. It stays open, and the message joins
// the fixed text to the account problem.
TEST_F(OpenTradesTest, ATradeThatCannotBeAskedAboutStaysOpenAndIsTold)
{
    const OpenTrades trades(store, clock);
    PayTrade t = Trade("0101000015", "0101000015");
    t.payType = hv::PayType::Alipay;
    trades.open(t);
    PaymentControl control;
    PaymentChannels channels{PaymentAccounts(), folder.path(), control};
    channels.accounts.alipayProblem = QStringLiteral("没有配置支付宝账户（程序目录的 PayAccounts.ini [Alipay]）！");
    EXPECT_EQ(SettleOpenPayments(store, store, channels, clock),
              QStringList{QStringLiteral("电子支付交易 0101000015（单号 0101000015）的结果未确定，无法查询：") +
                          channels.accounts.alipayProblem});
    EXPECT_TRUE(trades.find("0101000015")->open());
}
