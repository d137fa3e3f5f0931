#pragma once
#include "CashierEnv.h"
#include "Completion.h"
#include "CustomerDisplay.h"
#include "IcSaleDebit.h"
#include "OnlinePaySession.h"
#include "RawPrinter.h"
#include "SaleEngine.h"
#include "ServerLink.h"
#include "StartTill.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

// What the cashier till and the self-service checkout share, without a
// widget: the back-office link and its keep-alive, the till context, the sale
// engine with every collaborator of its save, the start-up steps, the one rule
// for errors that reach the top, and the recovery of what a stopped till left.
// The two programs' screens only show its state and forward their keys.
namespace till {

// The counter a core runs. Where the two differ in a rule (the start-up's
// updater, the keep-alive, the top-level error message), the core decides by it.
enum class Counter { Cashier, Kiosk };

// The self-service checkout's answer to a lost back office.
inline const QString kLinkLostText = QStringLiteral("网络连接错！ 请重新扫描。");
inline const QString kTradesUnreadablePrefix = QStringLiteral("未确定的电子支付无法查询：");

class TillCore : public QObject {
    Q_OBJECT
public:
    TillCore(const QString& programFolder, hv::Prompter& prompter, Counter counter, QObject* parent = nullptr);
    ~TillCore() override;

    Counter counter() const { return counter_; }
    const QString& folder() const { return folder_; }
    hv::Clock& clock() { return clock_; }
    hv::ServerLink& link() { return link_; }
    cashier::TillContext& context() { return till_; }
    cashier::CashierEnv& env() { return env_; }
    cashier::SaleEngine& engine() { return engine_; }
    devices::SerialDisplayPort& display() { return display_; }
    devices::CupsPrinter& printer() { return printer_; }
    tenders::TillDevices& devices() { return devices_; }
    // The platforms' accounts of PayAccounts.ini and the control of their waits (tests put fakes here).
    tenders::PaymentChannels& channels() { return channels_; }
    // The keep-alive of the back-office link, running from startBackground() on.
    QTimer& keepAliveTimer() { return keepAlive_; }

    // The start-up steps in their fixed order, with the counter's dialogs; the
    // first bill is open afterwards. False when the program must end.
    bool start(cashier::DialogHost& dialogs);
    // The cashier till's exit request: true when the program may end, after
    // offering to upload unsent bills.
    bool exitRequest();
    // "12/" and the start-up: the unsent bills of the local store to the back office.
    void uploadUnsentBills();

    // When the counter's window first shows: TillSync beside the till and the keep-alive.
    void startBackground();
    // What a till or kiosk stopped in the middle of a sale left: IC card debits
    // whose bill's save had not ended, refunds and payments whose outcome is
    // open, and charged payments whose bill was not saved (saved now once,
    // through the engine's save, with a receipt). The next bill never takes a
    // number a trade used. The person hears of each; the texts are returned.
    QStringList recoverAtStart();

    // The one handler of errors that reach the top level (the event loop or a
    // key's work): a lost back-office connection is reopened or the till goes
    // offline, and the person is told; anything else is written to the error
    // log and not shown.
    void handleError(const std::exception& error);

    // The sale mode changed by the keep-alive or an error: the screen shows it.
    std::function<void()> saleModeChanged;
    // One round of the keep-alive: the cashier till probes its link only while
    // it sells online; the kiosk also reopens a lost link and sells online again.
    void keepAliveTick();

private:
    cashier::StartupHooks startupHooks();

    const Counter counter_;
    QString folder_;
    hv::Prompter& prompter_;
    hv::Clock clock_;
    hv::ServerLink link_;
    cashier::TillContext till_;
    cashier::CashierEnv env_;
    tenders::IcJournalDebit icDebit_;
    cashier::SaleEngine engine_;
    devices::SerialDisplayPort display_;
    devices::CupsPrinter printer_;
    tenders::TillDevices devices_;
    tenders::PaymentControl control_;
    tenders::PaymentChannels channels_;
    QTimer keepAlive_;
};

} // namespace till
