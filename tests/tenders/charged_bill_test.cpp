// A payment the platform charged while its till stopped: the bill kept with
// the trade is saved once at the next start, with the pay type and amounts of
// the payment, online on the back office and offline in the local store.
#include "ChargedPayments.h"
#include "OnlinePayFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

using Play = FakeWeChatPay::Play;

namespace {

// Runs the event loop (the fakes answer on it) until done() holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, int boundMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < boundMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

class ChargedBillTest : public OnlinePayTest, public ::testing::WithParamInterface<bool> {
protected:
    bool online() const override { return GetParam(); }
    void SetUp() override
    {
        OnlinePayTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        shopOption("WeiXin_MachineId", "1415701182");
        addGoods(1, "G1", "690000001", QStringLiteral("面包"), 25);
    }

    // Starts the till or kiosk process; it ends by itself or is stopped by the test.
    void startTill(QProcess& till, const QString& what, const QString& counter)
    {
        till.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        till.start(EPAY_TILL, {folder.path(), weChat->baseUrl(), TestAuthority::get().caPath, what, counter});
        ASSERT_TRUE(till.waitForStarted(10000));
    }
    // The program's next start, as a process of its own: what the cashier or
    // shopper is told, and (nextBillNo) the number the next bill takes.
    QStringList restart(const QString& counter)
    {
        QProcess till;
        startTill(till, "start", counter);
        EXPECT_TRUE(WaitFor([&] { return till.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(till.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(till.exitCode(), 0);
        QStringList told = QString::fromUtf8(till.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        nextBillNo.clear();
        if (!told.isEmpty() && told.last().startsWith(QStringLiteral("next ")))
            nextBillNo = told.takeLast().mid(5);
        EXPECT_FALSE(nextBillNo.isEmpty());
        return told;
    }
    QString nextBillNo;
    int billsNumbered(const QString& billNo)
    {
        return goodsDb().scalar("select count(*) from PosBill where BillNo=:B", {{":B", billNo}}).toInt() +
               (online() ? store.scalar("select count(*) from PosBill where BillNo=:B", {{":B", billNo}}).toInt() : 0);
    }
    // A trade opened with the open bill kept, as the payment session opens it.
    QString openTradeOfTheOpenBill(hv::Money cash)
    {
        const cashier::BillHeader& h = engine->bill().header();
        PayTrade trade;
        trade.outTradeNo = "1415701182-" + h.billNo;
        trade.billNo = h.billNo;
        trade.amount = h.realAmount - cash;
        TradeBill bill{h, engine->bill().lines(), cashier::MemberCardKind::Ordinary};
        bill.header.setTenders({cash, {}, hv::PayType::WeChatPay, trade.amount, {}, {}, {}});
        trades().open(trade, bill);
        return trade.outTradeNo;
    }
    QStringList start() { return SettleAndCompletePayments(*engine, tillDevices, channels); }
};

} // namespace

// The cashier till and the kiosk killed while the platform has not answered:
// each start through the till core saves the charged bill once, and the next
// bill never takes its number.
TEST_P(ChargedBillTest, AProgramKilledAfterTheChargeSavesTheBillOnceAtTheNextStart)
{
    for (const QString counter : {QStringLiteral("cashier"), QStringLiteral("kiosk")}) {
        SCOPED_TRACE(counter.toStdString());
        // The platform charges, but its answers come too late for the program.
        weChat->script(kMicropay, {Play::Stall});
        weChat->script(kOrderQuery, {Play::Stall});
        const int queriesBefore = weChat->count(kOrderQuery);
        QProcess till;
        startTill(till, "pay", counter);
        ASSERT_TRUE(WaitFor([&] { return weChat->count(kOrderQuery) > queriesBefore; }, 60000));
        till.kill();
        ASSERT_TRUE(till.waitForFinished(10000));
        const QString out = QString::fromUtf8(till.readAllStandardOutput());
        ASSERT_TRUE(out.startsWith("paying ")) << qPrintable(out);
        const QString billNo = out.mid(7).trimmed();
        const QString trade = "1415701182-" + billNo;
        EXPECT_EQ(billsNumbered(billNo), 0);
        ASSERT_TRUE(trades().find(trade).has_value());
        EXPECT_TRUE(trades().find(trade)->open());
        // Exactly what the killed program left: the open trade and the bill kept with it.
        ASSERT_TRUE(trades().bill(trade).has_value());

        // A start that cannot learn the outcome keeps the trade and its bill
        // number: the next bill is numbered after it.
        EXPECT_EQ(restart(counter),
                  QStringList{QStringLiteral("电子支付交易 %1（单号 %2）的结果仍未确定，下次启动时再查询。").arg(trade, billNo)});
        EXPECT_TRUE(trades().find(trade)->open());
        EXPECT_EQ(billsNumbered(billNo), 0);
        EXPECT_NE(nextBillNo, billNo);

        // The next start learns of the charge and saves the bill as paid.
        weChat->script(kOrderQuery, {Play::Success});
        EXPECT_EQ(restart(counter),
                  QStringList{QStringLiteral("电子支付交易 %1（单号 %2，50.00 元）已扣款成功，单据已保存。").arg(trade, billNo)});
        EXPECT_EQ(billsNumbered(billNo), 1);
        EXPECT_NE(nextBillNo, billNo);
        EXPECT_EQ(saved("PayTypeId", billNo).toInt(), int(hv::PayType::WeChatPay));
        EXPECT_DOUBLE_EQ(saved("CardAmount1", billNo).toDouble(), 50);
        EXPECT_DOUBLE_EQ(saved("CashAmount", billNo).toDouble(), 0);
        EXPECT_DOUBLE_EQ(saved("RealAmount", billNo).toDouble(), 50);
        EXPECT_TRUE(saved("CardNo", billNo).toString().startsWith("42000"));
        EXPECT_EQ(goodsDb().scalar("select count(*) from PosDetail where BillNo=:B and GoodsId=1 and Quantity=2", {{":B", billNo}}).toInt(), 1);
        EXPECT_TRUE(trades().find(trade)->billSaved);
        EXPECT_FALSE(trades().bill(trade).has_value());

        // Every later start finds nothing left to do.
        const int queries = weChat->count(kOrderQuery);
        EXPECT_EQ(restart(counter), QStringList());
        EXPECT_EQ(weChat->count(kOrderQuery), queries);
        EXPECT_EQ(billsNumbered(billNo), 1);
    }
}

TEST_P(ChargedBillTest, ABillSavedBeforeTheTillStoppedIsNotSavedAgain)
{
    ringUp(25, 2);
    const QString billNo = engine->bill().header().billNo;
    const QString trade = openTradeOfTheOpenBill(hv::Money::fromDouble(5));
    trades().record(trade, {PayResult::Success, "4200000000000001", {}});
    // Saved as paid, then stopped before the trade said so.
    cashier::BillHeader& h = engine->bill().header();
    h.setTenders({hv::Money::fromDouble(5), "4200000000000001", hv::PayType::WeChatPay, hv::Money::fromDouble(20), {}, {}, {}});
    ASSERT_NE(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);

    EXPECT_EQ(start(), QStringList());
    EXPECT_EQ(billsNumbered(billNo), 1);
    EXPECT_TRUE(trades().find(trade)->billSaved);
    EXPECT_EQ(weChat->count(kOrderQuery), 0);
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_P(ChargedBillTest, ATradeEndingUnchargedSavesNothingAndDropsItsBill)
{
    ringUp(25, 2);
    const QString billNo = engine->bill().header().billNo;
    const QString trade = openTradeOfTheOpenBill({});
    weChat->script(kOrderQuery, {Play::OrderNotExist});
    EXPECT_EQ(start(), QStringList());
    EXPECT_EQ(trades().find(trade)->state, PayResult::Rescan);
    EXPECT_FALSE(trades().bill(trade).has_value());
    EXPECT_EQ(billsNumbered(billNo), 0);
}

TEST_P(ChargedBillTest, ANumberTakenByAnotherBillIsToldAndNothingIsSaved)
{
    ringUp(25, 2);
    const QString billNo = engine->bill().header().billNo;
    const QString trade = openTradeOfTheOpenBill({});
    trades().record(trade, {PayResult::Success, "4200000000000002", {}});
    // The cashier closed the payment and took cash for the bill under its number.
    engine->bill().header().setTenders({hv::Money::fromDouble(25), {}, hv::PayType::None, {}, {}, {}, {}});
    ASSERT_NE(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);

    EXPECT_EQ(start(), QStringList{QStringLiteral("电子支付交易 %1（单号 %2，25.00 元）已扣款成功，但该单号已被另一张单据使用，"
                                                  "单据无法保存！请为顾客退款。").arg(trade, billNo)});
    EXPECT_EQ(billsNumbered(billNo), 1);
    EXPECT_DOUBLE_EQ(saved("CashAmount", billNo).toDouble(), 25);
}

INSTANTIATE_TEST_SUITE_P(SaleModes, ChargedBillTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Online" : "Offline"; });
