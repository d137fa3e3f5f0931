#pragma once
#include "Db.h"
#include "MemberEffects.h"
#include "Money.h"
#include "MemberDiscount.h"
#include "OpenBill.h"
#include "SaleEngine.h"
#include "Sessions.h"

#include <QDate>
#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <optional>

// Member cards (B_VIPCards): the lookup by card number or telephone, the
// acceptance of a card for the open bill and the member tools of the till.
// Every typed card number, telephone number and password is a bound parameter.
namespace tenders {

// One row of B_VIPCards as the till reads it.
struct MemberCard {
    int cardId = 0;
    QString cardNo;
    QString cardType;
    QVariant password; // null when the card has none at all
    QString cardState;
    QString discountType;
    hv::Money discount; // percent; 0 means 100
    int priceLevel = 0;
    QDateTime handOutDate;
    QDateTime validDate; // invalid: no expiry
    hv::Money amount;      // stored balance
    hv::Money totalAmount; // accumulated spending
    hv::Money usedCount;   // points
    QString holderName, holderTel, holderAddr, holderId;
    QDate birthday;

    // "储值卡"; any other type is an ordinary card.
    bool storedValue() const;
    cashier::MemberCardKind kind() const
    {
        return storedValue() ? cashier::MemberCardKind::StoredValue : cashier::MemberCardKind::Ordinary;
    }
    static MemberCard fromRecord(const QSqlRecord& r);
};

inline const QString kCardBlocked = QStringLiteral("无效");
inline const QString kCardIssued = QStringLiteral("已发卡");

// The card with exactly this number, or else the one with this telephone number.
std::optional<MemberCard> FindMember(const hv::Db& db, const QString& text);
// The card with exactly this number.
std::optional<MemberCard> FindCardByNo(const hv::Db& db, const QString& cardNo);
// Whether a card with this number has exactly this password; a card without any password has none.
bool PasswordMatches(const hv::Db& db, const QString& cardNo, const QString& password);
// The current member for an accepted card. icBalance: the balance an IC card
// gave when it was read (0 when none was read): it wins over Amount unless 0.
cashier::CurrentMember MemberOf(const hv::Db& db, const MemberCard& card, hv::Money icBalance);

// The member dialog "会员卡" (6/): a card number, telephone number or swiped
// card, a password for stored-value cards, then the acceptance that fills the
// engine's current member. It also carries the deductions F4 and F5.
class MemberSession {
public:
    // A monotonic clock in milliseconds, for the swipe check; tests set it.
    using Milliseconds = std::function<qint64()>;
    MemberSession(cashier::SaleEngine& engine, cashier::DialogHost& dialogs, Milliseconds clock = {});

    enum class Focus { Card, Password, Ok };

    // "会员卡号：" and "密码：" as typed.
    QString cardText;
    QString passwordText;

    // VIPInput "是": the number is shown masked and must come from a card reader.
    bool swipeOnly() const { return swipeOnly_; }
    bool passwordEnabled() const { return passwordEnabled_; }
    Focus focus() const { return focus_; }

    // A key typed into the card field while it held `textBefore`: the first
    // key into an empty field starts the swipe timing.
    void cardKeyTyped(const QString& textBefore);
    // Ticks of 10 ms since the first key, stopping at 10000.
    int swipeTicks() const;

    // Enter in the card field: a stored-value card with a password asks for
    // it; any other card is accepted at once.
    Focus enterCard();
    // Enter in the password field: the acceptance.
    Focus enterPassword();
    // The acceptance with its checks in order; true when the member is set.
    bool accept();
    bool accepted() const { return accepted_; }

    // The card looked up last, as shown (nullopt before any).
    const std::optional<MemberCard>& shown() const { return shown_; }
    // The balance shown: the IC card's when one was read and not 0, else Amount.
    hv::Money shownBalance() const;
    hv::Money shownPoints() const { return shownPoints_; }
    hv::Money shownSpending() const { return shownSpending_; }

    // "读IC卡(F8)": a card read by the reader: its number goes into the card
    // field and runs as Enter, without the swipe check.
    Focus cardRead(const QString& cardNo, hv::Money balance);
    // F8: reads the IC card with the settings of POS.ini; the reader's error is told.
    Focus readIcCard();

    // "冲减积分(F4)" and "冲减累计消费(F5)": right 10, a number, and a guarded
    // change on the back office that never takes the figure below 0.
    void deductPoints();
    void deductSpending();

private:
    bool swipeRefused() const;
    // The card field no longer holds the number read from an IC card: what was read goes.
    void forgetCardReadIfRetyped();
    void deduct(bool points);
    hv::Prompter& prompter() { return engine_.env().prompter; }
    void tell(const QString& text, const QString& title = hv::kTitleInfo);

    cashier::SaleEngine& engine_;
    cashier::DialogHost& dialogs_;
    Milliseconds clock_;
    bool swipeOnly_ = false;
    std::optional<qint64> swipeStart_;
    std::optional<int> swipeStopped_;
    bool readByCard_ = false;
    QString cardReadNo_; // the number the IC card carried
    hv::Money icBalance_;
    bool passwordEnabled_ = false;
    Focus focus_ = Focus::Card;
    bool accepted_ = false;
    std::optional<MemberCard> shown_;
    hv::Money shownPoints_;
    hv::Money shownSpending_;
};

// The most ticks of 10 ms between the first key of a card number and its
// submission: a card reader types the whole number faster, a person does not.
inline constexpr int kSwipeTicks = 15;

// "会员累计消费查询" (32/): the accumulated spending of a card number, on the
// current connection of the sale mode; nullopt when there is no such card.
std::optional<hv::Money> AccumulatedSpending(const hv::Db& db, const QString& cardNo);


// "会员累计消费查询" (32/): Enter on a card number shows its accumulated
// spending; a number that does not exist leaves the figure as it was.
class SpendingQuerySession {
public:
    explicit SpendingQuerySession(cashier::CashierEnv& env) : env_(env) {}
    QString cardText;
    QString totalText; // "累计消费金额："
    void enter();

private:
    cashier::CashierEnv& env_;
};

// "会员信息编辑" (58/), always on the back office: Enter on a card number or
// telephone edits that card, or a new stored-value card with that number.
class MemberEditorSession {
public:
    explicit MemberEditorSession(cashier::CashierEnv& env) : env_(env) {}

    QString cardText;
    // The editable fields.
    QString holderName, holderId, holderTel, holderAddr;
    QString birthdayText; // "yyyy-MM-dd" or empty
    QString cardType = cashier::kStoredValueCardType;

    // Enter in the card field; false when the back office could not be read (told).
    bool enterCard();
    // Whether a card is being edited (found or new).
    bool editing() const { return card_.has_value(); }
    bool isNew() const { return isNew_; }
    // "保存(F4)": writes the card and enables the IC card issue.
    bool save();
    bool issueEnabled() const { return issueEnabled_; }
    // "发IC卡(F9)": the checks before an IC card may be issued for the saved
    // card; empty when it may, otherwise what was told.
    QString issueRefusal();
    // "发IC卡(F9)": the checks, then the card reader's issue and a zero
    // balance, and the card marked "已发卡". True when the card was issued.
    bool issueCard();

private:
    cashier::CashierEnv& env_;
    std::optional<MemberCard> card_;
    bool isNew_ = false;
    bool issueEnabled_ = false;
};

} // namespace tenders
