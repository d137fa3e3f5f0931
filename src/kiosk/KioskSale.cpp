/*
 * Holds the self-service sale screen's rules over a SaleEngine. Scanner keystrokes collect in a
 * KeystrokeBuffer until Enter adds the code as one unit of goods. Row buttons change quantities or
 * delete lines, and every change recomputes the bill and its total text. An idle countdown,
 * stopped while the member entry or payment runs, resets the screen to a fresh bill when it
 * reaches zero. startPayment prepares settlement and then either pays in full from a stored-value
 * card or asks the caller for the payment screen. The file also prints the open bill and formats
 * totals and countdowns.
 */
#include "KioskSale.h"

#include "IniFile.h"
#include "ReceiptPrinting.h"
#include "Utils.h"

namespace kiosk {

std::optional<QString> KeystrokeBuffer::type(QChar c)
{
    if (c == u'\r' || c == u'\n')
        return enter();
    // Digits collect up to kLimit and further digits only set overlong_. Any other character
    // throws the run away, so only an unbroken digit run reaches Enter.
    if (c >= u'0' && c <= u'9') {
        if (text_.size() < kLimit)
            text_.append(c);
        else
            overlong_ = true;
    } else {
        clear();
    }
    return std::nullopt;
}

// Always returns a value, even an empty one, and leaves the buffer empty for the next scan.
std::optional<QString> KeystrokeBuffer::enter()
{
    // An overlong run is no code of any goods: it goes to the lookup cut, and is not found there.
    const QString code = text_;
    clear();
    return code;
}

QString TotalText(hv::Money due)
{
    // Example: a due of 3 gives "总计：￥3.00   ", padded to seven columns.
    return QString::asprintf("总计：￥%-7.2f", due.toDouble());
}

QString CountdownText(int seconds)
{
    return QString::number(seconds) + u's';
}

void PrintOpenBill(cashier::SaleEngine& engine, devices::RawPrinter& printer)
{
    cashier::CashierEnv& env = engine.env();
    const QString folder = env.folder();
    // When receipt printing is off in the ini file, nothing is printed.
    if (!devices::PrintsReceipts(env.iniPath()))
        return;
    // Printer messages go to the error log in the program folder instead of a box on the kiosk
    // screen. A thrown std::exception is logged the same way, so a print fault does not reach the
    // caller.
    hv::SilentPrompter toLog([folder](const QString& text) { hv::AppendErrorLog(folder, text); });
    try {
        const cashier::OpenBill& bill = engine.bill();
        devices::PrintBill(folder, tenders::ReceiptBillOf(bill.header()), tenders::ReceiptLinesOf(bill.lines()),
                           tenders::ReceiptContextOf(engine), printer, toLog);
    } catch (const std::exception& e) {
        hv::AppendErrorLog(folder, hv::ErrorText(e));
    }
}

bool BalanceCoversBill(const cashier::SaleEngine& engine)
{
    const hv::Money due = engine.bill().header().realAmount;
    // A due of zero or less needs no payment and counts as covered.
    if (due <= hv::Money())
        return true;
    // Only a stored-value card's balance is lowered by the save, so only such a card pays this way.
    return tenders::PaysFromStoredValue(engine) && engine.member().balance >= due;
}

KioskSale::KioskSale(cashier::SaleEngine& engine, devices::RawPrinter& printer) : engine_(engine), printer_(printer)
{
    totalText_ = TotalText({});
}

QString KioskSale::memberCardText() const
{
    // Until a member is accepted, the member panel shows its labels only.
    return memberPanel_ ? QStringLiteral("卡号：") + engine_.member().cardNo : QStringLiteral("卡号：");
}

QString KioskSale::memberNameText() const
{
    return memberPanel_ ? QStringLiteral("会员：") + engine_.member().holderName : QStringLiteral("会员：");
}

QString KioskSale::memberBalanceText() const
{
    return memberPanel_ ? QStringLiteral("余额：") + engine_.member().balance.toShortText() : QStringLiteral("余额：");
}

QString KioskSale::memberValidText() const
{
    return memberPanel_ ? QStringLiteral("效期：") + validDateText_ : QStringLiteral("效期：");
}

void KioskSale::shown()
{
    buffer_.clear();
    idle_ = kIdleSeconds;
    ticking_ = true;
    scanPrompt_ = true;
    returnShown_ = false;
    topBar_.clear();
}

void KioskSale::keyDown()
{
    // The first key hides the scan prompt and shows the return button with the idle countdown.
    scanPrompt_ = false;
    returnShown_ = true;
    restartIdle();
}

void KioskSale::restartIdle()
{
    idle_ = kIdleSeconds;
    ticking_ = true;
}

void KioskSale::type(QChar c)
{
    if (const std::optional<QString> code = buffer_.type(c))
        addCode(*code);
}

void KioskSale::enter()
{
    // enter() always yields a code, so the dereference is on a value that is present.
    addCode(*buffer_.enter());
}

cashier::EntryResult KioskSale::addCode(const QString& code)
{
    cashier::EntryResult result = cashier::EntryResult::NotFound;
    const QString trimmed = code.trimmed();
    // The total is refreshed on every exit from addCode, including when enterGoods throws.
    struct Refresh {
        KioskSale& sale;
        ~Refresh() { sale.refreshTotal(); }
    } refresh{*this};
    // An empty or all-space code skips the lookup and reports NotFound.
    if (!trimmed.isEmpty())
        result = engine_.enterGoods(trimmed, hv::kFullPercent, 1, 0);
    return result;
}

void KioskSale::refreshTotal()
{
    engine_.computeBillTotals();
    totalText_ = TotalText(engine_.bill().header().realAmount);
}

bool KioskSale::hasGoods(int row) const
{
    // A line whose goodsId is 0 is not goods, so its quantity cannot be changed.
    return row >= 0 && row < engine_.bill().lineCount() && engine_.bill().line(row).goodsId != 0;
}

void KioskSale::changeQuantity(int row, double quantity)
{
    engine_.bill().setCurrentRow(row);
    engine_.changeCurrentQuantity(quantity);
    refreshTotal();
}

void KioskSale::minus(int row)
{
    if (!hasGoods(row))
        return;
    restartIdle();
    const double q = engine_.bill().line(row).quantity;
    // Minus never goes below one step: 2.5 becomes 1.5, 1.5 becomes 0.5, and 1 stays 1. Removing a
    // line is left to deleteLine.
    if (q > 1)
        changeQuantity(row, q - 1);
    else
        refreshTotal();
}

void KioskSale::plus(int row)
{
    if (!hasGoods(row))
        return;
    restartIdle();
    changeQuantity(row, engine_.bill().line(row).quantity + 1);
}

void KioskSale::deleteLine(int row)
{
    if (row < 0 || row >= engine_.bill().lineCount())
        return;
    restartIdle();
    // The line is removed by its orderId together with its component lines.
    engine_.deleteLineWithComponents(engine_.bill().line(row).orderId);
    refreshTotal();
}

bool KioskSale::typeQuantity(int row, const QString& text)
{
    if (!hasGoods(row))
        return false;
    restartIdle();
    hv::NumberField field;
    // The quantity must lie between one raw step and 99999. A refused entry is reported through
    // the prompter and changes nothing.
    field.lowest = hv::Money::fromRaw(1);
    field.highest = hv::Money::fromDouble(99999);
    field.notANumber = QStringLiteral("输入的数量不正确！");
    const std::optional<hv::Money> q = hv::ReadNumber(&prompter(), field, text);
    if (!q)
        return false;
    changeQuantity(row, q->toDouble());
    return true;
}

bool KioskSale::tick()
{
    if (!ticking_)
        return false;
    if (idle_ > 0) {
        // While the scan prompt shows, the count still runs, but the top bar stays empty.
        if (scanPrompt_) {
            topBar_.clear();
            returnShown_ = false;
        } else {
            topBar_ = CountdownText(idle_);
            returnShown_ = true;
        }
        --idle_;
        return false;
    }
    // The count ran out: the screen returns to a fresh bill and the caller is told by the true
    // result.
    reset();
    return true;
}

void KioskSale::startNewBill()
{
    engine_.newBill();
    engine_.clearLines();
    memberPanel_ = false;
    validDateText_.clear();
    discountField_ = QStringLiteral("100");
    totalText_ = TotalText({});
}

void KioskSale::reset()
{
    scanPrompt_ = true;
    returnShown_ = false;
    topBar_.clear();
    // Ticking stays off until shown() or the next key restarts it.
    ticking_ = false;
    buffer_.clear();
    startNewBill();
}

void KioskSale::memberEntryOpened()
{
    // The idle countdown is stopped so the member entry's own 180 seconds are not cut short by a
    // sale reset.
    ticking_ = false;
}

void KioskSale::memberEntryClosed(bool accepted, const QString& validDateText)
{
    if (accepted) {
        validDateText_ = validDateText;
        memberPanel_ = true;
        // Only when the engine applies the member does the discount field show the member's rate.
        if (engine_.applyMember())
            discountField_ = engine_.member().rate.toShortText();
    } else {
        engine_.dropMember();
        // Zeroing the balance keeps a rejected entry from leaving a balance that BalanceCoversBill
        // could pay from.
        engine_.member().balance = hv::Money();
        memberPanel_ = false;
        validDateText_.clear();
        discountField_ = QStringLiteral("100");
    }
    refreshTotal();
    restartIdle();
}

KioskSale::Payment KioskSale::startPayment()
{
    ticking_ = false;
    try {
        refreshTotal();
        const QString refusal = engine_.prepareSettlement();
        // A non-empty text from the engine means settlement is refused and no payment starts.
        if (!refusal.isEmpty()) {
            hv::ShowMessageBox(prompter(), refusal, hv::MessageKind::Error);
            return Payment::Refused;
        }
        // The total is read again after settlement preparation, which works on the same bill.
        totalText_ = TotalText(engine_.bill().header().realAmount);
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(prompter(), e.text(), hv::MessageKind::Error);
        restartIdle();
        return Payment::Refused;
    }
    // Only a stored-value card whose balance covers the whole due pays here. Every other bill goes
    // to the payment screen.
    if (BalanceCoversBill(engine_)) {
        const QString failure = payFromStoredValue();
        if (failure.isEmpty())
            return Payment::StoredValuePaid;
        hv::ShowMessageBox(prompter(), failure, hv::MessageKind::Error);
        return Payment::StoredValueFailed;
    }
    return Payment::NeedsScreen;
}

void KioskSale::paymentScreenClosed(bool paid)
{
    if (paid) {
        // A paid bill gives way to a fresh one. An unpaid close keeps the current lines for
        // another try.
        startNewBill();
        scanPrompt_ = true;
        returnShown_ = false;
        topBar_.clear();
    }
    restartIdle();
}

QString KioskSale::payFromStoredValue()
{
    cashier::BillHeader& h = engine_.bill().header();
    cashier::BillTenders t;
    // The whole amount due is put on the stored-value tender.
    t.storedValue = h.realAmount;
    h.setTenders(t);
    // Only a Failed result counts as a failure; any other result goes on to print the receipt and
    // start a new bill.
    if (engine_.saveBill(cashier::SaveMode::TillSale) == cashier::SaveResult::Failed)
        return tenders::kSaveFailedText;
    PrintOpenBill(engine_, printer_);
    startNewBill();
    scanPrompt_ = true;
    returnShown_ = false;
    topBar_.clear();
    ticking_ = false;
    return {};
}

} // namespace kiosk
