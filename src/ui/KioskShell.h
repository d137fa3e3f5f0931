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
#include "TillCore.h"

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <memory>

namespace ui {

// The self-service program's screen on the till core: the kiosk window and
// its dialogs. What the kiosk does lives in the core and the kiosk's rules.
class KioskShell : public QObject {
    Q_OBJECT
public:
    explicit KioskShell(const QString& programFolder, QObject* parent = nullptr);
    ~KioskShell() override;

    // The shared start-up without updater and store upgrade; false when the program must end.
    bool start();
    KioskWindow& window() { return *window_; }
    kiosk::KioskSale& sale() { return *sale_; }
    till::TillCore& core() { return core_; }
    cashier::SaleEngine& engine() { return core_.engine(); }
    hv::ServerLink& link() { return core_.link(); }
    QtPrompter& prompter() { return prompter_; }
    QTimer& keepAliveTimer() { return core_.keepAliveTimer(); }
    // The platforms' accounts and the control of their waits (tests put fakes here).
    tenders::PaymentChannels& channels() { return core_.channels(); }
    devices::RawPrinter& printer() { return core_.printer(); }

    // Errors that reach the top level go to the core's one rule.
    void handleError(const std::exception& error) { core_.handleError(error); }
    // The dialogs of the screen, open while they run (tests drive them).
    QPointer<KioskMemberDialog> memberDialog;
    QPointer<KioskPayDialog> payDialog;

private:
    void onShown();
    std::optional<QString> runMemberEntry();
    bool runPaymentScreen();

    QString folder_;
    QtPrompter prompter_;
    till::TillCore core_;
    WidgetDialogHost dialogs_;
    std::unique_ptr<kiosk::KioskSale> sale_;
    std::unique_ptr<KioskWindow> window_;
};

} // namespace ui
