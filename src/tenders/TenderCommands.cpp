/*
 * Sends the till's tender commands to their sessions. Settlement goes to the stored-value hook
 * when the bill pays from stored value, and otherwise to a charge session shown through the
 * settlement dialogs. Each session lives only while its dialog is shown, and the outcome is read
 * from it after the dialog returns.
 */
#include "TenderCommands.h"

#include "CustomerDisplay.h"

namespace tenders {

TenderCommands::TenderCommands(cashier::SaleEngine& engine, cashier::DialogHost& dialogs,
                               SettlementDialogs& tenderDialogs, TillDevices devices)
    : engine_(engine), dialogs_(dialogs), tenderDialogs_(tenderDialogs), devices_(std::move(devices))
{
}

cashier::SettleOutcome TenderCommands::settle(const QString& totalQuantityText)
{
    if (PaysFromStoredValue(engine_)) {
        if (storedValuePayment)
            return storedValuePayment(totalQuantityText);
        // With no stored-value hook set, the cashier is told and a default-constructed outcome is
        // returned.
        engine_.env().prompter.message(cashier::CommandServices::kNotProvided, hv::kTitleInfo, hv::Icon::Information);
        return {};
    }
    ChargeSession session(engine_, dialogs_, tenderDialogs_, devices_, totalQuantityText);
    tenderDialogs_.showCharge(session);
    return session.outcome();
}

cashier::SettleOutcome TenderCommands::otherPayment()
{
    OtherPaySession session(engine_, devices_);
    tenderDialogs_.showOtherPay(session);
    cashier::SettleOutcome o;
    o.settled = session.settled();
    if (o.settled) {
        // The bill's real amount is read after the dialog has closed; it is recorded as both due
        // and paid, with no change.
        o.due = o.paid = engine_.bill().header().realAmount;
        o.change = hv::Money();
    }
    return o;
}

void TenderCommands::openDrawer()
{
    devices::OpenCashDrawer(engine_.env().folder(), devices_.display, devices_.printer, engine_.env().prompter);
}

bool TenderCommands::settingsDialog()
{
    OptionsSession session(engine_.env().iniPath(), devices_.printer.printerNames().value_or(QStringList()));
    if (!tenderDialogs_.showOptions(session))
        return false;
    // The customer display is set up again only when showOptions returns true. A dismissed dialog
    // leaves the display as it was.
    devices::InitCustomerDisplay(engine_.env().folder(), devices_.display, engine_.env().prompter);
    return true;
}

} // namespace tenders
