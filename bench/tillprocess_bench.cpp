// Whole till processes on a local store of 200 000 goods and 300 000 extra
// barcodes: the start of the till program to its login window, the resident
// size of a till after 1 000 scans, and the offline scans of a till while
// TillSync, as its own process, delivers a backlog of offline bills from the
// same store to a PostgreSQL back office (TAVMO_PG_HOST, TAVMO_PG_USER,
// TAVMO_PG_PASSWORD; the start and the delivery are skipped without).
#include "BackOffice.h"
#include "BenchCatalogue.h"
#include "BenchTill.h"
#include "IniFile.h"
#include "LocalStore.h"
#include "SaleEngine.h"
#include "ServerLink.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSummary.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

using benchtill::kGoods;
using benchtill::kScaleGoods;
using benchtill::localBarcode;

constexpr int kLinesPerBill = 50;
constexpr int kProcessBoundMs = 120000; // a child that takes longer has hung
const int kMemoryScans = 1000;
const int kBacklogBills = benchtill::Scaled(300);
const int kScansAlone = benchtill::Scaled(2000);

const char kMemoryProbeOption[] = "--till-memory=";

QString program(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../bin/") + QLatin1String(name));
}

// Goods of the catalogue to scan, the same in the benchmark and its child.
QString scanBarcode(int i)
{
    return localBarcode(kScaleGoods + (i * 97) % std::max(1, kGoods - kScaleGoods));
}

void setTill(cashier::TillContext& till)
{
    till.operatorId = 1;
    till.classId = 1;
    till.machineId = 1;
    till.machineCode = QStringLiteral("01");
    till.storeId = 1;
}

// Scans `count` goods into lines, a new bill every kLinesPerBill lines.
void scanGoods(cashier::SaleEngine& e, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        e.enterGoods(scanBarcode(i), cashier::kFullPercent, 1, 0);
        e.computeBillTotals();
        if ((i + 1) % kLinesPerBill == 0)
            e.clearLines();
    }
}

// The shop: an offline till folder with the catalogue, and a back office on
// PostgreSQL (when configured) named in the folder's POS.ini.
struct Shop : benchtill::TillFolder {
    std::optional<bo::Target> target;
    QString dbName = QStringLiteral("tillprocess_bench");
    std::unique_ptr<cashier::SaleEngine> engine;

    Shop()
    {
        setTill(till);
        benchtill::generateLocalCatalogue(link->store());
        engine = newEngine();
        const QString host = qEnvironmentVariable("TAVMO_PG_HOST");
        if (host.isEmpty())
            return;
        target = bo::Target{host, qEnvironmentVariable("TAVMO_PG_USER", QStringLiteral("postgres")),
                            qEnvironmentVariable("TAVMO_PG_PASSWORD")};
        bo::DemoOptions demo;
        demo.goodsCount = kGoods;
        bo::RecreateBackOffice(*target, dbName, demo);
        writeConnection(link->iniPath());
    }

    // The back office and till 1 in a POS.ini, as a registered till has them.
    bool writeConnection(const QString& ini) const
    {
        const QString connection = QStringLiteral("Connection");
        return hv::WriteSetting(ini, connection, QStringLiteral("ServerName"), target->serverName)
            && hv::WriteSetting(ini, connection, QStringLiteral("LoginName"), target->login)
            && hv::WriteSetting(ini, connection, QStringLiteral("LoginPwd"), hv::ScrambleLoginPwd(target->password))
            && hv::WriteSetting(ini, connection, QStringLiteral("DBName"), dbName)
            && hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("MachineId"), QStringLiteral("1"));
    }

    // A second till folder holding a copy of this store.
    bool copyInto(const QString& folder) const
    {
        const QString copy = folder + hv::store::kStoreFile;
        QFile::remove(copy);
        link->store().exec(QStringLiteral("vacuum into :Path"), {{QStringLiteral("Path"), copy}});
        return QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && QFile::copy(benchtill::templatePath(), folder + hv::store::kTemplateFile);
    }
};

Shop* shop()
{
    static std::unique_ptr<Shop> s;
    if (!s)
        s = std::make_unique<Shop>();
    return s.get();
}

// The value below which the share q of the values lie (1: the largest).
double percentile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
}

