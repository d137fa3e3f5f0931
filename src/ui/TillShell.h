#pragma once
#include "BillModel.h"
#include "CashierEnv.h"
#include "CustomerDisplay.h"
#include "CustomerScreenWindow.h"
#include "MainWindow.h"
#include "PromptDialogs.h"
#include "QtPrompter.h"
#include "SaleEngine.h"
#include "ServerLink.h"
#include "StartTill.h"
#include "StartupDialogs.h"
#include "InputLine.h"
#include "TillController.h"
#include "TillCore.h"
#include "TillServices.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace ui {

// The cashier program's screen on the till core: the main window, its
// dialogs and the customer screen. What the till does lives in the core.
class TillShell : public QObject {
    Q_OBJECT
public:
    explicit TillShell(const QString& programFolder, QObject* parent = nullptr);
    ~TillShell() override;

    // Creates the main window and runs the start-up; false when the program must end.
    bool start();
    MainWindow& window() { return *window_; }
    till::TillCore& core() { return core_; }
    cashier::SaleEngine& engine() { return core_.engine(); }
    cashier::CashierEnv& env() { return core_.env(); }
    hv::ServerLink& link() { return core_.link(); }
    QtPrompter& prompter() { return prompter_; }
    WidgetDialogHost& dialogs() { return dialogs_; }

    // Errors that reach the top level go to the core's one rule.
    void handleError(const std::exception& error) { core_.handleError(error); }
    // The sale mode after the link changed it, shown through the controller.
    void showSaleMode();

    // The work behind the commands; other parts of the till replace what it
    // provides by a subclass set before start().
    TillServices& services() { return *services_; }
    void setServices(std::unique_ptr<TillServices> services);
    // Exist once start() succeeded.
    cashier::InputLine* inputLine() { return inputLine_.get(); }
    TillController* controller() { return controller_.get(); }
    devices::SerialDisplayPort& display() { return core_.display(); }
    // The screen facing the customer, once the window shows on a machine with a second monitor.
    CustomerScreenWindow* customerScreen() { return customerScreen_; }
    // The keep-alive of the back-office link, running once the window shows.
    QTimer& keepAliveTimer() { return core_.keepAliveTimer(); }

private:
    void onShown();

    QString folder_;
    QtPrompter prompter_;
    till::TillCore core_;
    WidgetDialogHost dialogs_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<cashier::BillLinesModel> model_;
    QPointer<CustomerScreenWindow> customerScreen_;
    std::unique_ptr<TillServices> services_;
    std::unique_ptr<cashier::InputLine> inputLine_;
    std::unique_ptr<TillController> controller_;
};

} // namespace ui
