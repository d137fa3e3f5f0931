/*
 * Declares the coupon payment dialog, which edits a tenders::TicketPaySession held by reference;
 * the accessors expose its widgets and the change-style text on screen.
 */
#pragma once
#include "BaseDialog.h"
#include "TenderSessions.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// "购物券支付" (frmTicketPay).
class TicketPayDialog : public BaseDialog {
    Q_OBJECT
public:
    // The session must outlive the dialog.
    explicit TicketPayDialog(tenders::TicketPaySession& session, QWidget* parent = nullptr);
    QLineEdit* couponField() const { return coupon_; }
    QLineEdit* amountField() const { return amount_; }
    QLineEdit* cashField() const { return cash_; }
    QPushButton* okButton() const { return ok_; }
    QString styleShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void take();
    void showFocus(tenders::TenderFocus focus);
    tenders::TicketPaySession& session_;
    QLineEdit* coupon_;
    QLineEdit* amount_;
    QLineEdit* cash_;
    // Shows session.styleText() and is updated on each "*".
    QLabel* style_;
    QPushButton* ok_;
};

} // namespace ui
