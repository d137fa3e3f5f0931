// A till or kiosk process for the tests that stop it in the middle of a
// WeChat Pay payment: "epay_till FOLDER API_BASE AUTHORITY_PEM pay|start
// [cashier|kiosk]". Online when POS.ini names a back office. "pay" rings up two
// of the goods with barcode 690000001, says "paying BILLNO" on stdout and pays
// with a WeChat payment code, as the cashier's payment dialog or the kiosk's
// payment screen does; "start" recovers what a stopped till or kiosk left, as
// the program's start does through the till core, writes what the cashier or
// shopper is told, one line each, and then "next BILLNO", the number the
// next bill is saved under.
#include "KioskPayment.h"
#include "LocalStore.h"
#include "TillCore.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QString folder = args[1].endsWith(u'/') ? args[1] : args[1] + u'/';
    const bool kiosk = args.size() > 5 && args[5] == QLatin1String("kiosk");
    hv::SilentPrompter prompter([](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    till::TillCore core(folder, prompter, kiosk ? till::Counter::Kiosk : till::Counter::Cashier);
    hv::ServerLink& link = core.link();
    link.setStore(hv::store::OpenLocalStore(folder + hv::store::kStoreFile));
    link.setOnline(false);
    const hv::ConnectionSettings s = link.readSettings();
    if (!s.serverName.isEmpty()) {
        if (!link.connectServer(s.serverName, s.login, s.dbName, s.password))
            return 3;
        link.setOnline(true);
    }
    cashier::TillContext& till = core.context();
    till.operatorId = 7;
    till.operatorCode = QStringLiteral("007");
    till.operatorName = QStringLiteral("王芳");
    till.classId = 2;
    till.machineId = 3;
    till.machineCode = QStringLiteral("01");
    till.storeId = 1;
    cashier::SaleEngine& engine = core.engine();
    core.channels().accounts.weChat = tenders::WeChatAccount{QStringLiteral("wx2421b1c4370ec43b"), QStringLiteral("10000100"),
                                                             QStringLiteral("192006250b4c09247ec02edce69f6a2d"), QUrl(args[2])};
    core.channels().accounts.trust.authorities = tenders::LoadAuthorities(args[3]);

    engine.newBill();
    if (args[4] == QLatin1String("start")) {
        for (const QString& text : core.recoverAtStart())
            std::printf("%s\n", qPrintable(text));
        std::printf("next %s\n", qPrintable(engine.nextBillNo(false)));
        return 0;
    }
    if (engine.enterGoods(QStringLiteral("690000001"), hv::Money::fromDouble(100), 2, 0) != cashier::EntryResult::Added)
        return 4;
    if (!engine.prepareSettlement().isEmpty())
        return 5;
    std::printf("paying %s\n", qPrintable(engine.bill().header().billNo));
    std::fflush(stdout);
    const QString code = QStringLiteral("134567890123456789");
    if (kiosk) {
        kiosk::KioskPayment payment(engine, core.devices(), core.channels());
        for (const QChar c : code)
            payment.type(c);
        payment.enter();
        return payment.paid() ? 0 : 6;
    }
    tenders::OnlinePaySession session(engine, core.devices(), core.channels());
    session.codeText = code;
    return session.pay() == tenders::OnlinePaySession::Result::Settled ? 0 : 6;
}
