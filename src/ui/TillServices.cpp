#include "TillServices.h"

#include "HotKeyEditor.h"
#include "MainWindow.h"
#include "TillShell.h"

namespace ui {

TillServices::TillServices(TillShell& shell)
    : TillWidgets(shell.display(), shell.prompter()),
      TillCommands(shell.engine(), shell.dialogs(), tenderDialogs, {shell.display(), printer, PaintedPause}),
      shell_(shell)
{
    heldBillChooser = &heldChooser;
    billBrowserWindow = &billBrowser;
    takingsWindow = &takings;
}

void TillServices::attachWindow()
{
    tenderDialogs.setParent(&shell_.window());
    tenderDialogs.setInputLine(shell_.window().inputLine());
    heldChooser.setParent(&shell_.window());
    billBrowser.setParent(&shell_.window());
    takings.setParent(&shell_.window());
}

void TillServices::hotKeyEditor()
{
    cashier::HotKeyEditorSession session(shell_.link().store(), shell_.prompter());
    HotKeyEditor editor(session, shell_.prompter(), &shell_.window());
    editor.exec();
}

} // namespace ui
