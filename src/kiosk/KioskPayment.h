#pragma once
#include "Completion.h"
#include "OnlinePaySession.h"
#include "KioskSale.h"

#include <functional>
#include <memory>

namespace kiosk {

inline const QString kPayCaption = QStringLiteral("电子支付（ESC退出）");
inline const QString kPayInstruction = QStringLiteral("请出示微信/支付宝付款码，在下方扫码支付。");
inline const QString kPayBusy = QStringLiteral("正在付款，请稍等...");
inline const QString kPaySaving = QStringLiteral("正在保存数据，请稍等...");
inline const QString kPayUnknownCode = QStringLiteral("扫描的付款码无法识别类型！请重新付款。");
inline const QString kPayFailedQuery = QStringLiteral("支付失败！请按【查付款结果】按钮。");
inline const QString kPayFailedAgain = QStringLiteral("支付失败！请重新付款。");
inline const QString kPaySaveFailed = QStringLiteral("保存数据失败！请按【查付款结果】按钮。");
inline constexpr int kPaySeconds = 60;
inline constexpr int kPaidSeconds = 5;
inline constexpr int kQueries = 3;

// The self-service payment screen as rules: the customer's payment code
// charges the whole amount due of the open bill through the till's payment
// session; after three unanswered queries the trade is renumbered. The bill
// is saved only when the platform says it was charged.
class KioskPayment {
public:
    // play: a sound file of the program folder, played without waiting (missing: silent).
    KioskPayment(cashier::SaleEngine& engine, tenders::TillDevices& devices, tenders::PaymentChannels& channels,
                 std::function<void(const QString& file)> play = {});

    QString amountText() const;
    const QString& status() const { return status_; }
    const QString& error() const { return error_; }
    bool instructionShown() const { return instructionShown_; }
    bool queryShown() const { return queryShown_; }
    bool returnEnabled() const { return !busy_; }
    bool resultShown() const { return paid_; }
    bool paid() const { return paid_; }
    bool busy() const { return busy_; }
    bool acceptingCodes() const { return accepting_; }
    int countdown() const { return countdown_; }
    int queriesLeft() const { return queriesLeft_; }
    bool printReceipt() const { return print_; }
    std::optional<hv::PayType> codeKind() const { return kind_; }

    // A character from the scanner; Enter charges the code typed so far.
    void type(QChar c);
    void enter();
    // "查付款结果".
    void query();
    // "打印小票".
    void togglePrint() { print_ = !print_; }
    // The one-second tick; true when the screen closes now.
    bool tick();
    // "返回", Esc: refused while a charge or a query runs.
    bool mayClose() const { return !busy_; }
    // The screen closed: an unpaid attempt spends its bill number.
    void closed();
    tenders::OnlinePaySession& session() { return *session_; }

private:
    void run(bool charge, const QString& code);
    bool saveCharged(const tenders::PaymentOutcome& out);

    cashier::SaleEngine& engine_;
    tenders::TillDevices& devices_;
    std::unique_ptr<tenders::OnlinePaySession> session_;
    std::function<void(const QString&)> play_;
    KeystrokeBuffer buffer_;
    bool paid_ = false;
    bool busy_ = false;
    bool accepting_ = true;
    bool print_ = false;
    bool instructionShown_ = true;
    bool queryShown_ = false;
    bool closed_ = false;
    int countdown_ = kPaySeconds;
    int queriesLeft_ = kQueries;
    std::optional<hv::PayType> kind_;
    QString status_;
    QString error_;
};

} // namespace kiosk
