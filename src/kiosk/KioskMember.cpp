/*
 * Runs the self-service member entry as a small state machine. Keypad input fills cardText or
 * passwordText depending on focus_. enterCard decides whether a password is needed, accept
 * validates the card and fills the engine's member, and tick counts down to closing. outcome_
 * starts Open; once it is Accepted or Closed, enterCard, enterPassword and tick only return it.
 * Each refusal shows a message through the engine's prompter and either keeps the entry Open for
 * another try or closes it.
 */
#include "KioskMember.h"

namespace kiosk {

namespace {

// Blanks and control characters cut at both ends.
QString Trimmed(const QString& text)
{
    // Unlike QString::trimmed, this also cuts control characters that are not whitespace, such as
    // a leading U+0002.
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from].isSpace() || text[from].category() == QChar::Other_Control))
        ++from;
    while (to > from && (text[to - 1].isSpace() || text[to - 1].category() == QChar::Other_Control))
        --to;
    return text.mid(from, to - from);
}

} // namespace

KioskMemberEntry::KioskMemberEntry(cashier::SaleEngine& engine) : engine_(engine) {}

void KioskMemberEntry::keypadDigit(QChar digit)
{
    // Digits typed into the password field are dropped until a stored-value card with a password
    // has enabled it.
    if (focus_ == Field::Password && !passwordEnabled_)
        return;
    focusedText().append(digit);
}

void KioskMemberEntry::keypadClear()
{
    focusedText().clear();
}

KioskMemberEntry::Outcome KioskMemberEntry::keypadOk()
{
    return focus_ == Field::Card ? enterCard() : enterPassword();
}

KioskMemberEntry::Outcome KioskMemberEntry::enterCard()
{
    if (outcome_ != Outcome::Open)
        return outcome_;
    // The lookup uses cardText as typed; accept() trims before its own lookup.
    const std::optional<tenders::MemberCard> card = tenders::FindMember(engine_.env().current(), cardText);
    // Only a stored-value card with a non-empty password moves focus to the password field and
    // waits. Any other text clears the password and goes straight to acceptance.
    if (card && card->storedValue() && !card->password.toString().isEmpty()) {
        passwordEnabled_ = true;
        focus_ = Field::Password;
        return outcome_;
    }
    passwordEnabled_ = false;
    passwordText.clear();
    return accept();
}

KioskMemberEntry::Outcome KioskMemberEntry::enterPassword()
{
    if (outcome_ != Outcome::Open)
        return outcome_;
    return accept();
}

KioskMemberEntry::Outcome KioskMemberEntry::refuse(const QString& text, Outcome then)
{
    engine_.env().prompter.message(text, hv::kTitleInfo, hv::Icon::Information);
    outcome_ = then;
    return outcome_;
}

KioskMemberEntry::Outcome KioskMemberEntry::accept()
{
    const QString typed = Trimmed(cardText);
    // The card field takes focus again, so the next keypad digits go there.
    if (typed.isEmpty()) {
        focus_ = Field::Card;
        return refuse(QStringLiteral("未输入会员卡号！"), Outcome::Open);
    }
    const hv::Db& db = engine_.env().current();
    const std::optional<tenders::MemberCard> card = tenders::FindMember(db, typed);
    if (!card) {
        focus_ = Field::Card;
        return refuse(QStringLiteral("输入的会员卡号不存在！"), Outcome::Open);
    }
    // The password is checked for stored-value cards only. When the field was never enabled, an
    // empty password is checked; if that does not match, the field is enabled for the retry.
    if (card->storedValue()) {
        const QString password = passwordEnabled_ ? Trimmed(passwordText) : QString();
        if (!tenders::PasswordMatches(db, card->cardNo, password)) {
            passwordEnabled_ = true;
            focus_ = Field::Password;
            return refuse(QStringLiteral("输入的密码不正确！"), Outcome::Open);
        }
    }
    // A blocked or expired card closes the entry instead of leaving it open for another try.
    if (card->cardState == tenders::kCardBlocked)
        return refuse(QStringLiteral("输入的会员卡号已经不能使用！"), Outcome::Closed);
    // An invalid ValidDate means the card has no expiry.
    if (card->validDate.isValid() && engine_.env().link.businessTime() > card->validDate)
        return refuse(QStringLiteral("输入的会员卡号已经过期！不能再使用。"), Outcome::Closed);
    // No IC card is read here: the balance is always the card's Amount.
    engine_.member() = tenders::MemberOf(db, *card, hv::Money());
    validDate_ = card->validDate.isValid() ? card->validDate.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    outcome_ = Outcome::Accepted;
    return outcome_;
}

KioskMemberEntry::Outcome KioskMemberEntry::tick()
{
    if (outcome_ != Outcome::Open)
        return outcome_;
    // Starting from 180, the 180th tick takes the count from 1 to 0 and closes the entry.
    --countdown_;
    if (countdown_ < 1)
        outcome_ = Outcome::Closed;
    return outcome_;
}

} // namespace kiosk
