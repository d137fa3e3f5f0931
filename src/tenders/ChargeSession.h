#pragma once
#include "CommandServices.h"
#include "Completion.h"
#include "Money.h"
#include "SaleEngine.h"
#include "Sessions.h"
#include "TenderSessions.h"

#include <QString>

namespace tenders {

// The bank-card and coupon dialogs opened from the settlement, shown by
// widgets or answered by a script. Each returns whether it was confirmed.
class TenderDialogs {
public:
    virtual ~TenderDialogs() = default;
    virtual bool showCreditCard(CreditCardSession& session) = 0;
    virtual bool showTicketPay(TicketPaySession& session) = 0;
};

// "收银" (frmCharge): the settlement of the open bill, on the engine's own
// header and lines.
class ChargeSession {
public:
    ChargeSession(cashier::SaleEngine& engine, cashier::DialogHost& dialogs, TenderDialogs& tenderDialogs,
                  TillDevices& devices, QString totalQuantityText);

    static inline const QString kLegend =
        QStringLiteral("功能键：F5[是否打印]    * [抹零]     / [银行卡支付]   F8[购物券支付]");
    static inline const QString kWriteOffTitle = QStringLiteral("抹零");

    QString totalQuantityText() const { return totalQuantity_; }
    hv::Money due() const { return due_; }
    QString dueText() const;    // "%-7.2f"
    QString paidText;           // as typed
    QString changeText() const { return change_; }
    bool printFlag() const { return print_; }
    QString printStatus() const { return PrintStatusText(print_); }
    bool saved() const { return saved_; }

    // F5.
    void togglePrint() { print_ = !print_; }
    // "*": clears the paid field, then the write-off when the right is held.
    void writeOff();
    // "/": the bank-card dialog; when confirmed the bill is settled as by Enter.
    // True when the bill was saved.
    bool bankCard();
    // F8: the coupon dialog; when confirmed the bill is settled as by Enter.
    bool coupons();
    // Enter. True when the bill was saved; false leaves the dialog open (the
    // paid field is to be selected when validation refused it).
    bool settle();

    // The figures for the last-bill panel.
    cashier::SettleOutcome outcome() const;

private:
    // A confirmed coupon payment; it stays the bill's tender until another replaces it.
    struct CouponPayment {
        hv::Money amount;
        QString numbers;
        CouponChange style = CouponChange::None;
    };

    // The change the cashier hands out, or nullopt after telling the cashier
    // why the paid amount is refused.
    std::optional<hv::Money> validate();
    bool saveAndComplete();
    hv::Prompter& prompter() { return engine_.env().prompter; }

    cashier::SaleEngine& engine_;
    cashier::DialogHost& dialogs_;
    TenderDialogs& tenderDialogs_;
    TillDevices& devices_;
    QString totalQuantity_;
    hv::Money due_;
    std::optional<CouponPayment> coupon_;
    // The card amount of a confirmed bank-card payment, likewise.
    std::optional<hv::Money> bankCard_;
    hv::Money paid_;
    hv::Money changeValue_;
    QString change_ = QStringLiteral("0.00");
    bool print_ = true;
    bool saved_ = false;
};

// The change limit when HintAmount gives none: 100 yuan.
inline constexpr hv::Money kDefaultChangeLimit = hv::Money::fromFen(100 * 100);
// The change limit of HintAmount: 0 or a text that is no number give kDefaultChangeLimit.
hv::Money ChangeLimit(const QString& hintAmount);

} // namespace tenders
