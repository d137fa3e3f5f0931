// The shift sales detail ("50/") of a day of 5 000 bills of five lines each,
// on a till that also keeps 95 000 bills of earlier days and of another
// store: today's goods grouped by price and discount, for the till's code.
// Offline on the local store; online on a PostgreSQL back office
// (TAVMO_PG_HOST, TAVMO_PG_USER, TAVMO_PG_PASSWORD; skipped without).
#include "BackOffice.h"
#include "BenchSummary.h"
#include "BenchTill.h"
#include "SalesDetail.h"

#include <benchmark/benchmark.h>

namespace {

// Unscaled, today's 5 000 bills of five lines, each of quantity 1, give the 25 000 that the check
// after the timing loop expects.
const int kShiftBills = benchtill::Scaled(5000);
const int kOlderBills = benchtill::Scaled(95000);
constexpr int kLinesPerBill = 5;
constexpr int kGoods = 200;

// The number is "01" and then the index padded to 12 digits: i = 42 gives "01000000000042". The
// PostgreSQL branch builds the same text with lpad, so both paths key bills and lines alike.
QString billNo(int i) { return QStringLiteral("01%1").arg(i, 12, 10, QLatin1Char('0')); }

// Bills 0..4999 are today's, 10 s apart from 00:00; the rest spread over 40
// earlier days; every fifth older bill belongs to store 2.
QDateTime billTime(const QDate& today, int i)
{
    // Today's last bill, i = 4999, falls at 49 990 s, which is 13:53:10, still inside today. Older
    // bill i = 5000 goes to today − 1 − (5000 % 40 = 0), that is yesterday, at 08:00 + 5000 % 3000
    // = 2000 s, giving 08:33:20.
    if (i < kShiftBills)
        return QDateTime(today, QTime(0, 0)).addSecs(i * 10);
    return QDateTime(today.addDays(-1 - (i % 40)), QTime(8, 0)).addSecs(i % 3000);
}
// Today's bills always stay in store 1. Of the older bills, only those with an index divisible by
// five go to store 2.
int storeOf(int i) { return i >= kShiftBills && i % 5 == 0 ? 2 : 1; }

void fillBills(const hv::Db& db)
{
    const QDate today = QDate::currentDate();
    // All goods, bills and lines go into this one transaction. The commit near the end is its only
    // commit.
    hv::Transaction t(db);
    QSqlQuery goods = db.prepare(QStringLiteral(
        "insert into B_Goods(GoodsId,Code,BarCode,Name,Unit1,Model,SPrice1) values(:Id,:Code,:Bar,:Name,'个','',5)"));
    for (int g = 1; g <= kGoods; ++g) {
        hv::Db::bind(goods, QStringLiteral("Id"), g, db.kind());
        hv::Db::bind(goods, QStringLiteral("Code"), QStringLiteral("G%1").arg(g, 4, 10, QLatin1Char('0')), db.kind());
        hv::Db::bind(goods, QStringLiteral("Bar"), QStringLiteral("690%1").arg(g, 6, 10, QLatin1Char('0')), db.kind());
        hv::Db::bind(goods, QStringLiteral("Name"), QStringLiteral("商品%1").arg(g), db.kind());
        db.execPrepared(goods);
    }
    db.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name) values(1,'001','张丽')"));
    db.exec(QStringLiteral("insert into PosMachine(MachineId,MachineCode,MachineName) values(1,'01','一号机')"));
    db.exec(QStringLiteral("insert into PosClassNo(ClassId,ClassCode,ClassName) values(1,'C1','早班')"));
    const int bills = kShiftBills + kOlderBills;
    // The server branch rebuilds billNo, billTime and storeOf in SQL over generate_series. The
    // other branch inserts row by row through prepared statements with the same values.
    if (db.kind() == hv::DbKind::PostgreSQL) {
        // The server makes its own rows: one statement per table.
        db.exec(QStringLiteral(
                    "insert into PosBill(BillNo,BillDate,StoreId,OperatorId,MachineId,ClassId,Amount,RealAmount,CashAmount) "
                    "select '01'||lpad(i::text,12,'0'), case when i<:Shift "
                    "then date_trunc('day',now()) + ((i*10)||' seconds')::interval "
                    "else date_trunc('day',now()) - ((1+i%40)||' days')::interval + interval '8 hours' + "
                    "((i%3000)||' seconds')::interval end, "
                    "case when i>=:Shift and i%5=0 then 2 else 1 end, 1, 1, 1, 27.5, 27.5, 27.5 "
                    "from generate_series(0,:N-1) as i"),
                {{QStringLiteral("N"), bills}, {QStringLiteral("Shift"), kShiftBills}});
        // Goods 1 + (i·5 + k) % 200 spreads the lines over goods 1..200, and the price alternates
        // between 5 and 5.5 by bill parity. For example, i = 3 and k = 2 give goods 18 at 5.5.
        db.exec(QStringLiteral("insert into PosDetail(BillNo,OrderId,GoodsId,Quantity,Price,Discount,Amount,SPrice1) "
                               "select '01'||lpad(i::text,12,'0'), k, 1+(i*5+k)%:Goods, 1, 5+(i%2)*0.5, 100, "
                               "5+(i%2)*0.5, 5 from generate_series(0,:N-1) as i, generate_series(1,5) as k"),
                {{QStringLiteral("N"), bills}, {QStringLiteral("Goods"), kGoods}});
    } else {
        QSqlQuery bill = db.prepare(QStringLiteral(
            "insert into PosBill(BillNo,BillDate,StoreId,OperatorId,MachineId,ClassId,Amount,RealAmount,CashAmount) "
            "values(:BillNo,:BillDate,:StoreId,1,1,1,27.5,27.5,27.5)"));
        QSqlQuery line = db.prepare(QStringLiteral(
            "insert into PosDetail(BillNo,OrderId,GoodsId,Quantity,Price,Discount,Amount,SPrice1) "
            "values(:BillNo,:OrderId,:GoodsId,1,:Price,100,:Price,5)"));
        for (int i = 0; i < bills; ++i) {
            hv::Db::bind(bill, QStringLiteral("BillNo"), billNo(i), db.kind());
            hv::Db::bind(bill, QStringLiteral("BillDate"), billTime(today, i), db.kind());
            hv::Db::bind(bill, QStringLiteral("StoreId"), storeOf(i), db.kind());
            db.execPrepared(bill);
            for (int k = 1; k <= kLinesPerBill; ++k) {
                hv::Db::bind(line, QStringLiteral("BillNo"), billNo(i), db.kind());
                hv::Db::bind(line, QStringLiteral("OrderId"), k, db.kind());
                hv::Db::bind(line, QStringLiteral("GoodsId"), 1 + (i * 5 + k) % kGoods, db.kind());
                hv::Db::bind(line, QStringLiteral("Price"), 5 + (i % 2) * 0.5, db.kind());
                db.execPrepared(line);
            }
        }
    }
    // The commit comes before the statistics run, because PostgreSQL refuses vacuum inside a
    // transaction block.
    t.commit();
    // A server in use has been vacuumed by now: its indexes can answer alone.
    db.exec(db.kind() == hv::DbKind::PostgreSQL ? QStringLiteral("vacuum analyze") : QStringLiteral("analyze"));
}

