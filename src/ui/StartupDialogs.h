/*
 * Declares the start-up and rights dialogs and the host that shows them. Each dialog holds its
 * session by reference and has a confirm step bound to its OK button. ConnectDialog exposes its
 * three fields. WidgetDialogHost keeps its parent window in a QPointer.
 */
#pragma once
#include "BaseDialog.h"
#include "Sessions.h"
#include "ServerLink.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;

namespace ui {

// "配置服务器连接" (frmConnectToServer): writes the back-office connection keys.
class ConnectDialog : public BaseDialog {
    Q_OBJECT
public:
    // The session is held by reference and must outlive the dialog.
    explicit ConnectDialog(hv::ConnectDialogSession& session, QWidget* parent = nullptr);
    // These return the dialog's own fields, which are valid while the dialog lives.
    QLineEdit* serverField() const { return server_; }
    QLineEdit* loginField() const { return login_; }
    QLineEdit* passwordField() const { return password_; }

private:
    void confirm();
    hv::ConnectDialogSession& session_;
    QLineEdit* server_;
    QLineEdit* login_;
    QLineEdit* password_;
};

// "登录" (frmLogin): operator code, password and shift.
class LoginDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit LoginDialog(cashier::LoginSession& session, QWidget* parent = nullptr);

private:
    void confirm();
    cashier::LoginSession& session_;
    QLineEdit* code_;
    QLineEdit* password_;
    QComboBox* shift_;
};

// "注册POS机" (frmRegMachine): one field "POS机号：".
class RegisterMachineDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit RegisterMachineDialog(cashier::RegisterMachineSession& session, QWidget* parent = nullptr);

private:
    void confirm();
    cashier::RegisterMachineSession& session_;
    QLineEdit* machine_;
};

// "管理员授权" (frmAdminLogin): closes on OK in every case; granted() tells.
class AdminLoginDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit AdminLoginDialog(cashier::AdminAuthorisation& session, QWidget* parent = nullptr);
    // False until confirm has run, and also after a refusal.
    bool granted() const { return granted_; }

private:
    void confirm();
    cashier::AdminAuthorisation& session_;
    QLineEdit* code_;
    QLineEdit* password_;
    bool granted_ = false;
};

// "修改密码" (frmChangePass): old password and the new one twice.
class ChangePasswordDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(cashier::ChangePasswordSession& session, QWidget* parent = nullptr);

private:
    void confirm();
    cashier::ChangePasswordSession& session_;
    QLineEdit* old_;
    QLineEdit* new1_;
    QLineEdit* new2_;
};

// Shows the start-up and rights dialogs modally over a window.
class WidgetDialogHost : public cashier::DialogHost {
public:
    // The parent may be null; the dialogs are then shown without one.
    explicit WidgetDialogHost(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    bool showConnect(hv::ConnectDialogSession& session) override;
    bool showLogin(cashier::LoginSession& session) override;
    bool showRegister(cashier::RegisterMachineSession& session) override;
    bool showAdminLogin(cashier::AdminAuthorisation& session) override;
    void showChangePassword(cashier::ChangePasswordSession& session) override;
    void showLock(cashier::LockSession& session) override;

private:
    // Tracked by a QPointer, so a destroyed parent reads as null instead of a dangling pointer.
    QPointer<QWidget> parent_;
};

} // namespace ui
