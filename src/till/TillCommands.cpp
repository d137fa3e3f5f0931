/*
 * Carries out the till's commands. For each command it builds a session or helper around the
 * shared sale engine, the dialog hosts and the devices, hands it to the window or dialog that
 * shows it, and reads back the result. Settlement, other payment and electronic payment return a
 * SettleOutcome made from the session's result and the bill header's real amount. Optional windows
 * and callbacks are checked before use; a missing one leads to notProvided or a refusal. Database
 * errors in the gateway warm-up and the day takings go to the link's top-level handler.
 */
#include "TillCommands.h"

#include "CustomerDisplay.h"
#include "Download.h"
#include "GatewayWarmUp.h"
#include "InputLine.h"
#include "ReceiptPrinting.h"
#include "StockPrintout.h"
#include "StoredBillReprint.h"
#include "Upload.h"
#include "Utils.h"

namespace till {

using namespace tenders;

// devices is moved in and kept for the object's life. The scale is built from the engine's folder
// and prompter.
TillCommands::TillCommands(cashier::SaleEngine& engine, cashier::DialogHost& dialogs, SettlementDialogs& tenderDialogs,
                           TillDevices devices)
    : CommandServices(engine.env().prompter),
      engine_(engine), dialogs_(dialogs), tenderDialogs_(tenderDialogs), devices_(std::move(devices)),
      scale_(engine.env().folder(), engine.env().prompter)
{
}

cashier::SettleOutcome TillCommands::settle(const QString& totalQuantityText)
{
    // A stored-value payment needs the member dialogs. Without them the settlement is refused
    // rather than falling through to the ordinary charge.
    if (PaysFromStoredValue(engine_)) {
        if (!memberDialogs)
            return refuse();
        StoredValueSession session(engine_, devices_);
        memberDialogs->showStoredValuePay(session);
        return session.outcome();
    }
    // The charge session receives the total quantity text to show in its dialog.
    ChargeSession session(engine_, dialogs_, tenderDialogs_, devices_, totalQuantityText);
    tenderDialogs_.showCharge(session);
    return session.outcome();
}

cashier::SettleOutcome TillCommands::otherPayment()
{
    OtherPaySession session(engine_, devices_);
    tenderDialogs_.showOtherPay(session);
    // Only a settled other payment fills the amounts: paid and due are both the bill's real
    // amount, and the change is zero. Otherwise settled is false and the amounts keep their
    // defaults.
    cashier::SettleOutcome o;
    o.settled = session.settled();
    if (o.settled) {
        o.due = o.paid = engine_.bill().header().realAmount;
        o.change = hv::Money();
    }
    return o;
}

cashier::SettleOutcome TillCommands::electronicPayment(bool refund)
{
    // Each command gets a new PaymentControl and accounts reloaded from the working folder, both
    // local to this call like the session that uses them.
    PaymentControl control;
    PaymentChannels channels{LoadPaymentAccounts(engine_.env().folder()), engine_.env().folder(), control};
    cashier::SettleOutcome o;
    if (refund) {
        RefundOnlineSession session(engine_, devices_, channels);
        tenderDialogs_.showOnlineRefund(session);
        o.settled = session.settled();
    } else {
        OnlinePaySession session(engine_, devices_, channels);
        tenderDialogs_.showOnlinePay(session);
        o.settled = session.settled();
    }
    // The change is not set here and keeps its default value.
    if (o.settled)
        o.due = o.paid = engine_.bill().header().realAmount;
    return o;
}

void TillCommands::warmUpPaymentGateway()
{
    cashier::CashierEnv& env = engine_.env();
    try {
        // Only hv::DbError is caught here.
        StartGatewayWarmUp(env.current(), LoadPaymentAccounts(env.folder()));
    } catch (const hv::DbError& e) {
        env.link.handleTopLevelError(e); // the warm-up is only a help: the first payment goes without it
    }
}

bool TillCommands::memberDialog()
{
    if (!memberDialogs) {
        notProvided();
        return false;
    }
    MemberSession session(engine_, dialogs_);
    // True only when the dialog returns true and the session also reports acceptance.
    return memberDialogs->showMember(session) && session.accepted();
}

void TillCommands::other(const QString& command)
{
    // The codes 32/, 58/ and 52/ open their windows only when the matching window is provided.
    // Otherwise, and for any other code, the command goes to CommandServices::other.
    if (memberDialogs && command == QLatin1String("32/")) {
        SpendingQuerySession session(engine_.env());
        memberDialogs->showSpendingQuery(session);
    } else if (memberDialogs && command == QLatin1String("58/")) {
        MemberEditorSession session(engine_.env());
        memberDialogs->showMemberEditor(session);
    } else if (paymentListWindow && command == QLatin1String("52/")) {
        PaymentControl control;
        PaymentChannels channels{LoadPaymentAccounts(engine_.env().folder()), engine_.env().folder(), control};
        PaymentList list(engine_, devices_, channels);
        list.showStart();
        paymentListWindow->showPaymentList(list);
    } else {
        CommandServices::other(command);
    }
}

void TillCommands::openDrawer()
{
    devices::OpenCashDrawer(engine_.env().folder(), devices_.display, devices_.printer, engine_.env().prompter);
}

bool TillCommands::settingsDialog()
{
    // When printerNames() gives nullopt, the options see an empty list.
    OptionsSession session(engine_.env().iniPath(), devices_.printer.printerNames().value_or(QStringList()));
    if (!tenderDialogs_.showOptions(session))
        return false;
    // Reached only after the options dialog returned true, so the customer display is set up again
    // with the saved settings.
    devices::InitCustomerDisplay(engine_.env().folder(), devices_.display, engine_.env().prompter);
    return true;
}

void TillCommands::showTotalOnDisplay(hv::Money total)
{
    devices::ShowOnCustomerDisplay(engine_.env().folder(), devices_.display, engine_.env().prompter,
                                   devices::DisplayKind::Total, total);
}

void TillCommands::calculator()
{
    cashier::StartCalculator(engine_.env().iniPath(), engine_.env().prompter);
}

void TillCommands::downloadMasterData()
{
    cashier::CashierEnv& env = engine_.env();
    // Two calls for the same store, the last argument true and then false.
    exchange::DownloadMasterData(env.link, env.prompter, env.till.storeId, true);
    exchange::DownloadMasterData(env.link, env.prompter, env.till.storeId, false);
}

void TillCommands::uploadBills()
{
    exchange::UploadUnsentBills(engine_.env());
}

void TillCommands::openScale(std::function<void(const hv::CheckedNumber& weight)> takeWeight)
{
    scale_.open(std::move(takeWeight));
}

bool TillCommands::holdBill()
{
    // Each held-bill command makes a temporary HeldBills over the engine; this object keeps no
    // held-bill state.
    return cashier::HeldBills(engine_).hold();
}

bool TillCommands::recallHeldBill()
{
    if (!heldBillChooser) {
        notProvided();
        return false;
    }
    return cashier::HeldBills(engine_).recall(*heldBillChooser);
}

void TillCommands::clearHeldBills()
{
    cashier::HeldBills(engine_).clear();
}

bool TillCommands::browseBills(cashier::ReturnChoice& choice)
{
    if (!billBrowserWindow) {
        notProvided();
        return false;
    }
    cashier::BillBrowser browser(engine_, dialogs_);
    // Reprinting from the browser goes through the till's receipt printer.
    browser.reprint = [this](const cashier::BrowsedBill& bill, const std::vector<cashier::BillLine>& lines) {
        ReprintStoredBill(engine_, devices_.printer, bill, lines);
    };
    browser.showStart();
    billBrowserWindow->showBrowser(browser);
    // choice is written only when a return was chosen and a bill is current, which is also the
    // only case that returns true.
    if (!browser.returnChosen() || !browser.current())
        return false;
    choice = {*browser.current(), browser.lines(), browser.currentLine()};
    return true;
}

void TillCommands::designReceiptTemplate()
{
    if (!reportDesigner) {
        notProvided();
        return;
    }
    cashier::CashierEnv& env = engine_.env();
    // Before settlement the amounts are those of the open bill, the change usually 0.
    const devices::ReceiptBill bill = ReceiptBillOf(engine_.bill().header());
    const std::vector<devices::ReceiptLine> lines = ReceiptLinesOf(engine_.bill().lines());
    // The designer receives the template path in the working folder, the rows of the open bill's
    // lines, and the variables set from the ini file, the bill and the receipt context.
    reportDesigner(hv::WithSlash(env.folder()) + devices::kReceiptTemplateFile, devices::ReceiptRows(lines),
                   devices::SetReceiptVariables(env.iniPath(), bill, ReceiptContextOf(engine_)));
}

void TillCommands::takingsStatistics()
{
    if (!takingsWindow) {
        notProvided();
        return;
    }
    cashier::CashierEnv& env = engine_.env();
    cashier::TakingsStatistics statistics(env);
    // footerNum is read from the ini file each time the callback prints, so a setting changed
    // while the window is open is used.
    statistics.print = [this, &env](const QString& printerName, const cashier::TakingsTotals& t, const QDateTime& start,
                                    const QDateTime& end) {
        devices::PrintShiftSummary(devices_.printer, env.prompter, printerName, t, start, end,
                                   env.till.operatorCode, devices::ReceiptSettings::read(env.iniPath()).footerNum);
    };
    statistics.showStart();
    takingsWindow->showTakings(statistics);
}

void TillCommands::dayTakings()
{
    if (!takingsWindow) {
        notProvided();
        return;
    }
    cashier::CashierEnv& env = engine_.env();
    std::optional<cashier::DayTakings> takings;
    // On DbError the reason is shown in a message box, the link handles the error, and the window
    // is not opened. A nullopt result is still passed to the window.
    try {
        takings = cashier::QueryDayTakings(env.link.server(), env.till.operatorId, env.link.businessTime());
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env.prompter, QStringLiteral("查看收银总金额失败！原因：") + e.text(), hv::MessageKind::Error);
        env.link.handleTopLevelError(e);
        return;
    }
    takingsWindow->showDayTakings(takings);
}

