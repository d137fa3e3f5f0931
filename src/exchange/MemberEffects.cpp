/*
 * Posts a bill's member effects in two steps: it reads the card's type, then runs one of two
 * updates on B_VIPCards. A card with no row throws before anything is changed.
 */
#include "MemberEffects.h"

namespace exchange {

void PostMemberEffects(const hv::Db& server, const MemberEffect& effect)
{
    const QVariant type = server.scalar(QStringLiteral("select CardType from B_VIPCards where CardNo=:CardNo"),
                                        {{QStringLiteral("CardNo"), effect.cardNo}});
    // An invalid QVariant means no row was found; a row whose CardType is null is treated as an
    // ordinary card.
    if (!type.isValid())
        throw hv::DbError(kMemberNotFoundPrefix + effect.cardNo);
    const bool storedValue = !type.isNull() && type.toString() == kStoredValueCardType;
    if (storedValue) {
        // Only the stored-value update lowers Amount, by the amount paid from the card. isnull
        // starts null totals from zero, so they grow instead of staying null.
        server.exec(QStringLiteral("update B_VIPCards    set Amount=isnull(Amount,0)-:CardAmount,        "
                                   "TotalAmount=isnull(TotalAmount,0)+:RealAmount,        "
                                   "UsedCount=isnull(UsedCount,0)+:UsedCount where CardNo=:CardNo"),
                    {{QStringLiteral("CardAmount"), effect.storedValue.toDouble()},
                     {QStringLiteral("RealAmount"), effect.realAmount.toDouble()},
                     {QStringLiteral("UsedCount"), effect.points.toDouble()},
                     {QStringLiteral("CardNo"), effect.cardNo}});
    } else {
        server.exec(QStringLiteral("update B_VIPCards    set TotalAmount=isnull(TotalAmount,0)+:RealAmount,        "
                                   "UsedCount=isnull(UsedCount,0)+:UsedCount where CardNo=:CardNo"),
                    {{QStringLiteral("RealAmount"), effect.realAmount.toDouble()},
                     {QStringLiteral("UsedCount"), effect.points.toDouble()},
                     {QStringLiteral("CardNo"), effect.cardNo}});
    }
}

} // namespace exchange
