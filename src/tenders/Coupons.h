#pragma once
#include "Db.h"
#include "Money.h"

#include <QString>
#include <QStringList>

namespace cashier {
struct SaveHooks;
}

namespace tenders {

// The coupon numbers of a typed coupon list: ASCII and full-width spaces
// removed, full-width commas read as ",", cut at every comma. Two commas in a
// row give an empty number; a text with nothing left names no coupon.
QStringList CouponNumbers(const QString& couponText);

// Sum of the face values of the unused coupons named in the text, on the
// given connection; 0 when none is found. Each number is a bound parameter.
hv::Money UnusedCouponSum(const hv::Db& db, const QString& couponText);

// Marks the coupons named in a bill's CardNo used (IsEnd=1). Runs inside the
// bill save's transaction on the back office; throws DbError to abort it.
void CloseUsedCoupons(const hv::Db& server, const QString& cardNo);

// Installs the coupon closing into the bill save.
void InstallCouponClosing(cashier::SaveHooks& hooks);

} // namespace tenders
