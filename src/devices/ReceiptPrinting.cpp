/*
 * Routes a saved bill to the printer by the PrintMode setting, read from POS.ini on every call.
 * Whole-sheet mode sends the built receipt to the named queue as one raw job per copy.
 * Line-by-line mode writes it to a port device, one line per write, and any other mode goes to the
 * report receipt. Failures are reported through the prompter, and exceptions are caught at both
 * entry points.
 */
#include "ReceiptPrinting.h"
#include "Db.h"

#include "Ports.h"
#include "ReportReceipt.h"
#include "Utils.h"

#include <exception>

namespace devices {

namespace {

void tell(hv::Prompter& prompter, const QString& text)
{
    prompter.message(text, hv::kTitleInfo, hv::Icon::Information);
}

void printWholeSheets(const ReceiptSettings& s, const QByteArray& text, RawPrinter& printer, hv::Prompter& prompter)
{
    if (s.printerName.isEmpty()) {
        tell(prompter, QStringLiteral("没有设置打印机，请在前台设置中进行设置！"));
        return;
    }
    if (s.paperSize.isEmpty()) {
        tell(prompter, QStringLiteral("没有设置打印纸大小！"));
        return;
    }
    // One job per copy; a copy the queue refuses does not stop the next.
    for (int copy = 0; copy < s.billNum; ++copy)
        SendRawToPrinter(printer, prompter, s.printerName, QString(), text);
}

// A printer on a port gets the receipt one line per write, as a line printer
// prints as the lines come.
void printLineByLine(const QString& iniPath, const ReceiptSettings& s, const QByteArray& text, hv::Prompter& prompter)
{
    if (s.printPort.isEmpty()) {
        tell(prompter, QStringLiteral("没有设置打印机所接端口！"));
        return;
    }
    if (s.paperSize.isEmpty()) {
        tell(prompter, QStringLiteral("没有设置打印纸大小！"));
        return;
    }
    // The port setting may be a name or a path; a name with no mapping resolves to empty and is
    // warned about below.
    const QString device = PortDevicePath(iniPath, s.printPort);
    if (device.isEmpty()) {
        prompter.message(QStringLiteral("打印机端口“%1”没有对应的设备，请在 POS.ini 的 [Ports] 中设置！").arg(s.printPort),
                         hv::kTitleInfo, hv::Icon::Warning);
        return;
    }
    QList<QByteArray> lines;
    // Each piece keeps its CR LF, and a tail without one becomes the last piece: "A\r\nB" splits
    // into "A\r\n" and "B".
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype end = text.indexOf("\r\n", from);
        const qsizetype next = end < 0 ? text.size() : end + 2;
        lines << text.mid(from, next - from);
        from = next;
    }
    for (int copy = 0; copy < s.billNum; ++copy) {
        // Unlike whole-sheet mode, the first failing copy stops the remaining ones, and the
        // device's reason is shown.
        if (auto failure = WriteChunksToDevice(device, lines)) {
            prompter.message(QStringLiteral("打印机端口打印失败！\n") + *failure, hv::kTitleInfo, hv::Icon::Warning);
            return;
        }
    }
}

} // namespace

void PrintBill(const QString& programFolder, const ReceiptBill& bill, const std::vector<ReceiptLine>& lines,
               const ReceiptContext& context, RawPrinter& printer, hv::Prompter& prompter)
{
    try {
        const QString iniPath = hv::WithSlash(programFolder) + QStringLiteral("POS.ini");
        // The settings are read for each bill, so a change to POS.ini applies from the next print
        // on.
        const ReceiptSettings s = ReceiptSettings::read(iniPath);
        if (s.printMode.isEmpty()) {
            tell(prompter, QStringLiteral("没有设置小票打印方式！"));
            return;
        }
        // Both raw modes build the same text at the CharNum width and differ only in how it
        // reaches the printer.
        if (s.printMode == kWholeSheetMode) {
            printWholeSheets(s, BuildReceiptText(bill, lines, context, s, s.charNum), printer, prompter);
        } else if (s.printMode == kLineByLineMode) {
            printLineByLine(iniPath, s, BuildReceiptText(bill, lines, context, s, s.charNum), prompter);
        } else {
            // Any other mode, 自定义小票打印 among them, prints through the shop's template.
            PrintReportReceipt(programFolder, bill, lines, context, printer, prompter);
        }
    } catch (const std::exception& e) {
        // Any std::exception from reading settings, building text or printing ends up here as a
        // message, so none reaches the caller.
        prompter.message(QStringLiteral("打印小票失败：%1").arg(hv::ErrorText(e)), hv::kTitleError,
                         hv::Icon::Error);
    }
}

void PrintShiftSummary(RawPrinter& printer, hv::Prompter& prompter, const QString& printerName,
                       const hv::TakingsTotals& totals, const QDateTime& start, const QDateTime& end,
                       const QString& cashierCode, int footerNum)
{
    try {
        // The summary has no mode or copy count: it is one job to the given queue, named 汇总小票.
        SendRawToPrinter(printer, prompter, printerName, QStringLiteral("汇总小票"),
                         BuildShiftSummaryText(totals, start, end, cashierCode, footerNum));
    } catch (const std::exception& e) {
        prompter.message(QStringLiteral("打印汇总小票失败：%1").arg(hv::ErrorText(e)), hv::kTitleError,
                         hv::Icon::Error);
    }
}

} // namespace devices
