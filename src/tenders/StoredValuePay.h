#pragma once
#include "CommandServices.h"
#include "Completion.h"
#include "Members.h"
#include "SaleEngine.h"

#include <QString>
#include <optional>

namespace tenders {

// "储值卡支付" (frmVIPCardPay): a stored-value member pays the open bill from
// the card's balance, with cash for what the balance does not cover.
class StoredValueSession {
public:
    StoredValueSession(cashier::SaleEngine& engine, TillDevices& devices);

    enum class Focus { CardPart, Cash, Ok };

    hv::Money due() const { return due_; }
    QString cardNo() const { return cardNo_; }
    // The card row looked up again when the dialog opened; nullopt when it is gone.
    const std::optional<MemberCard>& card() const { return card_; }
    hv::Money discountShown() const { return card_ ? card_->discount : hv::Money(); }
    QString balanceText;  // the member's balance when not 0, else the card's Amount
    hv::Money spendingShown() const { return card_ ? card_->totalAmount : hv::Money(); }
    QString cardPartText; // "卡付金额：": the smaller of the due and the card's Amount
    QString cashText = QStringLiteral("0.00");

    // Enter in the cash field: the card takes the rest of the due.
    Focus enterCash();
    // Enter in the card-part field: it may exceed neither the balance nor the due.
    Focus enterCardPart();
    // OK: the checks, then the save (mode 0) and the completion sequence.
    // False leaves the dialog open at focus().
    bool confirm();
    Focus focus() const { return focus_; }
    bool settled() const { return settled_; }
    cashier::SettleOutcome outcome() const;

private:
    // A return bill: its refund may go back to the card.
    bool isReturn() const { return due_ < hv::Money(); }
    // The card part and the cash lie between 0 and the due.
    hv::Money partLow() const;
    hv::Money partHigh() const;
    std::optional<hv::Money> number(const QString& text, hv::Money lowest, hv::Money highest);
    hv::Prompter& prompter() { return engine_.env().prompter; }

    cashier::SaleEngine& engine_;
    TillDevices& devices_;
    hv::Money due_;
    QString cardNo_;
    std::optional<MemberCard> card_;
    Focus focus_ = Focus::Cash;
    bool settled_ = false;
};

inline const QString kBalanceShortText = QStringLiteral("卡内余额不够！");

} // namespace tenders
