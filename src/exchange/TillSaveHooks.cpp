/*
 * Fills the SaveHooks the sale engine calls during a bill save with the member-card step and the
 * coupon step.
 */
#include "TillSaveHooks.h"

#include "CouponClosing.h"
#include "MemberEffects.h"

namespace exchange {

void PostBillMemberEffects(const hv::Db& server, const cashier::BillHeader& header, cashier::SaveMode mode)
{
    // The header's InsiderCode, real amount, points and CardAmount3 become the member effect.
    PostMemberEffects(server, {header.insiderCode, header.realAmount, header.points, header.cardAmount3},
                      mode == cashier::SaveMode::TillSale ? BalanceRule::MustCover : BalanceRule::AsSold);
}

void CloseBillCoupons(const hv::Db& db, const cashier::BillHeader& header, cashier::SaveMode)
{
    // Any coupon that was no longer open makes the save fail with CouponsNotOpen, which carries
    // their list.
    const QStringList notOpen = CloseCoupons(db, CouponsOfBill(header.cardNo, header.cardAmount2));
    if (!notOpen.isEmpty())
        throw CouponsNotOpen(notOpen);
}

cashier::SaveHooks TillSaveHooks()
{
    cashier::SaveHooks hooks;
    hooks.memberEffects = PostBillMemberEffects;
    hooks.closeCoupons = CloseBillCoupons;
    return hooks;
}

} // namespace exchange