// User and system time of the child processes that have ended.
double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The times the calling thread has given up the processor to wait (for a
// lock, a sleep, the disk), not counting those it was preempted.
long waitsOfThisThread()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The till program from its start to its login window, as a whole process
// (offscreen, online on the back office). Each run is one start. With no
// TillSync running every start compacts the store; in a shop TillSync runs as
// a service, and the start checks the tables a till writes instead.
void BM_TillStart_ToLogin(benchmark::State& state, bool syncRunning)
{
    Shop* s = shop();
    if (!s->target) {
        state.SkipWithError("no PostgreSQL server (TAVMO_PG_HOST)");
        return;
    }
    static QTemporaryDir folder;
    static const bool ready = s->copyInto(folder.path() + u'/') && s->writeConnection(folder.path() + QStringLiteral("/POS.ini"));
    if (!ready) {
        state.SkipWithError("the till folder could not be made");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVMO_EXIT_AT_LOGIN"), QStringLiteral("1"));
    static std::map<bool, std::vector<double>> cpuSecondsOf; // of every start of every repetition
    std::vector<double>& cpuSeconds = cpuSecondsOf[syncRunning];
    QProcess sync;
    if (syncRunning) {
        sync.setProcessEnvironment(env);
        sync.setProcessChannelMode(QProcess::ForwardedChannels);
        sync.start(program("TillSync"), {QStringLiteral("--folder"), folder.path()});
        // A TillSync that ends at once (no display, another one running) would
        // leave the till compacting.
        if (!sync.waitForStarted(kProcessBoundMs) || sync.waitForFinished(1000)) {
            state.SkipWithError("TillSync did not start or ended at once");
            return;
        }
    }
    for (auto _ : state) {
        const double cpuBefore = childrenCpuSeconds();
        QProcess till;
        till.setProcessEnvironment(env);
        till.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        till.start(program("TavmoPOS"), {QStringLiteral("--folder"), folder.path()});
        QByteArray out;
        while (!out.contains("login window shown") && till.waitForReadyRead(kProcessBoundMs))
            out += till.readAllStandardOutput();
        const double seconds = clock.nsecsElapsed() / 1e9;
        till.waitForFinished(kProcessBoundMs);
        if (!out.contains("login window shown")) {
            state.SkipWithError("the till did not reach its login window");
            break;
        }
        state.SetIterationTime(seconds);
        cpuSeconds.push_back(childrenCpuSeconds() - cpuBefore);
    }
    state.counters["goods"] = kGoods;
    // The processor time of a start (median of all so far), which the load of
    // a shared machine does not stretch.
    if (syncRunning) {
        sync.terminate();
        if (!sync.waitForFinished(kProcessBoundMs))
            sync.kill();
    }
    if (cpuSeconds.empty())
        return;
    state.counters["cpu_ms"] = percentile(cpuSeconds, 0.5) * 1e3;
    benchtill::ExtraSeconds()[syncRunning ? "till_start_cpu_sync_running" : "till_start_cpu_compacting"]
        = percentile(cpuSeconds, 0.5);
}

// The till's resident size after 1 000 scans, measured in a child process
// that opens the store and scans as the till does (the till's libraries,
// a widget application on the offscreen platform).
void BM_TillMemory_AfterScans(benchmark::State& state)
{
    Shop* s = shop();
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kMemoryProbeOption) + s->folder()});
        if (!child.waitForFinished(kProcessBoundMs) || child.exitCode() != 0) {
            state.SkipWithError("the memory probe failed");
            return;
        }
        const QList<QByteArray> kb = child.readAllStandardOutput().trimmed().split(' ');
        if (kb.size() != 2) {
            state.SkipWithError("the memory probe gave no sizes");
            return;
        }
        state.counters["VmRSS_MB"] = kb.at(0).toDouble() / 1024;
        state.counters["VmHWM_MB"] = kb.at(1).toDouble() / 1024;
        benchtill::ExtraSeconds()["till_rss"] = kb.at(0).toDouble() / 1024;
        benchtill::ExtraSeconds()["till_hwm"] = kb.at(1).toDouble() / 1024;
    }
}

// The child of BM_TillMemory_AfterScans: "VmRSS VmHWM" in kB on stdout.
int MemoryProbe(int argc, char** argv, const QString& folder)
{
    QApplication app(argc, argv);
    hv::SilentPrompter prompter;
    hv::Clock clock;
    hv::ServerLink link(folder, prompter, clock);
    link.setStore(hv::store::OpenLocalStore(folder + hv::store::kStoreFile, {}));
    cashier::TillContext till;
    setTill(till);
    cashier::CashierEnv env{link, prompter, till};
    tenders::IcJournalDebit icDebit(env);
    cashier::SaleEngine engine(env, icDebit);
    engine.newBill();
    scanGoods(engine, 0, kMemoryScans);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 1;
    QByteArray rss, hwm;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts.at(0) == "VmRSS:")
            rss = parts.at(1);
        if (parts.size() >= 2 && parts.at(0) == "VmHWM:")
            hwm = parts.at(1);
    }
    if (rss.isEmpty() || hwm.isEmpty())
        return 1;
    std::printf("%s %s\n", rss.constData(), hwm.constData());
    return 0;
}

