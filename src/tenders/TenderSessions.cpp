/*
 * Holds the field logic behind the bank card, coupon and other-payment dialogs. The card and
 * coupon sessions keep their fields as text. Each Enter checks the fields through fieldAmount and
 * returns the field that should take focus next. confirm repeats those checks on the text as it
 * stands and records whether they passed; afterwards the amount and cash getters re-read the text
 * without prompting. The other-payment session records the whole real amount as one card tender,
 * saves the bill and runs the completion sequence.
 */
#include "TenderSessions.h"

#include "CouponClosing.h"

namespace tenders {

namespace {

void tell(hv::Prompter& p, const QString& text)
{
    p.message(text, hv::kTitleInfo, hv::Icon::Information);
}

// Card and cash together may pay less than 100 yuan over the amount due.
constexpr hv::Money kCardOverpaymentLimit = hv::Money::fromFen(100 * 100);
// The range takes negative amounts too, so return bills pass these fields.
const hv::NumberField kAmountField{-hv::kNumberLimit, hv::kNumberLimit, QStringLiteral("输入的金额不是数值！")};

// An amount field: empty reads as "0"; a text that is no number, or out of
// range, is nullopt after the cashier was told.
std::optional<hv::Money> fieldAmount(hv::Prompter& prompter, QString& text)
{
    // The "0" is written back into the field, so the dialog shows the value that was read.
    if (text.trimmed().isEmpty())
        text = QStringLiteral("0");
    return hv::ReadNumber(&prompter, kAmountField, text);
}

// An amount that Enter or OK has already checked.
hv::Money amountOr0(const QString& text)
{
    const hv::CheckedNumber n = hv::ParseDecimal(text);
    // Text that does not parse gives 0, so a getter called on a field that was never accepted
    // returns 0 instead of failing.
    return n.ok() ? n.value : hv::Money();
}

} // namespace

QString PrintStatusText(bool printing)
{
    return printing ? QStringLiteral("状态：打印小票") : QStringLiteral("状态：不打印小票");
}

// --- bank card ---

CreditCardSession::CreditCardSession(hv::Prompter& prompter, hv::Money due)
    : cardAmountText(due.toFixed2()), prompter_(prompter), due_(due)
{
}

QString CreditCardSession::dueText() const
{
    return due_.toFixed2();
}

std::optional<hv::Money> CreditCardSession::amountOf(QString& text)
{
    return fieldAmount(prompter_, text);
}

TenderFocus CreditCardSession::enterCardAmount()
{
    const auto card = amountOf(cardAmountText);
    if (!card)
        return TenderFocus::Amount;
    if (*card > due_) {
        tell(prompter_, QStringLiteral("支付金额不能大于应收金额！"));
        return TenderFocus::Amount;
    }
    // For example, due 120.00 and a card amount of 100.00 set the cash to 20.
    cashText = (due_ - *card).toShortText();
    return TenderFocus::Cash;
}

TenderFocus CreditCardSession::enterCash()
{
    const auto card = amountOf(cardAmountText);
    if (!card)
        return TenderFocus::Amount;
    const auto cash = amountOf(cashText);
    if (!cash)
        return TenderFocus::Cash;
    // The over limit is exclusive. With due 120.00 and card 100.00, cash 50.00 gives over 30.00
    // and passes, while cash 220.00 gives over exactly 100.00 and is refused.
    const hv::Money over = *card + *cash - due_;
    if (over < hv::Money()) {
        tell(prompter_, QStringLiteral("付款金额不足！"));
        return TenderFocus::Amount;
    }
    if (over >= kCardOverpaymentLimit) {
        tell(prompter_, QStringLiteral("付款金额太大！"));
        return TenderFocus::Amount;
    }
    return TenderFocus::Ok;
}

bool CreditCardSession::confirm()
{
    // The amounts as they stand (Enter in the card field would recompute the cash).
    const auto card = amountOf(cardAmountText);
    if (!card)
        return false;
    if (*card > due_) {
        tell(prompter_, QStringLiteral("支付金额不能大于应收金额！"));
        return false;
    }
    // enterCash parses the card amount again and applies the underpaid and overpaid checks. Its
    // result alone decides confirmed_.
    confirmed_ = enterCash() == TenderFocus::Ok;
    return confirmed_;
}

hv::Money CreditCardSession::cardAmount() const
{
    return amountOr0(cardAmountText);
}

hv::Money CreditCardSession::cash() const
{
    return amountOr0(cashText);
}

// --- coupons ---

QString CouponChangeText(CouponChange style)
{
    switch (style) {
    case CouponChange::Cash:
        return QStringLiteral("找现金");
    case CouponChange::Coupon:
        return QStringLiteral("找购物券");
    case CouponChange::None:
        break;
    }
    return QStringLiteral("不找零");
}

TicketPaySession::TicketPaySession(hv::Prompter& prompter, const hv::Db& db, hv::Money due)
    : prompter_(prompter), db_(db), due_(due)
{
}

QString TicketPaySession::dueText() const
{
    return due_.toFixed2();
}

TenderFocus TicketPaySession::enterCouponText()
{
    lookedUp_.reset();
    // This text opens the amount field for typing, and it counts as looked up so that OK does not
    // query it.
    if (couponText == cashier::kCouponAmountByHand) {
        amountEnabled_ = true;
        lookedUp_ = couponText;
        return TenderFocus::Amount;
    }
    amountEnabled_ = false;
    // The amount is reset before the query, so a refused lookup leaves no stale sum behind.
    amountText = QStringLiteral("0");
    cashier::CouponLookup found;
    try {
        found = cashier::LookUpCoupons(db_, cashier::NamedCoupons(couponText));
    } catch (const hv::DbError& e) {
        tell(prompter_, QStringLiteral("查询购物券失败！原因：") + e.text());
        return TenderFocus::CouponText;
    }
    // Refused when no named coupon is known, or when the known ones add up to zero and none is
    // reported as not open.
    if (!found.anyKnown || (found.sum.isZero() && found.notOpen.isEmpty())) {
        prompter_.message(QStringLiteral("在数据库中未找到该购物券！"), QString(), hv::Icon::Information);
        return TenderFocus::CouponText;
    }
    // A bill names only coupons it uses: a used or unknown one must go from the list.
    if (!found.notOpen.isEmpty()) {
        tell(prompter_, cashier::CouponsNotOpenText(found.notOpen));
        return TenderFocus::CouponText;
    }
    lookedUp_ = couponText;
    amountText = found.sum.toShortText();
    // Cash is filled in only when the coupons cover less than the due; otherwise it keeps its
    // previous text.
    if (due_ > found.sum)
        cashText = (due_ - found.sum).toShortText();
    return TenderFocus::Cash;
}

TenderFocus TicketPaySession::enterAmount()
{
    const auto amount = fieldAmount(prompter_, amountText);
    if (!amount)
        return TenderFocus::Amount;
    if (due_ > *amount)
        cashText = (due_ - *amount).toShortText();
    return TenderFocus::Cash;
}

TenderFocus TicketPaySession::enterCash()
{
    const auto amount = fieldAmount(prompter_, amountText);
    if (!amount)
        return TenderFocus::Amount;
    const auto cash = fieldAmount(prompter_, cashText);
    if (!cash)
        return TenderFocus::Cash;
    // Any total at or above the due passes. Unlike the bank card, there is no cap on overpaying.
    if (*amount + *cash >= due_)
        return TenderFocus::Ok;
    tell(prompter_, QStringLiteral("输入金额小于应收金额！"));
    return TenderFocus::Amount;
}

bool TicketPaySession::confirm()
{
    confirmed_ = false;
    // Editing the coupon text after a lookup makes OK look the coupons up again instead of
    // confirming with a stale amount. refusedAt_ keeps the field to focus.
    if (lookedUp_ != couponText) {
        // Coupons not looked up yet: the cashier sees their amount before confirming.
        refusedAt_ = enterCouponText();
        return false;
    }
    refusedAt_ = enterCash();
    confirmed_ = refusedAt_ == TenderFocus::Ok;
    return confirmed_;
}

void TicketPaySession::cycleStyle()
{
    // Steps to the next of the three CouponChange values by their integer value, wrapping back to
    // 0 after 2.
    style_ = static_cast<CouponChange>((static_cast<int>(style_) + 1) % 3);
}

hv::Money TicketPaySession::amount() const
{
    return amountOr0(amountText);
}

hv::Money TicketPaySession::cash() const
{
    return amountOr0(cashText);
}

// --- other payment ---

OtherPaySession::OtherPaySession(cashier::SaleEngine& engine, TillDevices& devices)
    : engine_(engine), devices_(devices)
{
}

QString OtherPaySession::dueText() const
{
    return engine_.bill().header().realAmount.toFixed2();
}

QString OtherPaySession::kindText() const
{
    if (kind_ == hv::PayType::Meituan)
        return QStringLiteral("美团");
    if (kind_ == hv::PayType::Eleme)
        return QStringLiteral("饿了么");
    // Empty when no kind has been chosen.
    return {};
}

QString OtherPaySession::printStatus() const
{
    return PrintStatusText(print_);
}

OtherPaySession::Result OtherPaySession::confirm()
{
    hv::Prompter& prompter = engine_.env().prompter;
    // Without one of the two accepted pay types the bill is not touched and the dialog stays open.
    if (kind_ != hv::PayType::Meituan && kind_ != hv::PayType::Eleme) {
        prompter.message(QStringLiteral("请选择支付类型！"), hv::kTitleError, hv::Icon::Error);
        return Result::StayOpen;
    }
    cashier::BillHeader& h = engine_.bill().header();
    cashier::BillTenders t;
    t.payType = *kind_;
    t.card = h.realAmount;
    h.setTenders(t);
    // A failed save leaves settled_ false, so the caller's outcome reports the bill as unsettled.
    if (!SaveForTender(engine_))
        return Result::SaveFailed;
    settled_ = true;
    CompletionStyle style;
    style.printWanted = print_;
    style.tellFaults = false;
    // The print toggle decides whether the receipt is printed, and device faults are not reported
    // to the cashier.
    RunCompletionSequence(engine_, devices_, h.realAmount, hv::Money(), style);
    return Result::Settled;
}

} // namespace tenders
