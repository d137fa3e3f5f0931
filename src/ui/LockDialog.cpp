/*
 * Builds the "锁机" dialog and keeps it open until the tryUnlock_ callback accepts the trimmed
 * password. The unlocked_ flag gates every way out: reject, closeEvent and Alt+F4 all do nothing
 * while it is false.
 */
#include "LockDialog.h"
#include "Sessions.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ui {

LockDialog::LockDialog(std::function<bool(const QString&)> tryUnlock, QWidget* parent)
    : BaseDialog(parent), tryUnlock_(std::move(tryUnlock)), password_(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmLockMachine"));
    setWindowTitle(QStringLiteral("锁机"));
    // No close button: only the password ends the lock.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Esc must not dismiss the lock.
    setEscapeCloses(false);
    setModal(true);

    auto* caption = new QLabel(cashier::LockSession::kCaption, this);
    caption->setWordWrap(true);
    QFont f = caption->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    caption->setFont(f);
    password_->setEchoMode(QLineEdit::Password);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(caption);
    layout->addWidget(new QLabel(QStringLiteral("密码："), this));
    layout->addWidget(password_);
    setMinimumWidth(460);
    password_->setFocus();
}

void LockDialog::finishByEnter(QWidget*)
{
    // Surrounding spaces are dropped before the check, so " 1234 " is tested as "1234".
    if (tryUnlock_(password_->text().trimmed())) {
        // Set before accept() so the reject and closeEvent overrides no longer block the dialog
        // from ending.
        unlocked_ = true;
        accept();
        return;
    }
    focusField(password_);
}

void LockDialog::reject()
{
    // While locked, any reject path, Esc included, is ignored and the dialog stays open.
    if (unlocked_)
        BaseDialog::reject();
}

void LockDialog::closeEvent(QCloseEvent* event)
{
    if (unlocked_)
        BaseDialog::closeEvent(event);
    else
        event->ignore();
}

void LockDialog::keyPressEvent(QKeyEvent* event)
{
    // Alt+F4 is consumed here rather than reaching the base handler.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        event->accept(); // Alt+F4 does not close the lock screen
        return;
    }
    BaseDialog::keyPressEvent(event);
}

} // namespace ui
