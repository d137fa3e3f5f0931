/*
 * Builds the start-up and rights dialogs: server connection, login, machine registration, admin
 * authorisation and password change. Each dialog is bound to a session object. Its confirm copies
 * the trimmed field texts into the session and accepts when the session agrees. Otherwise it
 * focuses the field the session points to, and the dialog stays open. WidgetDialogHost runs each
 * dialog modally over parent_ and turns the result into the interface's return value. The login
 * dialog can also be set to close itself at once, for start-up timing.
 */
#include "StartupDialogs.h"
#include "KeyScript.h"
#include "LockDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace ui {

namespace {

// Fields are at least 220 pixels wide; masked ones echo as a password.
QLineEdit* newField(QWidget* parent, bool masked = false)
{
    auto* edit = new QLineEdit(parent);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(220);
    return edit;
}

// The fields above the 确定 / 取消 buttons; 确定 runs confirm.
template <class Dialog>
QFormLayout* formWithButtons(Dialog* dialog, void (Dialog::*confirm)(), QLabel* header = nullptr)
{
    auto* layout = new QVBoxLayout(dialog);
    if (header)
        layout->addWidget(header);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    QPushButton* ok = nullptr;
    // OkCancelButtons sets ok through its pointer argument, and ok is used on the next line.
    QDialogButtonBox* buttons = OkCancelButtons(dialog, &ok);
    ok->setDefault(true);
    // Only accepted is connected here, to confirm rather than accept, so OK closes a dialog only
    // when its confirm calls accept.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, confirm);
    layout->addWidget(buttons);
    return form;
}

} // namespace

// --- 配置服务器连接 ---------------------------------------------------------

ConnectDialog::ConnectDialog(hv::ConnectDialogSession& session, QWidget* parent)
    : BaseDialog(parent), session_(session), server_(newField(this)), login_(newField(this)), password_(newField(this, true))
{
    setObjectName(QStringLiteral("frmConnectToServer"));
    setWindowTitle(QStringLiteral("配置服务器连接"));
    auto* header = new QLabel(QStringLiteral("请输入后台服务器的连接信息。\n"
                                             "服务器名称：后台服务器，PostgreSQL 服务器写作 host[,port]，"
                                             "内嵌后台写它的数据文件夹（绝对路径或以“.”开头）；\n"
                                             "登录名和密码：后台服务器的管理员。"),
                              this);
    header->setWordWrap(true);
    QFormLayout* form = formWithButtons(this, &ConnectDialog::confirm, header);
    form->addRow(QStringLiteral("服务器名称："), server_);
    form->addRow(QStringLiteral("登录名："), login_);
    form->addRow(QStringLiteral("密码："), password_);
    server_->setText(session.serverName);
    login_->setText(session.login);
    password_->setText(session.password);
    setMinimumWidth(480);
    server_->setFocus();
}

void ConnectDialog::confirm()
{
    // The texts are stored in the session even when confirm fails, and the password is trimmed
    // too.
    session_.serverName = server_->text().trimmed();
    session_.login = login_->text().trimmed();
    session_.password = password_->text().trimmed();
    if (session_.confirm()) {
        accept();
        return;
    }
    // After any failure, focus goes back to the server name.
    focusField(server_);
}

// --- 登录 -------------------------------------------------------------------

LoginDialog::LoginDialog(cashier::LoginSession& session, QWidget* parent)
    : BaseDialog(parent), session_(session), code_(newField(this)), password_(newField(this, true)), shift_(new QComboBox(this))
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("登录"));
    // The shift list is read once, when the dialog is built.
    shift_->addItems(session.shifts());
    shift_->setCurrentIndex(-1); // the cashier chooses the shift
    QFormLayout* form = formWithButtons(this, &LoginDialog::confirm);
    form->addRow(QStringLiteral("操作员代码："), code_);
    form->addRow(QStringLiteral("密码："), password_);
    form->addRow(QStringLiteral("班次："), shift_);
    code_->setFocus();
}

void LoginDialog::confirm()
{
    // With no shift chosen, currentText is empty and the session judges that case.
    if (session_.confirm(code_->text().trimmed(), password_->text().trimmed(), shift_->currentText().trimmed())) {
        accept();
        return;
    }
    // The session says which field was wrong; each of its three answers has its own field.
    switch (session_.focus()) {
    case cashier::LoginSession::Focus::Code: focusField(code_); break;
    case cashier::LoginSession::Focus::Password: focusField(password_); break;
    case cashier::LoginSession::Focus::Shift: focusField(shift_); break;
    }
}

// --- 注册POS机 --------------------------------------------------------------

