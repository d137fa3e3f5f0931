#pragma once
#include "Members.h"
#include "SaleEngine.h"

#include <QString>

namespace kiosk {

inline const QString kMemberCaption = QStringLiteral("会员卡");
inline constexpr int kMemberSeconds = 180;

// The self-service member entry "会员卡": a card or telephone number typed on
// the on-screen keypad (or by a reader), a password only when a stored-value
// card asks, and the acceptance that fills the engine's current member. It
// closes by itself after 180 seconds.
class KioskMemberEntry {
public:
    explicit KioskMemberEntry(cashier::SaleEngine& engine);

    enum class Field { Card, Password };
    enum class Outcome { Open, Accepted, Closed };

    QString cardText;
    QString passwordText;
    bool passwordEnabled() const { return passwordEnabled_; }
    Field focus() const { return focus_; }
    void setFocus(Field f) { focus_ = f; }
    int countdown() const { return countdown_; }
    QString countdownText() const { return QString::number(countdown_) + u's'; }
    bool accepted() const { return outcome_ == Outcome::Accepted; }
    Outcome outcome() const { return outcome_; }
    // The accepted card's ValidDate as "yyyy-MM-dd"; empty when it has none.
    const QString& validDateText() const { return validDate_; }

    // The keypad: a digit into the focused field, "清除" empties it, "确定" is Enter there.
    void keypadDigit(QChar digit);
    void keypadClear();
    Outcome keypadOk();
    // Enter in the card field, in the password field.
    Outcome enterCard();
    Outcome enterPassword();
    // The one-second tick; Closed when the time is up.
    Outcome tick();

private:
    Outcome accept();
    Outcome refuse(const QString& text, Outcome then);
    QString& focusedText() { return focus_ == Field::Card ? cardText : passwordText; }

    cashier::SaleEngine& engine_;
    bool passwordEnabled_ = false;
    Field focus_ = Field::Card;
    int countdown_ = kMemberSeconds;
    Outcome outcome_ = Outcome::Open;
    QString validDate_;
};

} // namespace kiosk
