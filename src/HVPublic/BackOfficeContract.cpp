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
    if (!q.next())
        return std::nullopt;
    return q.record();
}

void UpdateStock(const Db& db, int goodsId, int storeId, double change)
{
    StockUpdater(db).apply(goodsId, storeId, change);
}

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
    statement_.bind(QStringLiteral("GoodsId"), goodsId);
    statement_.bind(QStringLiteral("StoreId"), storeId);
    statement_.bind(QStringLiteral("Change"), change);
    statement_.exec();
}

void StockUpdater::applyAll(std::vector<StockChange> changes, int storeId)
{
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
    const bool sameDate = serverDate.isValid() == billDate.isValid()
                          && (!billDate.isValid() || std::llabs(serverDate.msecsTo(billDate)) <= 1);
    // Amounts are money of four decimals kept as doubles on either side.
    const bool sameAmount = std::fabs(field(q, QStringLiteral("Amount")).toDouble() - amount) < 0.00005;
    return sameDate && sameAmount ? BillOnServer::Same : BillOnServer::Different;
}

} // namespace hv
