/*
 * Runs the back office's goods and stock procedures on either engine: on PostgreSQL it calls the
 * server's own functions, otherwise it runs matching statements against vStoreGoods and D_Stock.
 * PosGoods, SelectGoodsC and StockUpdater each pick their statement from db.kind(), and
 * PosGoodsSelect prepares a session setting that its returned select then reads. StockUpdater
 * prepares one statement when it is built and rebinds its three values on each apply; UpdateStock
 * is a single use of it. FindBillOnServer compares a bill with the row holding its number.
 * TextRefusal checks typed text against a column's form and length before any statement runs.
 */
#include "BackOfficeContract.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace hv {

namespace {

// The pricing columns of SelectGoodsC, in the order the tills read them.
const QString kPricingColumns = QStringLiteral(
    "GoodsId, GoodsDiscount, SPrice1, SPrice2, SPrice3, SPrice4, SPBeginDate, SPEndDate, SPQuantity, SPMakeQty, "
    "SPPrice, SPDiscount, SPBillQty, SPQuantityTo, InSiderPrice, LowPrice, IsLowPrice, PKPrice");

} // namespace

QSqlQuery PosGoods(const Db& db, int storeId)
{
    if (db.kind() == DbKind::PostgreSQL)
        return db.execStream(QStringLiteral("select * from posgoods(:StoreId)"), {{QStringLiteral("StoreId"), storeId}});
    // The view carries the columns of B_Goods plus StoreId; hand back B_Goods' own.
    const QString columns = db.columns(QStringLiteral("B_Goods")).join(QStringLiteral(", "));
    return db.execStream(QStringLiteral("select %1 from vStoreGoods where StoreId=:StoreId order by GoodsId").arg(columns),
                   {{QStringLiteral("StoreId"), storeId}});
}

QString PosGoodsSelect(const Db& db, int storeId)
{
    // The false argument makes the setting last for the session, not one transaction, so the
    // returned select must run on this same connection. The store id goes in as text, and the
    // select casts it back to integer.
    db.exec(QStringLiteral("select set_config('tavmo.goods_store', :StoreId, false)"),
            {{QStringLiteral("StoreId"), QString::number(storeId)}});
    return QStringLiteral("select * from posgoods(current_setting('tavmo.goods_store')::integer)");
}

std::optional<QSqlRecord> SelectGoodsC(const Db& db, int storeId, int goodsId)
{
    const QString sql = db.kind() == DbKind::PostgreSQL
        ? QStringLiteral("select * from selectgoodsc(:StoreId, :GoodsId)")
        : QStringLiteral("select %1 from vStoreGoods where StoreId=:StoreId and GoodsId=:GoodsId").arg(kPricingColumns);
    QSqlQuery q = db.exec(sql, {{QStringLiteral("StoreId"), storeId}, {QStringLiteral("GoodsId"), goodsId}});
    // Only the first row is returned.
    if (!q.next())
        return std::nullopt;
    return q.record();
}

void UpdateStock(const Db& db, int goodsId, int storeId, double change)
{
    // The statement is built for this one change; StockUpdater reuses it across many changes.
    StockUpdater(db).apply(goodsId, storeId, change);
}

// On SQLite the upsert inserts the change as the new quantity, or adds it to the current one with
// a null counted as 0: stock 5 and change -2 give 3. The on-conflict clause needs a unique key on
// (StoreId, GoodsId).
StockUpdater::StockUpdater(const Db& db)
    : statement_(BoundStatement(db, db.kind() == DbKind::PostgreSQL
                                ? QStringLiteral("select updatestock(:GoodsId, :StoreId, :Change)")
                                : QStringLiteral("insert into D_Stock (StoreId, GoodsId, Quantity) values (:StoreId, :GoodsId, :Change) "
                                                 "on conflict (StoreId, GoodsId) do update set "
                                                 "Quantity=coalesce(D_Stock.Quantity, 0)+excluded.Quantity")))
{
}

