/*
 * Copies the open bill and till context into receipt structures, holds the save gate that every
 * tender dialog goes through, and runs the device steps after a save. SaveForTender checks the
 * electronic-payment refusal first, then the tendered total, and only then saves the bill.
 * RunCompletionSequence runs four steps in a fixed order: customer display with the paid amount,
 * cash drawer, receipt or pause, then customer display with the change. Each step is isolated so
 * that one failure does not stop the later steps.
 */
#include "Completion.h"
#include "Db.h"

#include "IcSaleDebit.h"
#include "OpenTrades.h"
#include "IniFile.h"
#include "ReceiptPrinting.h"

namespace tenders {

devices::ReceiptBill ReceiptBillOf(const cashier::BillHeader& h)
{
    devices::ReceiptBill b;
    b.billNo = h.billNo;
    b.billDate = h.billDate;
    b.teamNo = h.teamNo;
    b.realAmount = h.realAmount;
    b.changeAmount = h.changeAmount;
    b.cashAmount = h.cashAmount;
    b.cardAmount1 = h.cardAmount1;
    b.cardAmount2 = h.cardAmount2;
    b.cardAmount3 = h.cardAmount3;
    // A header with no pay type gives PayType 0 on the receipt.
    b.payType = hv::PayType(h.payTypeId.value_or(0));
    return b;
}

std::vector<devices::ReceiptLine> ReceiptLinesOf(const std::vector<cashier::BillLine>& lines)
{
    std::vector<devices::ReceiptLine> out;
    out.reserve(lines.size());
    for (const cashier::BillLine& l : lines) {
        devices::ReceiptLine r;
        r.name = l.name;
        r.code = l.code;
        r.barcode = l.barCode;
        r.quantity = l.quantity;
        r.price = l.price;
        r.sprice1 = l.sprice1;
        r.discount = l.discount;
        r.amount = l.amount;
        r.unit1 = l.unit1;
        r.model = l.model;
        out.push_back(r);
    }
    return out;
}

devices::ReceiptContext ReceiptContextOf(cashier::SaleEngine& e)
{
    const cashier::TillContext& till = e.env().till;
    const cashier::CurrentMember& m = e.member();
    devices::ReceiptContext c;
    c.cashierCode = till.operatorCode;
    c.cashierName = till.operatorName;
    c.machineCode = till.machineCode;
    c.machineName = till.machineName;
    c.shiftCode = till.classCode;
    c.shiftName = till.className;
    c.storeCode = till.storeCode;
    c.storeName = till.storeName;
    c.priceDigits = till.digit;
    c.totalQuantity = e.totalQuantity();
    c.discountAmount = e.discountAmount();
    // The member card number is read only when the bill has a header.
    c.memberCardNo = e.bill().hasHeader() ? e.bill().header().insiderCode : QString();
    c.isStoredValueCard = m.cardKind == cashier::MemberCardKind::StoredValue;
    c.cardBalance = m.balance;
    c.memberPoints = m.points;
    c.accumulatedSpend = m.spending;
    c.holderName = m.holderName;
    c.holderPhone = m.holderTel;
    c.holderAddress = m.holderAddr;
    c.salesmanCode = till.salesmanCode;
    c.salesmanName = till.salesmanName;
    return c;
}

bool SavesWithoutPayment(const cashier::BillHeader& header)
{
    // The bill saves without payment only when its memo is exactly one of these two texts.
    return header.memo == QStringLiteral("免单") || header.memo == QStringLiteral("挂单");
}

bool SaveForTender(cashier::SaleEngine& engine)
{
    // Whatever dialog filled them, the tenders take the whole amount due.
    const cashier::BillHeader& h = engine.bill().header();
    // A refund that may be paid out, or a charge the platform confirmed, settles this bill and nothing else.
    QString refusal;
    try {
        // The refusal comes from the open trades for this bill number and card number. When those
        // records cannot be read, the save is refused as well.
        refusal = OpenTrades(engine.env().link.store(), engine.env().link.clock()).saveRefusal(h.billNo, h.cardNo);
    } catch (const hv::DbError& e) {
        refusal = QStringLiteral("电子支付记录无法读取，单据暂不能保存：") + e.text();
    }
    if (!refusal.isEmpty()) {
        engine.env().prompter.message(refusal, hv::kTitleError, hv::Icon::Error);
        return false;
    }
    // Unless the bill saves without payment, the kept tenders must cover realAmount.
    if (!SavesWithoutPayment(h) && h.tenders().kept() < h.realAmount) {
        engine.env().prompter.message(kPaidBelowDueText, hv::kTitleInfo, hv::Icon::Information);
        return false;
    }
    const bool wasOnline = engine.env().link.isOnline();
    const bool saved = engine.saveBill(cashier::SaveMode::TillSale) != cashier::SaveResult::Failed;
    if (saved)
        return true;
    // No save-failed message is shown when the link went from online to offline during this save.
    if (!(wasOnline && !engine.env().link.isOnline()))
        engine.env().prompter.message(kSaveFailedText, hv::kTitleError, hv::Icon::Error);
    return false;
}

bool PaysFromStoredValue(const cashier::SaleEngine& engine)
{
    return engine.member().isSet() && engine.member().cardKind == cashier::MemberCardKind::StoredValue;
}

void RunCompletionSequence(cashier::SaleEngine& engine, TillDevices& devices, hv::Money paid, hv::Money change,
                           const CompletionStyle& style)
{
    cashier::CashierEnv& env = engine.env();
    const QString folder = env.folder();
    const QString ini = env.iniPath();
    // A device counts as present only when its Options key equals hv::kPresent.
    const auto present = [&ini](const char* key) {
        return hv::ReadSetting(ini, QStringLiteral("Options"), QString::fromLatin1(key)) == hv::kPresent;
    };
    // One step's fault does not keep the later steps from running.
    const auto step = [&](const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            if (style.tellFaults)
                env.prompter.message(QStringLiteral("设备操作失败！原因：") + hv::ErrorText(e),
                                     hv::kTitleInfo, hv::Icon::Warning);
        }
    };
    step([&] {
        if (present("ClientDisplay"))
            devices::ShowOnCustomerDisplay(folder, devices.display, env.prompter, devices::DisplayKind::Paid, paid);
    });
    step([&] {
        if (present("MoneyBox"))
            devices::OpenCashDrawer(folder, devices.display, devices.printer, env.prompter);
    });
    step([&] {
        // Prints only when the ini file enables receipts and the cashier left printing on.
        // Otherwise it pauses, but only when the style asks for a wait and a pause function is
        // set.
        if (devices::PrintsReceipts(env.iniPath()) && style.printWanted) {
            const cashier::OpenBill& bill = engine.bill();
            devices::PrintBill(folder, ReceiptBillOf(bill.header()), ReceiptLinesOf(bill.lines()),
                               ReceiptContextOf(engine), devices.printer, env.prompter);
        } else if (style.waitWhenNotPrinting && devices.pause) {
            devices.pause(500);
        }
    });
    step([&] {
        if (present("ClientDisplay"))
            devices::ShowOnCustomerDisplay(folder, devices.display, env.prompter, devices::DisplayKind::Change, change);
    });
}

} // namespace tenders