RegisterMachineDialog::RegisterMachineDialog(cashier::RegisterMachineSession& session, QWidget* parent)
    : BaseDialog(parent), session_(session), machine_(newField(this))
{
    setObjectName(QStringLiteral("frmRegMachine"));
    setWindowTitle(QStringLiteral("注册POS机"));
    QFormLayout* form = formWithButtons(this, &RegisterMachineDialog::confirm);
    form->addRow(QStringLiteral("POS机号："), machine_);
    machine_->setFocus();
}

void RegisterMachineDialog::confirm()
{
    if (session_.confirm(machine_->text().trimmed())) {
        accept();
        return;
    }
    focusField(machine_);
}

// --- 管理员授权 -------------------------------------------------------------

AdminLoginDialog::AdminLoginDialog(cashier::AdminAuthorisation& session, QWidget* parent)
    : BaseDialog(parent), session_(session), code_(newField(this)), password_(newField(this, true))
{
    setObjectName(QStringLiteral("frmAdminLogin"));
    setWindowTitle(QStringLiteral("管理员授权"));
    QFormLayout* form = formWithButtons(this, &AdminLoginDialog::confirm);
    form->addRow(QStringLiteral("管理员代码："), code_);
    form->addRow(QStringLiteral("管理员密码："), password_);
    code_->setFocus();
}

void AdminLoginDialog::confirm()
{
    // Accepts whatever the answer; the outcome is kept only in granted_, which starts false.
    granted_ = session_.confirm(code_->text().trimmed(), password_->text().trimmed());
    accept();
}

// --- 修改密码 ---------------------------------------------------------------

ChangePasswordDialog::ChangePasswordDialog(cashier::ChangePasswordSession& session, QWidget* parent)
    : BaseDialog(parent), session_(session), old_(newField(this, true)), new1_(newField(this, true)),
      new2_(newField(this, true))
{
    setObjectName(QStringLiteral("frmChangePass"));
    setWindowTitle(QStringLiteral("修改密码"));
    QFormLayout* form = formWithButtons(this, &ChangePasswordDialog::confirm);
    form->addRow(QStringLiteral("旧密码："), old_);
    form->addRow(QStringLiteral("新密码："), new1_);
    form->addRow(QStringLiteral("确认新密码："), new2_);
    old_->setFocus();
}

void ChangePasswordDialog::confirm()
{
    if (session_.confirm(old_->text().trimmed(), new1_->text().trimmed(), new2_->text().trimmed())) {
        accept();
        return;
    }
    // Only Old goes to the old password; every other focus goes to the first new password.
    focusField(session_.focus() == cashier::ChangePasswordSession::Focus::Old ? old_ : new1_);
}

// --- the host ---------------------------------------------------------------

bool WidgetDialogHost::showConnect(hv::ConnectDialogSession& session)
{
    ConnectDialog dialog(session, parent_);
    // The connection settings are kept only when the dialog was accepted.
    return dialog.exec() == QDialog::Accepted;
}

bool WidgetDialogHost::showLogin(cashier::LoginSession& session)
{
    LoginDialog dialog(session, parent_);
    // Start-up timing (TAVMO_EXIT_AT_LOGIN=1): once the login window is up,
    // one line on stdout and the program ends without a login.
    if (qEnvironmentVariableIntValue("TAVMO_EXIT_AT_LOGIN") == 1)
        QTimer::singleShot(0, &dialog, [&dialog] {
            std::fputs("login window shown\n", stdout);
            std::fflush(stdout);
            QuitRequestedFlag() = true;
            dialog.reject();
        });
    return dialog.exec() == QDialog::Accepted;
}

bool WidgetDialogHost::showRegister(cashier::RegisterMachineSession& session)
{
    RegisterMachineDialog dialog(session, parent_);
    return dialog.exec() == QDialog::Accepted;
}

bool WidgetDialogHost::showAdminLogin(cashier::AdminAuthorisation& session)
{
    AdminLoginDialog dialog(session, parent_);
    dialog.exec();
    // Reads granted rather than the exec result, so Cancel and a refused authorisation both give
    // false.
    return dialog.granted();
}

void WidgetDialogHost::showChangePassword(cashier::ChangePasswordSession& session)
{
    ChangePasswordDialog dialog(session, parent_);
    // The password change reports nothing back; its result stays in the session.
    dialog.exec();
}

void WidgetDialogHost::showLock(cashier::LockSession& session)
{
    // The lock dialog gets only a callback into the session, which is held by reference and is in
    // scope for the whole of exec.
    LockDialog dialog([&session](const QString& password) { return session.tryUnlock(password); }, parent_);
    dialog.exec();
}

} // namespace ui
