#include "ChargeSession.h"

#include "IniFile.h"
#include "Utils.h"

namespace tenders {

namespace {

const QString kFree = QStringLiteral("免单");
const QString kOnHold = QStringLiteral("挂单");
const hv::Money kHundred = hv::Money::fromRaw(100 * 10000);
const hv::NumberField kPaidField{-hv::kNumberLimit, hv::kNumberLimit, QStringLiteral("输入的客付金额不是数值！")};

QString shown(hv::Money m)
{
    return hv::Format("%-7.2f", m.toDouble());
}

} // namespace

hv::Money ChangeLimit(const QString& hintAmount)
{
    const hv::CheckedNumber limit = hv::ParseDecimal(hintAmount, hv::Money(), hv::kNumberLimit);
    if (!limit.ok() || limit.value.isZero())
        return kHundred;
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
    paidText.clear();
    if (!cashier::CheckRight(engine_.env(), dialogs_, 8)) {
        prompter().message(QStringLiteral("您没有授权使用该操作！"), hv::kTitleInfo, hv::Icon::Information);
        return;
    }
    // A cancelled box or an empty entry mean no write-off.
    const auto typed = prompter().input(kWriteOffTitle, QStringLiteral("抹零金额："), hv::InputKind::Number);
    const QString text = typed && !typed->trimmed().isEmpty() ? *typed : QStringLiteral("0");
    const hv::CheckedNumber w = hv::ParseDecimal(text);
    // The bill's RealAmount stays untouched until saving: every write-off starts from it.
    const hv::Money real = engine_.bill().header().realAmount;
    if (!w.ok() || w.value >= kHundred || w.value.raw() * 2 > real.raw()) {
        prompter().message(QStringLiteral("输入的抹零金额不正确！"), hv::kTitleInfo, hv::Icon::Information);
        return;
    }
    due_ = real - w.value;
}

bool ChargeSession::bankCard()
{
    if (saved_)
        return true;
    CreditCardSession card(prompter(), due_);
    if (!tenderDialogs_.showCreditCard(card) || !card.confirmed())
        return false;
    cashier::BillHeader& h = engine_.bill().header();
    h.payTypeId = 1;
    h.cardAmount1 = card.cardAmount();
    h.cashAmount = card.cash();
    const hv::Money paid = card.cardAmount() + card.cash();
    paidText = paid.toFixed2();
    change_ = shown(paid - due_);
    return settle();
}

bool ChargeSession::coupons()
{
    if (saved_)
        return true;
    TicketPaySession ticket(prompter(), engine_.env().current(), due_);
    if (!tenderDialogs_.showTicketPay(ticket) || !ticket.confirmed())
        return false;
    const hv::Money t = ticket.amount();
    const hv::Money c = ticket.cash();
    const hv::Money excess = t + c - due_;
    cashier::BillHeader& h = engine_.bill().header();
    paidText = (t + c).toFixed2();
    change_ = ticket.style() == CouponChange::None ? QStringLiteral("0.00") : shown(excess);
    h.cardAmount2 = ticket.style() == CouponChange::Coupon ? t - excess : t;
    h.cashAmount = ticket.style() == CouponChange::Cash ? c - excess : c;
    h.cardNo = ticket.couponText;
    return settle();
}

std::optional<hv::Money> ChargeSession::validate()
{
    const QString typed = paidText.trimmed();
    hv::Money paid = due_;
    if (!typed.isEmpty()) {
        const auto parsed = hv::ReadNumber(&prompter(), kPaidField, typed);
        if (!parsed)
            return std::nullopt;
        paid = *parsed;
    }
    // A coupon payment gives its change inside the tender columns.
    const bool coupons = !engine_.bill().header().cardAmount2.isZero();
    const hv::Money change = coupons ? hv::Money() : paid - due_;
    change_ = shown(change);
    if (change < hv::Money()) {
        prompter().message(QStringLiteral("客付金额不能小于应收金额！"), hv::kTitleInfo, hv::Icon::Information);
        return std::nullopt;
    }
    const hv::Money limit =
        ChangeLimit(hv::ReadSetting(engine_.env().iniPath(), QStringLiteral("Options"), QStringLiteral("HintAmount"),
                                    QStringLiteral("0")));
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
    if (h.memo == kFree || h.memo == kOnHold) {
        h.realAmount = due_;
        h.cashAmount = h.cardAmount1 = h.cardAmount2 = h.cardAmount3 = h.changeAmount = hv::Money();
        h.billDate = engine_.env().link.businessTime();
        const QString typed = paidText.trimmed();
        paid_ = typed.isEmpty() ? due_ : hv::Money::parse(typed).value_or(hv::Money());
        changeValue_ = hv::Money::parse(change_).value_or(hv::Money());
        return saveAndComplete();
    }
    const auto change = validate();
    if (!change)
        return false;
    changeValue_ = *change;
    h.realAmount = due_;
    if (h.cardAmount2.isZero())
        h.cashAmount = due_ - h.cardAmount1 - h.cardAmount2 - h.cardAmount3;
    h.changeAmount = *change;
    h.billDate = engine_.env().link.businessTime();
    return saveAndComplete();
}

bool ChargeSession::saveAndComplete()
{
    if (!SaveForTender(engine_))
        return false;
    saved_ = true;
    CompletionStyle style;
    style.printWanted = print_;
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
