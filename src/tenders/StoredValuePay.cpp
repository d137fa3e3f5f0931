/*
 * Lets a stored-value member pay the open bill from the card, with the rest in cash. The
 * constructor fixes the due from the bill's real amount and reads the card row again. Enter in
 * either field, and OK, check the card part against the balance and the due and return the field
 * that should take focus. confirm writes the split into the bill's tenders, saves the bill and
 * runs the completion sequence. On a return the due is negative, and every range flips to lie
 * between the due and 0.
 */
#include "StoredValuePay.h"

#include "Utils.h"

namespace tenders {

StoredValueSession::StoredValueSession(cashier::SaleEngine& engine, TillDevices& devices)
    : engine_(engine), devices_(devices), due_(engine.bill().header().realAmount), cardNo_(engine.member().cardNo)
{
    try {
        // If the lookup fails, the cashier is told and card_ stays empty. The card's Amount,
        // discount and spending then read as 0.
        card_ = FindCardByNo(engine.env().current(), cardNo_);
    } catch (const std::exception& e) {
        prompter().message(QStringLiteral("查找会员卡失败！原因：") + hv::ErrorText(e), hv::kTitleInfo,
                           hv::Icon::Information);
    }
    const hv::Money amount = card_ ? card_->amount : hv::Money();
    const hv::Money balance = engine.member().balance.isZero() ? amount : engine.member().balance;
    balanceText = balance.toFixed2();
    // A balance below 0 pays nothing; a return gives the whole refund back to the card.
    cardPartText = (isReturn() ? due_ : std::max(hv::Money(), std::min(due_, amount))).toFixed2();
}

// For due 80.00 the range is 0 to 80.00; for a return of -20.00 it is -20.00 to 0.
hv::Money StoredValueSession::partLow() const
{
    return std::min(hv::Money(), due_);
}

hv::Money StoredValueSession::partHigh() const
{
    return std::max(hv::Money(), due_);
}

std::optional<hv::Money> StoredValueSession::number(const QString& text, hv::Money lowest, hv::Money highest)
{
    const hv::NumberField field{lowest, highest, QStringLiteral("输入的金额不是数值！")};
    return hv::ReadNumber(&prompter(), field, text.trimmed().isEmpty() ? QStringLiteral("0") : text);
}

StoredValueSession::Focus StoredValueSession::enterCash()
{
    // Cash beyond the due would turn the card part into a credit to the card
    // (on a return: into a payment from it).
    const auto cash = number(cashText, partLow(), partHigh());
    if (!cash)
        return focus_ = Focus::Cash;
    // For example, due 80.00 and cash 30.00 leave a card part of 50.00. The balance is not checked
    // here; that happens on Enter in the card part and on OK.
    cardPartText = (due_ - *cash).toFixed2();
    return focus_ = Focus::Ok;
}

StoredValueSession::Focus StoredValueSession::enterCardPart()
{
    const auto part = number(cardPartText, isReturn() ? -hv::kNumberLimit : hv::Money(), hv::kNumberLimit);
    if (!part)
        return focus_ = Focus::CardPart;
    const hv::Money balance = hv::Money::parse(balanceText).value_or(hv::Money());
    // Only a positive part draws on the balance. A return's negative part goes back to the card
    // and is never refused for the balance.
    if (*part > hv::Money() && *part > balance) {
        prompter().message(kBalanceShortText, hv::kTitleInfo, hv::Icon::Information);
        return focus_ = Focus::CardPart;
    }
    if (*part < partLow() || *part > partHigh()) {
        prompter().message(QStringLiteral("支付金额不能大于应收金额！"), hv::kTitleInfo, hv::Icon::Information);
        return focus_ = Focus::CardPart;
    }
    return focus_ = Focus::Cash;
}

bool StoredValueSession::confirm()
{
    if (settled_)
        return true;
    // The card part must already lie within the due range. Cash only has to be a number of the
    // right sign, so typing more cash than needed passes.
    const auto part = number(cardPartText, partLow(), partHigh());
    if (!part)
        return focus_ = Focus::CardPart, false;
    const auto cash = number(cashText, isReturn() ? -hv::kNumberLimit : hv::Money(), hv::kNumberLimit);
    if (!cash)
        return focus_ = Focus::Cash, false;
    const hv::Money balance = hv::Money::parse(balanceText).value_or(hv::Money());
    if (*part > hv::Money() && balance < *part) {
        prompter().message(kBalanceShortText, hv::kTitleInfo, hv::Icon::Information);
        focus_ = Focus::Cash;
        return false;
    }
    if (due_ > *part + *cash) {
        prompter().message(QStringLiteral("输入金额小于应收金额！"), QString(), hv::Icon::Information);
        focus_ = Focus::Cash;
        return false;
    }
    cashier::BillHeader& h = engine_.bill().header();
    cashier::BillTenders t;
    t.storedValue = *part;
    // The cash tender is whatever the card leaves of the due, not the typed cash. Any extra cash
    // typed is not written to the tenders.
    t.cash = due_ - *part;
    h.setTenders(t);
    h.billDate = engine_.env().link.businessTime();
    // The save takes the card part from the balance shown, for the receipt.
    const hv::Money memberBalance = engine_.member().balance;
    // The balance typed into the dialog stands in for the member's balance during the save. The
    // old value is put back if the save fails, so a retry starts from the same figures.
    engine_.member().balance = balance;
    if (!SaveForTender(engine_)) {
        engine_.member().balance = memberBalance;
        focus_ = Focus::Cash;
        return false;
    }
    // Set before the completion sequence, so a second OK returns true at once without saving
    // again.
    settled_ = true;
    CompletionStyle style;
    style.tellFaults = false;
    RunCompletionSequence(engine_, devices_, due_, hv::Money(), style);
    return true;
}

cashier::SettleOutcome StoredValueSession::outcome() const
{
    cashier::SettleOutcome o;
    o.settled = settled_;
    if (settled_)
        o.due = o.paid = due_;
    return o;
}

} // namespace tenders
