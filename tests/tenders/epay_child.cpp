// A till process paying by WeChat Pay, for the test that stops it mid-payment:
// epay_child FOLDER API_BASE AUTHORITY_PEM. It opens the trade in the store,
// says "opened" on stdout, and pays with the platform's own pacing.
#include "LocalStore.h"
#include "OpenTrades.h"
#include "WeChatPay.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString folder = args[1];
    hv::Db store = hv::store::OpenLocalStore(folder + "/POS.mdb", QStringLiteral("child"));
    hv::Clock clock;
    tenders::OpenTrades trades(store, clock);
    tenders::PayTrade trade;
    trade.outTradeNo = QStringLiteral("1415701182-0101000012");
    trade.billNo = QStringLiteral("0101000012");
    trade.amount = hv::Money::fromRaw(300000);
    trades.open(trade);
    std::printf("opened\n");
    std::fflush(stdout);

    tenders::PaymentControl control;
    tenders::TlsTrust trust;
    trust.authorities = tenders::LoadAuthorities(args[3]);
    tenders::PaymentOutcome out;
    tenders::RunOffThread([&] {
        tenders::WeChatPay client({QStringLiteral("wx2421b1c4370ec43b"), QStringLiteral("10000100"),
                                   QStringLiteral("192006250b4c09247ec02edce69f6a2d"), QUrl(args[2])},
                                  trust, control, folder);
        client.set("sub_mch_id", "1415701182");
        client.set("auth_code", "134567890123456789");
        client.set("out_trade_no", trade.outTradeNo);
        client.set("total_fee", "3000");
        out = client.pay();
    });
    trades.record(trade.outTradeNo, out);
    return 0;
}
