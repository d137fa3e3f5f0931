// Opening the bill browser ("37/") on a till with 100 000 stored bills of 100
// days (1 000 a day, three lines each, two stores, two cashiers): the
// search of today's bills with the lines of the first one, and a search of
// every day by a bill-number fragment. Offline on the local store; online on
// a PostgreSQL back office (TAVMO_PG_HOST, TAVMO_PG_USER, TAVMO_PG_PASSWORD;
// skipped without).
#include "BackOffice.h"
#include "BenchSummary.h"
#include "BenchTill.h"
#include "BillBrowser.h"

#include <benchmark/benchmark.h>

namespace {

// At most kBillsPerDay bills share a day, so at a reduced scale the bills cover fewer days: 1 000
// bills fill only today.
const int kBills = benchtill::Scaled(100000);
constexpr int kBillsPerDay = 1000;
constexpr int kLinesPerBill = 3;

// Every dialog is refused or ignored, so the browser runs with no screen.
class NoDialogs : public cashier::DialogHost {
public:
    bool showConnect(hv::ConnectDialogSession&) override { return false; }
    bool showLogin(cashier::LoginSession&) override { return false; }
    bool showRegister(cashier::RegisterMachineSession&) override { return false; }
    bool showAdminLogin(cashier::AdminAuthorisation&) override { return false; }
    void showChangePassword(cashier::ChangePasswordSession&) override {}
    void showLock(cashier::LockSession&) override {}
};

struct Till : benchtill::TillFolder {
    std::unique_ptr<cashier::SaleEngine> engine;
    NoDialogs dialogs;
};

// Bill numbers are "01" and twelve digits, e.g. bill 12 is "01000000000012", which contains the
// fragment "0012" searched below.
QString billNo(int i) { return QStringLiteral("01%1").arg(i, 12, 10, QLatin1Char('0')); }

// Bill i is of day i / 1000 back from today, at 00:00 plus 20 s per bill of its day.
QDateTime billTime(const QDate& today, int i)
{
    // Bill 1500 falls one day back at 500 * 20 = 10 000 s, 02:46:40; the last bill of a day is at
    // 999 * 20 s, 05:33:00, so no bill passes midnight.
    return QDateTime(today.addDays(-(i / kBillsPerDay)), QTime(0, 0)).addSecs((i % kBillsPerDay) * 20);
}

void fillBills(const hv::Db& db)
{
    // Read once, so every bill of a run is dated from the same day.
    const QDate today = QDate::currentDate();
    hv::Transaction t(db);
    // Goods 1 to 3 match the GoodsId k of the three lines of each bill.
    for (int i = 0; i < 3; ++i)
        db.exec(QStringLiteral("insert into B_Goods(GoodsId,Code,BarCode,Name,Unit1,SPrice1) values(:Id,:Code,:Bar,:Name,'个',5)"),
                {{QStringLiteral("Id"), i + 1}, {QStringLiteral("Code"), QStringLiteral("G%1").arg(i)},
                 {QStringLiteral("Bar"), QStringLiteral("690%1").arg(i)}, {QStringLiteral("Name"), QStringLiteral("商品%1").arg(i)}});
    db.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name) values(1,'001','张丽')"));
    db.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name) values(2,'002','陈刚')"));
    // The server branch builds the same rows as the loop below: the same number format, day
    // offset, 20 s steps, stores and cashiers.
    if (db.kind() == hv::DbKind::PostgreSQL) {
        // The server makes its own rows: one statement per table.
        db.exec(QStringLiteral(
                    "insert into PosBill(BillNo,BillDate,StoreId,OperatorId,MachineId,ClassId,Amount,RealAmount,CashAmount) "
                    "select '01'||lpad(i::text,12,'0'), (date_trunc('day',now()) - ((i/1000)||' days')::interval) + "
                    "(((i%1000)*20)||' seconds')::interval, 1+i%2, 1+(i/2)%2, 1, 1, 15, 15, 15 "
                    "from generate_series(0,:N-1) as i"),
                {{QStringLiteral("N"), kBills}});
        // The cross join with generate_series(1,3) gives each bill its kLinesPerBill lines.
        db.exec(QStringLiteral("insert into PosDetail(BillNo,OrderId,GoodsId,Quantity,Price,Discount,Amount,SPrice1) "
                               "select '01'||lpad(i::text,12,'0'), k, k, 1, 5, 100, 5, 5 "
                               "from generate_series(0,:N-1) as i, generate_series(1,3) as k"),
                {{QStringLiteral("N"), kBills}});
    } else {
        QSqlQuery bill = db.prepare(QStringLiteral(
            "insert into PosBill(BillNo,BillDate,StoreId,OperatorId,MachineId,ClassId,Amount,RealAmount,CashAmount) "
            "values(:BillNo,:BillDate,:StoreId,:OperatorId,1,1,15,15,15)"));
        QSqlQuery line = db.prepare(QStringLiteral(
            "insert into PosDetail(BillNo,OrderId,GoodsId,Quantity,Price,Discount,Amount,SPrice1) "
            "values(:BillNo,:OrderId,:GoodsId,1,5,100,5,5)"));
        for (int i = 0; i < kBills; ++i) {
            hv::Db::bind(bill, QStringLiteral("BillNo"), billNo(i), db.kind());
            hv::Db::bind(bill, QStringLiteral("BillDate"), billTime(today, i), db.kind());
            // Stores alternate bill by bill and cashiers every two bills (i = 0,1 cashier 1; i =
            // 2,3 cashier 2), so each store has bills of both cashiers.
            hv::Db::bind(bill, QStringLiteral("StoreId"), 1 + i % 2, db.kind());
            hv::Db::bind(bill, QStringLiteral("OperatorId"), 1 + (i / 2) % 2, db.kind());
            db.execPrepared(bill);
            for (int k = 1; k <= kLinesPerBill; ++k) {
                hv::Db::bind(line, QStringLiteral("BillNo"), billNo(i), db.kind());
                hv::Db::bind(line, QStringLiteral("OrderId"), k, db.kind());
                hv::Db::bind(line, QStringLiteral("GoodsId"), k, db.kind());
                db.execPrepared(line);
            }
        }
    }
    t.commit();
    // Refreshes planner statistics once all rows are committed.
    db.exec(QStringLiteral("analyze"));
}

