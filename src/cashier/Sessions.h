#pragma once
#include "CashierEnv.h"

#include <QString>
#include <QStringList>

namespace cashier {

// The operator rights the till asks for: RightId of PosOperatorRight.
enum class Right {
    Settings = 1,           // the settings dialog ("15/")
    ChangePassword = 2,     // changing one's password ("17/")
    Discount = 3,           // single-line and whole-bill discount, a line's discount or amount in the grid
    EnterPrice = 4,         // entering a price ("*"), a line's price in the grid
    DeleteBill = 5,         // deleting the whole bill ("10/")
    Return = 6,             // negative quantities, the online refund ("61/"), the return from the bill browser
    Gift = 7,               // marking a line as a gift ("35/")
    WriteOff = 8,           // the write-off at settlement
    TakingsTotal = 9,       // the takings total ("34/") and the electronic payment query ("52/")
    DeductPoints = 10,      // deducting member points or accumulated spending
    TakingsStatistics = 11, // "36/"
    OpenDrawer = 12,        // "14/"
    BillBrowser = 13,       // the bill browser ("37/") and the shift sales detail ("50/")
    ChooseStore = 14,       // "1/"
    ClearHeldBills = 15,    // "39/"
    DeleteLine = 16,        // "." and F12 in the grid
    StockQuery = 17,        // "38/"
};

// -1 no operator with exactly this code and password, 1 found, 2 found and system manager.
int LoginCheck(const CashierEnv& env, const QString& code, const QString& password);

// "登录": operator code, password and a shift chosen from a list.
class LoginSession {
public:
    enum class Focus { Code, Password, Shift };
    explicit LoginSession(CashierEnv& env);
    // ClassName of every shift, for the list.
    QStringList shifts() const { return shifts_; }
    // "确定": true when logged in (the till context is filled and the dialog closes).
    bool confirm(const QString& code, const QString& password, const QString& shift);
    Focus focus() const { return focus_; }

private:
    CashierEnv& env_;
    QStringList shifts_;
    Focus focus_ = Focus::Code;
};

// "注册POS机": one field "POS机号：".
class RegisterMachineSession {
public:
    explicit RegisterMachineSession(CashierEnv& env) : env_(env) {}
    bool confirm(const QString& machineCode);

private:
    CashierEnv& env_;
};

// "管理员授权" for one right; shows no message itself.
class AdminAuthorisation {
public:
    AdminAuthorisation(CashierEnv& env, Right right) : env_(env), right_(right) {}
    Right right() const { return right_; }
    // "确定" closes the dialog in every case; true when granted.
    bool confirm(const QString& code, const QString& password);
    bool granted() const { return granted_; }

private:
    CashierEnv& env_;
    Right right_;
    bool granted_ = false;
};

// "修改密码": old password and the new one twice.
class ChangePasswordSession {
public:
    enum class Focus { Old, New1 };
    explicit ChangePasswordSession(CashierEnv& env) : env_(env) {}
    // True when the dialog closes (changed, or refused because offline).
    bool confirm(const QString& oldPassword, const QString& newPassword, const QString& repeated);
    Focus focus() const { return focus_; }

private:
    CashierEnv& env_;
    Focus focus_ = Focus::Old;
};

// "锁机": cannot be closed until unlocked.
class LockSession {
public:
    static inline const QString kCaption = QStringLiteral("本机处于锁机状态，只有锁定的操作员输入密码才能解锁");
    // The lock master code is a setting (POS.ini [Options] LockMasterCode) with this default.
    static inline const QString kDefaultMasterCode = QStringLiteral("3152");
    explicit LockSession(CashierEnv& env) : env_(env) {}
    // True when unlocked; otherwise shows "输入的密码不正确！".
    bool tryUnlock(const QString& password);

private:
    CashierEnv& env_;
};

// The dialogs of the start-up and of the rights check, shown by the screen
// (widgets) or answered by a script (tests). Each returns the dialog's result flag.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    virtual bool showConnect(hv::ConnectDialogSession& session) = 0;
    virtual bool showLogin(LoginSession& session) = 0;
    virtual bool showRegister(RegisterMachineSession& session) = 0;
    // True when the dialog ended with OK and the session granted the right.
    virtual bool showAdminLogin(AdminAuthorisation& session) = 0;
    virtual void showChangePassword(ChangePasswordSession& session) = 0;
    virtual void showLock(LockSession& session) = 0;
};

// A right held by the operator, or approved by a system manager who holds it.
bool CheckRight(CashierEnv& env, DialogHost& dialogs, Right right);

} // namespace cashier
