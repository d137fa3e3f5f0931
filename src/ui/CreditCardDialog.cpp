/*
 * Edits a CreditCardSession through a form. The fields start from the session's strings, take
 * copies them back, and the session decides where the focus goes next. Enter in the card or cash
 * field runs the session's step for that field. OK confirms, and the dialog accepts only when the
 * session agrees; otherwise the focus returns to the card amount.
 */
#include "CreditCardDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace ui {

void MakeAmountField(QLineEdit* field)
{
    // The validator only filters characters. Text such as "1.2.3" or "-" still passes, so the
    // session's own parsing decides whether an amount is valid.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.\\-]*")), field));
}

CreditCardDialog::CreditCardDialog(tenders::CreditCardSession& session, QWidget* parent)
    : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("银行卡支付"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("应收款："), new QLabel(session.dueText(), this));
    cardNo_ = new QLineEdit(session.cardNo, this);
    form->addRow(QStringLiteral("卡    号："), cardNo_);
    card_ = new QLineEdit(session.cardAmountText, this);
    MakeAmountField(card_);
    form->addRow(QStringLiteral("卡付金额："), card_);
    cash_ = new QLineEdit(session.cashText, this);
    MakeAmountField(cash_);
    form->addRow(QStringLiteral("补 现 金："), cash_);
    form->addRow(OkCancelButtons(this, &ok_));
    connect(ok_, &QPushButton::clicked, this, [this] {
        take();
        // On refusal, showFocus first rewrites both amount fields from the session, then focuses
        // the card amount.
        if (session_.confirm())
            accept();
        else
            showFocus(tenders::TenderFocus::Amount);
    });
    focusField(card_);
}

void CreditCardDialog::take()
{
    session_.cardNo = cardNo_->text();
    session_.cardAmountText = card_->text();
    session_.cashText = cash_->text();
}

void CreditCardDialog::showFocus(tenders::TenderFocus focus)
{
    // Both fields are refilled before the focus moves, so any amount the session rewrote is on
    // screen when the cashier reaches it.
    card_->setText(session_.cardAmountText);
    cash_->setText(session_.cashText);
    if (focus == tenders::TenderFocus::Ok)
        ok_->setFocus();
    else
        focusField(focus == tenders::TenderFocus::Cash ? cash_ : card_);
}

void CreditCardDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (focusWidget() == card_ || focusWidget() == cash_)) {
        take();
        // focusWidget is read before showFocus moves the focus, so the step for the field where
        // Enter was pressed is the one that runs.
        showFocus(focusWidget() == card_ ? session_.enterCardAmount() : session_.enterCash());
        return;
    }
    BaseDialog::keyPressEvent(event);
}

} // namespace ui
