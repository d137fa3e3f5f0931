#pragma once
#include "BillBrowser.h"
#include "CommandServices.h"
#include "InputLine.h"
#include "SaleFixture.h"
#include "StartupFixture.h"

#include <QStringList>
#include <initializer_list>
#include <memory>

// Records what the input line hands to the rest of the till.
class RecordingServices : public cashier::CommandServices {
public:
    using CommandServices::CommandServices;
    QStringList calls;
    cashier::SettleOutcome outcome; // what settle and the payments report
    bool holdResult = true;
    bool recallResult = false;
    std::function<bool()> hold, recall; // the real held bills, when given
    std::function<bool()> member;   // the member dialog; none: cancelled
    std::function<void()> download; // may throw
    std::function<void()> whileSettling; // runs inside "+"'s tender dialog
    QString settledQuantity;
    std::vector<hv::Money> displayedTotals;
    std::vector<hv::Money> screenAmounts;
    // What "70/" hands to the scale: where its reading goes.
    std::function<void(const hv::CheckedNumber&)> takeWeight;

    cashier::SettleOutcome settle(const QString& totalQuantityText) override
    {
        calls << QStringLiteral("settle");
        settledQuantity = totalQuantityText;
        if (whileSettling)
            whileSettling();
        return outcome;
    }
    cashier::SettleOutcome electronicPayment(bool refund) override
    {
        calls << (refund ? QStringLiteral("refund") : QStringLiteral("electronic"));
        return outcome;
    }
    cashier::SettleOutcome otherPayment() override
    {
        calls << QStringLiteral("otherPayment");
        return outcome;
    }
    void openDrawer() override { calls << QStringLiteral("openDrawer"); }
    bool settingsDialog() override
    {
        calls << QStringLiteral("settings");
        return true;
    }
    void showTotalOnDisplay(hv::Money total) override { displayedTotals.push_back(total); }
    void showOnCustomerScreen(hv::Money amount) override { screenAmounts.push_back(amount); }
    void openScale(std::function<void(const hv::CheckedNumber&)> take) override
    {
        calls << QStringLiteral("openScale");
        takeWeight = std::move(take);
    }
    void hotKeyEditor() override { calls << QStringLiteral("hotKeyEditor"); }
    void calculator() override { calls << QStringLiteral("calculator"); }
    void designReceiptTemplate() override { calls << QStringLiteral("designReceiptTemplate"); }
    bool holdBill() override
    {
        calls << QStringLiteral("hold");
        return hold ? hold() : holdResult;
    }
    bool recallHeldBill() override
    {
        calls << QStringLiteral("recall");
        return recall ? recall() : recallResult;
    }
    void clearHeldBills() override { calls << QStringLiteral("clearHeld"); }
    void takingsStatistics() override { calls << QStringLiteral("36/"); }
    void dayTakings() override { calls << QStringLiteral("34/"); }
    void salesDetail() override { calls << QStringLiteral("50/"); }
    void queryStock() override { calls << QStringLiteral("38/"); }
    std::optional<cashier::ReturnChoice> returnChoice; // what the bill browser hands back
    bool browseBills(cashier::ReturnChoice& choice) override
    {
        calls << QStringLiteral("browseBills");
        if (!returnChoice)
            return false;
        choice = *returnChoice;
        return true;
    }
    bool memberDialog() override
    {
        calls << QStringLiteral("member");
        return member ? member() : false;
    }
    void uploadBills() override { calls << QStringLiteral("upload"); }
    void downloadMasterData() override
    {
        calls << QStringLiteral("download");
        if (download)
            download();
    }
    void other(const QString& command) override { calls << command; }
};

// A till (offline, 2024-03-05 09:00, till "01", cashier 7 without rights)
// with its input line; a system manager "999"/"9" holds every right.
class InputLineFixture : public SaleFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    void grant(std::initializer_list<cashier::Right> rights, int operatorId = 7);
    // The administrator authorisation answers: refused (Cancel) or approved by the manager.
    void refuseAuthorisation();
    void approveAuthorisation();
    // Types the text on the input line and presses Enter.
    void enter(const QString& text);
    // Sets a side field's text and presses Enter in it.
    void finishDiscount(const QString& text);
    void finishQuantity(const QString& text);
    void finishPrice(const QString& text);
    // Messages shown since the last clear, text only.
    QStringList messages() const { return prompter.texts(); }
    cashier::TillScreen& screen() { return inputLine->screen(); }
    void addHotKey(int orderNo, const QString& sysKey, const QString& first, const QString& second);

    ScriptedDialogs dialogs;
    std::unique_ptr<RecordingServices> services;
    std::unique_ptr<cashier::InputLine> inputLine;
};
