#include "BillLifecycle.h"

#include "IniFile.h"

#include "BackOfficeContract.h"
#include "DeliveredBill.h"
#include "Prompter.h"
#include "TableOps.h"

namespace cashier {

QString FormatBillNo(const QString& machineCode, const QDate& day, int maxNo)
{
    return machineCode + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("%1").arg(maxNo, 4, 10, QLatin1Char('0'));
}

namespace {

struct CounterRow {
    bool exists = false;
    QDate day;
    int maxNo = 0;
};

CounterRow readCounter(const hv::Db& store)
{
    CounterRow c;
    QSqlQuery q = store.exec(QStringLiteral("select BillDate,MaxNo from MaxBillNo"));
    if (q.next()) {
        c.exists = true;
        c.day = hv::toDateTime(q.value(0)).date();
        c.maxNo = q.value(1).toInt();
    }
    return c;
}

void writeCounter(const hv::Db& store, bool exists, const QDate& day, int maxNo)
{
    const hv::Params p{{QStringLiteral("BillDate"), day}, {QStringLiteral("MaxNo"), maxNo}};
    if (exists)
        store.exec(QStringLiteral("update MaxBillNo set BillDate=:BillDate,MaxNo=:MaxNo"), p);
    else
        store.exec(QStringLiteral("insert into MaxBillNo(BillDate,MaxNo) values(:BillDate,:MaxNo)"), p);
}

} // namespace

QString NextBillNo(const hv::Db& store, const QString& machineCode, const QDate& today, bool consume)
{
    hv::Transaction t(store);
    CounterRow c = readCounter(store);
    if (!c.exists || !c.day.isValid() || c.day < today) {
        writeCounter(store, c.exists, today, 1);
        c.day = today;
        c.maxNo = 1;
    }
    const QString billNo = FormatBillNo(machineCode, c.day, c.maxNo);
    if (consume)
        store.exec(QStringLiteral("update MaxBillNo set MaxNo=:MaxNo"), {{QStringLiteral("MaxNo"), c.maxNo + 1}});
    t.commit();
    return billNo;
}

void AdvanceBillCounter(const hv::Db& store, const QDate& today)
{
    hv::Transaction t(store);
    const CounterRow c = readCounter(store);
    if (!c.exists || !c.day.isValid() || c.day < today)
        writeCounter(store, c.exists, today, 1);
    else
        store.exec(QStringLiteral("update MaxBillNo set MaxNo=:MaxNo"), {{QStringLiteral("MaxNo"), c.maxNo + 1}});
    t.commit();
}

QString SkipCounterDaySql(hv::DbKind kind)
{
    if (kind == hv::DbKind::PostgreSQL)
        return QStringLiteral("update MaxBillNo set BillDate=BillDate + interval '1 day',MaxNo=1 ");
    // Dates are text "yyyy-MM-dd hh:mm:ss.zzz" on SQLite.
    return QStringLiteral("update MaxBillNo set BillDate=strftime('%Y-%m-%d %H:%M:%f',BillDate,'+1 day'),MaxNo=1 ");
}

void SkipCounterDay(const hv::Db& store)
{
    store.exec(SkipCounterDaySql(store.kind()));
}

void SyncBillCounter(const hv::Db& store, const hv::Db& server, int machineId)
{
    const hv::Params p{{QStringLiteral("MachineId"), machineId}};
    // RIGHT is a keyword of SQLite's parser: its function is called by a quoted name there.
    const auto forEngine = [](const hv::Db& db, QString sql) {
        return db.isSqlite() ? sql.replace(QStringLiteral("right("), QStringLiteral("\"right\"(")) : sql;
    };
    const QString base = QStringLiteral("select max(right(rtrim(BillNo),12)) from PosBill where MachineId=:MachineId and "
                                        "isnumeric(right(rtrim(BillNo),12)) ");
    QString found = store.scalar(forEngine(store, base), p).toString();
    if (server.isValid() && server.isOpen()) {
        const QString remote = server.scalar(forEngine(server, base + QStringLiteral("=1")), p).toString();
        if (remote > found)
            found = remote;
    }
    if (found.isEmpty())
        return;
    bool ok = false;
    const int n = found.right(4).toInt(&ok);
    const QDate day = QDate::fromString(found.left(8), QStringLiteral("yyyyMMdd"));
    if (!ok || !day.isValid())
        return;
    store.exec(QStringLiteral("update MaxBillNo set BillDate=:BillDate,MaxNo=:MaxNo"),
               {{QStringLiteral("BillDate"), day}, {QStringLiteral("MaxNo"), n + 1}});
}

namespace {

// A bill's rows with the inserts over the columns its target tables share.
struct BillRows {
    hv::RowSet header;
    hv::RowSet lines;
    QString headerInsert;
    QString linesInsert;
};

BillRows billRows(const hv::Db& db, const BillHeader& header, const std::vector<BillLine>& lines)
{
    BillRows rows{header.toRows(), LineRows(lines), {}, {}};
    rows.headerInsert = hv::BuildBillInsert(QStringLiteral("PosBill"), rows.header, db);
    if (!lines.empty())
        rows.linesInsert = hv::BuildBillInsert(QStringLiteral("PosDetail"), rows.lines, db);
    return rows;
}

void insertBill(const hv::Db& db, BillRows& rows)
{
    rows.header.rewind();
    hv::InsertEachRow(rows.headerInsert, rows.header, db);
    if (!rows.linesInsert.isEmpty()) {
        rows.lines.rewind();
        hv::InsertEachRow(rows.linesInsert, rows.lines, db);
    }
}

QString errorText(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const hv::DbError*>(&e))
        return db->text();
    return QString::fromUtf8(e.what());
}

// True when an earlier delivery, cut off after the server's commit, already
// left this very bill on the back office.
bool deliveredBefore(const hv::Db& server, const BillHeader& header)
{
    try {
        return exchange::FindBillOnServer(server, header.billNo, header.billDate, header.amount)
            == exchange::BillOnServer::Same;
    } catch (const hv::DbError&) {
        return false;
    }
}

void advanceAfterSave(CashierEnv& env)
{
    try {
        AdvanceBillCounter(env.link.store(), env.link.clock().now().date());
    } catch (const hv::DbError& e) {
        // The bill is saved; only its successor's number is at stake.
        hv::ShowMessageBox(env.prompter, QStringLiteral("单号计数器更新失败！原因：") + e.text(), 3);
    }
}

void skipDayAfterFailure(CashierEnv& env)
{
    try {
        SkipCounterDay(env.link.store());
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env.prompter, QStringLiteral("单号计数器更新失败！原因：") + e.text(), 3);
    }
}

} // namespace

