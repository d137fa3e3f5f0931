// One till of the load run: "load_till FOLDER MACHINE SECONDS SEED JOURNAL TIMINGS"
// sells for SECONDS on the back office of FOLDER's POS.ini as till MACHINE
// (bill numbers "L<MACHINE>…"): every bill scans one to five goods on the back
// office; two bills in three are saved online, the third offline into the local
// store, and every tenth bill the till uploads its unsent ones ("12/") while
// TillSync delivers the same store. After each save it appends
// "BillNo<TAB>lines" to JOURNAL; at the end it writes one line per scan
// ("scan <µs>") and per save ("save <µs>") to TIMINGS. Any failure ends it
// with a message and a non-zero code.
#include "RunTill.h"
#include "Upload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <vector>

namespace {

void ToStderr(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: load_till FOLDER MACHINE SECONDS SEED JOURNAL TIMINGS\n");
        return 2;
    }
    const QString folder = args.at(1).endsWith(u'/') ? args.at(1) : args.at(1) + u'/';
    const int machine = args.at(2).toInt();
    const qint64 runMs = args.at(3).toLongLong() * 1000;
    QRandomGenerator rng(args.at(4).toUInt());
    QFile journal(args.at(5));
    QFile timings(args.at(6));
    if (machine <= 0 || runMs <= 0 || !journal.open(QIODevice::Append) || !timings.open(QIODevice::WriteOnly))
        return 2;

    runtill::RunTill t(folder, machine, QStringLiteral("L%1").arg(machine, 2, 10, QLatin1Char('0')), ToStderr);
    if (!t.connectBackOffice()) {
        std::fprintf(stderr, "till %d cannot reach the back office\n", machine);
        return 3;
    }
    t.link.setOnline(true);
    const QStringList barcodes = runtill::RunTill::PlainBarcodes(t.link.server());
    if (barcodes.isEmpty())
        return 4;

    std::vector<qint64> scans, saves;
    QElapsedTimer run, step;
    run.start();
    try {
        for (int b = 0; !run.hasExpired(runMs); ++b) {
            const int lines = t.startBill(rng);
            for (int l = 0; l < lines; ++l) {
                step.start();
                const cashier::EntryResult r = t.scanOne(rng, barcodes);
                scans.push_back(step.nsecsElapsed() / 1000);
                if (r != cashier::EntryResult::Added && r != cashier::EntryResult::Merged) {
                    std::fprintf(stderr, "till %d: a scan was refused (%d)\n", machine, static_cast<int>(r));
                    return 5;
                }
            }
            const QString billNo = t.payInCash();
            const int saved = static_cast<int>(t.engine.bill().lineCount());
            const bool offline = b % 3 == 2;
            t.link.setOnline(!offline);
            step.start();
            const cashier::SaveResult result = t.engine.saveBill(cashier::SaveMode::TillSale);
            saves.push_back(step.nsecsElapsed() / 1000);
            t.link.setOnline(true);
            const cashier::SaveResult expected = offline ? cashier::SaveResult::SavedLocally : cashier::SaveResult::SavedOnBackOffice;
            if (result != expected) {
                std::fprintf(stderr, "till %d: bill %s saved as %d, not %d\n", machine, qPrintable(billNo),
                             static_cast<int>(result), static_cast<int>(expected));
                return 5;
            }
            runtill::AppendToJournal(journal, billNo, saved);
            if (b % 10 == 9)
                exchange::UploadUnsentBills(t.env);
        }
        exchange::UploadUnsentBills(t.env);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "till %d: %s\n", machine, e.what());
        return 1;
    }
    for (qint64 us : scans)
        timings.write("scan " + QByteArray::number(us) + '\n');
    for (qint64 us : saves)
        timings.write("save " + QByteArray::number(us) + '\n');
    return 0;
}
