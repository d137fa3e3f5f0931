#pragma once
#include "CommandServices.h"
#include "RawPrinter.h"
#include "TenderCommands.h"
#include "TenderDialogs.h"


namespace ui {

class TillShell;

// The work behind input-line commands as this build provides it; what is not
// overridden here says "该功能尚未提供".
class TillServices : public cashier::CommandServices {
public:
    explicit TillServices(TillShell& shell);

    // The pole display, through the shell's display port.
    void showTotalOnDisplay(hv::Money total) override;
    // "19/": the hot-key editor frmPosHelp on the local store.
    void hotKeyEditor() override;
    // "31/": the configured calculator, without waiting for it.
    void calculator() override;
    // "13/": everything, then the small tables once more, for the till's store. Throws on error.
    void downloadMasterData() override;
    // "12/": the sales upload of the start-up hooks, when this build has one.
    void uploadBills() override;

    // Settlement, other payment, drawer and settings dialog: the tender commands.
    cashier::SettleOutcome settle(const QString& totalQuantityText) override;
    cashier::SettleOutcome otherPayment() override;
    void openDrawer() override;
    bool settingsDialog() override;
    // Once the main window exists: dialogs are owned by it and the key that
    // closes a saved settlement reaches its input line.
    void attachWindow();

protected:
    TillShell& shell_;
    devices::CupsPrinter printer_;
    WidgetTenderDialogs tenderDialogs_;
    tenders::TenderCommands tenders_;
};

} // namespace ui
