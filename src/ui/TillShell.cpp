/*
 * Owns the cashier program's objects and starts them in a fixed order. The constructor builds the
 * link, environment, engine and customer display, fills the hooks used at start-up and exit,
 * creates the default services and sets up the keep-alive timer. start() creates the main window
 * and runs the start-up, then builds the bill model, input line and controller. onShown starts
 * devices and background work once the window appears, and handleError sorts top-level errors.
 */
#include "TillShell.h"

#include "Download.h"
#include "IniFile.h"
#include "Launch.h"
#include "TillSaveHooks.h"
#include "UpdateCheck.h"
#include "Utils.h"

#include <QLineEdit>
#include <QSqlQuery>

namespace ui {

TillShell::TillShell(const QString& programFolder, QObject* parent)
    : QObject(parent),
      folder_(programFolder),
      link_(programFolder, prompter_, clock_),
      env_{link_, prompter_, till_},
      engine_(env_, exchange::TillSaveHooks()),
      display_(programFolder + QStringLiteral("POS.ini"))
{
    hooks_.downloadMasterData = [this](bool full) { exchange::DownloadMasterData(link_, prompter_, till_.storeId, full); };
    hooks_.syncBillCounter = [this] { engine_.syncBillCounter(); };
    hooks_.newBill = [this] {
        engine_.newBill();
        engine_.clearLines();
    };
    hooks_.updateCheck = [this] { return exchange::UpdateCheck(link_, prompter_); };
    // services_ is read when the hook runs, so services set later through setServices are the ones
    // used.
    hooks_.uploadUnsentBills = [this] { services_->uploadBills(); };

    services_ = std::make_unique<TillServices>(*this);

    keepAlive_.setInterval(hv::kKeepAliveIntervalMs);
    connect(&keepAlive_, &QTimer::timeout, this, [this] {
        // Stopping during the tick keeps a long tick from being followed at once by another;
        // restarting counts the full interval from its end.
        keepAlive_.stop();
        if (link_.keepAliveTick())
            showSaleMode();
        keepAlive_.start();
    });
}

TillShell::~TillShell()
{
    // The controller goes first because it holds the input line, and both go before the members
    // they refer to.
    controller_.reset();
    inputLine_.reset();
    keepAlive_.stop();
    display_.rest();
}

bool TillShell::start()
{
    // Only the exact kYes value makes the window sizeable; a missing key does not.
    const bool sizeable = hv::ReadSetting(link_.iniPath(), QStringLiteral("Options"), QStringLiteral("MainWindowMin")) == hv::kYes;
    window_ = std::make_unique<MainWindow>(folder_, sizeable);
    prompter_.setParent(window_.get());
    dialogs_.setParent(window_.get());
    window_->setExitRequest([this] {
        // When leaving is confirmed, the customer display rests and the customer screen closes
        // before the window goes.
        const bool leave = cashier::ExitRequest(env_, hooks_);
        if (leave) {
            display_.rest();
            if (customerScreen_)
                customerScreen_->close();
        }
        return leave;
    });
    connect(window_.get(), &MainWindow::shown, this, &TillShell::onShown);

    cashier::TillStartup startup(env_, dialogs_, hooks_);
    // On failure nothing after this is built: inputLine() and controller() stay null, so
    // showSaleMode returns at once.
    if (!startup.run())
        return false;
    model_ = std::make_unique<cashier::BillLinesModel>(engine_.bill(), &prompter_);
    window_->setBillModel(model_.get());

    // The services are attached to the window before the input line takes them.
    services_->attachWindow();
    inputLine_ = std::make_unique<cashier::InputLine>(engine_, dialogs_, *services_);
    controller_ = std::make_unique<TillController>(*window_, *inputLine_, *model_);
    controller_->onError = [this](const std::exception& e) { handleError(e); };
    // After onShown, which was connected first: the screen as the input line holds it.
    connect(window_.get(), &MainWindow::shown, controller_.get(), &TillController::showStart);
    return true;
}

void TillShell::setServices(std::unique_ptr<TillServices> services)
{
    Q_ASSERT(!inputLine_); // the input line keeps the services it was started with
    services_ = std::move(services);
}

void TillShell::showSaleMode()
{
    if (!inputLine_)
        return; // before the sale screen exists there is nothing to show
    inputLine_->screen().showSaleMode(link_.isOnline());
    controller_->refresh();
}

void TillShell::onShown()
{
    // The screen's fields and labels are written by the controller's showStart,
    // which runs right after this.
    QApplication::setApplicationDisplayName(QString());
    // The customer screen is opened only when none is held; a closed one clears the QPointer and
    // reopens on a later show.
    devices::InitCustomerDisplay(folder_, display_, prompter_);
    if (!customerScreen_)
        customerScreen_ = OpenCustomerScreen(folder_, window_.get());
    tillsync::StartBeside(QCoreApplication::applicationDirPath(), folder_);
    keepAlive_.start();
    services_->warmUpPaymentGateway();
    services_->settleOpenPayments();
}

void TillShell::handleError(const std::exception& error)
{
    // Only a database error the link handles redraws the sale mode; every other error goes to the
    // error log in the program folder.
    if (const auto* db = dynamic_cast<const hv::DbError*>(&error); db && link_.handleTopLevelError(*db)) {
        showSaleMode();
        return;
    }
    // Not shown to the cashier, but never lost.
    hv::AppendErrorLog(folder_, hv::ErrorText(error));
}

} // namespace ui
