#pragma once
#include "Completion.h"
#include "OnlinePaySession.h"

#include <QStringList>

namespace tenders {

// Settles the payments a stopped till or an unanswered query left behind, at
// the till's start and in "52/": a refund whose outcome is unknown is sent
// again as it was, every other open trade is asked about (SettleOpenPayments),
// and every charged payment or made refund whose bill was not saved is saved
// from the bill kept with its trade, with its receipt. The bill number
// is the key: a bill already in the local store or on the back office is this
// bill, saved before the till stopped, and is not saved again. A trade still
// open keeps its bill number from the next bill. Returns what the cashier must hear.
QStringList SettleAndCompletePayments(cashier::SaleEngine& engine, TillDevices& devices, PaymentChannels& channels);

} // namespace tenders
