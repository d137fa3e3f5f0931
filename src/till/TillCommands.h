#pragma once
#include "BillBrowser.h"
#include "ChargeSession.h"
#include "CommandServices.h"
#include "HeldBills.h"
#include "Completion.h"
#include "ReportReceipt.h"
#include "OnlinePaySession.h"
#include "RefundOnlineSession.h"
#include "OptionsSession.h"
#include "PaymentList.h"
#include "Scale.h"
#include "Members.h"
#include "SaleEngine.h"
#include "Sessions.h"
#include "StoredValuePay.h"
#include "TakingsStatistics.h"
#include "SalesDetail.h"
#include "SalesDetailReport.h"
#include "StockQuery.h"
#include "TenderSessions.h"
#include "CommandDialogs.h"

#include <functional>

namespace till {

using tenders::MemberDialogs;
using tenders::PaymentListWindow;
using tenders::ReportOpener;
using tenders::SettlementDialogs;
using tenders::TillDevices;

// The work behind the input line's commands that needs no widget: the tender
// commands "+", "62/", "14/" and "15/" (each picks the payment, runs its
// session through the dialogs and reports the figures for the last-bill
// panel), the pole display, the calculator, the download and the upload. The
// input line checks the rights and prepares the bill
// (SaleEngine::prepareSettlement); a till's widget layer adds what needs a
// window of its own.
class TillCommands : public cashier::CommandServices {
public:
    TillCommands(cashier::SaleEngine& engine, cashier::DialogHost& dialogs, SettlementDialogs& tenderDialogs,
                 TillDevices devices);

    // The member dialogs; without them the member commands are not provided.
    MemberDialogs* memberDialogs = nullptr;

    // "+": a stored-value member pays from the card, anyone else in the
    // settlement dialog.
    cashier::SettleOutcome settle(const QString& totalQuantityText) override;
    // "62/": Meituan / Ele.me; the last-bill figures are the bill amount twice and 0.
    cashier::SettleOutcome otherPayment() override;
    // "60/" (and "61/" for a return bill's refund): WeChat Pay or Alipay with
    // the accounts of PayAccounts.ini; the last-bill figures are the bill
    // amount twice and 0.
    cashier::SettleOutcome electronicPayment(bool refund) override;
    // At the window's first showing: the warm-up post to the Alipay gateway
    // (StartGatewayWarmUp); the window never waits for it.
    void warmUpPaymentGateway();
    void openDrawer() override;
    // "6/": the member dialog; true when a member was accepted (the engine's current member).
    bool memberDialog() override;
    // "32/" and "58/": the member tools; "52/" the electronic payment list; any
    // other command is not provided here.
    void other(const QString& command) override;
    // True when the settings were confirmed; the display is then initialised
    // again (the caller sets the window caption to the trimmed WindowTitle).
    bool settingsDialog() override;
    void showTotalOnDisplay(hv::Money total) override;
    // "31/": the configured calculator, without waiting for it.
    void calculator() override;
    // "13/": everything, then the small tables once more, for the till's store. Throws on error.
    void downloadMasterData() override;
    // "12/": the sales upload with the engine's save collaborators.
    void uploadBills() override;
    // "70/": one weighing on the scale of POS.ini; a new "70/" starts it afresh.
    void openScale(std::function<void(const hv::CheckedNumber& weight)> takeWeight) override;

    // The held-bill chooser of "5/"; without one the cashier is told it is not provided.
    cashier::HeldBillChooser* heldBillChooser = nullptr;
    // "4/", "5/", "39/" on the local store.
    bool holdBill() override;
    bool recallHeldBill() override;
    void clearHeldBills() override;

    // The window of the bill browser; without one "37/" says it is not provided.
    cashier::BillBrowserWindow* billBrowserWindow = nullptr;
    // "37/": the browser with the reprint of this till; true when a return was chosen.
    bool browseBills(cashier::ReturnChoice& choice) override;

    // The window of the takings statistics; without one "36/" says it is not provided.
    cashier::TakingsWindow* takingsWindow = nullptr;
    // "36/": the statistics, printed as the shift summary ("汇总小票").
    void takingsStatistics() override;
    // "34/": the day's takings on the back office.
    void dayTakings() override;
    // Opens a report template file in the designer with these rows and
    // variables; without one "18/" says it is not provided.
    ReportOpener reportDesigner;
    // Shows a report template's preview with these rows and variables.
    ReportOpener reportPreviewer;
    // "18/": POS.frf in the designer, filled with the open bill and its receipt variables.
    void designReceiptTemplate() override;

    // The window of the sales detail; without one "50/" says it is not provided.
    cashier::SalesDetailWindow* salesDetailWindow = nullptr;
    // The printed report of the sales detail and its designer; when unset,
    // PosDetail.frf through reportPreviewer and reportDesigner, and without
    // those "打印(&P)" and "修改打印格式" say they are not provided.
    cashier::SalesDetailReports* salesDetailReports = nullptr;
    // "50/": the shift sales detail.
    void salesDetail() override;
    // The window of the stock query; without one "38/" says it is not provided.
    cashier::StockQueryWindow* stockQueryWindow = nullptr;
    // "38/": the stock query with its raw printout.
    void queryStock() override;

    // The window of the electronic payment list; without one "52/" says it is not provided.
    PaymentListWindow* paymentListWindow = nullptr;

private:
    cashier::SaleEngine& engine_;
    cashier::DialogHost& dialogs_;
    SettlementDialogs& tenderDialogs_;
    TillDevices devices_;
    devices::ScaleReader scale_;
};

} // namespace till
