// Scan-to-line timings of the sale engine on a catalogue of 200 000 goods and
// 300 000 extra barcodes: offline on the local store, online on a PostgreSQL
// back office (TAVMO_PG_HOST, TAVMO_PG_USER, TAVMO_PG_PASSWORD; skipped without).
#include "BackOffice.h"
#include "BenchCatalogue.h"
#include "BenchTill.h"
#include "IniFile.h"
#include "SaleEngine.h"
#include "ServerLink.h"
#include "Upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSummary.h"

#include <algorithm>
#include <memory>

namespace {

using benchtill::generateLocalCatalogue;
using benchtill::kExtraBarcodes;
using benchtill::kGoods;
using benchtill::kScaleGoods;
using benchtill::localBarcode;
using benchtill::scaleCode;
// scanLoop empties the bill after this many scans, so a bill never grows past 50 lines while scans
// are timed.
constexpr int kLinesPerBill = 50;

struct Till : benchtill::TillFolder {
    // Created last in the constructor, after the till's ids have been set.
    std::unique_ptr<cashier::SaleEngine> engine;
    // Existing barcodes to scan.
    QStringList barcodes;   // existing barcodes to scan
    // Labels built for scale goods, each pointing at a known scale code.
    QStringList scaleLabels;

    Till()
    {
        till.operatorId = 1;
        till.classId = 1;
        till.machineId = 1;
        till.machineCode = QStringLiteral("01");
        till.storeId = 1;
        engine = newEngine();
    }
};

// Built on first use and kept for the process, so every offline benchmark shares one catalogue and
// store.
Till* offlineTill()
{
    static std::unique_ptr<Till> t;
    if (!t) {
        t = std::make_unique<Till>();
        generateLocalCatalogue(t->link->store());
        // Skips the first kScaleGoods indexes and spreads 1000 picks over the rest. std::max keeps
        // the modulus from being 0. Example: i=3 picks index kScaleGoods + 291 when more than 291
        // goods follow.
        for (int i = 0; i < 1000; ++i)
            t->barcodes << localBarcode(kScaleGoods + (i * 97) % std::max(1, kGoods - kScaleGoods));
        // Each label is a fixed prefix, the scale code of one scale good, and a fixed tail. The
        // factor 13 spreads the 100 labels over the scale goods.
        for (int i = 0; i < 100; ++i)
            t->scaleLabels << QStringLiteral("24") + scaleCode((i * 13) % kScaleGoods) + QStringLiteral("012347");
        // Opens the bill that every later scan adds lines to.
        t->engine->newBill();
    }
    return t.get();
}

// nullptr when no PostgreSQL server is configured.
Till* onlineTill()
{
    // tried stops a failed setup from being retried. Every early return leaves t null, so later
    // calls also get nullptr.
    static std::unique_ptr<Till> t;
    static bool tried = false;
    if (tried)
        return t.get();
    tried = true;
    const QString host = qEnvironmentVariable("TAVMO_PG_HOST");
    if (host.isEmpty())
        return nullptr;
    const bo::Target target{host, qEnvironmentVariable("TAVMO_PG_USER", QStringLiteral("postgres")),
                            qEnvironmentVariable("TAVMO_PG_PASSWORD")};
    const QString dbName = QStringLiteral("saleengine_bench");
    bo::DemoOptions demo;
    demo.goodsCount = kGoods;
    demo.extraBarcodes = kExtraBarcodes;
    // TAVMO_BENCH_REUSE=1 keeps the back office of an earlier run.
    const bool reuse = qEnvironmentVariableIntValue("TAVMO_BENCH_REUSE") == 1;
    if (!reuse)
        bo::RecreateBackOffice(target, dbName, demo);
    auto till = std::make_unique<Till>();
    if (!till->connectTo(target, dbName))
        return nullptr;
    const hv::Db& server = till->link->server();
    // Replaces store id 1 with the lowest StoreId marked IsPos on the server.
    till->till.storeId = server.scalar(QStringLiteral("select StoreId from B_Store where IsPos=1 order by StoreId")).toInt();
    // Goods of the generated catalogue without promotions, and scale goods of our own.
    QSqlQuery q = server.exec(QStringLiteral("select BarCode from B_Goods where IsUsed=1 and coalesce(SPQuantity,0)=0 and "
                                             "SPBeginDate is null and coalesce(IsLowPrice,0)=0 and SPrice1>0 and "
                                             "coalesce(IsCombine,0)=0 order by GoodsId desc limit 1000"));
    while (q.next())
        till->barcodes << q.value(0).toString();
    // Labels are rebuilt on every run, but the matching goods are inserted only on a fresh
    // database. Example: i=7 gives code "90007", barcode "SC7", and label "249" + "0007" +
    // "012347".
    for (int i = 0; i < 100; ++i) {
        if (!reuse)
            server.exec(QStringLiteral("insert into B_Goods(GoodsId,Code,BarCode,Name,Unit1,SPrice1,SPQuantity,SPMakeQty,IsUsed,"
                                   "IsCombine,IsStock) values(:Id,:Code,:BarCode,:Name,'kg',5,0,0,1,0,1)"),
                    {{QStringLiteral("Id"), 9000000 + i}, {QStringLiteral("Code"), QStringLiteral("9%1").arg(i, 4, 10, QLatin1Char('0'))},
                     {QStringLiteral("BarCode"), QStringLiteral("SC%1").arg(i)}, {QStringLiteral("Name"), QStringLiteral("散称%1").arg(i)}});
        till->scaleLabels << QStringLiteral("249") + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')) +
                                 QStringLiteral("012347");
    }
    // Refreshes PostgreSQL's planner statistics after the bulk inserts, before any timing.
    if (!reuse)
        server.exec(QStringLiteral("analyze"));
    till->engine->newBill();
    // Published only after setup succeeded.
    t = std::move(till);
    return t.get();
}

void scanLoop(benchmark::State& state, Till* t, const QStringList& texts)
{
    // Covers the online tills; offline callers always pass a built till.
    if (!t) {
        state.SkipWithError("no PostgreSQL server (TAVMO_PG_HOST)");
        return;
    }
    // Can happen online, when the catalogue query found no matching goods.
    if (texts.isEmpty()) {
        state.SkipWithError("nothing to scan");
        return;
    }
    cashier::SaleEngine& e = *t->engine;
    // Removes lines left by an earlier benchmark on the same shared till.
    e.clearLines();
    int n = 0;
    for (auto _ : state) {
        // Cycles through the texts: with 1000 texts, scan 1050 uses texts[50]. The scan and the
        // totals are both timed.
        const auto r = e.enterGoods(texts.at(n % texts.size()), cashier::kFullPercent, 1, 0);
        e.computeBillTotals();
        benchmark::DoNotOptimize(r);
        // Every 50 scans, the lines are cleared with the timer paused.
        if (++n % kLinesPerBill == 0) {
            state.PauseTiming();
            e.clearLines();
            state.ResumeTiming();
        }
    }
}

void BM_Offline_ExactBarcode(benchmark::State& state)
{
    Till* t = offlineTill();
    scanLoop(state, t, t->barcodes);
}

void BM_Offline_ScaleLabel13(benchmark::State& state)
{
    Till* t = offlineTill();
    scanLoop(state, t, t->scaleLabels);
}

void BM_Offline_SearchMiss(benchmark::State& state)
{
    Till* t = offlineTill();
    // A text that matches no goods.
    scanLoop(state, t, {QStringLiteral("无此商品XYZ123")});
}

// A text of two characters has no trigram: the search scans.
void BM_Offline_SearchShortMiss(benchmark::State& state)
{
    Till* t = offlineTill();
    scanLoop(state, t, {QStringLiteral("无Q")});
}

void BM_Online_ExactBarcode(benchmark::State& state)
{
    Till* t = onlineTill();
    // The null check avoids dereferencing a missing till. scanLoop then reports the skip.
    scanLoop(state, t, t ? t->barcodes : QStringList());
}

void BM_Online_ScaleLabel13(benchmark::State& state)
{
    Till* t = onlineTill();
    scanLoop(state, t, t ? t->scaleLabels : QStringList());
}

void BM_Online_SearchMiss(benchmark::State& state)
{
    Till* t = onlineTill();
    // The literal list needs no till, so a null t reaches scanLoop, which skips.
    scanLoop(state, t, {QStringLiteral("无此商品XYZ123")});
}

void BM_Online_SearchShortMiss(benchmark::State& state)
{
    Till* t = onlineTill();
    scanLoop(state, t, {QStringLiteral("无Q")});
}

// Rings up five goods and times the save alone, once per iteration.
void timeFiveLineSaves(benchmark::State& state, Till& t, cashier::SaveResult expected)
{
    // n runs across iterations, so every bill gets the next five barcodes in turn.
    cashier::SaleEngine& e = *t.engine;
    int n = 0;
    for (auto _ : state) {
        // Untimed: a new bill, five lines, totals and a bill number. Only saveBill is measured.
        state.PauseTiming();
        e.newBill();
        e.clearLines();
        for (int i = 0; i < 5; ++i)
            e.enterGoods(t.barcodes.at(n++ % t.barcodes.size()), cashier::kFullPercent, 1, 0);
        e.computeBillTotals();
        e.assignBillNumber();
        state.ResumeTiming();
        // A save that lands anywhere but the expected place marks the run skipped, and the loop
        // carries on.
        if (e.saveBill(cashier::SaveMode::TillSale) != expected)
            state.SkipWithError("the bill was not saved where it should be");
    }
}

// The offline save of a five-line bill (number, insert, counter), timed alone.
// The argument is the store's synchronous level: 1 NORMAL (a commit may be
// lost by a power cut), 2 FULL (what the till runs: every commit on the disk).
void BM_Offline_SaveBill(benchmark::State& state)
{
    Till* t = offlineTill();
    const hv::Db& store = t->link->store();
    // Argument 2 gives FULL; any other value gives NORMAL.
    store.exec(state.range(0) == 2 ? QStringLiteral("pragma synchronous=FULL") : QStringLiteral("pragma synchronous=NORMAL"));
    timeFiveLineSaves(state, *t, cashier::SaveResult::SavedLocally);
    // Set back to FULL so the benchmarks that follow on the shared store run with FULL.
    store.exec(QStringLiteral("pragma synchronous=FULL"));
}

// The online save of a five-line bill on the PostgreSQL back office (number,
// the bill and its lines, the stock movements, one transaction), timed alone.
void BM_Online_SaveBill(benchmark::State& state)
{
    Till* t = onlineTill();
    if (!t) {
        state.SkipWithError("no PostgreSQL server (TAVMO_PG_HOST)");
        return;
    }
    timeFiveLineSaves(state, *t, cashier::SaveResult::SavedOnBackOffice);
}

// The check every start makes before the compaction (pragma quick_check over
// the whole store), on the store of the catalogue above.
void BM_Offline_StoreCheck(benchmark::State& state)
{
    Till* t = offlineTill();
    const QString path = t->folder() + hv::store::kStoreFile;
    for (auto _ : state) {
        // The check runs on the store file of the shared offline till, every iteration.
        if (!hv::store::CheckLocalStore(path).sound())
            state.SkipWithError("the store did not pass its check");
    }
    // The file size in decimal megabytes: 150 000 000 bytes shows as 150.
    state.counters["MB"] = QFileInfo(path).size() / 1e6;
}

} // namespace