// The IC card of a stored-value member is debited by a sale at the till, and
// only when a card key is configured; without one no IC operation takes place.
static void debitIcCardIfConfigured(const CashierEnv& env, const SaveHooks& hooks, const BillHeader& header, int mode,
                                    int memberCardKind)
{
    if (mode != 0 || header.insiderCode.isEmpty() || memberCardKind != 2)
        return;
    if (hv::ReadSetting(env.iniPath(), QStringLiteral("Options"), QStringLiteral("ICPassword")).isEmpty())
        return;
    if (!hooks.debitIcCard)
        throw std::runtime_error("IC卡扣款尚未接入，储值卡单据不能保存");
    hooks.debitIcCard(header);
}

int SaveBill(CashierEnv& env, const SaveHooks& hooks, const BillHeader& header, const std::vector<BillLine>& lines,
             int mode, int memberCardKind)
{
    hv::ServerLink& link = env.link;
    if (link.isOnline()) {
        link.ensureServerLink();
        const hv::Db& server = link.server();
        try {
            if (!server.isOpen())
                throw hv::DbError(QStringLiteral("数据库连接已断开"), true);
            hv::Transaction t(server);
            BillRows rows = billRows(server, header, lines);
            {
                // The rows and stock changes go to the server together, answered once.
                hv::Pipeline writes(server);
                insertBill(server, rows);
                hv::StockUpdater stock(server);
                for (const BillLine& l : lines)
                    stock.apply(l.goodsId, header.storeId, -l.quantity);
                writes.finish();
            }
            if (!header.insiderCode.isEmpty()) {
                if (!hooks.memberEffects)
                    throw std::runtime_error("会员卡结算尚未接入，带会员卡号的单据不能保存");
                hooks.memberEffects(server, header, mode);
                debitIcCardIfConfigured(env, hooks, header, mode, memberCardKind);
            }
            if (!header.cardNo.isEmpty()) {
                if (!hooks.closeCoupons)
                    throw std::runtime_error("购物券核销尚未接入，带卡号的单据不能保存");
                hooks.closeCoupons(server, header);
            }
            t.commit();
        } catch (const std::exception& e) {
            link.forgetServerColumns();
            const QString text = errorText(e);
            // A duplicate bill number names the column; PostgreSQL folds it to lower case.
            if (text.contains(QStringLiteral("BillNo"), Qt::CaseInsensitive)) {
                if (mode == 1 && deliveredBefore(server, header))
                    return 1;
                skipDayAfterFailure(env);
                env.prompter.message(kSaveDuplicateText, hv::kTitleInfo, hv::Icon::Error);
            } else {
                env.prompter.message(kSaveFailedPrefix + text, hv::kTitleInfo, hv::Icon::Error);
            }
            return 0;
        }
        if (mode == 0)
            advanceAfterSave(env);
        return 1;
    }

    const hv::Db& store = link.store();
    try {
        hv::Transaction t(store);
        BillRows rows = billRows(store, header, lines);
        insertBill(store, rows);
        debitIcCardIfConfigured(env, hooks, header, mode, memberCardKind);
        t.commit();
    } catch (const std::exception&) {
        skipDayAfterFailure(env);
        env.prompter.message(kSaveDuplicateText, hv::kTitleInfo, hv::Icon::Error);
        return 0;
    }
    if (mode == 0)
        advanceAfterSave(env);
    return 2;
}

} // namespace cashier
