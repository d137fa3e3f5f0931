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
#include "Delivery.h"
#include "Upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "BenchSummary.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The number of bills that MakeBills builds, with kLinesPerBill lines each. BM_Upload requires
// UploadUnsentBills to return exactly this count, BM_SyncDelivery ticks this many times, and every
// bills/s counter is this value times the iterations.
const int kBills = benchtill::Scaled(1000);
constexpr int kLinesPerBill = 5;
// The one account database for every benchmark in this file. shop() builds it once, and every
// Till, admin connection and floor connects to it by this name.
const QString kDbName = QStringLiteral("exchange_bench");

// The back office, created once per run.
struct Shop {
    // Host, login and password from the environment. The login defaults to postgres and the
    // password to a fixed value when their variables are unset.
    bo::Target target;
    // Set only after the database has been recreated, so a run without TAVMO_PG_HOST leaves it
    // false for every caller.
    bool ready = false;
};

// The function-local statics make the setup run at most once per process, on the first benchmark
// that calls this. Later calls only read ready. Every caller must return at once on nullptr,
// because the state has already been marked skipped.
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
            demo.goodsCount = benchtill::Scaled(200000);
            demo.extraBarcodes = benchtill::Scaled(300000);
            demo.members = benchtill::Scaled(100000);
            // Rebuilds the database with the scaled demo goods, extra barcodes and members. It
            // runs only once per process, so benchmarks that write bills to the server clear their
            // own rows with ClearServerBills before each iteration.
            bo::RecreateAccountDatabase(s.target, kDbName, demo);
            s.ready = true;
        }
    }
    // Repeated on every call, not only the first, so each benchmark reports the reason instead of
    // a time.
    if (!s.ready)
        state.SkipWithError("no PostgreSQL back office (TAVMO_PG_HOST)");
    return s.ready ? &s : nullptr;
}

// A till folder with an empty store, online.
struct Till : benchtill::TillFolder {
    // Store id 1 matches the StoreId that MakeBills writes into every bill and the posgoods(1)
    // source of the download floor.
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
    // Construction and destruction of the till run paused, so each iteration downloads into a
    // fresh empty store and only the download call is timed.
    for (auto _ : state) {
        state.PauseTiming();
        auto till = std::make_unique<Till>(*s);
        state.ResumeTiming();
        exchange::DownloadMasterData(*till->link, till->prompter, 1, true);
        state.PauseTiming();
        // Read while paused and overwritten every iteration, so the counter shows the goods count
        // of the last download. A 0 means nothing reached B_Goods.
        state.counters["goods"] = till->link->store().scalar(QStringLiteral("select count(*) from B_Goods")).toDouble();
        // Reset while paused, so removing the till folder is not counted.
        till.reset();
        state.ResumeTiming();
    }
}

// The floor: the same rows read from the server with COPY ... TO STDOUT
// through libpq (only the columns the local table shares) and inserted into
// an empty SQLite file through the sqlite3 C API: tables without indexes, one
// prepared statement and one transaction per table, synchronous=OFF,
// journal_mode=OFF. Nothing can move these rows much faster.
struct FloorTable {
    // The local table to create and fill.
    const char* table;
    // The server query whose rows feed that table. It is wrapped as a subquery in the COPY below.
    const char* source;
    QStringList columns; // shared by the local table and the server's rows
};

// Splits one row of COPY's text format into its fields; a null is nullopt.
void DecodeCopyRow(const char* data, int length, std::vector<std::optional<std::string>>& fields)
{
    // Cleared here so the caller can reuse one vector for every row without reallocating.
    fields.clear();
    std::string field;
    bool null = false;
    // Runs one step past the end and treats that step as '\n', so the last field is flushed even
    // without a trailing newline. Example: "7\tab\t\\N\n" (length 8) gives "7", "ab", nullopt, and
    // the real newline breaks out before the extra step.
    for (int i = 0; i <= length; ++i) {
        const char c = i < length ? data[i] : '\n';
        if (c == '\t' || c == '\n') {
            if (null)
                fields.emplace_back(std::nullopt);
            else
                fields.emplace_back(field);
            field.clear();
            null = false;
            if (c == '\n')
                break;
            continue;
        }
        if (c == '\\' && i + 1 < length) {
            const char e = data[++i];
            switch (e) {
            case 'N': null = true; break;
            case 't': field += '\t'; break;
            case 'n': field += '\n'; break;
            case 'r': field += '\r'; break;
            default: field += e;
            }
            continue;
        }
        field += c;
    }
}