struct Till : benchtill::TillFolder {};

void prepareTill(Till& t)
{
    t.till.storeId = 1;
    t.till.operatorId = 1;
    t.till.operatorCode = QStringLiteral("001");
    t.till.machineCode = QStringLiteral("01");
}

Till* offlineTill()
{
    // The till and its filled store are built on the first call only, before the timing loop runs.
    // Every repetition then reuses them.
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
    // Setup is tried once. A missing host or a failed connection leaves t null, so later
    // repetitions skip at once instead of recreating the database.
    static bool tried = false;
    if (tried)
        return t.get();
    tried = true;
    const QString host = qEnvironmentVariable("TAVMO_PG_HOST");
    if (host.isEmpty())
        return nullptr;
    const bo::Target target{host, qEnvironmentVariable("TAVMO_PG_USER", QStringLiteral("postgres")),
                            qEnvironmentVariable("TAVMO_PG_PASSWORD")};
    const QString dbName = QStringLiteral("salesdetail_bench");
    bo::DemoOptions demo;
    demo.demoData = false;
    demo.goodsCount = 0;
    // The database is recreated without demo data, so the rows fillBills inserts make up the whole
    // sales history.
    bo::RecreateBackOffice(target, dbName, demo);
    auto till = std::make_unique<Till>();
    if (!till->connectTo(target, dbName))
        return nullptr;
    fillBills(till->link->server());
    prepareTill(*till);
    t = std::move(till);
    return t.get();
}

// "50/" for the whole of today on the till's code.
void shiftDetail(benchmark::State& state, Till* t)
{
    // Only onlineTill returns null, when no server is set or the connection failed.
    if (!t) {
        state.SkipWithError("no PostgreSQL server configured");
        return;
    }
    const QDate today = QDate::currentDate();
    double quantity = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        // A fresh SalesDetail each iteration means every search starts from new state. It covers
        // today from 00:00:00 to 23:59:59 for till "01".
        cashier::SalesDetail detail(*t->env);
        detail.startText = QDateTime(today, QTime(0, 0)).toString(cashier::SalesDetail::kFieldFormat);
        detail.endText = QDateTime(today, QTime(23, 59, 59)).toString(cashier::SalesDetail::kFieldFormat);
        detail.tillCode = t->till.machineCode;
        detail.search();
        rows = detail.rows().size();
        quantity = detail.totals().quantity;
    }
    // Only the last iteration's totals are checked. Unscaled, the quantity must be 5 000 × 5 = 25
    // 000, which is today's lines only, with no older bills.
    if (quantity != kShiftBills * kLinesPerBill)
        state.SkipWithError("the shift's quantity is wrong");
    state.counters["rows"] = double(rows);
    state.counters["quantity"] = quantity;
}

void BM_Offline_ShiftSalesDetail(benchmark::State& state) { shiftDetail(state, offlineTill()); }
void BM_Online_ShiftSalesDetail(benchmark::State& state) { shiftDetail(state, onlineTill()); }

} // namespace

// Five repetitions are run, and only their aggregates (mean, median, deviation) are reported, in
// milliseconds.
BENCHMARK(BM_Offline_ShiftSalesDetail)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Online_ShiftSalesDetail)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // The QCoreApplication exists before any till is built and lasts the whole run. Each summary
    // entry pairs a reported name with its benchmark and unit.
    QCoreApplication app(argc, argv);
    return benchtill::RunWithSummary(argc, argv,
                                     {{"sales_detail_5000_offline", "BM_Offline_ShiftSalesDetail", "ms", ""},
                                      {"sales_detail_5000_online", "BM_Online_ShiftSalesDetail", "ms", ""}});
}
