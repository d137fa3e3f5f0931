/*
 * Settles the open bill: writeOff lowers due_ from the header's realAmount, bankCard and coupons
 * record a confirmed tender and then call settle, and settle checks the paid amount, fills the
 * tender columns and saves through saveAndComplete. coupon_ and bankCard_ exclude each other,
 * because confirming one resets the other, so settle builds the tenders from whichever is set.
 * saved_ turns true only after a successful save, and from then on bankCard, coupons and settle
 * return true without doing anything. After the save, the completion sequence receives paid_ and
 * changeValue_.
 */
#include "ChargeSession.h"

#include "IniFile.h"
#include "Utils.h"

namespace tenders {

namespace {

// A write-off stays below 100 yuan (and at most half the bill).
constexpr hv::Money kWriteOffLimit = hv::Money::fromFen(100 * 100);
// The range and refusal message that ReadNumber applies to the typed paid amount in validate.
const hv::NumberField kPaidField{-hv::kNumberLimit, hv::kNumberLimit, QStringLiteral("输入的客付金额不是数值！")};

// Formats money printf-style, left-aligned in seven characters with two decimals: 12.5 gives
// "12.50" followed by two spaces.
QString shown(hv::Money m)
{
    return hv::Format("%-7.2f", m.toDouble());
}

} // namespace

hv::Money ChangeLimit(const QString& hintAmount)
{
    // Falls back to the 100-yuan default when HintAmount fails to parse or is zero: "50" gives 50
    // yuan, while "0" or "abc" gives 100.
    const hv::CheckedNumber limit = hv::ParseDecimal(hintAmount, hv::Money(), hv::kNumberLimit);
    if (!limit.ok() || limit.value.isZero())
        return kDefaultChangeLimit;
    return limit.value;
}

ChargeSession::ChargeSession(cashier::SaleEngine& engine, cashier::DialogHost& dialogs, TenderDialogs& tenderDialogs,
                             TillDevices& devices, QString totalQuantityText)
    : engine_(engine),
      dialogs_(dialogs),
      tenderDialogs_(tenderDialogs),
      devices_(devices),
      totalQuantity_(std::move(totalQuantityText)),
      due_(engine.bill().header().realAmount)
{
}

QString ChargeSession::dueText() const
{
    return shown(due_);
}

void ChargeSession::writeOff()
{
    // The paid field is cleared even when the right is refused below.
    paidText.clear();
    if (!cashier::CheckRight(engine_.env(), dialogs_, cashier::Right::WriteOff)) {
        prompter().message(QStringLiteral("您没有授权使用该操作！"), hv::kTitleInfo, hv::Icon::Information);
        return;
    }
    // A cancelled box or an empty entry mean no write-off.
    const auto typed = prompter().input(kWriteOffTitle, QStringLiteral("抹零金额："), hv::InputKind::Number);
    // An empty or cancelled entry becomes "0". That passes the checks and sets due_ back to real,
    // so it undoes an earlier write-off.
    const QString text = typed && !typed->trimmed().isEmpty() ? *typed : QStringLiteral("0");
    const hv::CheckedNumber w = hv::ParseDecimal(text);
    // The bill's RealAmount stays untouched until saving: every write-off starts from it.
    const hv::Money real = engine_.bill().header().realAmount;
    // A write-off must stay below 100 yuan and at most half of real. On a 150.00 bill, 80 is
    // refused (16000 > 15000 when counted in fen), while 75 is accepted and leaves 75.00 due.
    if (!w.ok() || w.value >= kWriteOffLimit || w.value.raw() * 2 > real.raw()) {
        prompter().message(QStringLiteral("输入的抹零金额不正确！"), hv::kTitleInfo, hv::Icon::Information);
        return;
    }
    due_ = real - w.value;
}

bool ChargeSession::bankCard()
{
    // Once saved, the dialog is not reopened, and the caller is told the bill is saved.
    if (saved_)
        return true;
    CreditCardSession card(prompter(), due_);
    if (!tenderDialogs_.showCreditCard(card) || !card.confirmed())
        return false;
    // Dropping the coupon makes settle take the bank-card branch.
    coupon_.reset();
    bankCard_ = card.cardAmount();
    cashier::BillTenders t;
    t.payType = hv::PayType::BankCard;
    t.card = card.cardAmount();
    t.cash = card.cash();
    engine_.bill().header().setTenders(t);
    // The paid field takes the dialog's card-plus-cash total, so validate checks that amount
    // rather than what was typed before.
    paidText = (t.card + t.cash).toFixed2();
    return settle();
}

bool ChargeSession::coupons()
{
    if (saved_)
        return true;
    TicketPaySession ticket(prompter(), engine_.env().current(), due_);
    if (!tenderDialogs_.showTicketPay(ticket) || !ticket.confirmed())
        return false;
    // Dropping the card makes settle take the coupon branch.
    bankCard_.reset();
    coupon_ = CouponPayment{ticket.amount(), ticket.couponText, ticket.style()};
    cashier::BillTenders t;
    t.coupons = ticket.amount();
    t.cash = ticket.cash();
    t.cardNo = ticket.couponText;
    engine_.bill().header().setTenders(t);
    paidText = (t.coupons + t.cash).toFixed2();
    return settle();
}

std::optional<hv::Money> ChargeSession::validate()
{
    const QString typed = paidText.trimmed();
    // An empty paid field means the customer paid exactly the amount due.
    hv::Money paid = due_;
    if (!typed.isEmpty()) {
        const auto parsed = hv::ReadNumber(&prompter(), kPaidField, typed);
        if (!parsed)
            return std::nullopt;
        paid = *parsed;
    }
    const hv::Money over = paid - due_;
    // Coupons paid without change leave the excess with the shop.
    const hv::Money change = coupon_ && coupon_->style == CouponChange::None && over > hv::Money() ? hv::Money() : over;
    // The shown change is updated before the checks, so a refused amount still shows its (possibly
    // negative) difference.
    change_ = shown(change);
    if (over < hv::Money()) {
        prompter().message(kPaidBelowDueText, hv::kTitleInfo, hv::Icon::Information);
        return std::nullopt;
    }
    if (coupon_ && paid < coupon_->amount) {
        prompter().message(QStringLiteral("客付金额不能小于购物券金额！"), hv::kTitleInfo, hv::Icon::Information);
        return std::nullopt;
    }
    // HintAmount is read from the ini file on every validation.
    const hv::Money limit =
        ChangeLimit(hv::ReadSetting(engine_.env().iniPath(), QStringLiteral("Options"), QStringLiteral("HintAmount"),
                                    QStringLiteral("0")));
    // Change must be strictly below the limit: with a limit of 100, change of exactly 100.00 is
    // refused.
    if (!(limit > change)) {
        prompter().message(QStringLiteral("找赎金额不能大于") + limit.toShortText(), hv::kTitleInfo,
                           hv::Icon::Information);
        return std::nullopt;
    }
    paid_ = paid;
    return change;
}

bool ChargeSession::settle()
{
    if (saved_)
        return true;
    cashier::BillHeader& h = engine_.bill().header();
    // Bills whose memo marks them as saved without payment skip validation: their tenders are
    // cleared and no change is given.
    if (SavesWithoutPayment(h)) {
        h.realAmount = due_;
        h.resetTenders();
        h.billDate = engine_.env().link.businessTime();
        const QString typed = paidText.trimmed();
        // Text that does not parse counts as zero paid.
        paid_ = typed.isEmpty() ? due_ : hv::Money::parse(typed).value_or(hv::Money());
        // Nothing is handed back for a bill taken without payment.
        changeValue_ = hv::Money();
        change_ = shown(changeValue_);
        return saveAndComplete();
    }
    const auto change = validate();
    if (!change)
        return false;
    // Every tender column from this dialog's payment: together the tenders
    // keep the amount due, and the change is what the cashier hands out.
    cashier::BillTenders t;
    // Example: due 80, coupon 50, paid 100, so over is 20 and cashGiven is 50. Cash style gives
    // coupons 50, cash 30 and change 20; coupon style gives coupons 30 and cash 50.
    if (coupon_) {
        const hv::Money over = paid_ - due_;
        const hv::Money cashGiven = paid_ - coupon_->amount;
        t.cardNo = coupon_->numbers;
        t.coupons = coupon_->style == CouponChange::Coupon ? coupon_->amount - over : coupon_->amount;
        t.cash = coupon_->style == CouponChange::Cash ? cashGiven - over : cashGiven;
    } else {
        if (bankCard_) {
            t.payType = hv::PayType::BankCard;
            t.card = *bankCard_;
        }
        // Cash covers what the card leaves: due 200 with a 150 card gives cash 50.
        t.cash = due_ - t.card;
    }
    t.change = *change;
    changeValue_ = *change;
    // Writing due_ back is what carries the write-off into the saved bill.
    h.realAmount = due_;
    h.setTenders(t);
    h.billDate = engine_.env().link.businessTime();
    return saveAndComplete();
}

bool ChargeSession::saveAndComplete()
{
    // A refused or failed save leaves saved_ false, so the cashier can try again.
    if (!SaveForTender(engine_))
        return false;
    saved_ = true;
    CompletionStyle style;
    style.printWanted = print_;
    // The device sequence runs only after the bill is stored, so nothing it does can undo the
    // save.
    RunCompletionSequence(engine_, devices_, paid_, changeValue_, style);
    return true;
}

cashier::SettleOutcome ChargeSession::outcome() const
{
    cashier::SettleOutcome o;
    o.settled = saved_;
    o.due = due_;
    o.paid = paid_;
    o.change = changeValue_;
    return o;
}

} // namespace tenders
