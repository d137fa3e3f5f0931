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
}

void TillServices::attachWindow()
{
    tenderDialogs.setParent(&shell_.window());
    tenderDialogs.setInputLine(shell_.window().inputLine());
}

void TillServices::hotKeyEditor()
{
    cashier::HotKeyEditorSession session(shell_.link().store(), shell_.prompter());
    HotKeyEditor editor(session, shell_.prompter(), &shell_.window());
    editor.exec();
}

void TillServices::showOnCustomerScreen(hv::Money amount)
{
    if (CustomerScreenWindow* screen = shell_.customerScreen())
        screen->showAmount(amount);
}

} // namespace ui
