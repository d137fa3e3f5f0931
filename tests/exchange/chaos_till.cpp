// The till of the chaos run: "chaos_till FOLDER BILLS SEED JOURNAL" sells
// BILLS bills offline on the local store of FOLDER as fast as the sale engine
// allows, appending "BillNo<TAB>lines" to JOURNAL after each save, and every
// few bills uploads what is unsent ("12/"), going online through POS.ini's
// server for the upload only; at the end it uploads once more, as the till does
// at its exit. A failed upload leaves the bills to the next one or to TillSync.
#include "RunTill.h"
#include "Upload.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <unistd.h>

namespace {

void Quiet(const QString&) {}

// Goes online for one upload and offline again, as "11/", "12/" and "11/" would.
void Upload(runtill::RunTill& t)
{
    if (!t.connectBackOffice())
        return;
    t.link.setOnline(true);
    try {
        exchange::UploadUnsentBills(t.env);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "upload: %s\n", e.what());
    }
    t.link.setOnline(false);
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

    runtill::RunTill t(folder, 1, QStringLiteral("01"), Quiet);
    t.link.setOnline(false);
    const QStringList barcodes = runtill::RunTill::PlainBarcodes(t.link.store());
    if (barcodes.isEmpty())
        return 4;
    const QString member = args.value(5);

    try {
        for (int b = 0; b < bills; ++b) {
            const int lines = t.startBill(rng);
            for (int l = 0; l < lines; ++l)
                t.scanOne(rng, barcodes);
            const QString billNo = t.payInCash();
            if (!member.isEmpty() && b % 4 == 1)
                t.engine.bill().header().insiderCode = member;
            const int saved = static_cast<int>(t.engine.bill().lineCount());
            if (t.engine.saveBill(cashier::SaveMode::TillSale) != cashier::SaveResult::SavedLocally) {
                std::fprintf(stderr, "bill %s not saved\n", qPrintable(billNo));
                return 5;
            }
            runtill::AppendToJournal(journal, billNo, saved);
            ::fsync(journal.handle());
            if (rng.bounded(25) == 0)
                Upload(t);
        }
        Upload(t);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
