/*
 * Shows the amount to refund, the original bill field and the chosen platform, and drives a
 * tenders::RefundOnlineSession from them. OK and Enter both copy the field into
 * session_.originalBillNo, disable OK and hand the session's Result to finish. finish redraws from
 * the session and closes on Settled or SaveFailed; any other result keeps the dialog open. refresh
 * is the one path that copies session state back to the screen.
 */
#include "OnlineRefundDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

OnlineRefundDialog::OnlineRefundDialog(tenders::RefundOnlineSession& session, QWidget* parent)
    : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("电子支付退货（ESC退出）"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("应退款："), new QLabel(session.refundText(), this));
    original_ = new QLineEdit(this);
    form->addRow(QStringLiteral("原 单 号："), original_);
    choice_ = new QLabel(this);
    form->addRow(QStringLiteral("支付类型："), choice_);
    hint_ = new QLabel(this);
    form->addRow(hint_);
    form->addRow(new QLabel(QStringLiteral("F1：支付宝     F2：微信"), this));
    form->addRow(OkCancelButtons(this, &ok_));
    // OK is disabled before the refund runs so a second click cannot start another; refresh in
    // finish enables it again once the session is not busy.
    connect(ok_, &QPushButton::clicked, this, [this] {
        session_.originalBillNo = original_->text();
        ok_->setEnabled(false);
        finish(session_.refund());
    });
    original_->setText(session.originalBillNo);
    refresh();
    original_->setFocus();
}

QString OnlineRefundDialog::hintShown() const
{
    return hint_->text();
}

void OnlineRefundDialog::refresh()
{
    choice_->setText(session_.choiceText());
    hint_->setText(session_.hint());
    original_->setText(session_.originalBillNo);
    ok_->setEnabled(!session_.busy());
}

void OnlineRefundDialog::finish(tenders::RefundOnlineSession::Result result)
{
    refresh();
    // SaveFailed closes through QDialog::reject directly, skipping the mayClose check in this
    // class's reject.
    if (result == tenders::RefundOnlineSession::Result::Settled)
        accept();
    else if (result == tenders::RefundOnlineSession::Result::SaveFailed)
        QDialog::reject();
}

void OnlineRefundDialog::reject()
{
    // While the session does not allow closing, Esc cancels the running operation instead of
    // closing the dialog.
    if (!session_.mayClose()) {
        session_.control().cancel();
        return;
    }
    QDialog::reject();
}

void OnlineRefundDialog::finishByEnter(QWidget* field)
{
    if (session_.busy())
        return;
    session_.originalBillNo = original_->text();
    ok_->setEnabled(false);
    hint_->setText(QStringLiteral("正在退款，请稍等..."));
    finish(session_.enterOriginal());
}

void OnlineRefundDialog::keyPressEvent(QKeyEvent* event)
{
    // While busy only Esc gets through, so F1/F2 cannot change the platform mid-refund.
    if (session_.busy() && event->key() != Qt::Key_Escape)
        return;
    switch (event->key()) {
    case Qt::Key_F1:
        session_.chooseAlipay();
        refresh();
        return;
    case Qt::Key_F2:
        session_.chooseWeChat();
        refresh();
        return;
    default:
        BaseDialog::keyPressEvent(event);
    }
}

} // namespace ui