void TillCommands::salesDetail()
{
    if (!salesDetailWindow) {
        notProvided();
        return;
    }
    cashier::SalesDetail detail(engine_.env());
    // templates is used only when no salesDetailReports was supplied and both the previewer and
    // the designer exist. It is local, like detail, which points to it.
    SalesDetailTemplate templates(engine_.env().folder(), reportPreviewer, reportDesigner);
    detail.reports = salesDetailReports;
    if (!detail.reports && reportPreviewer && reportDesigner)
        detail.reports = &templates;
    detail.showStart();
    salesDetailWindow->showSalesDetail(detail);
}

void TillCommands::queryStock()
{
    if (!stockQueryWindow) {
        notProvided();
        return;
    }
    cashier::CashierEnv& env = engine_.env();
    cashier::StockQuery query(env);
    // Each stock row is cut down to its code, barcode, name and quantity for printing, in row
    // order.
    query.print = [this, &env](const cashier::StockQuery::Printout& p, const std::vector<cashier::StockRow>& rows) {
        std::vector<devices::StockPrintLine> lines;
        lines.reserve(rows.size());
        for (const cashier::StockRow& r : rows)
            lines.push_back({r.goodsCode, r.barcode, r.goodsName, r.quantity});
        devices::PrintStockList(devices_.printer, env.prompter, p.printerName, lines, p.width, p.cashierCode, p.time,
                                p.footerNum);
    };
    query.showStart();
    stockQueryWindow->showStockQuery(query);
}

} // namespace till
