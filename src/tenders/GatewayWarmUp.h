#pragma once
#include "Db.h"
#include "PaymentAccounts.h"

namespace tenders {

// At the till's showing, when the shop has Alipay_AuthCode or WeiXin_MachineId
// (current connection) and the Alipay account is set: one POST of "OK" to the
// Alipay gateway on a thread of its own, so the first payment finds the link
// warm. The post has the payment link's time bounds; its answer and any
// failure are ignored, and the window never waits for it. Returns at once:
// true when the post was started. Throws DbError from reading the options.
bool StartGatewayWarmUp(const hv::Db& current, const PaymentAccounts& accounts);

} // namespace tenders
