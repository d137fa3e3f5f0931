#include "TillShell.h"

#include "Download.h"
#include "IniFile.h"
#include "Launch.h"
#include "TillSaveHooks.h"
#include "UpdateCheck.h"
#include "Upload.h"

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
    hooks_.uploadUnsentBills = [this] { exchange::UploadUnsentBills(env_, engine_.saveHooks()); };

    services_ = std::make_unique<TillServices>(*this);

    keepAlive_.setInterval(30000);
    connect(&keepAlive_, &QTimer::timeout, this, [this] {
        keepAlive_.stop();
        if (link_.keepAliveTick())
            showSaleMode();
        keepAlive_.start();
    });
}

TillShell::~TillShell()
{
    controller_.reset();
    inputLine_.reset();
    keepAlive_.stop();
    display_.rest();
}

bool TillShell::start()
{
    const bool sizeable = hv::ReadSetting(link_.iniPath(), QStringLiteral("Options"), QStringLiteral("MainWindowMin")) == hv::kYes;
    window_ = std::make_unique<MainWindow>(folder_, sizeable);
    prompter_.setParent(window_.get());
    dialogs_.setParent(window_.get());
    window_->setExitRequest([this] {
        const bool leave = cashier::ExitRequest(env_, hooks_);
        if (leave)
            display_.rest();
        return leave;
    });
    connect(window_.get(), &MainWindow::shown, this, &TillShell::onShown);

    cashier::TillStartup startup(env_, dialogs_, hooks_);
    if (!startup.run())
        return false;
    model_ = std::make_unique<cashier::BillLinesModel>(engine_.bill(), &prompter_);
    window_->setBillModel(model_.get());

    services_->attachWindow();
    inputLine_ = std::make_unique<cashier::InputLine>(engine_, dialogs_, *services_);
    controller_ = std::make_unique<TillController>(*window_, *inputLine_, *model_);
    controller_->onError = [this](const hv::DbError& e) { handleError(e); };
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
    const QString mode = link_.isOnline() ? QStringLiteral("连网销售") : QStringLiteral("断网销售");
    // The input line mirrors its own copy of the labels into the window.
    if (inputLine_)
        inputLine_->screen().saleMode = mode;
    window_->setSaleMode(mode);
}

void TillShell::showNewBillLabels()
{
    window_->setBillNo(engine_.bill().header().billNo);
    window_->setCashier(till_.operatorCode);
    window_->setMachine(till_.machineName);
    window_->setShift(till_.className);
    window_->setMember(QString());
    window_->setSalesman(QString());
    window_->setTeamNo(QString());
}

void TillShell::onShown()
{
    MainWindow& w = *window_;
    w.inputLine()->setFocus();
    w.quantityField()->setText(QStringLiteral("1"));
    w.discountField()->setText(QStringLiteral("100"));
    w.priceField()->clear();
    w.setWindowTitle(hv::ReadSetting(link_.iniPath(), QStringLiteral("Options"), QStringLiteral("WindowTitle")));
    QApplication::setApplicationDisplayName(QString());
    showSaleMode();
    w.setStore(till_.storeName);
    w.setSalesman(QString());
    w.setLastBill(0, 0, 0);
    w.setTotalQuantity(QStringLiteral("0.00"));
    showNewBillLabels();

    devices::InitCustomerDisplay(folder_, display_, prompter_);
    tillsync::StartBeside(QCoreApplication::applicationDirPath(), folder_);
    keepAlive_.start();
}

void TillShell::handleError(const hv::DbError& error)
{
    if (link_.handleTopLevelError(error))
        showSaleMode();
}

bool TillApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const hv::DbError& e) {
        if (shell_)
            shell_->handleError(e);
    } catch (const std::exception&) {
        // Ordinary errors are not shown by the top-level handler.
    }
    return false;
}

} // namespace ui
