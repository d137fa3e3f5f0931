/*
 * Builds the till's commands around the window's dialogs. The constructor points the command hooks
 * at dialogs and windows held by the TillWidgets base and sets report callbacks that open over the
 * main window. attachWindow later parents those dialogs to the main window and gives the tender
 * dialogs its input line. Two overrides add the hot-key editor and the customer-screen amount.
 */
#include "TillServices.h"

#include "HotKeyEditor.h"
#include "MainWindow.h"
#include "ReportDesigner.h"
#include "TillShell.h"

namespace ui {

// TillWidgets is listed before TillCommands among the bases, so printer and tenderDialogs are
// built before TillCommands receives them.
TillServices::TillServices(TillShell& shell)
    : TillWidgets(shell.display(), shell.core().printer(), shell.prompter()),
      TillCommands(shell.engine(), shell.dialogs(), tenderDialogs, {shell.display(), printer, PaintedPause}),
      shell_(shell)
{
    // These hooks hold addresses of this object's own members, so they are valid only while it
    // lives.
    memberDialogs = &memberDialogs_;
    heldBillChooser = &heldChooser;
    billBrowserWindow = &billBrowser;
    takingsWindow = &takings;
    salesDetailWindow = &salesDetailView;
    stockQueryWindow = &stockQueryView;
    // The window is looked up only when a report runs, so the main window must exist by then.
    reportDesigner = [this](const QString& path, const devices::ReportRows& rows,
                            const devices::ReportVariables& variables) {
        designReport(path, rows, variables, &shell_.window());
    };
    reportPreviewer = [this](const QString& path, const devices::ReportRows& rows,
                             const devices::ReportVariables& variables) {
        previewReport(path, rows, variables, &shell_.window());
    };
    paymentListWindow = &paymentList;
}

void TillServices::attachWindow()
{
    tenderDialogs.setParent(&shell_.window());
    tenderDialogs.setInputLine(shell_.window().inputLine());
    memberDialogs_.setParent(&shell_.window());
    heldChooser.setParent(&shell_.window());
    billBrowser.setParent(&shell_.window());
    takings.setParent(&shell_.window());
    salesDetailView.setParent(&shell_.window());
    stockQueryView.setParent(&shell_.window());
    paymentList.setParent(&shell_.window());
}

void TillServices::hotKeyEditor()
{
    // Session and editor are locals: exec blocks until the editor closes, and both end with this
    // call.
    cashier::HotKeyEditorSession session(shell_.link().store(), shell_.prompter());
    HotKeyEditor editor(session, shell_.prompter(), &shell_.window());
    editor.exec();
}

void TillServices::showOnCustomerScreen(hv::Money amount)
{
    // A null pointer, when there is no customer screen, drops the amount.
    if (CustomerScreenWindow* screen = shell_.customerScreen())
        screen->showAmount(amount);
}

} // namespace ui
