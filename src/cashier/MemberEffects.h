#pragma once
#include "Db.h"
#include "MemberDiscount.h"
#include "Money.h"

#include <QString>
#include <optional>

namespace cashier {

// What a bill with a member adds to the member's card on the back office.
struct MemberEffect {
    QString cardNo;         // PosBill.InsiderCode
    hv::Money realAmount;  // accumulated spending grows by it
    hv::Money points;      // UsedCount grows by it
    hv::Money storedValue; // CardAmount3: paid from a stored-value card's balance
};


// What a stored-value payment may do to the balance on the back office.
enum class BalanceRule {
    // A sale at the till: the balance must cover it now, also when another
    // till paid from the same card meanwhile; otherwise DbError "卡内余额不够！".
    MustCover,
    // An upload: the sale happened (the till's copy decided), so it is posted
    // even when the balance goes below 0.
    AsSold,
};

// Posts the member effects of a bill being saved on the back office, inside
// the save's transaction: an ordinary card gains spending and points, a
// stored-value card also loses the amount paid from it. A card the back office
// does not know throws DbError "没有找到会员卡号：" + number, which aborts the save.
void PostMemberEffects(const hv::Db& server, const MemberEffect& effect, BalanceRule rule);

// The stored balance of a card on the back office; nullopt when the card is unknown.
std::optional<hv::Money> CardBalance(const hv::Db& server, const QString& cardNo);

} // namespace cashier
