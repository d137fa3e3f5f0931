#include "KioskShell.h"

#include <QScreen>

namespace ui {

KioskShell::KioskShell(const QString& programFolder, QObject* parent)
    : QObject(parent),
      folder_(programFolder),
      core_(programFolder, prompter_, till::Counter::Kiosk)
{
}

KioskShell::~KioskShell()
{
    core_.keepAliveTimer().stop();
}

bool KioskShell::start()
{
    QApplication::setApplicationDisplayName(kiosk::kAppTitle);
    sale_ = std::make_unique<kiosk::KioskSale>(engine(), core_.printer());
    window_ = std::make_unique<KioskWindow>(*sale_, folder_);
    window_->printer = &core_.printer();
    prompter_.setParent(window_.get());
    dialogs_.setParent(window_.get());
    window_->runMemberEntry = [this] { return runMemberEntry(); };
    window_->runPaymentScreen = [this] { return runPaymentScreen(); };
    window_->staffExit = [] { QApplication::quit(); };
    connect(window_.get(), &KioskWindow::shown, this, &KioskShell::onShown);
    return core_.start(dialogs_);
}

void KioskShell::onShown()
{
    core_.startBackground();
    // Staff have just logged in: they hear what a kiosk stopped in the middle of a sale left.
    core_.recoverAtStart();
}

std::optional<QString> KioskShell::runMemberEntry()
{
    kiosk::KioskMemberEntry entry(engine());
    KioskMemberDialog dialog(entry, window_.get());
    memberDialog = &dialog;
    dialog.resize(window_->width() / 2, window_->height() * 2 / 3);
    dialog.exec();
    if (entry.accepted())
        return entry.validDateText();
    return std::nullopt;
}

bool KioskShell::runPaymentScreen()
{
    kiosk::KioskPayment payment(engine(), core_.devices(), core_.channels(),
                                [this](const QString& f) { window_->playSound(f); });
    KioskPayDialog dialog(payment, window_.get());
    payDialog = &dialog;
    dialog.resize(window_->size());
    dialog.exec();
    payment.closed();
    return payment.paid();
}

} // namespace ui
