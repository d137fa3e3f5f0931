#pragma once
#include "CustomerDisplay.h"
#include "Prompter.h"
#include "RawPrinter.h"
#include "CommandDialogs.h"

#include <QLineEdit>
#include <QPointer>

class QWidget;

namespace ui {

// The tender and settings dialogs as widgets.
class WidgetTenderDialogs : public tenders::SettlementDialogs {
public:
    WidgetTenderDialogs(devices::DisplayPort& display, devices::RawPrinter& printer, hv::Prompter& prompter,
                        QWidget* parent = nullptr);
    void setParent(QWidget* parent) { parent_ = parent; }
    // The cashier's input line: the key that closes a saved settlement is typed there.
    void setInputLine(QLineEdit* inputLine) { inputLine_ = inputLine; }

    bool showCreditCard(tenders::CreditCardSession& session) override;
    bool showTicketPay(tenders::TicketPaySession& session) override;
    void showCharge(tenders::ChargeSession& session) override;
    void showOtherPay(tenders::OtherPaySession& session) override;
    bool showOptions(tenders::OptionsSession& session) override;
    void showOnlinePay(tenders::OnlinePaySession& session) override;
    void showOnlineRefund(tenders::RefundOnlineSession& session) override;

private:
    devices::DisplayPort& display_;
    devices::RawPrinter& printer_;
    hv::Prompter& prompter_;
    QPointer<QWidget> parent_;
    QPointer<QLineEdit> inputLine_;
};

// The half-second wait of a sale without a receipt: the screen stays painted
// meanwhile but takes no keys.
void PaintedPause(int ms);

} // namespace ui
