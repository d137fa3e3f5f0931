/*
 * Runs the till's tender commands against a cashier::SaleEngine. settle opens the charge dialog on
 * a tenders::ChargeSession, or hands off to the stored-value callback; otherPayment runs the
 * other-payment dialog and builds the outcome itself; openDrawer and settingsDialog drive the
 * devices. tenderDialogs_ and devices_ are built once in the constructor and lent to every
 * session, and setParent keeps both parents in step. Each dialog runs modally on the stack, so
 * every call returns only after the cashier closes it.
 */
#include "TenderServices.h"

#include "ChargeDialog.h"
#include "CreditCardDialog.h"
#include "OptionsDialog.h"
#include "OptionsSession.h"
#include "OtherPayDialog.h"
#include "TicketPayDialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

namespace ui {

bool WidgetTenderDialogs::showCreditCard(tenders::CreditCardSession& session)
{
    CreditCardDialog d(session, parent_);
    return d.exec() == QDialog::Accepted && session.confirmed();
}

bool WidgetTenderDialogs::showTicketPay(tenders::TicketPaySession& session)
{
    TicketPayDialog d(session, parent_);
    return d.exec() == QDialog::Accepted && session.confirmed();
}

namespace {

void paintedPause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// devices_ takes the same display and printer plus paintedPause as its default pause, which
// setPause can replace later.
TenderServices::TenderServices(cashier::SaleEngine& engine, cashier::DialogHost& dialogs,
                               devices::DisplayPort& display, devices::RawPrinter& printer, QWidget* parent)
    : engine_(engine),
      dialogs_(dialogs),
      display_(display),
      printer_(printer),
      parent_(parent),
      tenderDialogs_(parent),
      devices_{display, printer, paintedPause}
{
}

void TenderServices::setParent(QWidget* parent)
{
    // tenderDialogs_ keeps its own parent, so both must change together, or the card and coupon
    // dialogs would open over the old window.
    parent_ = parent;
    tenderDialogs_.setParent(parent);
}

cashier::SettleOutcome TenderServices::settle(const QString& totalQuantityText)
{
    // A stored-value payer never reaches the charge dialog. Without a callback, the cashier gets a
    // message and the result is a default-constructed outcome.
    if (tenders::PaysFromStoredValue(engine_)) {
        if (storedValuePayment)
            return storedValuePayment(totalQuantityText);
        engine_.env().prompter.message(cashier::CommandServices::kNotProvided, hv::kTitleInfo, hv::Icon::Information);
        return {};
    }
    // The session lives across exec, and its outcome is read after the dialog closes.
    tenders::ChargeSession session(engine_, dialogs_, tenderDialogs_, devices_, totalQuantityText);
    ChargeDialog dialog(session, parent_);
    dialog.exec();
    // Only a set and still-living input line receives the key the charge dialog forwarded.
    if (dialog.forwardedKey() && inputLine_) {
        // Posted, so the key arrives after the caller has finished with the input line.
        const QKeyEvent& k = *dialog.forwardedKey();
        QCoreApplication::postEvent(inputLine_, new QKeyEvent(QEvent::KeyPress, k.key(), k.modifiers(), k.text()));
    }
    return session.outcome();
}

cashier::SettleOutcome TenderServices::otherPayment()
{
    tenders::OtherPaySession session(engine_, devices_);
    OtherPayDialog dialog(session, parent_);
    dialog.exec();
    cashier::SettleOutcome o;
    // When the bill is not settled, due, paid and change keep their default values.
    o.settled = session.settled();
    if (o.settled) {
        // The due and paid figures are both the bill's real amount, with zero change.
        o.due = o.paid = engine_.bill().header().realAmount;
        o.change = hv::Money();
    }
    return o;
}

void TenderServices::openDrawer()
{
    devices::OpenCashDrawer(engine_.env().folder(), display_, printer_, engine_.env().prompter);
}

bool TenderServices::settingsDialog()
{
    hv::Prompter& prompter = engine_.env().prompter;
    // When printerNames() gives no list, the options dialog gets an empty one.
    tenders::OptionsSession session(engine_.env().iniPath(), printer_.printerNames().value_or(QStringList()));
    OptionsDialog dialog(session, display_, printer_, prompter, parent_);
    // A cancelled dialog leaves the customer display as it was.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    devices::InitCustomerDisplay(engine_.env().folder(), display_, prompter);
    return true;
}

} // namespace ui
