/*
 * Hooks coupon closing into the bill save: the coupons taken from the bill's cardNo and
 * cardAmount2 are closed, and any that are not open throw CouponsNotOpen.
 */
#include "Coupons.h"

#include "BillLifecycle.h"
#include "CouponClosing.h"

namespace tenders {

void InstallCouponClosing(cashier::SaveHooks& hooks)
{
    hooks.closeCoupons = [](const hv::Db& db, const cashier::BillHeader& header, int) {
        const QStringList notOpen = exchange::CloseCoupons(db, exchange::CouponsOfBill(header.cardNo, header.cardAmount2));
        if (!notOpen.isEmpty())
            throw exchange::CouponsNotOpen(notOpen);
    };
}

} // namespace tenders
