#pragma once
#include "CashierEnv.h"
#include "CustomerDisplay.h"
#include "KioskWindow.h"
#include "PromptDialogs.h"
#include "QtPrompter.h"
#include "RawPrinter.h"
#include "SaleEngine.h"
#include "ServerLink.h"
#include "StartTill.h"
#include "StartupDialogs.h"

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <memory>

namespace ui {

// The self-service program as a whole: the till's connections, context and
// sale engine with the kiosk's screen, start-up, keep-alive and error rule.
class KioskShell : public QObject {
    Q_OBJECT
public:
    explicit KioskShell(const QString& programFolder, QObject* parent = nullptr);
    ~KioskShell() override;

    // The shared start-up without updater and store upgrade; false when the program must end.
    bool start();
    KioskWindow& window() { return *window_; }
    kiosk::KioskSale& sale() { return *sale_; }
    cashier::SaleEngine& engine() { return engine_; }
    hv::ServerLink& link() { return link_; }
    QtPrompter& prompter() { return prompter_; }
    QTimer& keepAliveTimer() { return keepAlive_; }
    // The platforms' accounts and the control of their waits (tests put fakes here).
    tenders::PaymentChannels& channels() { return channels_; }
    devices::RawPrinter& printer() { return printer_; }

    void handleError(const std::exception& error);
    // The dialogs of the screen, open while they run (tests drive them).
    QPointer<KioskMemberDialog> memberDialog;
    QPointer<KioskPayDialog> payDialog;

private:
    void onShown();
    std::optional<QString> runMemberEntry();
    bool runPaymentScreen();

    QString folder_;
    QtPrompter prompter_;
    hv::Clock clock_;
    hv::ServerLink link_;
    cashier::TillContext till_;
    cashier::CashierEnv env_;
    cashier::SaleEngine engine_;
    WidgetDialogHost dialogs_;
    cashier::StartupHooks hooks_;
    devices::SerialDisplayPort display_;
    devices::CupsPrinter printer_;
    tenders::TillDevices devices_;
    tenders::PaymentControl control_;
    tenders::PaymentChannels channels_;
    std::unique_ptr<kiosk::KioskSale> sale_;
    std::unique_ptr<KioskWindow> window_;
    QTimer keepAlive_;
};

} // namespace ui
