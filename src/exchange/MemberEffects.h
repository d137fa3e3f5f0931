#pragma once
#include "Db.h"
#include "Money.h"

#include <QString>

namespace exchange {

// What a bill with a member adds to the member's card on the back office.
struct MemberEffect {
    QString cardNo;         // PosBill.InsiderCode
    hv::Money realAmount;  // accumulated spending grows by it
    hv::Money points;      // UsedCount grows by it
    hv::Money storedValue; // CardAmount3: paid from a stored-value card's balance
};

inline const QString kStoredValueCardType = QStringLiteral("储值卡");
inline const QString kMemberNotFoundPrefix = QStringLiteral("没有找到会员卡号：");

// Posts the member effects of a bill being saved on the back office, inside
// the save's transaction: an ordinary card gains spending and points, a
// stored-value card also loses the amount paid from it. A card the back office
// does not know throws DbError "没有找到会员卡号：" + number, which aborts the save.
void PostMemberEffects(const hv::Db& server, const MemberEffect& effect);

} // namespace exchange