void prepareTill(Till& t)
{
    // Operator 1 with code "001" matches the PosOperator row of fillBills.
    t.till.storeId = 1;
    t.till.operatorId = 1;
    t.till.operatorCode = QStringLiteral("001");
    // The engine is made after the till fields are set, then opens a bill.
    t.engine = t.newEngine();
    t.engine->newBill();
}

Till* offlineTill()
{
    // Built once and shared by both offline benchmarks, so the costly fill stays out of every
    // timed loop.
    static std::unique_ptr<Till> t;
    if (!t) {
        t = std::make_unique<Till>();
        fillBills(t->link->store());
        prepareTill(*t);
    }
    return t.get();
}

Till* onlineTill()
{
    static std::unique_ptr<Till> t;
    // The setup is tried only once: a missing host or a failed connection leaves t null, and each
    // later call returns null at once.
    static bool tried = false;
    if (tried)
        return t.get();
    tried = true;
    const QString host = qEnvironmentVariable("TAVMO_PG_HOST");
    if (host.isEmpty())
        return nullptr;
    // The user falls back to "postgres" when TAVMO_PG_USER is unset.
    const bo::Target target{host, qEnvironmentVariable("TAVMO_PG_USER", QStringLiteral("postgres")),
                            qEnvironmentVariable("TAVMO_PG_PASSWORD")};
    const QString dbName = QStringLiteral("billbrowser_bench");
    bo::DemoOptions demo;
    // No demo data and no generated goods, so the only bills are those of fillBills.
    demo.demoData = false;
    demo.goodsCount = 0;
    bo::RecreateBackOffice(target, dbName, demo);
    auto till = std::make_unique<Till>();
    if (!till->connectTo(target, dbName))
        return nullptr;
    // Online, the bills go to the server's database instead of the local store.
    fillBills(till->link->server());
    prepareTill(*till);
    t = std::move(till);
    return t.get();
}

// "37/": today's bills of the cashier with the lines of the first.
void openBrowser(benchmark::State& state, Till* t)
{
    if (!t) {
        // A skipped run has error_occurred set, so it shows no line in the summary.
        state.SkipWithError("no PostgreSQL server configured");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        // Made inside the loop, so every iteration times building the browser and its first
        // search.
        cashier::BillBrowser browser(*t->engine, t->dialogs);
        browser.showStart();
        found = browser.bills().size();
        // The first bill must come with all its kLinesPerBill lines.
        if (found == 0 || browser.lines().size() != kLinesPerBill)
            state.SkipWithError("the browser found no bill of today");
    }
    // The counter shows the count found in the last iteration.
    state.counters["bills"] = double(found);
}

// Every day of the store, any cashier, bills whose number contains a fragment.
void searchFragment(benchmark::State& state, Till* t)
{
    if (!t) {
        state.SkipWithError("no PostgreSQL server configured");
        return;
    }
    // Built and started outside the loop, so only search() is timed.
    cashier::BillBrowser browser(*t->engine, t->dialogs);
    browser.showStart();
    const QDate today = QDate::currentDate();
    // 120 days back covers the 100 days of bills at full scale.
    browser.startText = QDateTime(today.addDays(-120), QTime(0, 0)).toString(cashier::BillBrowser::kFieldFormat);
    // An empty cashier code selects the bills of any cashier.
    browser.cashierCode.clear();
    browser.billNoText = QStringLiteral("0012");
    std::size_t found = 0;
    for (auto _ : state) {
        browser.search();
        found = browser.bills().size();
    }
    state.counters["bills"] = double(found);
}

void BM_Offline_OpenBillBrowser(benchmark::State& state) { openBrowser(state, offlineTill()); }
void BM_Online_OpenBillBrowser(benchmark::State& state) { openBrowser(state, onlineTill()); }
void BM_Offline_BillNumberFragment(benchmark::State& state) { searchFragment(state, offlineTill()); }
void BM_Online_BillNumberFragment(benchmark::State& state) { searchFragment(state, onlineTill()); }

} // namespace

// Only the aggregates of the repetitions are reported; the summary keeps their median.
BENCHMARK(BM_Offline_OpenBillBrowser)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Offline_BillNumberFragment)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Online_OpenBillBrowser)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Online_BillNumberFragment)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Each figure has an empty floorOf, so its line ends with "- -".
    return benchtill::RunWithSummary(argc, argv,
                                     {{"bill_browser_open_offline", "BM_Offline_OpenBillBrowser", "ms", ""},
                                      {"bill_browser_fragment_offline", "BM_Offline_BillNumberFragment", "ms", ""},
                                      {"bill_browser_open_online", "BM_Online_OpenBillBrowser", "ms", ""},
                                      {"bill_browser_fragment_online", "BM_Online_BillNumberFragment", "ms", ""}});
}
