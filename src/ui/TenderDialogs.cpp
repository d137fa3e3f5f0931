/*
 * Implements tenders::SettlementDialogs by opening each tender or settings dialog modally over
 * parent_ on the session it is given. The calls that return bool report success only when the
 * dialog was accepted and, for the card and coupon dialogs, the session also reports confirmed.
 * After the charge dialog closes, any key it forwarded is posted to the cashier's input line.
 * PaintedPause waits for a number of milliseconds while still repainting.
 */
#include "TenderDialogs.h"

#include "ChargeDialog.h"
#include "CreditCardDialog.h"
#include "OptionsDialog.h"
#include "OnlinePayDialog.h"
#include "OnlineRefundDialog.h"
#include "OtherPayDialog.h"
#include "TicketPayDialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

namespace ui {

WidgetTenderDialogs::WidgetTenderDialogs(devices::DisplayPort& display, devices::RawPrinter& printer,
                                         hv::Prompter& prompter, QWidget* parent)
    : display_(display), printer_(printer), prompter_(prompter), parent_(parent)
{
}

bool WidgetTenderDialogs::showCreditCard(tenders::CreditCardSession& session)
{
    CreditCardDialog d(session, parent_);
    // An accepted dialog whose session is not confirmed still gives false.
    return d.exec() == QDialog::Accepted && session.confirmed();
}

bool WidgetTenderDialogs::showTicketPay(tenders::TicketPaySession& session)
{
    TicketPayDialog d(session, parent_);
    return d.exec() == QDialog::Accepted && session.confirmed();
}

void WidgetTenderDialogs::showCharge(tenders::ChargeSession& session)
{
    ChargeDialog dialog(session, parent_);
    dialog.exec();
    // inputLine_ is a QPointer, so it is null when the line was never set or has been destroyed,
    // and the key is then dropped.
    if (dialog.forwardedKey() && inputLine_) {
        // Posted, so the key arrives after the caller has finished with the input line.
        const QKeyEvent& k = *dialog.forwardedKey();
        // A fresh event is built because the forwarded one goes away with the dialog; postEvent
        // takes ownership of the new event.
        QCoreApplication::postEvent(inputLine_, new QKeyEvent(QEvent::KeyPress, k.key(), k.modifiers(), k.text()));
    }
}

void WidgetTenderDialogs::showOtherPay(tenders::OtherPaySession& session)
{
    OtherPayDialog dialog(session, parent_);
    dialog.exec();
}

bool WidgetTenderDialogs::showOptions(tenders::OptionsSession& session)
{
    // The options dialog also gets the display, printer and prompter, unlike the other dialogs.
    OptionsDialog dialog(session, display_, printer_, prompter_, parent_);
    return dialog.exec() == QDialog::Accepted;
}

void WidgetTenderDialogs::showOnlinePay(tenders::OnlinePaySession& session)
{
    OnlinePayDialog dialog(session, parent_);
    dialog.exec();
}

void WidgetTenderDialogs::showOnlineRefund(tenders::RefundOnlineSession& session)
{
    OnlineRefundDialog dialog(session, parent_);
    dialog.exec();
}

void PaintedPause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // ExcludeUserInputEvents keeps painting and timers running, while keys and clicks wait in the
    // queue until a later event loop delivers them.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace ui
