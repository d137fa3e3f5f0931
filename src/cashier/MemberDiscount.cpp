/*
 * Works out which pricing mode a member card uses, finds the discount rate for a total spending
 * amount, and takes a stored-value payment from a card's balance. Each database call runs on the
 * caller's `hv::Db`. The balance change is built so that a payment only goes through while the
 * balance covers it.
 */
#include "MemberDiscount.h"

#include <QSqlQuery>

namespace cashier {

MemberDiscount DiscountModeOf(const QString& discountType)
{
    // The match is exact. Any DiscountType that is not one of the two constants gives
    // CardDiscount.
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
        // The band includes its lower limit but not its upper one. With bands 0–500 and 500–1000,
        // a spending of 500 falls in the second band.
        if (down <= spending && spending < up)
            return hv::Money::fromVariant(q.value(2));
    }
    // When no band holds the spending, the rate is the full percent, which means no discount.
    return hv::kFullPercent;
}

void TakeFromStoredBalance(const hv::Db& db, const QString& cardNo, hv::Money cardPart)
{
    QString sql = QStringLiteral("update B_VIPCards set Amount=isnull(Amount,0)-:CardAmount where CardNo=:CardNo");
    hv::Params params{{QStringLiteral("CardAmount"), cardPart.toDouble()}, {QStringLiteral("CardNo"), cardNo}};
    // Only a positive amount is a payment. A zero or negative amount, such as a return, is added
    // back to the balance without the coverage check.
    const bool payment = cardPart > hv::Money();
    if (payment) {
        sql += QStringLiteral(" and isnull(Amount,0)>=:Least");
        params.push_back({QStringLiteral("Least"), cardPart.toDouble()});
    }
    // If a row changed, the card exists and any guard held.
    if (db.exec(sql, params).numRowsAffected() >= 1)
        return;
    // No row changed, so the code counts rows to tell an unknown card apart from a balance that is
    // too small.
    const bool known = db.scalar(QStringLiteral("select count(*) from B_VIPCards where CardNo=:CardNo"),
                                 {{QStringLiteral("CardNo"), cardNo}})
                           .toInt()
        > 0;
    // An unguarded change that touched no row can only mean the card is unknown. A guarded change
    // on a known card means the balance fell short.
    throw hv::DbError(known && payment ? kCardBalanceShortText : kMemberNotFoundPrefix + cardNo);
}

} // namespace cashier
