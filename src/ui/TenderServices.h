#pragma once
#include "ChargeSession.h"
#include "CommandServices.h"
#include "Completion.h"
#include "CustomerDisplay.h"
#include "RawPrinter.h"
#include "SaleEngine.h"
#include "Sessions.h"

#include <QPointer>
#include <functional>

#include <QLineEdit>
class QWidget;

namespace ui {

// The bank-card and coupon dialogs as widgets.
class WidgetTenderDialogs : public tenders::TenderDialogs {
public:
    explicit WidgetTenderDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    bool showCreditCard(tenders::CreditCardSession& session) override;
    bool showTicketPay(tenders::TicketPaySession& session) override;

private:
    QPointer<QWidget> parent_;
};

// The till's tender and settings commands, with their dialogs: "+", "62/",
// "14/" and "15/" (the callers check the rights and read the outcome).
class TenderServices {
public:
    TenderServices(cashier::SaleEngine& engine, cashier::DialogHost& dialogs, devices::DisplayPort& display,
                   devices::RawPrinter& printer, QWidget* parent = nullptr);

    void setParent(QWidget* parent);
    // The cashier's input line: the key that closes a saved settlement is typed there.
    void setInputLine(QLineEdit* inputLine) { inputLine_ = inputLine; }
    // The half-second wait of a sale without a receipt; by default the screen
    // stays painted meanwhile but takes no keys.
    void setPause(std::function<void(int ms)> pause) { devices_.pause = std::move(pause); }
    // The stored-value payment of a member with such a card; without it the
    // cashier is told it is not provided.
    std::function<cashier::SettleOutcome(const QString& totalQuantityText)> storedValuePayment;

    // "+": the settlement dialog on a bill the caller has checked, numbered,
    // totalled and whose tenders it has reset (SaleEngine::prepareSettlement).
    cashier::SettleOutcome settle(const QString& totalQuantityText);
    // "62/": Meituan / Ele.me on a bill prepared by the caller
    // (SaleEngine::prepareSettlement); the last-bill figures are the bill amount twice and 0.
    cashier::SettleOutcome otherPayment();
    void openDrawer();
    // True when the settings were confirmed: the display is initialised again
    // and the caller sets the window caption to the trimmed WindowTitle.
    bool settingsDialog();

private:
    cashier::SaleEngine& engine_;
    cashier::DialogHost& dialogs_;
    devices::DisplayPort& display_;
    devices::RawPrinter& printer_;
    QPointer<QWidget> parent_;
    QPointer<QLineEdit> inputLine_;
    WidgetTenderDialogs tenderDialogs_;
    tenders::TillDevices devices_;
};

} // namespace ui
