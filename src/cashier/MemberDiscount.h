#pragma once
#include "Db.h"
#include "Money.h"
#include "OpenBill.h"

#include <QString>

namespace cashier {

// B_VIPCards.CardType of a card that holds a balance.
inline const QString kStoredValueCardType = QStringLiteral("储值卡");
// B_VIPCards.DiscountType values; any other gives the card's fixed rate.
inline const QString kDiscountMemberPrice = QStringLiteral("会员价消费");
inline const QString kDiscountBySpending = QStringLiteral("累计消费折扣");

inline const QString kMemberNotFoundPrefix = QStringLiteral("没有找到会员卡号：");
inline const QString kCardBalanceShortText = QStringLiteral("卡内余额不够！");

// The discount mode of a card's DiscountType.
MemberDiscount DiscountModeOf(const QString& discountType);
// The rate of the first B_AutoDiscount band (in the order the database gives
// them) with DownAmount <= spending < UpAmount; 100 when none holds it.
hv::Money SpendingDiscount(const hv::Db& db, hv::Money spending);

// The amount of a bill paid from (or, on a return, given back to) a stored-value
// card, taken from the balance of the card's row in db, inside the caller's
// transaction. A payment is one guarded change that holds only while the
// balance covers it, so one balance is never spent twice: otherwise DbError
// "卡内余额不够！". A card db does not know throws "没有找到会员卡号：" + number.
void TakeFromStoredBalance(const hv::Db& db, const QString& cardNo, hv::Money cardPart);

} // namespace cashier
