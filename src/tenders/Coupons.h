#pragma once

namespace cashier {
struct SaveHooks;
}

namespace tenders {

// Installs the coupon closing into the bill save: a bill paid with coupons
// closes them as one guarded change in its own transaction (the back office
// online, the local store offline). Coupons that are no longer open throw
// exchange::CouponsNotOpen, which refuses a sale at the till; an upload
// delivers the bill all the same and reports them.
void InstallCouponClosing(cashier::SaveHooks& hooks);

} // namespace tenders
