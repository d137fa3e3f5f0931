#pragma once
#include "BillLifecycle.h"

// The collaborators of the till's bill save: what a saved bill does to its
// member's card and to the coupons it names. A till, its upload, a test and a
// benchmark get the same save from TillSaveHooks().
namespace exchange {

// Spending, points and a stored-value balance of a bill with an InsiderCode on
// the back office. The IC card debit of a till sale is not part of it.
void PostBillMemberEffects(const hv::Db& server, const cashier::BillHeader& header, cashier::SaveMode mode);

// A bill paid with coupons closes them as one guarded change in its own
// transaction (the back office online, the local store offline). Coupons that
// are no longer open throw CouponsNotOpen, which refuses a sale at the till;
// an upload delivers the bill all the same and reports them.
void CloseBillCoupons(const hv::Db& db, const cashier::BillHeader& header, cashier::SaveMode mode);

// The member effects and the coupon closing above, for cashier::SaleEngine.
cashier::SaveHooks TillSaveHooks();

} // namespace exchange
