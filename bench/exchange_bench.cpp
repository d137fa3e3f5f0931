// The exchange with a PostgreSQL back office (TAVMO_PG_HOST, TAVMO_PG_USER,
// TAVMO_PG_PASSWORD; skipped without): the full master-data download of a
// shop with 200 000 goods, 300 000 extra barcodes and 100 000 members into an
// empty store, and the upload of 1 000 offline bills of 5 lines; each beside
// its floor, the same rows moved by the plainest means. The upload checks its
// link before each bill (BM_LinkCheck) where a reconnection would open a new
// one (BM_Reconnect, and the floor that reconnects).
#include "BackOffice.h"
#include "BenchTill.h"
#include "BackOfficeContract.h"
#include "Download.h"
#include "IniFile.h"
#include "LocalStore.h"
#include "OpenBill.h"
#include "ServerLink.h"
#include "TableOps.h"
#include "TillSaveHooks.h"
#include "Delivery.h"
#include "Upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

constexpr int kBills = 1000;
constexpr int kLinesPerBill = 5;
const QString kDbName = QStringLiteral("exchange_bench");

// The back office, created once per run.
struct Shop {
    bo::Target target;
    bool ready = false;
};

Shop* shop(benchmark::State& state)
{
    static Shop s;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const QString host = qEnvironmentVariable("TAVMO_PG_HOST");
        if (!host.isEmpty()) {
            s.target = {host, qEnvironmentVariable("TAVMO_PG_USER", QStringLiteral("postgres")),
                        qEnvironmentVariable("TAVMO_PG_PASSWORD", QStringLiteral("tavmo"))};
            bo::DemoOptions demo;
            demo.goodsCount = 200000;
            demo.extraBarcodes = 300000;
            demo.members = 100000;
            bo::CreateAccountDatabase(s.target, kDbName, demo);
            s.ready = true;
        }
    }
    if (!s.ready)
        state.SkipWithError("no PostgreSQL back office (TAVMO_PG_HOST)");
    return s.ready ? &s : nullptr;
}

// A till folder with an empty store, online.
struct Till : benchtill::TillFolder {
    explicit Till(const Shop& s)
    {
        till.storeId = 1;
        connectTo(s.target, kDbName);
    }
};

// --- download -----------------------------------------------------------------

void BM_FullDownload(benchmark::State& state)
{
    Shop* s = shop(state);
    if (!s)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        auto till = std::make_unique<Till>(*s);
        state.ResumeTiming();
        exchange::DownloadMasterData(*till->link, till->prompter, 1, true);
        state.PauseTiming();
        state.counters["goods"] = till->link->store().scalar(QStringLiteral("select count(*) from B_Goods")).toDouble();
        till.reset();
        state.ResumeTiming();
    }
}

