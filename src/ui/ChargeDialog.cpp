/*
 * Builds the settlement dialog over a ChargeSession and sends every key, whether typed in the paid
 * field or pressed on the dialog, to handleKey. handleKey maps the key to a session call, then
 * refresh redraws the labels from the session. The session holds all the state. The dialog copies
 * the paid field into session_.paidText before each action, and refresh copies it back when the
 * session changed it. Once the session reports saved, any key other than a bare modifier accepts
 * the dialog, and a printable one is kept in forwarded_.
 */
#include "ChargeDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ui {

ChargeDialog::ChargeDialog(tenders::ChargeSession& session, QWidget* parent) : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("收银"));
    auto* grid = new QGridLayout;
    QFont big = font();
    // Captions and values are drawn at twice the dialog's point size.
    big.setPointSize(big.pointSize() * 2);
    const auto caption = [&](const QString& text, int row) {
        auto* l = new QLabel(text, this);
        l->setFont(big);
        grid->addWidget(l, row, 0);
    };
    caption(QStringLiteral("数量合计:"), 0);
    auto* quantity = new QLabel(session.totalQuantityText(), this);
    quantity->setFont(big);
    grid->addWidget(quantity, 0, 1);
    caption(QStringLiteral("应收金额:"), 1);
    due_ = new QLabel(this);
    due_->setFont(big);
    grid->addWidget(due_, 1, 1);
    caption(QStringLiteral("客付金额:"), 2);
    paid_ = new QLineEdit(this);
    paid_->setFont(big);
    grid->addWidget(paid_, 2, 1);
    caption(QStringLiteral("找    零:"), 3);
    change_ = new QLabel(this);
    change_->setFont(big);
    grid->addWidget(change_, 3, 1);

    status_ = new QLabel(this);
    auto* legend = new QLabel(tenders::ChargeSession::kLegend, this);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(status_);
    box->addWidget(legend);

    // The filter lets handleKey see Enter, Escape, "*" and "/" before QLineEdit takes them, so "*"
    // and "/" are never typed into the field.
    paid_->installEventFilter(this);
    // textEdited fires only on the cashier's edits, not on the setText in refresh, so copying the
    // session's text back does not echo into the session again.
    connect(paid_, &QLineEdit::textEdited, this, [this](const QString& t) { session_.paidText = t; });
    refresh();
    paid_->setFocus();
}

QString ChargeDialog::dueShown() const
{
    return due_->text();
}

QString ChargeDialog::changeShown() const
{
    return change_->text();
}

QString ChargeDialog::statusShown() const
{
    return status_->text();
}

void ChargeDialog::refresh()
{
    due_->setText(session_.dueText());
    change_->setText(session_.changeText());
    status_->setText(session_.printStatus());
    // The texts are compared first because setText moves the cursor to the end and clears the
    // field's undo history even when the text is unchanged.
    if (paid_->text() != session_.paidText)
        paid_->setText(session_.paidText);
}

void ChargeDialog::afterTender(bool saved)
{
    refresh();
    // Only a tender that left the bill unsaved goes through focusField. The plain setFocus follows
    // in every case, so later keys still arrive through the filter.
    if (!saved && !session_.saved())
        focusField(paid_);
    paid_->setFocus();
}

bool ChargeDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == paid_ && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent*>(event));
    return BaseDialog::eventFilter(watched, event);
}

void ChargeDialog::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event))
        BaseDialog::keyPressEvent(event);
}

bool ChargeDialog::handleKey(QKeyEvent* event)
{
    const int key = event->key();
    // After saving, the dialog only waits for one closing key. For example, typing "5" accepts the
    // dialog and keeps a KeyPress for "5" in forwarded_.
    if (session_.saved()) {
        // Modifier keys alone do not count as the next key.
        if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return true;
        const QString text = event->text();
        // Escape and keys with no printable text close the dialog without leaving anything to
        // forward.
        if (key != Qt::Key_Escape && !text.isEmpty() && text.at(0).isPrint())
            forwarded_ = std::make_unique<QKeyEvent>(QEvent::KeyPress, key, event->modifiers(), text);
        accept();
        return true;
    }
    // The field is copied in first, so settle, coupons, bankCard and writeOff work on exactly what
    // the field shows.
    session_.paidText = paid_->text();
    switch (key) {
    case Qt::Key_F5:
        session_.togglePrint();
        refresh();
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        afterTender(session_.settle());
        return true;
    case Qt::Key_F8:
        afterTender(session_.coupons());
        return true;
    default:
        break;
    }
    // "*" and "/" are matched by their text, not by key code, so they work from the main keys and
    // the keypad alike.
    if (event->text() == u"*") {
        session_.writeOff();
        refresh();
        paid_->setFocus();
        return true;
    }
    if (event->text() == u"/") {
        afterTender(session_.bankCard());
        return true;
    }
    // Returning false lets the filter pass the key on to QLineEdit, so digits reach the field.
    // From keyPressEvent, the key goes on to BaseDialog instead.
    return false;
}

} // namespace ui
