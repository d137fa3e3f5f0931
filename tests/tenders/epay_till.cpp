// A till process for the tests that stop it in the middle of a WeChat Pay
// payment: "epay_till FOLDER API_BASE AUTHORITY_PEM pay|start". Online when
// POS.ini names a back office. "pay" rings up two of the goods with barcode
// 690000001, says "paying BILLNO" on stdout and pays with a WeChat payment
// code; "start" settles what a stopped till left, as the till's start does,
// and writes what the cashier is told, one line each.
#include "ChargedPayments.h"
#include "RawPrinter.h"
#include "CustomerDisplay.h"
#include "LocalStore.h"
#include "ServerLink.h"
#include "TillSaveHooks.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QString folder = args[1].endsWith(u'/') ? args[1] : args[1] + u'/';
    hv::SilentPrompter prompter([](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    hv::Clock clock;
    hv::ServerLink link(folder, prompter, clock);
    link.setStore(hv::store::OpenLocalStore(folder + hv::store::kStoreFile));
    link.setOnline(false);
    const hv::ConnectionSettings s = link.readSettings();
    if (!s.serverName.isEmpty()) {
        if (!link.connectServer(s.serverName, s.login, s.dbName, s.password))
            return 3;
        link.setOnline(true);
    }
    cashier::TillContext till;
    till.operatorId = 7;
    till.operatorCode = QStringLiteral("007");
    till.operatorName = QStringLiteral("王芳");
    till.classId = 2;
    till.machineId = 3;
    till.machineCode = QStringLiteral("01");
    till.storeId = 1;
    cashier::CashierEnv env{link, prompter, till};
    cashier::SaleEngine engine(env, exchange::TillSaveHooks());

    devices::SerialDisplayPort display{folder + QStringLiteral("POS.ini")};
    devices::CupsPrinter printer{folder + QStringLiteral("no-cups.sock"), 2000};
    tenders::TillDevices devices{display, printer, [](int) {}};
    tenders::PaymentControl control;
    tenders::PaymentChannels channels{tenders::PaymentAccounts(), folder, control};
    channels.accounts.weChat = tenders::WeChatAccount{QStringLiteral("wx2421b1c4370ec43b"), QStringLiteral("10000100"),
                                                      QStringLiteral("192006250b4c09247ec02edce69f6a2d"), QUrl(args[2])};
    channels.accounts.trust.authorities = tenders::LoadAuthorities(args[3]);

    if (args[4] == QLatin1String("start")) {
        for (const QString& text : tenders::SettleAndCompletePayments(engine, devices, channels))
            std::printf("%s\n", qPrintable(text));
        return 0;
    }
    engine.newBill();
    if (engine.enterGoods(QStringLiteral("690000001"), hv::Money::fromDouble(100), 2, 0) != cashier::EntryResult::Added)
        return 4;
    if (!engine.prepareSettlement().isEmpty())
        return 5;
    tenders::OnlinePaySession session(engine, devices, channels);
    session.codeText = QStringLiteral("134567890123456789");
    std::printf("paying %s\n", qPrintable(engine.bill().header().billNo));
    std::fflush(stdout);
    return session.pay() == tenders::OnlinePaySession::Result::Settled ? 0 : 6;
}
