// Coupon number lists as typed at the till and as kept in a bill's CardNo.
#include "CouponClosing.h"
#include "FuzzSupport.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The separators checked below are the ASCII comma, the full-width comma, the space and the
    // ideographic space U+3000.
    const QStringList numbers = cashier::CouponNumbers(text);
    for (const QString& n : numbers)
        fuzz::Check(!n.contains(u',') && !n.contains(u'，') && !n.contains(u' ') && !n.contains(QChar(0x3000)),
                    "a coupon number holds no separator");
    const QStringList named = cashier::NamedCoupons(text);
    // When the set is smaller than the list, some name appears twice.
    fuzz::Check(QSet<QString>(named.begin(), named.end()).size() == named.size(), "named coupons are distinct");
    for (const QString& n : named)
        fuzz::Check(!n.isEmpty() && numbers.contains(n), "a named coupon is one of the list's numbers");
    // With a default Money as the coupon amount, no text may yield a coupon.
    fuzz::Check(cashier::CouponsOfBill(text, hv::Money()).isEmpty(), "a bill without coupon amount names no coupon");
    const QStringList ofBill = cashier::CouponsOfBill(text, hv::Money::fromDouble(1));
    // With an amount of 1, the bill's coupons must be exactly the named ones, unless the trimmed
    // text equals kCouponAmountByHand, in which case there are none.
    fuzz::Check(ofBill == (text.trimmed() == cashier::kCouponAmountByHand ? QStringList() : named),
                "a bill's coupons are its list's, none for an amount typed by hand");
    return 0;
}
