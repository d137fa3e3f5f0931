/*
 * Prints a stored bill again from the bill browser. The receipt context starts as the till's own,
 * and the stored bill's cashier, member card, salesperson and totals are written over it. The
 * holder name and points are read from B_VIPCards at print time. When the till's ini says receipts
 * are not printed, nothing is built and no query is run.
 */
#include "StoredBillReprint.h"

#include "Completion.h"
#include "Db.h"
#include "ReceiptPrinting.h"

namespace tenders {

devices::ReceiptContext StoredBillContext(cashier::SaleEngine& engine, const cashier::BrowsedBill& bill,
                                          const std::vector<cashier::BillLine>& lines)
{
    devices::ReceiptContext c = ReceiptContextOf(engine);
    c.reprint = true;
    c.cashierCode = bill.operatorCode;
    c.memberCardNo = bill.header.insiderCode;
    // These are cleared first so that a bill with no card, or a card with no row, never prints the
    // member figures of the bill open now.
    c.holderName.clear();
    c.memberPoints = hv::Money();
    // The card lookup runs only when the stored bill names a card.
    if (!c.memberCardNo.isEmpty()) {
        try {
            QSqlQuery q = engine.env().current().exec(
                QStringLiteral("select HolderName,UsedCount from B_VIPCards where CardNo=:CardNo"),
                {{QStringLiteral("CardNo"), c.memberCardNo}});
            if (q.next()) {
                c.holderName = q.value(0).toString();
                c.memberPoints = hv::Money::fromVariant(q.value(1));
            }
        } catch (const hv::DbError& e) {
            engine.env().link.handleTopLevelError(e); // the copy prints without the card's figures
        }
    }
    c.salesmanCode = bill.exeManCode;
    c.salesmanName = bill.exeManName;
    // The figures of the stored bill's lines, not of whatever bill is open now.
    hv::Money discount;
    double quantity = 0;
    for (const cashier::BillLine& l : lines) {
        // A line's discount is its sprice1 times its quantity, less its amount. For example,
        // sprice1 3.50, quantity 2 and amount 6.00 give a discount of 1.00, added to the total.
        discount += hv::Money::fromDouble(l.sprice1 * l.quantity) - l.amount;
        quantity += l.quantity;
    }
    c.discountAmount = discount;
    c.totalQuantity = quantity;
    return c;
}

void ReprintStoredBill(cashier::SaleEngine& engine, devices::RawPrinter& printer, const cashier::BrowsedBill& bill,
                       const std::vector<cashier::BillLine>& lines)
{
    cashier::CashierEnv& env = engine.env();
    // The setting is checked before StoredBillContext, so turning printing off also skips the card
    // query.
    if (!devices::PrintsReceipts(env.iniPath()))
        return;
    devices::PrintBill(env.folder(), ReceiptBillOf(bill.header), ReceiptLinesOf(lines),
                       StoredBillContext(engine, bill, lines), printer, env.prompter);
}

} // namespace tenders
