/*
 * Declares the bank-card tender dialog and the amount-field helper it shares with the other tender
 * dialogs, with accessors for the widgets it fills from and copies back into its
 * CreditCardSession.
 */
#pragma once
#include "BaseDialog.h"
#include "TenderSessions.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// Amount fields of the tender dialogs take digits, ".", "-" only.
void MakeAmountField(QLineEdit* field);

// "银行卡支付" (frmCreditCard).
class CreditCardDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit CreditCardDialog(tenders::CreditCardSession& session, QWidget* parent = nullptr);
    QLineEdit* cardNoField() const { return cardNo_; }
    QLineEdit* cardAmountField() const { return card_; }
    QLineEdit* cashField() const { return cash_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Copies the three fields into the session; every session call in the dialog comes right after
    // it.
    void take();
    void showFocus(tenders::TenderFocus focus);
    tenders::CreditCardSession& session_;
    QLineEdit* cardNo_;
    QLineEdit* card_;
    QLineEdit* cash_;
    QPushButton* ok_;
};

} // namespace ui
