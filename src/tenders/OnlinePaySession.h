#pragma once
#include "Completion.h"
#include "OpenTrades.h"
#include "PaymentAccounts.h"
#include "PaymentResult.h"
#include "SaleEngine.h"

#include <QString>
#include <optional>

namespace tenders {

// Where the till reaches the payment platforms: the provider's accounts, the
// program folder (Pay.txt) and the control shared with the window (cancel,
// progress, waits).
struct PaymentChannels {
    PaymentAccounts accounts;
    QString folder;
    PaymentControl& control;
};

// The kind of a scanned payment code by its first two characters: WeChat Pay
// for 10–15, Alipay for 25–30; nothing for anything else.
std::optional<hv::PayType> PaymentCodeKind(const QString& code);

// The bill number after a payment attempt whose trade number is spent: a
// final digit gets "A" appended, a final letter the next one, "Z" stays.
QString RenumberedBillNo(const QString& billNo);

// Asks the platform of payType about the payment outTradeNo of amount with
// the shop's settings (WeiXin_MachineId, Alipay_AuthCode) and the accounts of
// channels; Pending with the reason when an account or a setting is missing.
// A paid answer counts only for this trade number and exactly this amount.
PaymentOutcome QueryPayment(hv::PayType payType, const QString& outTradeNo, hv::Money amount,
                            const QString& weChatMachineId, const QString& alipayAuthCode, PaymentChannels& channels);

// Reverses the payment outTradeNo at its platform (WeChat Pay reverse with the
// client certificate, Alipay alipay.trade.cancel): Success when the platform
// closed it or gave it back.
PaymentOutcome CancelPayment(hv::PayType payType, const QString& outTradeNo, const QString& weChatMachineId,
                             const QString& alipayAuthCode, PaymentChannels& channels);

// Asks the platforms about every trade a stopped till left open in the store
// (the shop's settings from current, the accounts of channels) and records
// their answers. Returns what the cashier must hear: a trade that was charged
// although its bill was not saved, and a trade that could not be asked about.
QStringList SettleOpenPayments(const hv::Db& store, const hv::Db& current, PaymentChannels& channels,
                               const hv::Clock& clock);

// "电子支付（ESC退出）" (frmPayOnline): the customer's payment code charges
// the open bill through WeChat Pay or Alipay, with a cash part; the bill is
// saved as paid only when the platform says it was charged. Every trade is
// written to the store, open, before its request leaves the till.
class OnlinePaySession {
public:
    OnlinePaySession(cashier::SaleEngine& engine, TillDevices& devices, PaymentChannels& channels);

    static inline const QString kCodeStatus = QStringLiteral("F4：查询支付结果     F8：输入现金");
    static inline const QString kManualStatus = QStringLiteral("F1：支付宝     F2：微信      F8：输入现金");

    QString dueText() const; // RealAmount as "0.00"
    // Code mode when the shop has WeiXin_MachineId or Alipay_AuthCode; manual otherwise.
    bool codeMode() const { return codeMode_; }
    QString statusLine() const { return codeMode_ ? kCodeStatus : kManualStatus; }
    hv::PayType choice() const { return choice_; }
    QString choiceText() const;
    const QString& hint() const { return hint_; }
    bool busy() const { return busy_; }
    bool queryMode() const { return queryMode_; }
    bool settled() const { return settled_; }
    // Esc closes only an idle dialog; while busy it cancels the waiting.
    bool mayClose() const { return !busy_; }
    PaymentControl& control() { return channels_.control; }

    QString codeText;  // "付款条码："
    QString cashText;  // "收现金：", shown after F8
    bool cashVisible() const { return cashVisible_; }

    // F1, F2 in manual mode outside query mode.
    void chooseAlipay();
    void chooseWeChat();
    // F8 when idle and outside query mode.
    void showCash();
    // Enter in the cash field: false (told) when the text is too long.
    bool enterCash();

    enum class Result { StayOpen, Settled, SaveFailed };
    // Enter in the code field, "支付", or F4 in query mode.
    Result pay();

    // The self-service checkout's steps, which tell their outcome on their own
    // screen. chargeCode: the whole amount due charged with the code through the
    // platform of kind (the trade opened first, as above); queryTrade: the last
    // kind's trade asked about under the bill's current number; renumberTrade:
    // the trade given up as the counter gives it up (abandonTrade): Success when
    // it turned out paid, Renumber when the bill took a new number, else Pending.
    PaymentOutcome chargeCode(hv::PayType kind, const QString& code);
    PaymentOutcome queryTrade();
    PaymentOutcome renumberTrade() { return abandonTrade(); }
    // A charge the platform made for this bill: the open bill saved as paid by
    // it (card part and cash part) and its trade told that the bill is saved.
    // False when the save failed: the trade keeps the bill for the next start.
    bool saveCharged(const QString& transactionId, hv::Money card, hv::Money cash);
    // The Alipay goods detail names only goods flagged IsAliPay (self-service);
    // the counter names every line with a barcode.
    void setAlipayFlaggedGoodsOnly(bool only) { alipayFlaggedOnly_ = only; }

private:
    void readSettings();
    // A trade under the bill's number from an earlier opening of the dialog:
    // an open one is asked about with F4, a charged one saved without a new charge.
    void resumeTrade();
    // Before a trade number is given up: the trade is asked about (paid:
    // Success, the bill is completed with it), else reversed at its platform;
    // the bill is renumbered (Renumber) only when the reverse succeeded or the
    // platform says the trade was never paid; otherwise it stays open (Pending).
    PaymentOutcome abandonTrade();
    // Records the platform's answer; a store that refuses is tried again, and
    // a charge it still refuses is kept here until the bill is saved.
    void recordOutcome(const OpenTrades& trades, const QString& number, const PaymentOutcome& out);
    PaymentOutcome charge(hv::Money amount);
    PaymentOutcome ask();
    PaymentOutcome runWeChat(bool query, hv::Money amount);
    PaymentOutcome runAlipay(bool query, hv::Money amount);
    QString outTradeNo() const;
    // Recorded before the first request, so a stopped till can settle it later.
    void openTrade(const OpenTrades& trades, const QString& number, hv::PayType payType, hv::Money amount);
    Result save(const QString& transactionId, hv::Money card, hv::Money cash);
    Result saveCharge();
    void renumber();
    bool goodsFlaggedForAlipay(int goodsId) const;

    cashier::SaleEngine& engine_;
    TillDevices& devices_;
    PaymentChannels& channels_;
    hv::PayType choice_ = hv::PayType::WeChatPay;
    bool codeMode_ = false;
    bool busy_ = false;
    bool queryMode_ = false;
    bool settled_ = false;
    bool cashVisible_ = false;
    int queries_ = 0;
    QString hint_;
    // The shop's settings, read when the dialog opens.
    QString weChatMachineId_;
    QString alipayAuthCode_;
    QString storeCode_;
    QString storeName_;
    QString alipayStoreId_;
    bool alipayFlaggedOnly_ = false;
    // A charge the platform confirmed whose bill is not saved yet.
    struct Charge {
        QString number;
        QString transactionId;
        hv::Money card;
        bool recorded = false; // the store knows it as charged
    };
    std::optional<Charge> charged_;
    hv::Money chargingAmount_; // of the trade the last request was about
};

} // namespace tenders
