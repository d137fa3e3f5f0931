/*
 * Sums the bills the tills wrote to PosBill and PosDetail over a range of whole days, and reads
 * single bills and their lines back. TakingsFor checks the range and binds one half-open window,
 * from the first day's midnight to the midnight after the last day. It then runs one query per
 * view against that window: totals, hours, tills, cashiers, tenders and top goods. The bill list
 * and the single bill share one select and one row reader, so both fill BillRow's fields in the
 * same column order.
 */
#include "Takings.h"

namespace office {

namespace {

// A range passes while from.daysTo(to) is at most this. 366 means 367 days counted at both ends;
// one day more is refused.
constexpr int kLongestRangeDays = 366;
// How many goods the top list keeps; bound as the query's :Limit.
constexpr int kTopGoods = 10;

// Runs a query whose columns are label, count and amount, in that order, and turns each row into a
// Bucket.
QList<Bucket> buckets(const hv::Db& db, const QString& sql, const hv::Params& params)
{
    QList<Bucket> out;
    QSqlQuery q = db.exec(sql, params);
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toInt(), hv::Money::fromVariant(q.value(2))});
    return out;
}

} // namespace

Takings TakingsFor(const hv::Db& db, const QDate& from, const QDate& to)
{
    // An invalid day on either side gets the same refusal as an upside-down range.
    if (!from.isValid() || !to.isValid() || to < from)
        throw Refused(QStringLiteral("日期范围不正确：结束日期不能早于开始日期。"));
    if (from.daysTo(to) > kLongestRangeDays)
        throw Refused(QStringLiteral("日期范围不能超过一年。"));
    Takings t;
    t.from = from;
    t.to = to;
    // To is the midnight after the last day and the filter is BillDate>=From and BillDate<To.
    // Every bill of the last day counts whatever its time, and a bill at the next day's midnight
    // does not.
    const hv::Params range{{QStringLiteral("From"), QDateTime(from, QTime(0, 0))},
                           {QStringLiteral("To"), QDateTime(to.addDays(1), QTime(0, 0))}};
    const QString inRange = QStringLiteral(" BillDate>=:From and BillDate<:To ");

    // The columns are bill count, net amount, number of negative bills and their summed negative
    // amount. Returns are the bills with RealAmount below zero, so amount already has them taken
    // off.
    QSqlQuery total = db.exec(QStringLiteral("select count(*), sum(isnull(RealAmount,0)), sum(case when RealAmount<0 then 1 else 0 end), "
                                             "sum(case when RealAmount<0 then RealAmount else 0 end) from PosBill where") + inRange,
                              range);
    if (total.next()) {
        t.bills = total.value(0).toInt();
        t.amount = hv::Money::fromVariant(total.value(1));
        t.returns = total.value(2).toInt();
        t.returnAmount = hv::Money::fromVariant(total.value(3));
    }

    // SQLite keeps BillDate as text, so the hour is read as characters 12 and 13 (after
    // "yyyy-MM-dd" and one separator); other databases extract it from the date value.
    const QString hour = db.isSqlite() ? QStringLiteral("cast(substr(BillDate,12,2) as integer)")
                                       : QStringLiteral("cast(extract(hour from BillDate) as integer)");
    const QList<Bucket> hours = buckets(db, QStringLiteral("select %1, count(*), sum(isnull(RealAmount,0)) from PosBill where").arg(hour) +
                                                inRange + QStringLiteral("group by %1").arg(hour),
                                        range);
    // All 24 hours are laid out first at zero, so hours with no bills still show; the query's rows
    // then overwrite their slot and keep its label.
    for (int h = 0; h < 24; ++h)
        t.byHour.append({QStringLiteral("%1").arg(h, 2, 10, QChar(u'0')), 0, {}});
    for (const Bucket& b : hours) {
        const int h = b.label.toInt();
        // An hour outside 0 to 23 from the query is dropped rather than indexing past the list.
        if (h >= 0 && h < 24)
            t.byHour[h] = {t.byHour[h].label, b.bills, b.amount};
    }

    // A till missing from PosMachine still gets a row, labelled "POS" and its id; rows come in
    // MachineId order.
    t.byTill = buckets(db, QStringLiteral("select coalesce(m.MachineName, 'POS' || cast(b.MachineId as text)), count(*), "
                                          "sum(isnull(b.RealAmount,0)) from PosBill b left join PosMachine m on m.MachineId=b.MachineId "
                                          "where b.BillDate>=:From and b.BillDate<:To group by b.MachineId, m.MachineName "
                                          "order by b.MachineId"),
                       range);
    // A cashier missing from PosOperator is labelled by the bare operator id.
    t.byCashier = buckets(db, QStringLiteral("select coalesce(o.Name, cast(b.OperatorId as text)), count(*), sum(isnull(b.RealAmount,0)) "
                                             "from PosBill b left join PosOperator o on o.OperatorId=b.OperatorId "
                                             "where b.BillDate>=:From and b.BillDate<:To group by b.OperatorId, o.Name order by b.OperatorId"),
                          range);

    // The card slot's kind is PayTypeId; a kind the tills do not know counts as a bank card.
    QSqlQuery tender = db.exec(
        QStringLiteral("select sum(isnull(CashAmount,0)), sum(case when isnull(CashAmount,0)<>0 then 1 else 0 end), "
                       "sum(case when PayTypeId not in (2,3,4,5) or PayTypeId is null then isnull(CardAmount1,0) else 0 end), "
                       "sum(case when (PayTypeId not in (2,3,4,5) or PayTypeId is null) and isnull(CardAmount1,0)<>0 then 1 else 0 end), "
                       "sum(case when PayTypeId=2 then isnull(CardAmount1,0) else 0 end), sum(case when PayTypeId=2 and isnull(CardAmount1,0)<>0 then 1 else 0 end), "
                       "sum(case when PayTypeId=3 then isnull(CardAmount1,0) else 0 end), sum(case when PayTypeId=3 and isnull(CardAmount1,0)<>0 then 1 else 0 end), "
                       "sum(case when PayTypeId in (4,5) then isnull(CardAmount1,0) else 0 end), sum(case when PayTypeId in (4,5) and isnull(CardAmount1,0)<>0 then 1 else 0 end), "
                       "sum(isnull(CardAmount3,0)), sum(case when isnull(CardAmount3,0)<>0 then 1 else 0 end), "
                       "sum(isnull(CardAmount2,0)), sum(case when isnull(CardAmount2,0)<>0 then 1 else 0 end) from PosBill where") + inRange,
        range);
    // The query's columns come in pairs: amount at 2i, count of bills at 2i+1. The seven names
    // follow the same order: cash; the card slot as bank card; kinds 2 and 3 each alone; kinds 4
    // and 5 together; then CardAmount3 and CardAmount2. A bill paying by two tenders counts once
    // in each.
    if (tender.next()) {
        const char* const names[] = {"现金", "银行卡", "微信支付", "支付宝", "外卖平台", "储值卡", "购物券"};
        for (int i = 0; i < 7; ++i)
            t.byTender.append({QString::fromUtf8(names[i]), tender.value(2 * i + 1).toInt(), hv::Money::fromVariant(tender.value(2 * i))});
    }

    // Copies the date range and adds the limit, so the top-goods query gets both.
    hv::Params top = range;
    top.emplace_back(QStringLiteral("Limit"), kTopGoods);
    // Lines join to their bill for its date. The quantity is summed, then cast to a whole number
    // and stored as the bucket's bill count. Goods are ordered by amount, highest first.
    t.topGoods = buckets(db, QStringLiteral("select coalesce(g.Name, cast(d.GoodsId as text)), cast(sum(isnull(d.Quantity,0)) as integer), "
                                            "sum(isnull(d.Amount,0)) from PosDetail d join PosBill b on b.BillNo=d.BillNo "
                                            "left join B_Goods g on g.GoodsId=d.GoodsId where b.BillDate>=:From and b.BillDate<:To "
                                            "group by d.GoodsId, g.Name order by sum(isnull(d.Amount,0)) desc limit :Limit"),
                         top);
    return t;
}