// The floor: the same server statements, their rows inserted into a plain
// empty SQLite file through one positional prepared insert per table inside
// one transaction per table.
void BM_FullDownloadFloor(benchmark::State& state)
{
    Shop* s = shop(state);
    if (!s)
        return;
    const char* const sources[] = {nullptr, "select * from B_BarCode", "select * from B_GoodsCombine", "select * from B_VIPCards",
                                   "select * from B_Store", "select * from PosOperator", "select * from B_Employ where IsExeMan=1",
                                   "select * from PosClassNo", "select * from PosMachine", "select * from PosOperatorRight",
                                   "select * from B_AutoDiscount", "select * from B_GoodsTicket", "select * from PosOptions"};
    const char* const tables[] = {"B_Goods", "B_BarCode", "B_GoodsCombine", "B_VIPCards", "B_Store", "PosOperator", "B_Employ",
                                  "PosClassNo", "PosMachine", "PosOperatorRight", "B_AutoDiscount", "B_GoodsTicket", "PosOptions2"};
    hv::Db server = bo::OpenAccountDatabase(s->target, kDbName);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        QFile::copy(benchtill::templatePath(), dir.path() + QStringLiteral("/floor.db"));
        QFile::setPermissions(dir.path() + QStringLiteral("/floor.db"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        hv::Db local = hv::Db::openSqlite(dir.path() + QStringLiteral("/floor.db"), hv::DbKind::LocalStore);
        local.exec(QStringLiteral("create table PosOptions2 as select * from PosOptions where 1=0"));
        state.ResumeTiming();
        for (size_t t = 0; t < std::size(tables); ++t) {
            QSqlQuery rows = sources[t] ? server.execStream(QString::fromLatin1(sources[t])) : hv::PosGoods(server, 1);
            const QSqlRecord r = rows.record();
            const QStringList localColumns = local.columns(QString::fromLatin1(tables[t]));
            std::vector<int> from;
            QStringList names, marks;
            for (const QString& c : localColumns) {
                const int i = r.indexOf(c.toLower()) >= 0 ? r.indexOf(c.toLower()) : r.indexOf(c);
                if (i >= 0) {
                    from.push_back(i);
                    names << u'"' + c + u'"';
                    marks << QStringLiteral("?");
                }
            }
            QSqlQuery insert(local.handle());
            insert.setForwardOnly(true);
            local.handle().transaction();
            insert.prepare(QStringLiteral("insert into %1(%2) values(%3)").arg(QString::fromLatin1(tables[t]), names.join(u','), marks.join(u',')));
            while (rows.next()) {
                for (size_t k = 0; k < from.size(); ++k)
                    insert.bindValue(static_cast<int>(k), hv::Db::storable(rows.value(from[k]), hv::DbKind::LocalStore));
                insert.exec();
            }
            local.handle().commit();
        }
        state.PauseTiming();
        local.close();
        state.ResumeTiming();
    }
    server.close();
}

// --- upload -------------------------------------------------------------------

std::vector<std::pair<cashier::BillHeader, std::vector<cashier::BillLine>>> MakeBills(const QString& prefix)
{
    std::vector<std::pair<cashier::BillHeader, std::vector<cashier::BillLine>>> bills;
    const QDateTime start(QDate(2024, 3, 5), QTime(8, 0));
    for (int b = 0; b < kBills; ++b) {
        cashier::BillHeader h;
        h.billNo = prefix + QStringLiteral("%1").arg(b, 6, 10, QChar(u'0'));
        h.billDate = start.addSecs(b * 20);
        h.storeId = 1;
        h.operatorId = 1;
        h.classId = 1;
        h.machineId = 1;
        std::vector<cashier::BillLine> lines;
        for (int l = 0; l < kLinesPerBill; ++l) {
            cashier::BillLine line;
            line.billNo = h.billNo;
            line.orderId = l + 1;
            line.goodsId = 101 + (b * 7 + l * 13) % 150000;
            line.quantity = 1 + l % 3;
            line.price = 3.5;
            line.amount = hv::Money::fromDouble(line.quantity * line.price);
            h.amount += line.amount;
            lines.push_back(line);
        }
        h.realAmount = h.amount;
        h.cashAmount = h.amount;
        bills.emplace_back(h, lines);
    }
    return bills;
}

void PutBills(const hv::Db& store, const QString& prefix)
{
    hv::Transaction t(store);
    for (const auto& [h, lines] : MakeBills(prefix)) {
        hv::RowSet header = h.toRows();
        hv::InsertEachRow(hv::BuildCommonInsert(QStringLiteral("PosBill"), header, store), header, store);
        hv::RowSet rows = cashier::LineRows(lines);
        hv::InsertEachRow(hv::BuildCommonInsert(QStringLiteral("PosDetail"), rows, store), rows, store);
    }
    t.commit();
}

void ClearServerBills(const hv::Db& server)
{
    server.exec(QStringLiteral("delete from PosDetail where BillNo like 'BN%'"));
    server.exec(QStringLiteral("delete from PosBill where BillNo like 'BN%'"));
}

void BM_Upload(benchmark::State& state)
{
    Shop* s = shop(state);
    if (!s)
        return;
    hv::Db admin = bo::OpenAccountDatabase(s->target, kDbName);
    for (auto _ : state) {
        state.PauseTiming();
        ClearServerBills(admin);
        Till till(*s);
        PutBills(till.link->store(), QStringLiteral("BN"));
        // The save hooks of the till program.
        const cashier::SaveHooks hooks = exchange::TillSaveHooks();
        state.ResumeTiming();
        const int delivered = exchange::UploadUnsentBills(*till.env, hooks);
        state.PauseTiming();
        if (delivered != kBills)
            state.SkipWithError(("upload delivered " + std::to_string(delivered) + ": " + till.prompter.lastMessage.toStdString()).c_str());
        state.ResumeTiming();
    }
    state.counters["bills/s"] = benchmark::Counter(double(kBills) * state.iterations(), benchmark::Counter::kIsRate);
    admin.close();
}

// TillSync's delivery of the same backlog: one bill per tick, ticks back to
// back (on its timer they come every 10 s), each bill marked sent locally.
void BM_SyncDelivery(benchmark::State& state)
{
    Shop* s = shop(state);
    if (!s)
        return;
    hv::Db admin = bo::OpenAccountDatabase(s->target, kDbName);
    for (auto _ : state) {
        state.PauseTiming();
        ClearServerBills(admin);
        Till till(*s);
        PutBills(till.link->store(), QStringLiteral("BN"));
        tillsync::DeliveryService delivery(till.folder());
        state.ResumeTiming();
        for (int i = 0; i < kBills; ++i)
            delivery.tick();
        state.PauseTiming();
        if (delivery.unsentBills() != 0)
            state.SkipWithError(("TillSync left " + std::to_string(delivery.unsentBills()) + " bills unsent").c_str());
        state.ResumeTiming();
    }
    state.counters["bills/s"] = benchmark::Counter(double(kBills) * state.iterations(), benchmark::Counter::kIsRate);
    admin.close();
}

// The statements of the floor, prepared on one connection.
struct FloorStatements {
    explicit FloorStatements(const hv::Db& server)
        : header(server.prepare(QStringLiteral(
              "insert into PosBill(BillNo,BillDate,StoreId,OperatorId,ClassId,MachineId,Amount,RealAmount,CashAmount) "
              "values(:BillNo,:BillDate,:StoreId,:OperatorId,:ClassId,:MachineId,:Amount,:RealAmount,:CashAmount)"))),
          line(server.prepare(QStringLiteral("insert into PosDetail(BillNo,OrderId,GoodsId,Quantity,Price,Amount) "
                                             "values(:BillNo,:OrderId,:GoodsId,:Quantity,:Price,:Amount)"))),
          stock(server.prepare(QStringLiteral("select updatestock(:GoodsId,:StoreId,:Change)")))
    {
    }

    // One transaction for the bill.
    void deliver(const hv::Db& server, const cashier::BillHeader& h, const std::vector<cashier::BillLine>& lines)
    {
        server.begin();
        header.bindValue(":BillNo", h.billNo);
        header.bindValue(":BillDate", h.billDate);
        header.bindValue(":StoreId", h.storeId);
        header.bindValue(":OperatorId", h.operatorId);
        header.bindValue(":ClassId", h.classId);
        header.bindValue(":MachineId", h.machineId);
        header.bindValue(":Amount", h.amount.toDouble());
        header.bindValue(":RealAmount", h.realAmount.toDouble());
        header.bindValue(":CashAmount", h.cashAmount.toDouble());
        server.execPrepared(header);
        for (const auto& l : lines) {
            line.bindValue(":BillNo", l.billNo);
            line.bindValue(":OrderId", l.orderId);
            line.bindValue(":GoodsId", l.goodsId);
            line.bindValue(":Quantity", l.quantity);
            line.bindValue(":Price", l.price);
            line.bindValue(":Amount", l.amount.toDouble());
            server.execPrepared(line);
            stock.bindValue(":GoodsId", l.goodsId);
            stock.bindValue(":StoreId", h.storeId);
            stock.bindValue(":Change", -l.quantity);
            server.execPrepared(stock);
        }
        server.commit();
    }

    QSqlQuery header;
    QSqlQuery line;
    QSqlQuery stock;
};

// The floor: the same bills over one open connection, one transaction per
// bill, prepared statements for header, lines and stock. Reconnecting, a new
// connection comes before every bill: what any delivery that reconnects per
// bill pays at least, whatever else it does.
void BM_UploadFloor(benchmark::State& state, bool reconnecting)
{
    Shop* s = shop(state);
    if (!s)
        return;
    hv::Db first = bo::OpenAccountDatabase(s->target, kDbName);
    const auto bills = MakeBills(QStringLiteral("BN"));
    for (auto _ : state) {
        state.PauseTiming();
        ClearServerBills(first);
        state.ResumeTiming();
        std::optional<FloorStatements> kept;
        for (const auto& [h, lines] : bills) {
            if (!reconnecting) {
                if (!kept)
                    kept.emplace(first);
                kept->deliver(first, h, lines);
                continue;
            }
            hv::Db server = bo::OpenAccountDatabase(s->target, kDbName);
            {
                FloorStatements statements(server);
                statements.deliver(server, h, lines);
            }
            server.close();
        }
    }
    state.counters["bills/s"] = benchmark::Counter(double(kBills) * state.iterations(), benchmark::Counter::kIsRate);
    first.close();
}

// What a reconnection before every bill would cost: one open of the account
// database with the benchmark's login.
void BM_Reconnect(benchmark::State& state)
{
    Shop* s = shop(state);
    if (!s)
        return;
    for (auto _ : state) {
        hv::Db db = hv::ServerLink::openBackOffice(s->target.serverName, s->target.login, s->target.password, kDbName,
                                                   hv::kConnectTimeoutSeconds, {});
        db.close();
    }
}

// What the check before every bill costs on a link that answers: one round
// trip of the empty statement, beside BM_Reconnect.
void BM_LinkCheck(benchmark::State& state)
{
    Shop* s = shop(state);
    if (!s)
        return;
    Till till(*s);
    for (auto _ : state) {
        if (!till.link->ensureServerLink()) {
            state.SkipWithError("the link did not answer");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_FullDownload)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FullDownloadFloor)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SyncDelivery)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_UploadFloor, one_connection, false)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_UploadFloor, reconnecting, true)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Reconnect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkCheck)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
