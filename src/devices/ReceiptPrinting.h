#pragma once
#include "Prompter.h"
#include "RawPrinter.h"
#include "Receipt.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace devices {

// Prints a saved bill in the PrintMode of POS.ini in the program folder,
// BillNum copies. Every problem is told through the prompter; nothing is
// thrown, so the sale stays saved whatever the printer does.
void PrintBill(const QString& programFolder, const ReceiptBill& bill, const std::vector<ReceiptLine>& lines,
               const ReceiptContext& context, RawPrinter& printer, hv::Prompter& prompter);

// The cashier's shift summary ("汇总小票"), always raw text to the named queue.
void PrintShiftSummary(RawPrinter& printer, hv::Prompter& prompter, const QString& printerName,
                       const hv::TakingsTotals& totals, const QDateTime& start, const QDateTime& end,
                       const QString& cashierCode, int footerNum);

} // namespace devices
