/*
 * Runs one online payment through an OnlinePaySession. The dialog shows the due amount, either a
 * payment-code field or the chosen kind of payment, an optional cash part, a hint and a Pay
 * button. Typing is copied into the session at once, every redraw reads from the session, and
 * pay() runs the session's blocking pay step. Progress arrives through a callback on the session's
 * control, which the destructor clears, and reject() closes only when the session allows it.
 */
#include "OnlinePayDialog.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace ui {

OnlinePayDialog::OnlinePayDialog(tenders::OnlinePaySession& session, QWidget* parent)
    : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("电子支付（ESC退出）"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("应收款："), new QLabel(session.dueText(), this));
    code_ = new QLineEdit(this);
    choice_ = new QLabel(this);
    if (session.codeMode())
        form->addRow(QStringLiteral("付款条码："), code_);
    else
        form->addRow(QStringLiteral("支付类型："), choice_);
    // Outside code mode this field is a child of the dialog but not in the layout, so it is hidden
    // rather than drawn at the dialog's corner.
    code_->setVisible(session.codeMode());
    cash_ = new QLineEdit(this);
    // Accepts only digits and dots, and the empty text: "1.2.3" still passes, so the session has
    // to judge the amount.
    cash_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), cash_));
    // Only refresh enables it, when the session shows the cash part and is not busy.
    cash_->setEnabled(false);
    form->addRow(QStringLiteral("收现金："), cash_);
    hint_ = new QLabel(this);
    form->addRow(hint_);
    form->addRow(new QLabel(session.statusLine(), this));
    pay_ = new QPushButton(QStringLiteral("支付"), this);
    pay_->setAutoDefault(false);
    form->addRow(pay_);
    connect(pay_, &QPushButton::clicked, this, &OnlinePayDialog::pay);
    // The session holds what the fields show, so a refresh never wipes what was scanned or typed.
    connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) { session_.codeText = text; });
    connect(cash_, &QLineEdit::textEdited, this, [this](const QString& text) { session_.cashText = text; });

    // Reports come from the worker thread: the label is changed on the window's own.
    QPointer<QLabel> hint(hint_);
    session_.control().setProgress([hint](int query, int of) {
        QMetaObject::invokeMethod(
            hint,
            [hint, query, of] {
                if (hint)
                    hint->setText(QStringLiteral("正在查询支付结果（第 %1/%2 次），请稍等...").arg(query).arg(of));
            },
            Qt::QueuedConnection);
    });
    refresh();
    if (session.codeMode())
        code_->setFocus();
}

OnlinePayDialog::~OnlinePayDialog()
{
    // After this the worker no longer posts progress to a deleted dialog.
    session_.control().setProgress({});
}

QString OnlinePayDialog::hintShown() const
{
    return hint_->text();
}

QString OnlinePayDialog::choiceShown() const
{
    return choice_->text();
}

void OnlinePayDialog::refresh()
{
    choice_->setText(session_.choiceText());
    hint_->setText(session_.hint());
    // setText does not emit textEdited, so writing the session's text back here does not feed into
    // the session again.
    code_->setText(session_.codeText);
    cash_->setEnabled(session_.cashVisible() && !session_.busy());
    pay_->setEnabled(!session_.busy());
}

void OnlinePayDialog::pay()
{
    // A second Pay while a payment runs does nothing.
    if (session_.busy())
        return;
    session_.codeText = code_->text();
    session_.cashText = cash_->text();
    // Controls and hint are set before the blocking call, so this state is what shows while it
    // runs.
    pay_->setEnabled(false);
    cash_->setEnabled(false);
    hint_->setText(QStringLiteral("正在付款，请稍等..."));
    const tenders::OnlinePaySession::Result result = session_.pay();
    refresh();
    // Settled accepts; SaveFailed closes through QDialog::reject, which bypasses the mayClose
    // check; any other result leaves the dialog open with the refreshed hint.
    if (result == tenders::OnlinePaySession::Result::Settled)
        accept();
    else if (result == tenders::OnlinePaySession::Result::SaveFailed)
        QDialog::reject();
}

void OnlinePayDialog::reject()
{
    // While the session does not allow closing, Esc or Cancel stops the waiting and leaves the
    // dialog open.
    if (!session_.mayClose()) {
        session_.control().cancel();
        return;
    }
    QDialog::reject();
}

void OnlinePayDialog::finishByEnter(QWidget* field)
{
    // Enter in the cash field pays only if the session accepts the cash text; Enter in any other
    // field pays at once.
    if (field == cash_) {
        session_.cashText = cash_->text();
        if (!session_.enterCash())
            return;
    }
    pay();
}

void OnlinePayDialog::keyPressEvent(QKeyEvent* event)
{
    // While busy, only Esc gets through to the base handler.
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
    case Qt::Key_F4:
        if (session_.queryMode())
            pay();
        return;
    case Qt::Key_F8:
        session_.showCash();
        refresh();
        // Focus moves to cash only if refresh enabled it.
        if (cash_->isEnabled())
            cash_->setFocus();
        return;
    default:
        BaseDialog::keyPressEvent(event);
    }
}

} // namespace ui
