/*
 * Posts the member effects of a saved bill to the card's row on the back office, and reads a
 * card's stored balance. PostMemberEffects first reads the card type. A missing row aborts the
 * save before anything is written. The card type then decides whether the balance changes along
 * with the spending total and UsedCount. BalanceRule decides whether a payment must be covered by
 * the current balance or is posted as sold.
 */
#include "MemberEffects.h"

namespace cashier {

void PostMemberEffects(const hv::Db& server, const MemberEffect& effect, BalanceRule rule)
{
    const QVariant type = server.scalar(QStringLiteral("select CardType from B_VIPCards where CardNo=:CardNo"),
                                        {{QStringLiteral("CardNo"), effect.cardNo}});
    // An invalid result means no card row was found. A row whose CardType is null is still valid,
    // and it is treated as an ordinary card below.
    if (!type.isValid())
        throw hv::DbError(kMemberNotFoundPrefix + effect.cardNo);
    const bool storedValue = !type.isNull() && type.toString() == kStoredValueCardType;
    if (storedValue) {
        // Only a payment from the card needs the balance; a refund to it never does.
        const bool guarded = rule == BalanceRule::MustCover && effect.storedValue > hv::Money();
        hv::Params params{{QStringLiteral("CardAmount"), effect.storedValue.toDouble()},
                          {QStringLiteral("RealAmount"), effect.realAmount.toDouble()},
                          {QStringLiteral("UsedCount"), effect.points.toDouble()},
                          {QStringLiteral("CardNo"), effect.cardNo}};
        QString sql = QStringLiteral("update B_VIPCards    set Amount=isnull(Amount,0)-:CardAmount,        "
                                     "TotalAmount=isnull(TotalAmount,0)+:RealAmount,        "
                                     "UsedCount=isnull(UsedCount,0)+:UsedCount where CardNo=:CardNo");
        if (guarded) {
            sql += QStringLiteral(" and isnull(Amount,0)>=:Least");
            params.push_back({QStringLiteral("Least"), effect.storedValue.toDouble()});
        }
        // The card is already known to exist, so with a guard, zero changed rows can only mean the
        // balance did not cover the payment. Without a guard, no error is raised.
        if (server.exec(sql, params).numRowsAffected() < 1 && guarded)
            throw hv::DbError(kCardBalanceShortText);
    } else {
        // An ordinary card only gains spending and points. Its Amount column is never touched.
        server.exec(QStringLiteral("update B_VIPCards    set TotalAmount=isnull(TotalAmount,0)+:RealAmount,        "
                                   "UsedCount=isnull(UsedCount,0)+:UsedCount where CardNo=:CardNo"),
                    {{QStringLiteral("RealAmount"), effect.realAmount.toDouble()},
                     {QStringLiteral("UsedCount"), effect.points.toDouble()},
                     {QStringLiteral("CardNo"), effect.cardNo}});
    }
}


std::optional<hv::Money> CardBalance(const hv::Db& server, const QString& cardNo)
{
    const QVariant amount = server.scalar(QStringLiteral("select isnull(Amount,0) from B_VIPCards where CardNo=:CardNo"),
                                          {{QStringLiteral("CardNo"), cardNo}});
    // An invalid result means the card is unknown. A null Amount on a known card reads as 0
    // through isnull.
    if (!amount.isValid())
        return std::nullopt;
    return hv::Money::fromVariant(amount);
}

} // namespace cashier
