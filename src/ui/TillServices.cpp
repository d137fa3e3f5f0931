#include "TillServices.h"

#include "CustomerDisplay.h"
#include "Download.h"
#include "HotKeyEditor.h"
#include "InputLine.h"
#include "MainWindow.h"
#include "TillShell.h"

namespace ui {

TillServices::TillServices(TillShell& shell)
    : CommandServices(shell.prompter()),
      shell_(shell),
      tenderDialogs_(shell.display(), printer_, shell.prompter()),
      tenders_(shell.engine(), shell.dialogs(), tenderDialogs_, {shell.display(), printer_, PaintedPause})
{
}

void TillServices::attachWindow()
{
    tenderDialogs_.setParent(&shell_.window());
    tenderDialogs_.setInputLine(shell_.window().inputLine());
}

cashier::SettleOutcome TillServices::settle(const QString& totalQuantityText)
{
    return tenders_.settle(totalQuantityText);
}

cashier::SettleOutcome TillServices::otherPayment()
{
    return tenders_.otherPayment();
}

void TillServices::openDrawer()
{
    tenders_.openDrawer();
}

bool TillServices::settingsDialog()
{
    return tenders_.settingsDialog();
}

void TillServices::showTotalOnDisplay(hv::Money total)
{
    devices::ShowOnCustomerDisplay(shell_.link().folder(), shell_.display(), shell_.prompter(),
                                   devices::DisplayKind::Total, total);
}

void TillServices::hotKeyEditor()
{
    cashier::HotKeyEditorSession session(shell_.link().store(), shell_.prompter());
    HotKeyEditor editor(session, shell_.prompter(), &shell_.window());
    editor.exec();
}

void TillServices::calculator()
{
    cashier::StartCalculator(shell_.link().iniPath(), shell_.prompter());
}

void TillServices::downloadMasterData()
{
    const int storeId = shell_.env().till.storeId;
    exchange::DownloadMasterData(shell_.link(), shell_.prompter(), storeId, true);
    exchange::DownloadMasterData(shell_.link(), shell_.prompter(), storeId, false);
}

} // namespace ui

namespace ui {

void TillServices::uploadBills()
{
    if (shell_.hooks().uploadUnsentBills)
        shell_.hooks().uploadUnsentBills();
    else
        notProvided();
}

} // namespace ui
