/*
 * Turns typed coupon lists into coupon numbers, and reads and closes those coupons in
 * B_GoodsTicket. CouponNumbers normalises and splits the text, NamedCoupons removes duplicates and
 * empty numbers, and CouponsOfBill applies this only to bills that carry a coupon amount.
 * LookUpCoupons sorts the named numbers into open and not open, and CloseCoupons runs that lookup
 * before a guarded update.
 */
#include "CouponClosing.h"

#include <QSqlQuery>

namespace cashier {

QStringList CouponNumbers(const QString& couponText)
{
    QString t = couponText;
    t.remove(u' ');
    t.remove(QChar(0x3000));
    // For example "A1， A2,,A3" gives "A1", "A2", "" and "A3".
    t.replace(QChar(0xFF0C), u',');
    if (t.isEmpty())
        return {};
    return t.split(u',');
}

QStringList NamedCoupons(const QString& couponText)
{
    QStringList named;
    for (const QString& n : CouponNumbers(couponText))
        if (!n.isEmpty() && !named.contains(n))
            named << n;
    return named;
}

QStringList CouponsOfBill(const QString& cardNo, hv::Money couponAmount)
{
    if (couponAmount.isZero() || cardNo.trimmed() == kCouponAmountByHand)
        return {};
    return NamedCoupons(cardNo);
}

CouponLookup LookUpCoupons(const hv::Db& db, const QStringList& numbers)
{
    CouponLookup found;
    if (numbers.isEmpty())
        return found;
    hv::Params params;
    QSqlQuery q = db.exec(QStringLiteral("select TicketNo,Amount,isnull(IsEnd,0) from B_GoodsTicket where ") +
                              hv::InList(QStringLiteral("TicketNo"), numbers, params),
                          params);
    while (q.next()) {
        found.anyKnown = true;
        // A closed coupon counts as known but is left out of open and of the sum.
        if (q.value(2).toInt() != 0)
            continue;
        found.open << q.value(0).toString();
        found.sum += hv::Money::fromVariant(q.value(1));
    }
    // Any number not read back as open, whether it is closed or absent from the table, ends up in
    // notOpen.
    for (const QString& n : numbers)
        if (!found.open.contains(n))
            found.notOpen << n;
    return found;
}

QStringList CloseCoupons(const hv::Db& db, const QStringList& numbers)
{
    // The open ones first, so that those that are not can be named.
    const CouponLookup found = LookUpCoupons(db, numbers);
    if (found.open.isEmpty())
        return found.notOpen;
    hv::Params params;
    const QString named = hv::InList(QStringLiteral("TicketNo"), numbers, params);
    // The isnull(IsEnd,0)=0 guard makes the update skip coupons closed since the lookup, so the
    // row count shows whether this call closed every open one.
    const int closed =
        db.exec(QStringLiteral("update B_GoodsTicket set IsEnd=1 where ") + named + QStringLiteral(" and isnull(IsEnd,0)=0"),
                params)
            .numRowsAffected();
    // Fewer rows than were open: another bill closed some of them in between,
    // and which ones is no longer known here.
    if (closed != static_cast<int>(found.open.size()))
        return numbers;
    return found.notOpen;
}

QString CouponsNotOpenText(const QStringList& numbers)
{
    return QStringLiteral("购物券已使用或不存在：") + numbers.join(u',');
}

QString DeliveredWithCouponsNotOpenText(const QStringList& numbers)
{
    return QStringLiteral("单据已上传，但") + CouponsNotOpenText(numbers);
}

} // namespace cashier