void BM_FullDownloadFloor(benchmark::State& state)
{
    Shop* s = shop(state);
    if (!s)
        return;
    // The column lists start empty and are filled below, before any timing. B_Goods comes from
    // posgoods(1), the goods seen by store 1, and B_Employ keeps only rows with IsExeMan=1.
    std::vector<FloorTable> tables = {
        {"B_Goods", "select * from posgoods(1)", {}}, {"B_BarCode", "select * from B_BarCode", {}},
        {"B_GoodsCombine", "select * from B_GoodsCombine", {}}, {"B_VIPCards", "select * from B_VIPCards", {}},
        {"B_Store", "select * from B_Store", {}}, {"PosOperator", "select * from PosOperator", {}},
        {"B_Employ", "select * from B_Employ where IsExeMan=1", {}}, {"PosClassNo", "select * from PosClassNo", {}},
        {"PosMachine", "select * from PosMachine", {}}, {"PosOperatorRight", "select * from PosOperatorRight", {}},
        {"B_AutoDiscount", "select * from B_AutoDiscount", {}}, {"B_GoodsTicket", "select * from B_GoodsTicket", {}},
        {"PosOptions", "select * from PosOptions", {}}};
    // One server connection for all iterations. Its libpq handle carries every COPY below.
    hv::Db server = bo::OpenAccountDatabase(s->target, kDbName);
    {
        // A copy: opening a store switches it to WAL, and the template the
        // tests copy must stay as it was built.
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(QStringLiteral("DBStruct.mdb"));
        QFile::copy(benchtill::templatePath(), copy);
        hv::Db templ = hv::Db::openSqlite(copy, hv::DbKind::LocalStore, QStringLiteral("floorTemplate"));
        // Keeps the template's columns that the server table also has, compared
        // case-insensitively, in the template's order and spelling. Example: a template with
        // BarCode,Name,Memo against a server with barcode,name keeps BarCode,Name.
        for (FloorTable& t : tables) {
            const QString name = QString::fromLatin1(t.table);
            const QStringList serverColumns = server.columns(name);
            for (const QString& c : templ.columns(name))
                if (serverColumns.contains(c, Qt::CaseInsensitive))
                    t.columns << c;
        }
        // Closed before copyDir goes out of scope and deletes the copied file.
        templ.close();
    }
    // The raw libpq handle of the same connection. COPY is driven directly on it, bypassing the Qt
    // layer.
    PGconn* pg = server.pgConnection();
    std::vector<std::optional<std::string>> fields;
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed: each iteration gets a new temporary directory and an empty SQLite file, whose
        // tables have column names only, with no types or indexes.
        QTemporaryDir dir;
        sqlite3* local = nullptr;
        sqlite3_open_v2(QFile::encodeName(dir.path() + QStringLiteral("/floor.db")).constData(), &local,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // No syncs to disk and no rollback journal, so inserts cost as little as SQLite allows.
        // The file is thrown away after the iteration.
        sqlite3_exec(local, "pragma synchronous=OFF; pragma journal_mode=OFF", nullptr, nullptr, nullptr);
        for (const FloorTable& t : tables)
            sqlite3_exec(local, QStringLiteral("create table %1(%2)").arg(QString::fromLatin1(t.table), t.columns.join(u',')).toUtf8().constData(),
                         nullptr, nullptr, nullptr);
        state.ResumeTiming();
        qint64 rows = 0;
        // Per table: one transaction and one prepared insert with one ? per shared column. The
        // server query is wrapped so that COPY emits exactly those columns in the same order, so
        // field k binds to parameter k+1.
        for (const FloorTable& t : tables) {
            QStringList marks;
            for (qsizetype i = 0; i < t.columns.size(); ++i)
                marks << QStringLiteral("?");
            sqlite3_exec(local, "begin", nullptr, nullptr, nullptr);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(local, QStringLiteral("insert into %1 values(%2)").arg(QString::fromLatin1(t.table), marks.join(u',')).toUtf8().constData(),
                               -1, &insert, nullptr);
            const QByteArray copy = QStringLiteral("copy (select %1 from (%2) s) to stdout").arg(t.columns.join(u','), QString::fromLatin1(t.source)).toUtf8();
            PGresult* started = PQexec(pg, copy.constData());
            // If the server does not enter COPY_OUT, the benchmark is marked skipped and this
            // iteration's table loop stops.
            if (PQresultStatus(started) != PGRES_COPY_OUT) {
                state.SkipWithError(PQresultErrorMessage(started));
                PQclear(started);
                break;
            }
            PQclear(started);
            char* buffer = nullptr;
            int length = 0;
            // In blocking mode (async 0), PQgetCopyData returns the byte count of one row, -1 at
            // the end of the data, or -2 on error, so either negative value ends the loop. Each
            // returned buffer must be released with PQfreemem.
            while ((length = PQgetCopyData(pg, &buffer, 0)) > 0) {
                DecodeCopyRow(buffer, length, fields);
                for (size_t k = 0; k < fields.size(); ++k) {
                    // SQLITE_TRANSIENT makes SQLite copy the text, because fields is overwritten
                    // by the next row. Every non-null value is bound as text.
                    if (fields[k])
                        sqlite3_bind_text(insert, int(k) + 1, fields[k]->data(), int(fields[k]->size()), SQLITE_TRANSIENT);
                    else
                        sqlite3_bind_null(insert, int(k) + 1);
                }
                // A failed step marks the benchmark skipped, but the remaining rows are still
                // read, so the COPY stream is drained.
                if (sqlite3_step(insert) != SQLITE_DONE)
                    state.SkipWithError(sqlite3_errmsg(local));
                // Reset lets the same prepared statement run for the next row. Every row rebinds
                // all parameters, since each row has one field per column.
                sqlite3_reset(insert);
                PQfreemem(buffer);
                ++rows;
            }
            // After the data, libpq still holds the COPY's final result. Draining results until
            // nullptr is needed before the connection accepts the next table's COPY.
            while (PGresult* r = PQgetResult(pg))
                PQclear(r);
            sqlite3_finalize(insert);
            // One commit per table, so each table's inserts land in a single transaction.
            sqlite3_exec(local, "commit", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        // The row total over all tables of the last iteration, set while paused.
        state.counters["rows"] = double(rows);
        sqlite3_close(local);
        state.ResumeTiming();
    }
    server.close();
}

// --- upload -------------------------------------------------------------------

std::vector<std::pair<cashier::BillHeader, std::vector<cashier::BillLine>>> MakeBills(const QString& prefix)
{
    // Built in memory only; PutBills and BM_UploadFloor turn the same list into rows.
    std::vector<std::pair<cashier::BillHeader, std::vector<cashier::BillLine>>> bills;
    const QDateTime start(QDate(2024, 3, 5), QTime(8, 0));
    for (int b = 0; b < kBills; ++b) {
        cashier::BillHeader h;
        // The prefix plus b padded to six digits: "BN" with b=42 gives "BN000042". The numbers are
        // unique while kBills stays at or below 1 000 000.
        h.billNo = prefix + QStringLiteral("%1").arg(b, 6, 10, QChar(u'0'));
        // Bills are 20 seconds apart from the start time.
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
            // Spreads lines over goods ids 101 to 150100. Example: b=2, l=1 gives 101 + (14+13) %
            // 150000 = 128.
            line.goodsId = 101 + (b * 7 + l * 13) % 150000;
            // Quantities cycle 1,2,3,1,2 over the five lines, so each bill totals 3.5 × 9 = 31.5.
            line.quantity = 1 + l % 3;
            line.price = 3.5;
            line.amount = hv::Money::fromDouble(line.quantity * line.price);
            h.amount += line.amount;
            lines.push_back(line);
        }
        // Real and cash amounts equal the summed line amounts.
        h.realAmount = h.amount;
        h.cashAmount = h.amount;
        bills.emplace_back(h, lines);
    }
    return bills;
}

void PutBills(const hv::Db& store, const QString& prefix)
{
    // One local transaction for the whole backlog, committed only after every header and line is
    // in.
    hv::Transaction t(store);
    for (const auto& [h, lines] : MakeBills(prefix)) {
        hv::RowSet header = h.toRows();
        // Each header and its lines go through the generic insert builders into PosBill and
        // PosDetail, the local tables that the upload reads.
        hv::InsertEachRow(hv::BuildCommonInsert(QStringLiteral("PosBill"), header, store), header, store);
        hv::RowSet rows = cashier::LineRows(lines);
        hv::InsertEachRow(hv::BuildCommonInsert(QStringLiteral("PosDetail"), rows, store), rows, store);
    }
    t.commit();
}

void ClearServerBills(const hv::Db& server)
{
    // Only bills whose numbers start with BN, the prefix every benchmark here uses, so other
    // server bills stay. Lines are deleted before headers.
    server.exec(QStringLiteral("delete from PosDetail where BillNo like 'BN%'"));
    server.exec(QStringLiteral("delete from PosBill where BillNo like 'BN%'"));
}

void BM_Upload(benchmark::State& state)
{
    Shop* s = shop(state);
    if (!s)
        return;
    // A separate connection from the till's, used only to clear the server between iterations.
    // Every iteration uploads the same bill numbers, so without the clear they would already be
    // there.
    hv::Db admin = bo::OpenAccountDatabase(s->target, kDbName);
    for (auto _ : state) {
        state.PauseTiming();
        ClearServerBills(admin);
        Till till(*s);
        // Untimed: a fresh till whose store holds the full unsent backlog.
        PutBills(till.link->store(), QStringLiteral("BN"));
        // The save hooks of the till program.
        state.ResumeTiming();
        // Only the upload is timed. Its return value is the number of bills delivered.
        const int delivered = exchange::UploadUnsentBills(*till.env);
        state.PauseTiming();
        // Any count other than kBills marks the run skipped with the till prompter's last message.
        if (delivered != kBills)
            state.SkipWithError(("upload delivered " + std::to_string(delivered) + ": " + till.prompter.lastMessage.toStdString()).c_str());
        state.ResumeTiming();
    }
    // kIsRate divides by the total measured time. Example: 3 iterations of 1000 bills taking 6 s
    // in all report 500 bills/s.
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
        // Built on the till's folder outside the timing, so only the ticks are measured.
        tillsync::DeliveryService delivery(till.folder());
        state.ResumeTiming();
        // Exactly kBills ticks. Any tick that delivers nothing leaves bills unsent, and the check
        // below then skips.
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
    // All three statements are prepared on the connection passed in, and deliver must be given
    // that same connection.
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
        // Header, lines and stock changes commit together or not at all. The same three queries
        // are rebound for every row.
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
            // The stock changes by the negative of the quantity sold: a quantity of 2 gives -2.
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
    // Opened once. It clears the bills and, in the one-connection case, carries every bill. The
    // bills themselves are built once, before any timing.
    hv::Db first = bo::OpenAccountDatabase(s->target, kDbName);
    const auto bills = MakeBills(QStringLiteral("BN"));
    for (auto _ : state) {
        state.PauseTiming();
        ClearServerBills(first);
        state.ResumeTiming();
        // Created at the first bill inside the timed loop, so preparing the statements is counted
        // once per iteration. It is destroyed when the iteration ends.
        std::optional<FloorStatements> kept;
        for (const auto& [h, lines] : bills) {
            if (!reconnecting) {
                if (!kept)
                    kept.emplace(first);
                kept->deliver(first, h, lines);
                continue;
            }
            // Reconnecting: a new connection and newly prepared statements for every bill. The
            // inner scope destroys the queries before their connection closes.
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
        // Opens the database directly through ServerLink with the configured connect timeout. Each
        // iteration pays one full open and close.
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
    // One till, connected once before timing. Every iteration only calls ensureServerLink, and a
    // false result stops the loop.
    Till till(*s);
    for (auto _ : state) {
        if (!till.link->ensureServerLink()) {
            state.SkipWithError("the link did not answer");
            break;
        }
    }
}

} // namespace

// A fixed 3 iterations reported in real time, since this process's CPU time would leave out the
// time spent waiting on the server and on disk.
BENCHMARK(BM_FullDownload)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FullDownloadFloor)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SyncDelivery)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_UploadFloor, one_connection, false)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_UploadFloor, reconnecting, true)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
// No fixed iteration count here: the library chooses how many opens and checks to time.
BENCHMARK(BM_Reconnect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkCheck)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Qt's SQL classes need an application object to exist before any connection opens.
    QCoreApplication app(argc, argv);
    // Each row gives a summary name, a benchmark, a unit and the benchmark it is set beside, which
    // is empty where there is none.
    return benchtill::RunWithSummary(argc, argv,
                                     {{"download", "BM_FullDownload", "s", "BM_FullDownloadFloor"},
                                      {"download_floor", "BM_FullDownloadFloor", "s", ""},
                                      {"upload", "BM_Upload", "s", "BM_UploadFloor/one_connection"},
                                      {"upload_floor", "BM_UploadFloor/one_connection", "s", ""},
                                      {"sync_delivery", "BM_SyncDelivery", "s", "BM_UploadFloor/one_connection"},
                                      {"reconnect", "BM_Reconnect", "ms", ""},
                                      {"link_check", "BM_LinkCheck", "us", ""}});
}