namespace {

// The column order must match readBill's indices 0 to 11; till and cashier names fall back to
// their ids.
const QString kBillSelect = QStringLiteral(
    "select b.BillNo, b.BillDate, coalesce(m.MachineName, cast(b.MachineId as text)), coalesce(o.Name, cast(b.OperatorId as text)), "
    "b.InsiderCode, b.Amount, b.RealAmount, b.CashAmount, b.CardAmount1, b.CardAmount2, b.CardAmount3, b.PayTypeId "
    "from PosBill b left join PosMachine m on m.MachineId=b.MachineId left join PosOperator o on o.OperatorId=b.OperatorId ");

// By the select's order, CardAmount1 fills card, CardAmount2 coupon and CardAmount3 stored.
BillRow readBill(const QSqlQuery& q)
{
    return {q.value(0).toString(), hv::toDateTime(q.value(1)), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
            hv::Money::fromVariant(q.value(5)), hv::Money::fromVariant(q.value(6)), hv::Money::fromVariant(q.value(7)),
            hv::Money::fromVariant(q.value(8)), hv::Money::fromVariant(q.value(9)), hv::Money::fromVariant(q.value(10)), q.value(11).toInt()};
}

} // namespace

QList<BillRow> ListBills(const hv::Db& db, const QDate& from, const QDate& to, int limit)
{
    // Same range check as TakingsFor but without the one-year cap; the limit bounds the rows
    // instead.
    if (!from.isValid() || !to.isValid() || to < from)
        throw Refused(QStringLiteral("日期范围不正确：结束日期不能早于开始日期。"));
    // Newest bill first; bills of the same moment fall back to bill number, highest first, so the
    // order holds between calls.
    QSqlQuery q = db.exec(kBillSelect + QStringLiteral("where b.BillDate>=:From and b.BillDate<:To order by b.BillDate desc, b.BillNo desc limit :Limit"),
                          {{QStringLiteral("From"), QDateTime(from, QTime(0, 0))},
                           {QStringLiteral("To"), QDateTime(to.addDays(1), QTime(0, 0))},
                           {QStringLiteral("Limit"), limit}});
    QList<BillRow> out;
    while (q.next())
        out.append(readBill(q));
    return out;
}

