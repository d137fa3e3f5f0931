/*
 * Connects the kiosk window to the sale engine and the back office. The constructor builds the
 * server link, engine, customer display, devices and payment channels, and it fills in the
 * start-up hooks. start creates the KioskSale and KioskWindow, gives the window callbacks that run
 * the member and payment dialogs, and then runs the shared till start-up. Each time the window
 * emits shown, onShown starts the sync helper and the keep-alive timer and settles any payment
 * left open by an interrupted run.
 */
#include "KioskShell.h"

#include "Download.h"
#include "Launch.h"
#include "Upload.h"
#include "OpenTrades.h"
#include "TillSaveHooks.h"
#include "Utils.h"

#include <QScreen>

namespace ui {

KioskShell::KioskShell(const QString& programFolder, QObject* parent)
    : QObject(parent),
      folder_(programFolder),
      link_(programFolder, prompter_, clock_),
      env_{link_, prompter_, till_},
      engine_(env_, exchange::TillSaveHooks()),
      display_(programFolder + QStringLiteral("POS.ini")),
      devices_{display_, printer_, {}},
      channels_{tenders::LoadPaymentAccounts(programFolder), programFolder, control_}
{
    hooks_.downloadMasterData = [this](bool full) { exchange::DownloadMasterData(link_, prompter_, till_.storeId, full); };
    hooks_.syncBillCounter = [this] { engine_.syncBillCounter(); };
    hooks_.newBill = [this] {
        engine_.newBill();
        engine_.clearLines();
    };
    hooks_.uploadUnsentBills = [this] {
        exchange::UploadUnsentBills(env_, engine_.saveHooks());
    };
    // The shared start-up skips the updater and the store upgrade for the kiosk.
    hooks_.skipUpdaterAndUpgrade = true;

    // Whatever the sale mode: a lost back office is reopened, or the kiosk sells offline.
    keepAlive_.setInterval(hv::kKeepAliveIntervalMs);
    connect(&keepAlive_, &QTimer::timeout, this, [this] {
        // The timer stops during the tick, so a slow keepAliveTick does not queue further
        // timeouts. The interval then counts from the end of each tick.
        keepAlive_.stop();
        link_.keepAliveTick();
        keepAlive_.start();
    });
}

KioskShell::~KioskShell()
{
    keepAlive_.stop();
}

bool KioskShell::start()
{
    QApplication::setApplicationDisplayName(kiosk::kAppTitle);
    sale_ = std::make_unique<kiosk::KioskSale>(engine_, printer_);
    window_ = std::make_unique<KioskWindow>(*sale_, folder_);
    window_->printer = &printer_;
    // The prompter and the start-up dialogs are parented to the window before the start-up runs,
    // so their dialogs appear over it.
    prompter_.setParent(window_.get());
    dialogs_.setParent(window_.get());
    window_->runMemberEntry = [this] { return runMemberEntry(); };
    window_->runPaymentScreen = [this] { return runPaymentScreen(); };
    window_->staffExit = [] { QApplication::quit(); };
    connect(window_.get(), &KioskWindow::shown, this, &KioskShell::onShown);
    cashier::TillStartup startup(env_, dialogs_, hooks_);
    return startup.run();
}

void KioskShell::onShown()
{
    tillsync::StartBeside(QCoreApplication::applicationDirPath(), folder_);
    keepAlive_.start();
    // A kiosk stopped in the middle of a payment: its open trade is asked about now.
    try {
        // Nothing is shown when no trade is open. Each text returned by SettleOpenPayments is
        // shown as a warning, and exceptions go to handleError instead of escaping the slot.
        if (tenders::OpenTrades(link_.store(), link_.clock()).openTrades().isEmpty())
            return;
        for (const QString& text : tenders::SettleOpenPayments(link_.store(), env_.current(), channels_, link_.clock()))
            hv::ShowMessageBox(prompter_, text, hv::MessageKind::Warning); // staff have just logged in
    } catch (const std::exception& e) {
        handleError(e);
    }
}

std::optional<QString> KioskShell::runMemberEntry()
{
    kiosk::KioskMemberEntry entry(engine_);
    KioskMemberDialog dialog(entry, window_.get());
    // memberDialog is a QPointer, so it becomes null when the dialog on this stack frame is
    // destroyed at the end of the call.
    memberDialog = &dialog;
    dialog.resize(window_->width() / 2, window_->height() * 2 / 3);
    dialog.exec();
    // A valid-date text comes back only when the entry was accepted; nullopt means the member
    // entry was closed without a member.
    if (entry.accepted())
        return entry.validDateText();
    return std::nullopt;
}

bool KioskShell::runPaymentScreen()
{
    kiosk::KioskPayment payment(engine_, devices_, channels_, [this](const QString& f) { window_->playSound(f); });
    KioskPayDialog dialog(payment, window_.get());
    payDialog = &dialog;
    dialog.resize(window_->size());
    dialog.exec();
    // closed runs after exec returns, whatever the outcome, and the window is told only whether
    // the bill was paid.
    payment.closed();
    return payment.paid();
}

void KioskShell::handleError(const std::exception& error)
{
    kiosk::HandleUnhandledError(link_, prompter_, error);
}

} // namespace ui
