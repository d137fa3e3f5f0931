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
#include "TillServices.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace ui {

// The cashier program as a whole: connections, till context, sale engine,
// main window and devices, with the start-up, the show sequence, the
// keep-alive and the program-wide error handler.
class TillShell : public QObject {
    Q_OBJECT
public:
    explicit TillShell(const QString& programFolder, QObject* parent = nullptr);
    ~TillShell() override;

    // Creates the main window and runs the start-up; false when the program must end.
    bool start();
    MainWindow& window() { return *window_; }
    cashier::SaleEngine& engine() { return engine_; }
    cashier::CashierEnv& env() { return env_; }
    hv::ServerLink& link() { return link_; }
    QtPrompter& prompter() { return prompter_; }
    WidgetDialogHost& dialogs() { return dialogs_; }
    cashier::StartupHooks& hooks() { return hooks_; }

    // The one handler of errors that reach the top level (the event loop or a
    // key's work): a lost back-office connection may switch the till offline
    // and says so; anything else is not shown but appended to the program's
    // error log.
    void handleError(const std::exception& error);
    // The sale mode after the link changed it, shown through the controller.
    void showSaleMode();

    // The work behind the commands; other parts of the till replace what it
    // provides by a subclass set before start().
    TillServices& services() { return *services_; }
    void setServices(std::unique_ptr<TillServices> services);
    // Exist once start() succeeded.
    cashier::InputLine* inputLine() { return inputLine_.get(); }
    TillController* controller() { return controller_.get(); }
    devices::SerialDisplayPort& display() { return display_; }
    // The screen facing the customer, once the window shows on a machine with a second monitor.
    CustomerScreenWindow* customerScreen() { return customerScreen_; }
    // The 30 s keep-alive of the back-office link, running once the window shows.
    QTimer& keepAliveTimer() { return keepAlive_; }

private:
    void onShown();

    QString folder_;
    QtPrompter prompter_;
    hv::Clock clock_;
    hv::ServerLink link_;
    cashier::TillContext till_;
    cashier::CashierEnv env_;
    cashier::SaleEngine engine_;
    WidgetDialogHost dialogs_;
    cashier::StartupHooks hooks_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<cashier::BillLinesModel> model_;
    devices::SerialDisplayPort display_;
    QPointer<CustomerScreenWindow> customerScreen_;
    QTimer keepAlive_;
    std::unique_ptr<TillServices> services_;
    std::unique_ptr<cashier::InputLine> inputLine_;
    std::unique_ptr<TillController> controller_;
};

} // namespace ui
