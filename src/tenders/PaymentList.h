#pragma once
#include "BillBrowser.h"
#include "ChargedPayments.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace tenders {

// One bill paid (or refunded) through the card slot, as "电子支付查询" lists it.
struct PaymentRow {
    QDateTime billDate;   // 时间
    QString billNo;       // 单号
    QString cashierName;  // 收银员
    QString machineCode;  // POS机号
    hv::Money realAmount; // 消费金额
    hv::PayType payType = hv::PayType::None;
    hv::Money card;       // CardAmount1, under the column of its kind
    QString cardNo;       // the platform's id

    // CardAmount5 to CardAmount8: the card slot when it holds that kind.
    hv::Money amountOf(hv::PayType kind) const { return payType == kind ? card : hv::Money(); }
};

// "电子支付查询" ("52/"): the store's bills paid by WeChat Pay, Alipay,
// Meituan or Ele.me over a time range (online on the back office, offline in
// the local store), with the platforms' own word on the highlighted one and
// the settling of open trades as at the till's start.
class PaymentList {
public:
    static inline const QString kFieldFormat = QStringLiteral("yyyy-MM-dd hh:mm");
    static inline const QString kBadDate = cashier::BillBrowser::kBadDate;
    static inline const QString kTitle = QStringLiteral("电子支付查询");

    PaymentList(cashier::SaleEngine& engine, TillDevices& devices, PaymentChannels& channels);

    // On showing: open trades settled (the cashier hears of each), then today
    // from 00:00 to the business time, the cashier's code and this till's number, and the search.
    void showStart();

    // The filter fields. The till number is shown and kept; the list is the store's.
    QString startText, endText, cashierCode, machineCode;

    using BadField = cashier::BillBrowser::BadField;
    // F1, or Enter in a filter field: a time that does not parse is told and named.
    BadField search();

    const std::vector<PaymentRow>& rows() const { return rows_; }
    int current() const { return current_; }
    void setCurrent(int row);
    // The footer: "合计", the number of bills and the sums.
    hv::Money total(hv::PayType kind) const;
    hv::Money totalReal() const;

    // F2: asks the platform about the highlighted WeChat Pay or Alipay
    // payment and tells what it says; an open trade takes the answer, and a
    // charged bill not yet saved is saved. Returns the text told.
    QString requery();
    // F3: settles every open trade as the start does; returns what was told.
    QStringList settleOpen();

private:
    cashier::CashierEnv& env() { return engine_.env(); }

    cashier::SaleEngine& engine_;
    TillDevices& devices_;
    PaymentChannels& channels_;
    std::vector<PaymentRow> rows_;
    int current_ = -1;
};

// The window of the payment list, shown by widgets until it closes.
class PaymentListWindow {
public:
    virtual ~PaymentListWindow() = default;
    virtual void showPaymentList(PaymentList& list) = 0;
};

} // namespace tenders
