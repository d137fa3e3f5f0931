#include "MemberDiscount.h"

#include <QSqlQuery>

namespace cashier {

MemberDiscount DiscountModeOf(const QString& discountType)
{
    if (discountType == kDiscountMemberPrice)
        return MemberDiscount::MemberPrice;
    if (discountType == kDiscountBySpending)
        return MemberDiscount::BySpending;
    return MemberDiscount::CardDiscount;
}

hv::Money SpendingDiscount(const hv::Db& db, hv::Money spending)
{
    QSqlQuery q = db.exec(QStringLiteral("select DownAmount,UpAmount,Discount from B_AutoDiscount"));
    while (q.next()) {
        // The band limits are whole numbers.
        const hv::Money down = hv::Money::fromRaw(q.value(0).toLongLong() * 10000);
        const hv::Money up = hv::Money::fromRaw(q.value(1).toLongLong() * 10000);
        if (down <= spending && spending < up)
            return hv::Money::fromVariant(q.value(2));
    }
    return hv::kFullPercent;
}

} // namespace cashier