void StockUpdater::apply(int goodsId, int storeId, double change)
{
    // All three values are bound again before each exec because the statement is reused.
    statement_.bind(QStringLiteral("GoodsId"), goodsId);
    statement_.bind(QStringLiteral("StoreId"), storeId);
    statement_.bind(QStringLiteral("Change"), change);
    statement_.exec();
}

void StockUpdater::applyAll(std::vector<StockChange> changes, int storeId)
{
    // The vector is a copy, so sorting leaves the caller's order alone. The stable sort keeps
    // several changes of one goods in their given order, and each is applied on its own.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const StockChange& a, const StockChange& b) { return a.goodsId < b.goodsId; });
    for (const StockChange& c : changes)
        apply(c.goodsId, storeId, c.change);
}

BillOnServer FindBillOnServer(const Db& server, const QString& billNo, const QDateTime& billDate, double amount)
{
    QSqlQuery q = server.exec(QStringLiteral("select BillNo,BillDate,Amount from PosBill where BillNo=:BillNo"),
                              {{QStringLiteral("BillNo"), billNo}});
    if (!q.next())
        return BillOnServer::Absent;
    const QDateTime serverDate = toDateTime(field(q, QStringLiteral("BillDate")));
    // Dates match when both are invalid, or both are valid and at most 1 ms apart; one valid and
    // one invalid counts as Different.
    const bool sameDate = serverDate.isValid() == billDate.isValid()
                          && (!billDate.isValid() || std::llabs(serverDate.msecsTo(billDate)) <= 1);
    // Amounts are money of four decimals kept as doubles on either side.
    const bool sameAmount = std::fabs(field(q, QStringLiteral("Amount")).toDouble() - amount) < 0.00005;
    return sameDate && sameAmount ? BillOnServer::Same : BillOnServer::Different;
}

QString TextRefusal(const TextColumn& column, const QString& value)
{
    // An empty value fits every form, and returning here also ensures chopped(1) and back() below
    // have a character to work on.
    if (value.isEmpty())
        return {};
    const QString label = QString::fromUtf8(column.label);
    const auto all = [&](auto&& fits) { return std::all_of(value.begin(), value.end(), fits); };
    // QString::size counts UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts twice against maxLength.
    const bool tooLong = value.size() > column.maxLength;
    switch (column.form) {
    case TextForm::Text:
        if (tooLong || !all([](QChar c) { return c.category() != QChar::Other_Control; }))
            return QStringLiteral("%1不能超过 %2 个字，也不能含控制字符！").arg(label).arg(column.maxLength);
        return {};
    case TextForm::VisibleAscii:
        // Only code points 0x21 to 0x7e pass, which refuses spaces, control characters and
        // anything that is not ASCII.
        if (tooLong || !all([](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; }))
            return QStringLiteral("%1只能由字母、数字和符号组成（不含空格和汉字），不能超过 %2 个字符！").arg(label).arg(column.maxLength);
        return {};
    case TextForm::Telephone:
        if (tooLong || !all([](QChar c) { return (c >= u'0' && c <= u'9') || QStringLiteral(" +-()").contains(c); }))
            return QStringLiteral("%1只能含数字、空格和 + - ( )，不能超过 %2 个字符！").arg(label).arg(column.maxLength);
        return {};
    // Here the length comes from the 15-or-18 rule instead of tooLong: 15 digits or 17 digits plus
    // a digit, X or x pass, and 16 digits fail.
    case TextForm::IdentityNumber: {
        const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
        const QStringView body = QStringView(value).chopped(1);
        const QChar last = value.back();
        const bool fits = std::all_of(body.begin(), body.end(), digit)
                          && ((value.size() == 15 && digit(last)) || (value.size() == 18 && (digit(last) || last == u'X' || last == u'x')));
        if (!fits)
            return QStringLiteral("%1应为 15 位数字，或 17 位数字加一位数字或 X！").arg(label);
        return {};
    }
    }
    // Reached only by a form value outside the enum.
    return {};
}

} // namespace hv
