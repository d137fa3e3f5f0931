#pragma once
#include "BillBrowser.h"
#include "RawPrinter.h"
#include "Receipt.h"

#include <vector>

namespace tenders {

// The receipt context of a stored bill printed again: the till's own values,
// with the bill's cashier, member card, salesperson and discount, the card's
// current holder name and points, and the copy mark. The till's context is
// never changed by a reprint.
devices::ReceiptContext StoredBillContext(cashier::SaleEngine& engine, const cashier::BrowsedBill& bill,
                                          const std::vector<cashier::BillLine>& lines);

// F9 of the bill browser: when Printer is "有", prints the stored bill with
// StoredBillContext in the configured print mode.
void ReprintStoredBill(cashier::SaleEngine& engine, devices::RawPrinter& printer, const cashier::BrowsedBill& bill,
                       const std::vector<cashier::BillLine>& lines);

} // namespace tenders
