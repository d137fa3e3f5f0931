#include "BillLifecycle.h"

#include "CouponClosing.h"
#include "MemberEffects.h"

#include "IniFile.h"

#include "BackOfficeContract.h"
#include "MemberDiscount.h"
#include "Prompter.h"
#include "TableOps.h"

#include <algorithm>
#include <map>
#include <stdexcept>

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

// A counter lost with its row (a store made anew by an upgrade or a repair)
// goes on after the greatest number of this till among the bills still in
// the store, so a carried-over bill's number is never given again.
CounterRow counterAfterLocalBills(const hv::Db& store, const QString& machineCode)
{
    CounterRow c;
    const int prefix = static_cast<int>(machineCode.size());
    QSqlQuery q = store.exec(QStringLiteral("select rtrim(BillNo) from PosBill where substr(BillNo,1,:Length)=:Code and "
                                            "length(rtrim(BillNo))=:Total order by rtrim(BillNo) desc"),
                             {{QStringLiteral("Length"), prefix},
                              {QStringLiteral("Code"), machineCode},
                              {QStringLiteral("Total"), prefix + 12}});
    while (q.next()) {
        const QString number = q.value(0).toString().mid(prefix);
        bool ok = false;
        const int n = number.right(4).toInt(&ok);
        const QDate day = QDate::fromString(number.left(8), QStringLiteral("yyyyMMdd"));
        if (ok && n >= 0 && day.isValid()) {
            c.day = day;
            c.maxNo = n + 1;
            return c;
        }
    }
    return c;
}

} // namespace

