#pragma once
#include "Money.h"
#include "Prompter.h"

#include <QString>
#include <functional>

namespace cashier {

struct ReturnChoice;

// What a tender dialog reports back to the till screen after its modal loop.
struct SettleOutcome {
    bool settled = false;
    // The last-bill panel: due, received, change.
    hv::Money due;
    hv::Money paid;
    hv::Money change;
};

// The work behind input-line commands that other parts of the till provide:
// tenders, devices, dialogs. A build that lacks one says "该功能尚未提供".
class CommandServices {
public:
    explicit CommandServices(hv::Prompter& prompter) : prompter_(prompter) {}
    virtual ~CommandServices() = default;

    static inline const QString kNotProvided = QStringLiteral("该功能尚未提供");

    // "+": the open bill is checked, numbered, totalled and its tenders reset;
    // opens the settlement dialog (or the stored-value payment for such a member).
    virtual SettleOutcome settle(const QString& totalQuantityText) { return refuse(); }
    // "60/", "61/": electronic payment and refund.
    virtual SettleOutcome electronicPayment(bool refund) { return refuse(); }
    // "62/": Meituan / Ele.me.
    virtual SettleOutcome otherPayment() { return refuse(); }
    // "14/" after its right check; also the settlement's drawer.
    virtual void openDrawer() { notProvided(); }
    // "15/" after its right check; true when the settings were confirmed.
    virtual bool settingsDialog() { notProvided(); return false; }
    // The bill's total on the customer pole display. Callers check ClientDisplay first.
    virtual void showTotalOnDisplay(hv::Money total) {}
    // The amount due on the customer screen (a second monitor).
    virtual void showOnCustomerScreen(hv::Money amount) {}
    // "70/": starts a weighing on the scale; its reading (the port already
    // closed) goes to takeWeight.
    virtual void openScale(std::function<void(const hv::CheckedNumber& weight)> takeWeight) { notProvided(); }
    // "19/": the hot-key editor.
    virtual void hotKeyEditor() { notProvided(); }
    // "31/": the calculator.
    virtual void calculator() { notProvided(); }
    // "4/", "5/", "39/": held bills. hold/recall return true when done.
    virtual bool holdBill() { notProvided(); return false; }
    virtual bool recallHeldBill() { notProvided(); return false; }
    virtual void clearHeldBills() { notProvided(); }
    // "37/": the bill browser; true when it closed with a return chosen, which is then in choice.
    virtual bool browseBills(ReturnChoice& choice) { notProvided(); return false; }
    // "34/": the day's takings total (the caller checks the sale mode).
    virtual void dayTakings() { notProvided(); }
    // "36/": the takings statistics with the shift summary printout.
    virtual void takingsStatistics() { notProvided(); }
    // "50/": the shift sales detail with its export and report.
    virtual void salesDetail() { notProvided(); }
    // "38/": the stock query (the caller checks the sale mode).
    virtual void queryStock() { notProvided(); }
    // "6/": member dialog; true when a member was accepted.
    virtual bool memberDialog() { notProvided(); return false; }
    // "12/", "13/": upload and download (online only; the caller checks the mode).
    virtual void uploadBills() { notProvided(); }
    virtual void downloadMasterData() { notProvided(); }
    // Queries, reports, returns, scale, member tools, receipt designer:
    // "18/", "32/", "34/", "36/", "37/", "38/", "50/", "52/", "58/", "70/".
    virtual void other(const QString& command) { notProvided(); }
    // "18/": the receipt template in its designer, filled with the open bill.
    virtual void designReceiptTemplate() { notProvided(); }

    void notProvided() { prompter_.message(kNotProvided, hv::kTitleInfo, hv::Icon::Information); }

protected:
    SettleOutcome refuse()
    {
        notProvided();
        return {};
    }
    hv::Prompter& prompter_;
};

} // namespace cashier