// Empty optional when no bill has that number; only the first row is read.
std::optional<BillRow> LoadBill(const hv::Db& db, const QString& billNo)
{
    QSqlQuery q = db.exec(kBillSelect + QStringLiteral("where b.BillNo=:BillNo"), {{QStringLiteral("BillNo"), billNo}});
    if (!q.next())
        return std::nullopt;
    return readBill(q);
}

// Lines come in OrderId order. A line whose goods are gone from B_Goods keeps its amounts, with
// empty code and name.
QList<BillLineRow> BillLines(const hv::Db& db, const QString& billNo)
{
    QSqlQuery q = db.exec(QStringLiteral("select d.OrderId, g.Code, g.Name, d.Quantity, d.Price, d.Discount, d.Amount, d.Memo from PosDetail d "
                                         "left join B_Goods g on g.GoodsId=d.GoodsId where d.BillNo=:BillNo order by d.OrderId"),
                          {{QStringLiteral("BillNo"), billNo}});
    QList<BillLineRow> out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), hv::Money::fromVariant(q.value(3)),
                    hv::Money::fromVariant(q.value(4)), hv::Money::fromVariant(q.value(5)), hv::Money::fromVariant(q.value(6)),
                    q.value(7).toString()});
    return out;
}

// Kinds 2 to 5 have their own names; any other value, 0 included, reads as bank card. The takings'
// tender split does the same, though there 4 and 5 share one bucket.
QString CardSlotName(int payTypeId)
{
    switch (payTypeId) {
    case 2: return QStringLiteral("微信支付");
    case 3: return QStringLiteral("支付宝");
    case 4: return QStringLiteral("美团");
    case 5: return QStringLiteral("饿了么");
    default: return QStringLiteral("银行卡");
    }
}

} // namespace office
