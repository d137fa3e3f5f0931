#pragma once
#include "Completion.h"
#include "Money.h"
#include "Prompter.h"
#include "SaleEngine.h"

#include <QString>
#include <optional>

namespace tenders {

// Where the focus of a tender dialog goes after a key.
enum class TenderFocus { CouponText, Amount, Cash, Ok };

// "银行卡支付" (frmCreditCard): card amount and cash supplement for the due.
class CreditCardSession {
public:
    CreditCardSession(hv::Prompter& prompter, hv::Money due);

    hv::Money due() const { return due_; }
    QString dueText() const; // "应收款："
    // Free text, not stored.
    QString cardNo;
    QString cardAmountText; // "卡付金额：", the due at start
    QString cashText = QStringLiteral("0"); // "补 现 金："

    // Enter in the card amount field.
    TenderFocus enterCardAmount();
    // Enter in the cash field.
    TenderFocus enterCash();
    // OK: the same checks as Enter in the cash field; true when confirmed.
    bool confirm();
    bool confirmed() const { return confirmed_; }
    hv::Money cardAmount() const;
    hv::Money cash() const;

private:
    std::optional<hv::Money> amountOf(QString& text);
    hv::Prompter& prompter_;
    hv::Money due_;
    bool confirmed_ = false;
};

// Change styles of a coupon payment.
enum class CouponChange { None = 0, Cash = 1, Coupon = 2 };
QString CouponChangeText(CouponChange style);

// "购物券支付" (frmTicketPay): coupon numbers, their amount and cash.
class TicketPaySession {
public:
    // db: where coupons are looked up (the current connection of the sale mode).
    TicketPaySession(hv::Prompter& prompter, const hv::Db& db, hv::Money due);

    static inline const QString kLegend = QStringLiteral("说明：* 键切换找零方式");
    hv::Money due() const { return due_; }
    QString dueText() const; // "应收款："
    QString couponText;      // "购物券号码："
    QString amountText;      // typed only after the coupon text "0"
    QString cashText = QStringLiteral("0");
    bool amountEnabled() const { return amountEnabled_; }
    CouponChange style() const { return style_; }
    QString styleText() const { return CouponChangeText(style_); }

    TenderFocus enterCouponText();
    TenderFocus enterAmount();
    TenderFocus enterCash();
    // "*": 不找零 → 找现金 → 找购物券 → 不找零.
    void cycleStyle();
    // OK: true when the coupons were looked up for the text as it stands and
    // they reach the due with the cash. Otherwise nothing is confirmed: a text
    // not looked up yet is looked up now (the cashier sees the amounts first),
    // a shortfall is told, and refusedAt() says where the cashier goes on.
    bool confirm();
    bool confirmed() const { return confirmed_; }
    TenderFocus refusedAt() const { return refusedAt_; }
    hv::Money amount() const;
    hv::Money cash() const;

private:
    hv::Prompter& prompter_;
    const hv::Db& db_;
    hv::Money due_;
    bool amountEnabled_ = false;
    // The coupon text whose coupons gave the amount.
    std::optional<QString> lookedUp_;
    CouponChange style_ = CouponChange::None;
    bool confirmed_ = false;
    TenderFocus refusedAt_ = TenderFocus::CouponText;
};

// "其他支付(ESC退出)" (frmOtherPay): Meituan or Ele.me pays the whole bill.
class OtherPaySession {
public:
    OtherPaySession(cashier::SaleEngine& engine, TillDevices& devices);

    static inline const QString kStatusLine = QStringLiteral("F1：美团       F2：饿了么     F5：是否打印");
    QString dueText() const; // RealAmount as "0.00"
    // Meituan or Ele.me; nullopt none.
    std::optional<hv::PayType> kind() const { return kind_; }
    void setKind(std::optional<hv::PayType> kind) { kind_ = kind; }
    QString kindText() const;
    bool printFlag() const { return print_; }
    void togglePrint() { print_ = !print_; }
    QString printStatus() const;

    enum class Result { StayOpen, Settled, SaveFailed };
    // "确定".
    Result confirm();
    bool settled() const { return settled_; }

private:
    cashier::SaleEngine& engine_;
    TillDevices& devices_;
    std::optional<hv::PayType> kind_ = hv::PayType::Meituan;
    bool print_ = false;
    bool settled_ = false;
};

// The print status line of the settlement and other-payment dialogs.
QString PrintStatusText(bool printing);

} // namespace tenders
