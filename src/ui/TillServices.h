#pragma once
#include "MemberDialogs.h"
#include "BillBrowserDialog.h"
#include "HeldBillDialog.h"
#include "PaymentListDialog.h"
#include "RawPrinter.h"
#include "SalesDetailDialog.h"
#include "StockQueryDialog.h"
#include "TakingsDialog.h"
#include "TenderDialogs.h"
#include "TillCommands.h"

namespace ui {

class TillShell;

// The printer and the tender dialogs of the window; built before the commands that use them.
struct TillWidgets {
    TillWidgets(devices::DisplayPort& display, devices::CupsPrinter& printer, hv::Prompter& prompter)
        : printer(printer), tenderDialogs(display, printer, prompter)
    {
    }
    devices::CupsPrinter& printer;
    WidgetTenderDialogs tenderDialogs;
    WidgetHeldBillChooser heldChooser;
    WidgetBillBrowserWindow billBrowser;
    WidgetTakingsWindow takings;
    WidgetSalesDetailWindow salesDetailView;
    WidgetStockQueryWindow stockQueryView;
    WidgetPaymentListWindow paymentList;
};

// The work behind input-line commands as this build provides it: the till's
// commands with the window's dialogs, and the hot-key editor; what is not
// provided says "该功能尚未提供".
class TillServices : private TillWidgets, public till::TillCommands {
public:
    explicit TillServices(TillShell& shell);

    // "19/": the hot-key editor on the local store.
    void hotKeyEditor() override;
    // The amount due on the customer screen, when there is one.
    void showOnCustomerScreen(hv::Money amount) override;

    // Once the main window exists: dialogs are owned by it and the key that
    // closes a saved settlement reaches its input line.
    void attachWindow();

protected:
    TillShell& shell_;

private:
    WidgetMemberDialogs memberDialogs_;
};

} // namespace ui
