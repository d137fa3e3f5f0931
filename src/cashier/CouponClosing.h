#pragma once
#include "Db.h"
#include "Money.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

// Coupons ("购物券") are used once: the bill that pays with them closes them
// (IsEnd=1) inside its own save, at the till, in the till's upload and in
// TillSync's delivery alike.
namespace cashier {

// The coupon numbers of a typed coupon list: ASCII and full-width spaces
// removed, full-width commas read as ",", cut at every comma. Two commas in a
// row give an empty number; a text with nothing left names no coupon.
QStringList CouponNumbers(const QString& couponText);

// The coupons a list names: its distinct numbers, empty ones left out.
QStringList NamedCoupons(const QString& couponText);

// Typed in the coupon number field, "0" stands for a coupon amount typed by
// hand; it names no registered coupon.
inline const QString kCouponAmountByHand = QStringLiteral("0");

// The coupons a bill uses: those its CardNo names when coupons paid part of it
// (CardAmount2 not 0). Otherwise CardNo is the reference of a bank card or
// payment platform and names no coupon.
QStringList CouponsOfBill(const QString& cardNo, hv::Money couponAmount);

// What a store holds of the coupons a list names.
struct CouponLookup {
    QStringList open;    // still unused (IsEnd empty or 0)
    hv::Money sum;       // the face values of those
    QStringList notOpen; // used, or unknown
    bool anyKnown = false; // some named coupon is in the store, used or not
};
// Reads the named coupons, each number a bound parameter. Throws DbError.
CouponLookup LookUpCoupons(const hv::Db& db, const QStringList& numbers);

// Closes the named coupons that are still unused, as one guarded change in the
// caller's transaction whose row count is checked. Returns the numbers that
// were not open (used on another bill, or unknown): empty when every coupon was
// closed by this call. Throws DbError.
QStringList CloseCoupons(const hv::Db& db, const QStringList& numbers);

// "购物券已使用或不存在：" and the numbers.
QString CouponsNotOpenText(const QStringList& numbers);

// Thrown by the coupon closing of a bill save when coupons the bill names were
// not open. A sale at the till is refused with it; an upload delivers the bill
// all the same and reports the coupons.
class CouponsNotOpen : public std::runtime_error {
public:
    explicit CouponsNotOpen(QStringList numbers)
        : std::runtime_error(CouponsNotOpenText(numbers).toStdString()), numbers_(std::move(numbers))
    {
    }
    const QStringList& numbers() const { return numbers_; }

private:
    QStringList numbers_;
};

// What a delivery reports about a bill it delivered although coupons it names
// were already closed: "单据已上传，但" + the coupons' text.
QString DeliveredWithCouponsNotOpenText(const QStringList& numbers);

} // namespace cashier
