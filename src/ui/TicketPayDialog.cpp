/*
 * Coupon payment dialog over a tenders::TicketPaySession. The fields start from the session's
 * texts, take() copies them back before every session call, and showFocus() redraws the amount and
 * cash fields from the session and moves the focus where the session points. Enter in a field runs
 * that field's step in the session. OK runs confirm and either accepts or shows the field that was
 * refused. An event filter on the three fields and OK turns "*" into a switch of the change style.
 */
#include "TicketPayDialog.h"

#include "CreditCardDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

TicketPayDialog::TicketPayDialog(tenders::TicketPaySession& session, QWidget* parent)
    : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("购物券支付"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("应收款："), new QLabel(session.dueText(), this));
    coupon_ = new QLineEdit(session.couponText, this);
    form->addRow(QStringLiteral("购物券号码："), coupon_);
    amount_ = new QLineEdit(session.amountText, this);
    MakeAmountField(amount_);
    // The amount field starts disabled; showFocus enables it only when session_.amountEnabled()
    // says so.
    amount_->setEnabled(false);
    form->addRow(QStringLiteral("购物券金额："), amount_);
    cash_ = new QLineEdit(session.cashText, this);
    MakeAmountField(cash_);
    form->addRow(QStringLiteral("补 现 金："), cash_);
    style_ = new QLabel(session.styleText(), this);
    form->addRow(QStringLiteral("找零方式："), style_);
    form->addRow(new QLabel(tenders::TicketPaySession::kLegend, this));
    // OkCancelButtons sets ok_ through its out parameter, so this must come before the connect
    // below.
    form->addRow(OkCancelButtons(this, &ok_));
    connect(ok_, &QPushButton::clicked, this, [this] {
        take();
        // The texts are taken first so that confirm checks what is on screen.
        if (session_.confirm())
            accept();
        else
            showFocus(session_.refusedAt());
    });
    // The casts give the initializer list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(coupon_), static_cast<QWidget*>(amount_), static_cast<QWidget*>(cash_),
                       static_cast<QWidget*>(ok_)})
        w->installEventFilter(this);
    focusField(coupon_);
}

QString TicketPayDialog::styleShown() const
{
    return style_->text();
}

void TicketPayDialog::take()
{
    session_.couponText = coupon_->text();
    session_.amountText = amount_->text();
    session_.cashText = cash_->text();
}

void TicketPayDialog::showFocus(tenders::TenderFocus focus)
{
    // The enter steps and confirm may rewrite the amount and cash texts, so both are reloaded from
    // the session; the coupon text is left alone.
    amount_->setText(session_.amountText);
    amount_->setEnabled(session_.amountEnabled());
    cash_->setText(session_.cashText);
    switch (focus) {
    case tenders::TenderFocus::Ok:
        ok_->setFocus();
        break;
    case tenders::TenderFocus::Cash:
        focusField(cash_);
        break;
    case tenders::TenderFocus::Amount:
        // A disabled amount field cannot take the focus, so the coupon field gets it instead.
        focusField(amount_->isEnabled() ? amount_ : coupon_);
        break;
    case tenders::TenderFocus::CouponText:
        focusField(coupon_);
        break;
    }
}

bool TicketPayDialog::eventFilter(QObject* watched, QEvent* event)
{
    // "*" anywhere switches the change style; it is never typed.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == u"*") {
        session_.cycleStyle();
        style_->setText(session_.styleText());
        return true;
    }
    return BaseDialog::eventFilter(watched, event);
}

void TicketPayDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* f = focusWidget();
    if (enter && (f == coupon_ || f == amount_ || f == cash_)) {
        take();
        // Only the focused field's step runs; for example, Enter in the cash field calls enterCash
        // and then follows the focus it returns.
        showFocus(f == coupon_ ? session_.enterCouponText() : f == amount_ ? session_.enterAmount() : session_.enterCash());
        return;
    }
    // Handles a "*" that reaches the dialog from a widget without the filter.
    if (event->text() == u"*") {
        session_.cycleStyle();
        style_->setText(session_.styleText());
        return;
    }
    // All other keys go to BaseDialog.
    BaseDialog::keyPressEvent(event);
}

} // namespace ui