// Offline scans while TillSync delivers a backlog of offline bills from the
// same store: p50 and p99 of the scans, beside those of 2 000 scans with no
// delivery running (their floor). The run's time is the delivery's.
void BM_Offline_ScanWhileDelivering(benchmark::State& state)
{
    Shop* s = shop();
    if (!s->target) {
        state.SkipWithError("no PostgreSQL server (TAVMO_PG_HOST)");
        return;
    }
    cashier::SaleEngine& e = *s->engine;
    for (auto _ : state) {
        for (int b = 0; b < kBacklogBills; ++b) {
            e.newBill();
            e.clearLines();
            for (int i = 0; i < 5; ++i)
                e.enterGoods(scanBarcode(b * 5 + i), cashier::kFullPercent, 1, 0);
            e.computeBillTotals();
            e.assignBillNumber();
            if (e.saveBill(cashier::SaveMode::TillSale) != cashier::SaveResult::SavedLocally) {
                state.SkipWithError("a backlog bill was not saved");
                return;
            }
        }
        e.newBill();
        e.clearLines();
        // The same scans with no delivery running: the floor of the figures below.
        if (s->link->store().scalar(QStringLiteral("pragma journal_mode")).toString() != QStringLiteral("wal")) {
            state.SkipWithError("the store is not in WAL mode");
            return;
        }
        std::vector<double> alone;
        QElapsedTimer scan;
        const long waitsBeforeAlone = waitsOfThisThread();
        for (int n = 0; n < kScansAlone; ++n) {
            scan.start();
            e.enterGoods(scanBarcode(n), cashier::kFullPercent, 1, 0);
            e.computeBillTotals();
            alone.push_back(scan.nsecsElapsed() / 1e6);
            if ((n + 1) % kLinesPerBill == 0)
                e.clearLines();
        }
        e.clearLines();
        const long waitsAlone = waitsOfThisThread() - waitsBeforeAlone;
        QProcess sync;
        sync.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        sync.start(program("TillSync"), {QStringLiteral("--folder"), s->folder(), QStringLiteral("--deliver"),
                                         QString::number(kBacklogBills)});
        if (!sync.waitForStarted(kProcessBoundMs)) {
            state.SkipWithError("TillSync did not start");
            return;
        }
        std::vector<double> ms;
        long waitsDelivering = 0;
        for (int n = 0; sync.state() != QProcess::NotRunning && clock.elapsed() < kProcessBoundMs; ++n) {
            const long waitsBefore = waitsOfThisThread();
            scan.start();
            e.enterGoods(scanBarcode(n), cashier::kFullPercent, 1, 0);
            e.computeBillTotals();
            ms.push_back(scan.nsecsElapsed() / 1e6);
            waitsDelivering += waitsOfThisThread() - waitsBefore;
            if ((n + 1) % kLinesPerBill == 0)
                e.clearLines();
            if (n % 10 == 0)
                sync.waitForFinished(0); // notices the end of the child
        }
        sync.waitForFinished(kProcessBoundMs);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        const int unsent = sync.readAllStandardOutput().trimmed().toInt();
        if (sync.exitCode() != 0 || unsent != 0) {
            state.SkipWithError("TillSync left bills unsent");
            return;
        }
        if (ms.empty()) {
            state.SkipWithError("no scan ran during the delivery");
            return;
        }
        state.counters["scans"] = static_cast<double>(ms.size());
        state.counters["p50_ms"] = percentile(ms, 0.50);
        state.counters["p99_ms"] = percentile(ms, 0.99);
        state.counters["max_ms"] = percentile(ms, 1);
        state.counters["alone_p99_ms"] = percentile(alone, 0.99);
        state.counters["bills"] = kBacklogBills;
        // A scan held up by the writer (a lock, a busy wait) waits; one that
        // only shares the processors with it is preempted and does not count.
        state.counters["waits_per_1000"] = waitsDelivering * 1000.0 / ms.size();
        state.counters["alone_waits_per_1000"] = waitsAlone * 1000.0 / alone.size();
        benchtill::ExtraSeconds()["scan_p50_while_delivering"] = percentile(ms, 0.50) / 1e3;
        benchtill::ExtraSeconds()["scan_p99_while_delivering"] = percentile(ms, 0.99) / 1e3;
        benchtill::ExtraSeconds()["scan_p50_alone"] = percentile(alone, 0.50) / 1e3;
        benchtill::ExtraSeconds()["scan_p99_alone"] = percentile(alone, 0.99) / 1e3;
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_TillStart_ToLogin, compacting, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_TillStart_ToLogin, sync_running, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TillMemory_AfterScans)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Offline_ScanWhileDelivering)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kMemoryProbeOption, std::strlen(kMemoryProbeOption)) == 0)
            return MemoryProbe(argc, argv, QString::fromLocal8Bit(argv[i] + std::strlen(kMemoryProbeOption)));
    QCoreApplication app(argc, argv);
    return benchtill::RunWithSummary(argc, argv,
                                     {{"till_start_to_login_compacting", "BM_TillStart_ToLogin/compacting", "s", ""},
                                      {"till_start_cpu_compacting", "till_start_cpu_compacting", "s", ""},
                                      {"till_start_to_login_sync_running", "BM_TillStart_ToLogin/sync_running", "s", ""},
                                      {"till_start_cpu_sync_running", "till_start_cpu_sync_running", "s", ""},
                                      {"till_rss_after_1000_scans", "till_rss", "MB", ""},
                                      {"till_peak_rss_after_1000_scans", "till_hwm", "MB", ""},
                                      {"offline_scan_p50_while_delivering", "scan_p50_while_delivering", "ms", "scan_p50_alone"},
                                      {"offline_scan_p99_while_delivering", "scan_p99_while_delivering", "ms", "scan_p99_alone"},
                                      {"offline_delivery_backlog", "BM_Offline_ScanWhileDelivering", "s", ""}});
}
