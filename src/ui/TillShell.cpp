#include "TillShell.h"

#include "IniFile.h"

#include <QLineEdit>

namespace ui {

TillShell::TillShell(const QString& programFolder, QObject* parent)
    : QObject(parent),
      folder_(programFolder),
      core_(programFolder, prompter_, till::Counter::Cashier)
{
    services_ = std::make_unique<TillServices>(*this);
    core_.saleModeChanged = [this] { showSaleMode(); };
}

TillShell::~TillShell()
{
    controller_.reset();
    inputLine_.reset();
    core_.keepAliveTimer().stop();
    core_.display().rest();
}

bool TillShell::start()
{
    const bool sizeable = hv::ReadSetting(link().iniPath(), QStringLiteral("Options"), QStringLiteral("MainWindowMin")) == hv::kYes;
    window_ = std::make_unique<MainWindow>(folder_, sizeable);
    prompter_.setParent(window_.get());
    dialogs_.setParent(window_.get());
    window_->setExitRequest([this] {
        const bool leave = core_.exitRequest();
        if (leave) {
            core_.display().rest();
            if (customerScreen_)
                customerScreen_->close();
        }
        return leave;
    });
    connect(window_.get(), &MainWindow::shown, this, &TillShell::onShown);

    if (!core_.start(dialogs_))
        return false;
    model_ = std::make_unique<cashier::BillLinesModel>(engine().bill(), &prompter_);
    window_->setBillModel(model_.get());

    services_->attachWindow();
    inputLine_ = std::make_unique<cashier::InputLine>(engine(), dialogs_, *services_);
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
    inputLine_->screen().showSaleMode(link().isOnline());
    controller_->refresh();
}

void TillShell::onShown()
{
    // The screen's fields and labels are written by the controller's showStart,
    // which runs right after this.
    QApplication::setApplicationDisplayName(QString());
    devices::InitCustomerDisplay(folder_, core_.display(), prompter_);
    if (!customerScreen_)
        customerScreen_ = OpenCustomerScreen(folder_, window_.get());
    core_.startBackground();
    services_->warmUpPaymentGateway();
    core_.recoverAtStart();
}

} // namespace ui
