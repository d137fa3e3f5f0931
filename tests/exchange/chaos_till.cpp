// The till of the chaos run: "chaos_till FOLDER BILLS SEED JOURNAL" sells
// BILLS bills offline on the local store of FOLDER as fast as the sale engine
// allows, appending "BillNo<TAB>lines" to JOURNAL after each save, and every
// few bills uploads what is unsent ("12/"), going online through POS.ini's
// server for the upload only; at the end it uploads once more, as the till does
// at its exit. A failed upload leaves the bills to the next one or to TillSync.
#include "BackOfficeContract.h"
#include "IniFile.h"
#include "LocalStore.h"
#include "SaleEngine.h"
#include "ServerLink.h"
#include "TillSaveHooks.h"
#include "Upload.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <cstdio>
#include <unistd.h>

namespace {

void Quiet(const QString&) {}

// Goes online for one upload and offline again, as "11/", "12/" and "11/" would.
void Upload(hv::ServerLink& link, cashier::CashierEnv& env, const cashier::SaveHooks& hooks)
{
    const hv::ConnectionSettings s = link.readSettings();
    if (!link.connectServer(s.serverName, s.login, s.dbName, s.password))
        return;
    link.setOnline(true);
    try {
        exchange::UploadUnsentBills(env, hooks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "upload: %s\n", e.what());
    }
    link.setOnline(false);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QString folder = args.at(1).endsWith(u'/') ? args.at(1) : args.at(1) + u'/';
    const int bills = args.at(2).toInt();
    QRandomGenerator rng(args.at(3).toUInt());
    QFile journal(args.at(4));
    if (!journal.open(QIODevice::Append))
        return 3;

    hv::SilentPrompter prompter(Quiet);
    hv::Clock clock;
    hv::ServerLink link(folder, prompter, clock);
    link.setStore(hv::store::OpenLocalStore(folder + hv::store::kStoreFile));
    link.setOnline(false);
    cashier::TillContext till;
    till.operatorId = 1;
    till.classId = 1;
    till.machineId = 1;
    till.machineCode = QStringLiteral("01");
    till.storeId = 1;
    cashier::CashierEnv env{link, prompter, till};
    const cashier::SaveHooks hooks = exchange::TillSaveHooks();
    cashier::SaleEngine engine(env, hooks);

    QStringList barcodes;
    {
        QSqlQuery q = link.store().exec(QStringLiteral(
            "select BarCode from B_Goods where IsUsed=1 and coalesce(IsCombine,0)=0 and SPrice1>0 and "
            "coalesce(SPQuantity,0)=0 and coalesce(IsLowPrice,0)=0 and SPBeginDate is null and BarCode<>'' order by GoodsId"));
        while (q.next())
            barcodes << q.value(0).toString();
    }
    if (barcodes.isEmpty())
        return 4;
    const QString member = args.value(5);

    try {
        for (int b = 0; b < bills; ++b) {
            engine.newBill();
            engine.clearLines();
            const int lines = 1 + rng.bounded(5);
            for (int l = 0; l < lines; ++l)
                engine.enterGoods(barcodes.at(rng.bounded(barcodes.size())), hv::Money::fromDouble(100), 1 + rng.bounded(3), 0);
            engine.computeBillTotals();
            engine.assignBillNumber();
            cashier::BillHeader& h = engine.bill().header();
            if (!member.isEmpty() && b % 4 == 1)
                h.insiderCode = member;
            h.cashAmount = h.realAmount;
            const QString billNo = h.billNo;
            const int saved = static_cast<int>(engine.bill().lineCount());
            if (engine.saveBill(cashier::SaveMode::TillSale) != cashier::SaveResult::SavedLocally) {
                std::fprintf(stderr, "bill %s not saved\n", qPrintable(billNo));
                return 5;
            }
            journal.write((billNo + u'\t' + QString::number(saved) + u'\n').toUtf8());
            journal.flush();
            ::fsync(journal.handle());
            if (rng.bounded(25) == 0)
                Upload(link, env, hooks);
        }
        Upload(link, env, hooks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
