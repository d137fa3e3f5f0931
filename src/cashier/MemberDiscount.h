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

// The discount mode of a card's DiscountType.
MemberDiscount DiscountModeOf(const QString& discountType);
// The rate of the first B_AutoDiscount band (in the order the database gives
// them) with DownAmount <= spending < UpAmount; 100 when none holds it.
hv::Money SpendingDiscount(const hv::Db& db, hv::Money spending);

} // namespace cashier
