#include "BackOfficeContract.h"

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

} // namespace hv