// Five repetitions, reporting only their aggregates.
BENCHMARK(BM_Offline_ExactBarcode)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Offline_ScaleLabel13)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Offline_SearchMiss)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Offline_SearchShortMiss)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// One run per synchronous level, named /1 and /2, which is how main finds them.
BENCHMARK(BM_Offline_SaveBill)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Three iterations, as each one checks the whole store.
BENCHMARK(BM_Offline_StoreCheck)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Online_ExactBarcode)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Online_ScaleLabel13)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Online_SearchMiss)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Online_SearchShortMiss)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Online_SaveBill)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Each row gives a summary name, a benchmark and a unit. The empty last field sets no
    // benchmark beside it.
    return benchtill::RunWithSummary(argc, argv,
                                     {{"offline_exact_barcode", "BM_Offline_ExactBarcode", "ms", ""},
                                      {"offline_scale_label", "BM_Offline_ScaleLabel13", "ms", ""},
                                      {"offline_search_miss", "BM_Offline_SearchMiss", "ms", ""},
                                      {"offline_search_short_miss", "BM_Offline_SearchShortMiss", "ms", ""},
                                      {"offline_save_normal", "BM_Offline_SaveBill/1", "ms", ""},
                                      {"offline_save_full", "BM_Offline_SaveBill/2", "ms", ""},
                                      {"offline_store_check", "BM_Offline_StoreCheck", "ms", ""},
                                      {"online_exact_barcode", "BM_Online_ExactBarcode", "ms", ""},
                                      {"online_scale_label", "BM_Online_ScaleLabel13", "ms", ""},
                                      {"online_search_miss", "BM_Online_SearchMiss", "ms", ""},
                                      {"online_search_short_miss", "BM_Online_SearchShortMiss", "ms", ""},
                                      {"online_save", "BM_Online_SaveBill", "ms", ""}});
}
