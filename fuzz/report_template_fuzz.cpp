// The receipt and sales detail templates a shop edits by hand: any text parses
// to a template or to a message naming a line of the file, and a parsed
// template lays out against a fixed bill and a fixed sales detail with every
// cell inside the printable width.
#include "FuzzSupport.h"
#include "ReportReceipt.h"
#include "SalesDetailReport.h"

#include <QDateTime>
#include <cmath>

namespace {

// There are two lines: a priced item, and a gift with price and amount 0 whose name holds the
// characters [[|]].
devices::ReportRows ReceiptRows()
{
    devices::ReceiptLine apple;
    apple.name = QStringLiteral("苹果");
    apple.code = QStringLiteral("0001");
    apple.barcode = QStringLiteral("6901234567892");
    apple.quantity = 1.25;
    apple.price = 6.8;
    apple.sprice1 = 7.5;
    // 1.25 times 6.8 gives 8.5, so the amount matches quantity times price.
    apple.amount = hv::Money::fromDouble(8.5);
    apple.unit1 = QStringLiteral("千克");
    // The gift starts as a copy of apple, and then only its name, price and amount are replaced.
    devices::ReceiptLine gift = apple;
    gift.name = QStringLiteral("赠品 [[|]]");
    gift.price = 0;
    gift.amount = hv::Money::fromDouble(0);
    return devices::ReceiptRows({apple, gift});
}

devices::ReportVariables ReceiptVariables()
{
    devices::ReceiptBill bill;
    bill.billNo = QStringLiteral("0101-20261214-0001");
    bill.billDate = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
    bill.realAmount = hv::Money::fromDouble(8.5);
    bill.cashAmount = hv::Money::fromDouble(10);
    // The change is 10 minus 8.5, which is 1.5.
    bill.changeAmount = bill.cashAmount - bill.realAmount;
    devices::ReceiptContext context;
    context.cashierCode = QStringLiteral("01");
    context.memberCardNo = QStringLiteral("8800001");
    context.cardBalance = hv::Money::fromDouble(120.35);
    // No settings file: the titles and notes are empty, as on a new till.
    return devices::SetReceiptVariables(QStringLiteral("/nonexistent/POS.ini"), bill, context);
}

devices::ReportRows SalesDetailRows()
{
    cashier::SalesDetailRow row;
    row.goodsCode = QStringLiteral("0001");
    row.goodsName = QStringLiteral("苹果");
    row.quantity = 3.5;
    row.price = hv::Money::fromDouble(6.8);
    row.discount = hv::kFullPercent;
    // 3.5 times 6.8 gives 23.8.
    row.amount = hv::Money::fromDouble(23.8);
    return tenders::SalesDetailReportRows({row});
}

void CheckLaidOut(const devices::EvaluatedReport& laid)
{
    // A layout error must carry a message and produce no lines.
    if (laid.error) {
        fuzz::Check(!laid.error->message.isEmpty() && laid.lines.empty(), "a failed layout says why and prints nothing");
        return;
    }
    // For example, a page 80 mm wide with 4 mm margins leaves 72 mm.
    const double usable = laid.page.widthMm - 2 * laid.page.marginMm;
    fuzz::Check(usable > 0, "a parsed page has room between its margins");
    for (const devices::ReportLine& line : laid.lines)
        for (const devices::ReportCell& cell : line.cells) {
            fuzz::Check(std::isfinite(cell.xMm) && std::isfinite(cell.widthMm), "a cell's place is a finite number");
            // The 1e-9 allows for floating-point rounding when a cell spans the whole usable
            // width.
            fuzz::Check(cell.widthMm >= 0 && cell.widthMm <= usable + 1e-9, "a cell fits the printable width");
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    // These are static, so the fixed data is built only once per process.
    static const devices::ReportRows receiptRows = ReceiptRows();
    static const devices::ReportVariables receiptVariables = ReceiptVariables();
    static const devices::ReportRows detailRows = SalesDetailRows();
    static const devices::ReportVariables detailVariables =
        tenders::SalesDetailReportVariables(QStringLiteral("2026-12-14 08:00:00"), QStringLiteral("2026-12-14 20:00:00"),
                                            QStringLiteral("早班"));

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const devices::ParsedTemplate parsed = devices::ParseReportTemplate(text);
    if (parsed.error) {
        // The line count is newlines plus one, so "a\nb" has 2 lines; a message may name any line
        // from 0 to that count.
        const qsizetype lines = text.count(u'\n') + 1;
        fuzz::Check(!parsed.error->message.isEmpty(), "a rejected template says why");
        fuzz::Check(parsed.error->line >= 0 && parsed.error->line <= lines, "a message names a line of the file");
        // A rejected template must have empty header, detail and footer bands.
        fuzz::Check(parsed.report.header.empty() && parsed.report.detail.empty() && parsed.report.footer.empty(),
                    "a rejected template prints nothing");
        return 0;
    }
    // The same parsed template is laid out against both the receipt data and the sales detail
    // data.
    CheckLaidOut(devices::EvaluateReport(parsed.report, receiptRows, receiptVariables));
    CheckLaidOut(devices::EvaluateReport(parsed.report, detailRows, detailVariables));
    // Without rows the data band is still checked, and nothing of it prints.
    CheckLaidOut(devices::EvaluateReport(parsed.report, devices::ReportRows{receiptRows.columns, {}}, receiptVariables));
    return 0;
}
