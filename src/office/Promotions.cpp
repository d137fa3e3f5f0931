/*
 * Starts, ends and reads promotions of goods, kept in the SP columns of B_Goods for all stores or
 * of B_StorePrice for one store. StartPromotion checks the draft and refuses with every reason. It
 * then, in one transaction, checks the goods and store, compares the promotion price with the list
 * price, records the state before, writes through writePromotion and logs both states as
 * describe() texts. EndPromotion writes the same columns with null times and zero figures.
 * LoadPromotion reads a store's promotion from vStoreGoods and decides whether it is active. Daily
 * times are stored on kZeroDate, which is how describe() tells a daily window from a dated one.
 */
#include "Promotions.h"

#include "ChangeLog.h"
#include "Goods.h"

namespace office {

namespace {

// The day a time-of-day value carries, as the tills read a daily window.
const QDate kZeroDate(1899, 12, 30);
// One million units of quantity, in Money's raw ten-thousandths.
const hv::Money kMostQuantity = hv::Money::fromRaw(1'000'000LL * 10000);
// LoadPromotion reads these by position 0 to 5, with SPMakeQty selected after them at 6.
const QString kPromotionColumns = QStringLiteral("SPBeginDate, SPEndDate, SPPrice, SPDiscount, SPBillQty, SPQuantity");

// A daily window takes "HH:mm" and returns it on kZeroDate. Any other window takes
// "yyyy-MM-ddTHH:mm". The size checks also require the exact width of the format, 5 or 16
// characters.
std::optional<QDateTime> parseMoment(const QString& text, PromotionWindow window)
{
    const QString t = text.trimmed();
    if (window == PromotionWindow::Daily) {
        const QTime time = QTime::fromString(t, QStringLiteral("HH:mm"));
        if (!time.isValid() || t.size() != 5)
            return std::nullopt;
        return QDateTime(kZeroDate, time);
    }
    const QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm"));
    if (!dt.isValid() || t.size() != 16)
        return std::nullopt;
    return dt;
}

// Builds the log subject and refuses unknown goods or an unknown store before anything is written.
// A store counts as unknown when the scalar query returns no valid value. storeId 0 reads as all
// stores.
QString goodsSubject(const hv::Db& db, int goodsId, int storeId)
{
    const auto g = LoadGoods(db, goodsId);
    if (!g)
        throw Refused(QStringLiteral("没有这个商品（可能已被删除）。"));
    QString store = QStringLiteral("所有门店");
    if (storeId != 0) {
        const QVariant name = db.scalar(QStringLiteral("select Name from B_Store where StoreId=:StoreId"), {{QStringLiteral("StoreId"), storeId}});
        if (!name.isValid())
            throw Refused(QStringLiteral("没有这个门店。"));
        store = name.toString();
    }
    return QStringLiteral("商品 %1 %2（%3）").arg(g->draft.code, g->draft.name, store);
}

// Writes the promotion columns (null values end it) for one store or all.
void writePromotion(const hv::Db& db, int goodsId, int storeId, const hv::Params& values)
{
    // values must carry the six SP parameters named in set. GoodsId, and for one store StoreId,
    // are added here.
    hv::Params p = values;
    p.emplace_back(QStringLiteral("GoodsId"), goodsId);
    const QString set = QStringLiteral("SPBeginDate=:SPBeginDate, SPEndDate=:SPEndDate, SPPrice=:SPPrice, SPDiscount=:SPDiscount, "
                                       "SPBillQty=:SPBillQty, SPQuantity=:SPQuantity");
    // For all stores, the goods' row is written and its sold count reset.
    if (storeId == 0) {
        db.exec(QStringLiteral("update B_Goods set ") + set + QStringLiteral(", SPMakeQty=0 where GoodsId=:GoodsId"), p);
        // Every store follows: their own promotions give way.
        db.exec(QStringLiteral("update B_StorePrice set SPBeginDate=null, SPEndDate=null, SPPrice=null, SPDiscount=null, SPBillQty=null, "
                               "SPQuantity=null where GoodsId=:GoodsId"),
                {{QStringLiteral("GoodsId"), goodsId}});
        return;
    }
    const hv::Params key{{QStringLiteral("StoreId"), storeId}, {QStringLiteral("GoodsId"), goodsId}};
    // A store without a B_StorePrice row gets one holding only StoreId and GoodsId, so the update
    // below has a row to write.
    if (db.scalar(QStringLiteral("select count(*) from B_StorePrice where StoreId=:StoreId and GoodsId=:GoodsId"), key).toInt() == 0)
        db.exec(QStringLiteral("insert into B_StorePrice (StoreId, GoodsId) values (:StoreId, :GoodsId)"), key);
    p.emplace_back(QStringLiteral("StoreId"), storeId);
    db.exec(QStringLiteral("update B_StorePrice set ") + set + QStringLiteral(" where StoreId=:StoreId and GoodsId=:GoodsId"), p);
    // The count of what was sold at the promotion is the goods' one.
    db.exec(QStringLiteral("update B_Goods set SPMakeQty=0 where GoodsId=:GoodsId"), {{QStringLiteral("GoodsId"), goodsId}});
}

} // namespace

// A zero discount selects the price text. For example, discount 80 is shown as a discount of 80%,
// and price 9.9 with discount 0 as promotion price 9.90. A begin on kZeroDate means a daily
// window, and no begin means selling until sold out.
QString PromotionState::describe() const
{
    if (!active)
        return QStringLiteral("无促销");
    QString window;
    if (begin.isValid() && begin.date() == kZeroDate)
        window = QStringLiteral("每天 %1-%2").arg(begin.toString(QStringLiteral("HH:mm")), end.toString(QStringLiteral("HH:mm")));
    else if (begin.isValid())
        window = QStringLiteral("%1 至 %2").arg(begin.toString(QStringLiteral("yyyy-MM-dd HH:mm")), end.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    else
        window = QStringLiteral("售完为止");
    QString how = discount.isZero() ? QStringLiteral("促销价 %1").arg(price.toFixed2()) : QStringLiteral("折扣 %1%").arg(discount.toShortText());
    if (!billLimit.isZero())
        how += QStringLiteral("，每单限 %1").arg(billLimit.toShortText());
    if (!totalLimit.isZero())
        how += QStringLiteral("，共限 %1（已售 %2）").arg(totalLimit.toShortText(), sold.toShortText());
    return window + QStringLiteral("，") + how;
}

PromotionState LoadPromotion(const hv::Db& db, int goodsId, int storeId)
{
    PromotionState s;
    // A store's promotion is its own one laid over the goods' one, as the tills read it.
    QSqlQuery q = storeId == 0
                      ? db.exec(QStringLiteral("select %1, SPMakeQty from B_Goods where GoodsId=:GoodsId").arg(kPromotionColumns),
                                {{QStringLiteral("GoodsId"), goodsId}})
                      : db.exec(QStringLiteral("select %1, SPMakeQty from vStoreGoods where GoodsId=:GoodsId and StoreId=:StoreId").arg(kPromotionColumns),
                                {{QStringLiteral("GoodsId"), goodsId}, {QStringLiteral("StoreId"), storeId}});
    // Unknown goods or an unknown store give the default state, which is inactive.
    if (!q.next())
        return s;
    s.begin = q.value(0).isNull() ? QDateTime() : hv::toDateTime(q.value(0));
    s.end = q.value(1).isNull() ? QDateTime() : hv::toDateTime(q.value(1));
    s.price = hv::Money::fromVariant(q.value(2));
    s.discount = hv::Money::fromVariant(q.value(3));
    s.billLimit = hv::Money::fromVariant(q.value(4));
    s.totalLimit = hv::Money::fromVariant(q.value(5));
    s.sold = hv::Money::fromVariant(q.value(6));
    // Active means both times set, or neither set with a non-zero total limit, and in either case
    // a non-zero price or discount. Both times set with price 0 and discount 0 is inactive.
    s.active = (s.begin.isValid() && s.end.isValid()) || (!s.begin.isValid() && !s.end.isValid() && !s.totalLimit.isZero());
    s.active = s.active && (!s.price.isZero() || !s.discount.isZero());
    return s;
}

void StartPromotion(const hv::Db& db, const Actor& by, int goodsId, int storeId, const PromotionDraft& d, const QDateTime& now)
{
    QStringList e;
    std::optional<QDateTime> begin, end;
    // An UntilSoldOut window takes no times, so begin and end stay nullopt and are written as
    // nulls.
    if (d.window != PromotionWindow::UntilSoldOut) {
        const QString form = d.window == PromotionWindow::Daily ? QStringLiteral("时:分，例如 08:00") : QStringLiteral("年-月-日 时:分");
        begin = parseMoment(d.begin, d.window);
        end = parseMoment(d.end, d.window);
        if (!begin)
            e << QStringLiteral("开始时间应写成%1。").arg(form);
        if (!end)
            e << QStringLiteral("结束时间应写成%1。").arg(form);
        if (begin && end && *end <= *begin)
            e << QStringLiteral("结束时间必须晚于开始时间。");
        // Only a dated window is compared with now, because a daily end lies on kZeroDate.
        if (d.window == PromotionWindow::Dates && end && *end <= now)
            e << QStringLiteral("结束时间已经过去，促销不会生效。");
    }
    // Price runs from 0 to one million, and discount from 1 to 99 in whole units (80 meaning 80%).
    // Both are optional here, and the check below requires exactly one of them.
    const auto price = CheckedMoney(d.price, QStringLiteral("促销价"), hv::Money(), hv::Money::fromRaw(1'000'000LL * 10000), false, e);
    const auto discount = CheckedMoney(d.discount, QStringLiteral("折扣"), hv::Money::fromRaw(1 * 10000), hv::Money::fromRaw(99 * 10000), false, e);
    const auto billLimit = CheckedMoney(d.billLimit, QStringLiteral("每单限量"), hv::Money(), kMostQuantity, false, e);
    const auto totalLimit = CheckedMoney(d.totalLimit, QStringLiteral("促销总量"), hv::Money(), kMostQuantity, false, e);
    if (discount && discount->raw() % 10000 != 0)
        e << QStringLiteral("折扣应为整数（例如 80 表示八折）。");
    const bool hasPrice = price && !price->isZero();
    // A zero price counts as no price. Price 0 with discount 80 passes, while price 5 with
    // discount 80, or neither, fails.
    if (hasPrice == bool(discount))
        e << QStringLiteral("促销价和折扣必须填写其中一项（且只填一项）。");
    // A zero limit means no limit, so it is left out of the comparison.
    if (billLimit && totalLimit && !billLimit->isZero() && !totalLimit->isZero() && *billLimit > *totalLimit)
        e << QStringLiteral("每单限量不能大于促销总量。");
    if (d.window == PromotionWindow::UntilSoldOut && (!totalLimit || totalLimit->isZero()))
        e << QStringLiteral("不限时间的促销必须填写促销总量。");
    if (!e.isEmpty())
        throw Refused(e.join(QStringLiteral(" ")));

    hv::Transaction tx(db);
    const QString subject = goodsSubject(db, goodsId, storeId);
    // StorePrice gives the store's own list price or the goods' one. The promotion price must be
    // strictly below it, so 10.00 against 10.00 is refused. A discount is not compared.
    const hv::Money listPrice = StorePrice(db, goodsId, storeId);
    if (hasPrice && *price >= listPrice)
        throw Refused(QStringLiteral("促销价 %1 必须低于售价 %2。").arg(price->toFixed2(), listPrice.toFixed2()));
    // Read before writing, so the log can show the old state.
    const PromotionState before = LoadPromotion(db, goodsId, storeId);
    // An empty optional becomes a null QDateTime variant, which sets the column to null.
    const auto when = [](const std::optional<QDateTime>& t) { return t ? QVariant(*t) : QVariant(QMetaType(QMetaType::QDateTime)); };
    writePromotion(db, goodsId, storeId,
                   {{QStringLiteral("SPBeginDate"), when(begin)},
                    {QStringLiteral("SPEndDate"), when(end)},
                    {QStringLiteral("SPPrice"), hasPrice ? price->toDouble() : 0.0},
                    {QStringLiteral("SPDiscount"), discount ? static_cast<int>(discount->raw() / 10000) : 0},
                    {QStringLiteral("SPBillQty"), billLimit ? billLimit->toDouble() : 0.0},
                    {QStringLiteral("SPQuantity"), totalLimit ? totalLimit->toDouble() : 0.0}});
    // The after text is read back, so it shows the promotion as LoadPromotion reads the written
    // row.
    WriteLog(db, by, QStringLiteral("促销"), subject, before.describe(), LoadPromotion(db, goodsId, storeId).describe());
    tx.commit();
}

void EndPromotion(const hv::Db& db, const Actor& by, int goodsId, int storeId)
{
    hv::Transaction tx(db);
    const QString subject = goodsSubject(db, goodsId, storeId);
    const PromotionState before = LoadPromotion(db, goodsId, storeId);
    // Null times with zero price, discount and totals fail LoadPromotion's active rule for the row
    // written. writePromotion also resets the goods' sold count.
    const QVariant noTime{QMetaType(QMetaType::QDateTime)};
    writePromotion(db, goodsId, storeId,
                   {{QStringLiteral("SPBeginDate"), noTime}, {QStringLiteral("SPEndDate"), noTime}, {QStringLiteral("SPPrice"), 0.0},
                    {QStringLiteral("SPDiscount"), 0}, {QStringLiteral("SPBillQty"), 0.0}, {QStringLiteral("SPQuantity"), 0.0}});
    // Unlike StartPromotion, the after text is fixed here rather than read back.
    WriteLog(db, by, QStringLiteral("促销"), subject, before.describe(), QStringLiteral("无促销"));
    tx.commit();
}

} // namespace office