QString NextBillNo(const hv::Db& store, const QString& machineCode, const QDate& today, bool consume)
{
    hv::Transaction t(store);
    CounterRow c = readCounter(store);
    if (!c.exists) {
        const CounterRow after = counterAfterLocalBills(store, machineCode);
        if (after.day.isValid() && after.day >= today) {
            writeCounter(store, false, after.day, after.maxNo);
            c = after;
            c.exists = true;
        }
    }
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

void AdvanceCounterInTransaction(const hv::Db& store, const QDate& today)
{
    const CounterRow c = readCounter(store);
    if (!c.exists || !c.day.isValid() || c.day < today)
        writeCounter(store, c.exists, today, 1);
    else
        store.exec(QStringLiteral("update MaxBillNo set MaxNo=:MaxNo"), {{QStringLiteral("MaxNo"), c.maxNo + 1}});
}

void AdvanceBillCounter(const hv::Db& store, const QDate& today)
{
    hv::Transaction t(store);
    AdvanceCounterInTransaction(store, today);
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
    // A store made anew by an upgrade or a repair has no counter row: it is created here.
    hv::Transaction t(store);
    writeCounter(store, readCounter(store).exists, day, n + 1);
    t.commit();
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

// A delivered bill without promotion sales, member or coupons: nothing after
// its rows and stock changes waits for an answer from the server.
bool onlyWrites(const BillHeader& header, const std::vector<BillLine>& lines, SaveMode mode)
{
    return mode == SaveMode::UploadDelivery && header.insiderCode.isEmpty() && header.cardNo.isEmpty()
           && std::none_of(lines.begin(), lines.end(), [](const BillLine& l) { return l.promotionSale; });
}

bool connectionLost(const std::exception& e, const hv::Db& db)
{
    const auto* error = dynamic_cast<const hv::DbError*>(&e);
    return (error && error->connectionLost()) || db.connectionBroken();
}

// After a failed insert: whether the bill's number is really taken there, and by this very bill.
hv::BillOnServer numberTaken(const hv::Db& db, const BillHeader& header)
{
    try {
        return hv::FindBillOnServer(db, header.billNo, header.billDate, header.amount.toDouble());
    } catch (const hv::DbError&) {
        return hv::BillOnServer::Absent;
    }
}

void tellCounterFailure(CashierEnv& env, const hv::DbError& e)
{
    hv::ShowMessageBox(env.prompter, QStringLiteral("单号计数器更新失败！原因：") + e.text(), hv::MessageKind::Error);
}

void skipDayAfterDuplicate(CashierEnv& env)
{
    try {
        SkipCounterDay(env.link.store());
    } catch (const hv::DbError& e) {
        tellCounterFailure(env, e);
    }
    env.prompter.message(kSaveDuplicateText, hv::kTitleInfo, hv::Icon::Error);
}

void tellSaveFailure(CashierEnv& env, const QString& text)
{
    env.prompter.message(kSaveFailedPrefix + text, hv::kTitleInfo, hv::Icon::Error);
}

} // namespace

void CountPromotionSales(const hv::Db& db, const std::vector<BillLine>& lines)
{
    std::map<int, double> perGoods;
    for (const BillLine& l : lines)
        if (l.promotionSale)
            perGoods[l.goodsId] += l.quantity;
    for (const auto& [goodsId, quantity] : perGoods) {
        if (quantity == 0)
            continue;
        const QString sql = QStringLiteral(
            "update B_Goods set SPMakeQty=isnull(SPMakeQty,0)+:Quantity where GoodsId=:GoodsId"
            " and (isnull(SPQuantity,0)<=0 or isnull(SPMakeQty,0)+:Sold<=SPQuantity)");
        const hv::Params params{{QStringLiteral("Quantity"), quantity},
                                {QStringLiteral("GoodsId"), goodsId},
                                {QStringLiteral("Sold"), quantity}};
        if (db.exec(sql, params).numRowsAffected() != 1) {
            const QString code = [&lines, id = goodsId] {
                for (const BillLine& l : lines)
                    if (l.goodsId == id)
                        return l.code;
                return QString();
            }();
            throw std::runtime_error(
                QStringLiteral("货品%1的可促销量已不足，请删除该行后重新输入。").arg(code).toStdString());
        }
    }
}

// The IC card of a stored-value member is debited by a sale at the till, and
// only when a card key is configured; without one no IC operation takes place.
static void debitIcCardIfConfigured(const CashierEnv& env, IcCardDebit* icDebit, const BillHeader& header, SaveMode mode,
                                    MemberCardKind memberCardKind)
{
    if (mode != SaveMode::TillSale || header.insiderCode.isEmpty() || memberCardKind != MemberCardKind::StoredValue)
        return;
    if (hv::ReadSetting(env.iniPath(), QStringLiteral("Options"), QStringLiteral("ICPassword")).isEmpty())
        return;
    if (!icDebit)
        throw std::logic_error("a sale at the till is saved with its IC card debit");
    icDebit->debit(header);
}

// Spending, points and a stored-value balance of the bill's member on the back
// office. A sale at the till must be covered by the balance now; a delivery
// posts what the till sold.
static void postMemberEffects(const hv::Db& server, const BillHeader& header, SaveMode mode, DeliveryFindings* findings)
{
    PostMemberEffects(server, {header.insiderCode, header.realAmount, header.points, header.cardAmount3},
                      mode == SaveMode::TillSale ? BalanceRule::MustCover : BalanceRule::AsSold);
    if (mode == SaveMode::UploadDelivery && findings && header.cardAmount3 > hv::Money()) {
        const std::optional<hv::Money> balance = CardBalance(server, header.insiderCode);
        if (balance && *balance < hv::Money())
            findings->overdrawnBalance = balance;
    }
}

// Coupons that are no longer open refuse a sale at the till; a delivery
// delivers the bill all the same and reports them.
static void closeCouponsOf(const hv::Db& db, const BillHeader& header, SaveMode mode, DeliveryFindings* findings)
{
    if (header.cardNo.isEmpty())
        return;
    const QStringList notOpen = CloseCoupons(db, CouponsOfBill(header.cardNo, header.cardAmount2));
    if (notOpen.isEmpty())
        return;
    if (mode != SaveMode::UploadDelivery)
        throw CouponsNotOpen(notOpen);
    if (findings)
        findings->couponsNotOpen = notOpen;
}

static SaveResult saveOnline(CashierEnv& env, IcCardDebit* icDebit, const BillHeader& header,
                             const std::vector<BillLine>& lines, SaveMode mode, MemberCardKind memberCardKind, SaveFlags flags)
{
    hv::ServerLink& link = env.link;
    if (!flags.linkChecked)
        link.ensureServerLink();
    const hv::Db& server = link.server();
    try {
        if (!server.isOpen())
            throw hv::DbError(QStringLiteral("数据库连接已断开"), true);
        // The column lists may have to be read from the server: before the pipeline.
        BillRows rows = billRows(server, header, lines);
        // BEGIN, the rows and the stock changes go to the server together,
        // answered once; the COMMIT with them when nothing else needs an answer first.
        hv::Pipeline writes(server);
        hv::Transaction t(server);
        insertBill(server, rows);
        std::vector<hv::StockChange> stock;
        stock.reserve(lines.size());
        for (const BillLine& l : lines)
            stock.push_back({l.goodsId, -l.quantity});
        hv::StockUpdater(server).applyAll(std::move(stock), header.storeId);
        if (!onlyWrites(header, lines, mode)) {
            writes.finish();
            CountPromotionSales(server, lines);
            if (!header.insiderCode.isEmpty()) {
                postMemberEffects(server, header, mode, flags.findings);
                debitIcCardIfConfigured(env, icDebit, header, mode, memberCardKind);
            }
            closeCouponsOf(server, header, mode, flags.findings);
            if (mode == SaveMode::TillSale) {
                // The number is spent before the server commits: a till stopped in
                // between leaves a gap, never a number the back office already holds.
                try {
                    AdvanceBillCounter(link.store(), link.clock().now().date());
                } catch (const hv::DbError& e) {
                    throw hv::DbError(QStringLiteral("单号计数器更新失败！原因：") + e.text());
                }
            }
        }
        t.commit();
    } catch (const std::exception& e) {
        link.forgetServerColumns();
        const QString text = hv::ErrorText(e);
        if (connectionLost(e, server)) {
            // The commit may have reached the server: the bill keeps its number and time.
            if (flags.outcomeUnknown)
                *flags.outcomeUnknown = true;
            if (mode == SaveMode::TillSale && link.goOfflineIfLost(hv::DbError(text, true))) {
                env.prompter.message(kSaveFailedPrefix + text + QStringLiteral("\r\n") + hv::kNetworkFaultText,
                                     hv::kTitleInfo, hv::Icon::Error);
                return SaveResult::Failed;
            }
            tellSaveFailure(env, text);
            return SaveResult::Failed;
        }
        switch (numberTaken(server, header)) {
        case hv::BillOnServer::Same:
            if (mode == SaveMode::UploadDelivery || flags.mayBeDelivered)
                return SaveResult::SavedOnBackOffice;
            [[fallthrough]];
        case hv::BillOnServer::Different:
            skipDayAfterDuplicate(env);
            return SaveResult::Failed;
        case hv::BillOnServer::Absent:
            break;
        }
        tellSaveFailure(env, text);
        return SaveResult::Failed;
    }
    return SaveResult::SavedOnBackOffice;
}

static SaveResult saveLocally(CashierEnv& env, IcCardDebit* icDebit, const BillHeader& header,
                              const std::vector<BillLine>& lines, SaveMode mode, MemberCardKind memberCardKind)
{
    const hv::Db& store = env.link.store();
    try {
        hv::Transaction t(store);
        BillRows rows = billRows(store, header, lines);
        insertBill(store, rows);
        CountPromotionSales(store, lines);
        // The till's copy of the card goes with its own sales until the next
        // download, so one till never spends one balance twice offline.
        if (mode == SaveMode::TillSale && !header.insiderCode.isEmpty() && !header.cardAmount3.isZero())
            TakeFromStoredBalance(store, header.insiderCode, header.cardAmount3);
        closeCouponsOf(store, header, mode, nullptr);
        debitIcCardIfConfigured(env, icDebit, header, mode, memberCardKind);
        // The number is spent with the bill, so a bill on file always has its successor's number ready.
        if (mode == SaveMode::TillSale)
            AdvanceCounterInTransaction(store, env.link.clock().now().date());
        t.commit();
    } catch (const std::exception& e) {
        if (numberTaken(store, header) != hv::BillOnServer::Absent)
            skipDayAfterDuplicate(env);
        else
            tellSaveFailure(env, hv::ErrorText(e));
        return SaveResult::Failed;
    }
    return SaveResult::SavedLocally;
}

SaveResult SaveBill(CashierEnv& env, IcCardDebit* icDebit, const BillHeader& header, const std::vector<BillLine>& lines,
                    SaveMode mode, MemberCardKind memberCardKind, SaveFlags flags)
{
    if (env.link.isOnline())
        return saveOnline(env, icDebit, header, lines, mode, memberCardKind, flags);
    return saveLocally(env, icDebit, header, lines, mode, memberCardKind);
}

} // namespace cashier
