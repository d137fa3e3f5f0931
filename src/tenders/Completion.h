#pragma once
#include "CustomerDisplay.h"
#include "RawPrinter.h"
#include "Receipt.h"
#include "SaleEngine.h"

#include <functional>
#include <vector>

namespace tenders {

// The counter devices a tender dialog drives after a sale is saved.
struct TillDevices {
    devices::DisplayPort& display;
    devices::RawPrinter& printer;
    // Waits the given milliseconds while the screen stays alive; tests record it.
    std::function<void(int ms)> pause;
};

// What the receipt prints of the open bill and of the till around it.
devices::ReceiptBill ReceiptBillOf(const cashier::BillHeader& header);
std::vector<devices::ReceiptLine> ReceiptLinesOf(const std::vector<cashier::BillLine>& lines);
devices::ReceiptContext ReceiptContextOf(cashier::SaleEngine& engine);

// A stored-value member pays through the stored-value payment instead.
bool PaysFromStoredValue(const cashier::SaleEngine& engine);

// How the settlement completion sequence treats the print flag and faults.
struct CompletionStyle {
    bool printWanted = true;       // the dialog's own print flag
    bool waitWhenNotPrinting = true;
    bool tellFaults = true;        // settlement tells; the other dialogs ignore
};

// After a successful save: paid amount on the customer display (kind 2) when
// ClientDisplay is "有", the drawer when MoneyBox is "有", the receipt when
// Printer is "有" and the dialog wants it (else a pause of 500 ms), the change
// on the display (kind 3). A device fault never undoes the sale: the devices
// tell the cashier themselves and nothing escapes from here.
void RunCompletionSequence(cashier::SaleEngine& engine, TillDevices& devices, hv::Money paid, hv::Money change,
                           const CompletionStyle& style);

inline const QString kSaveFailedText = QStringLiteral("保存数据失败！");
inline const QString kPaidBelowDueText = QStringLiteral("客付金额不能小于应收金额！");

// A bill whose Memo is "免单" or "挂单" is saved without taking payment.
bool SavesWithoutPayment(const cashier::BillHeader& header);

// The save of a tender dialog (mode 0): true when saved. Tenders that keep
// less than the amount due (RealAmount) are refused with
// "客付金额不能小于应收金额！" and nothing is saved. A failed save is told
// with "保存数据失败！" after the save's own message, unless the save found
// the back office lost and switched to offline sale: that was told once.
bool SaveForTender(cashier::SaleEngine& engine);

} // namespace tenders
