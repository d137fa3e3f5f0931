#pragma once
#include "BaseDialog.h"

#include <functional>

class QLineEdit;

namespace ui {

// "锁机" (frmLockMachine): cannot be closed (Esc, Alt+F4, the close button)
// until the unlock check accepts the password typed and confirmed with Enter.
// A wrong password stays selected in the field.
class LockDialog : public BaseDialog {
    Q_OBJECT
public:
    // tryUnlock: true when the password unlocks (LockSession::tryUnlock, which
    // also tells the person when it does not).
    explicit LockDialog(std::function<bool(const QString&)> tryUnlock, QWidget* parent = nullptr);
    bool isUnlocked() const { return unlocked_; }
    QLineEdit* passwordField() const { return password_; }

    void reject() override;

protected:
    void finishByEnter(QWidget*) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<bool(const QString&)> tryUnlock_;
    QLineEdit* password_;
    bool unlocked_ = false;
};

} // namespace ui
