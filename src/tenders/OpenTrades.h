#pragma once
#include "Db.h"
#include "Money.h"
#include "OpenBill.h"
#include "PayType.h"
#include "PaymentResult.h"
#include "Prompter.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tenders {

enum class TradeKind { Payment = 0, Refund = 1 };

// One trade at a payment platform as the till's store keeps it.
struct PayTrade {
    QString outTradeNo; // the number the platform knows it by
    QString billNo;
    hv::PayType payType = hv::PayType::WeChatPay;
    TradeKind kind = TradeKind::Payment;
    hv::Money amount;
    PayResult state = PayResult::Pending; // Pending: the outcome is open
    QString transactionId;
    QString message;
    QDateTime openedAt;
    QDateTime settledAt;
    bool billSaved = false; // a charged payment's bill is saved

    bool open() const { return state == PayResult::Pending; }
};

// The bill a payment trade charges, as it stands when the trade opens: the
// tenders are those it is saved with once charged (card slot, pay type, cash
// part); CardNo takes the platform's id then.
struct TradeBill {
    cashier::BillHeader header;
    std::vector<cashier::BillLine> lines;
    cashier::MemberCardKind memberCardKind = cashier::MemberCardKind::Ordinary;
};

// The PayTrade table of the local store: a trade is written, open, before its
// first request leaves the till, and closed when the platform's answer is
// known. Every write is one committed statement, so a till stopped at any
// point leaves either no trade (nothing was sent) or an open one.
class OpenTrades {
public:
    OpenTrades(const hv::Db& store, const hv::Clock& clock) : store_(store), clock_(clock) {}

    // Writes the trade as open. Throws DbError, also when the number is open or
    // paid already: a platform must never see one number for two payments. A
    // number whose last attempt was refused is opened afresh.
    void open(const PayTrade& trade) const;
    // The same with the bill the payment charges, kept beside the trade in the
    // same transaction until that bill is saved.
    void open(const PayTrade& trade, const TradeBill& bill) const;
    // Records an answer: Pending keeps the trade open with the message, any
    // other result closes it; a close without a charge drops the kept bill.
    // Throws DbError.
    void record(const QString& outTradeNo, const PaymentOutcome& outcome) const;
    // The bill kept with a trade; nothing once it is saved or the trade ended uncharged.
    std::optional<TradeBill> bill(const QString& outTradeNo) const;
    // The bill a charged payment paid is saved: the trade says so and its kept bill goes.
    void markBillSaved(const QString& outTradeNo) const;
    // Charged payments and made refunds whose kept bill is not saved yet, oldest first.
    QList<PayTrade> unsavedCharges() const;
    std::optional<PayTrade> find(const QString& outTradeNo) const;
    // The open trades, oldest first.
    QList<PayTrade> openTrades() const;
    // Why the bill billNo may not be saved with tenders whose card number is
    // cardNo: a refund of it whose outcome is unknown (it may be paid out), or a
    // charge for it the platform confirmed that these tenders do not carry.
    // Empty when it may.
    QString saveRefusal(const QString& billNo, const QString& cardNo) const;
    // What the refunds of the paid bill originalBillNo take from it that the
    // store knows of: made or unknown refunds whose bill is kept here, except
    // the trade exceptNo (positive).
    hv::Money keptRefunds(const QString& originalBillNo, const QString& exceptNo) const;

private:
    const hv::Db& store_;
    const hv::Clock& clock_;
};

// Asks the platform about every open trade (query gives the platform's
// answer for one) and records each answer. Returns the trades it closed.
// A trade still open stays for the next time.
QList<PayTrade> SettleOpenTrades(const OpenTrades& trades, const std::function<PaymentOutcome(const PayTrade&)>& query);

} // namespace tenders
