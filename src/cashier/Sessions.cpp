/*
 * Handles the till's operator dialogs against the database: logging in to a shift, registering the
 * till's machine number, administrator approval of a right, changing one's password, and
 * unlocking. Each session holds the CashierEnv; on refusal it shows a message and, where it has a
 * Focus, records the field to return to. LoginCheck and HoldsRight are the shared checks.
 * CheckRight asks HoldsRight for the current operator and falls back to the admin login through
 * DialogHost. Registration runs on the server link directly, and the password change updates both
 * the server and the local store.
 */
#include "Sessions.h"

#include "BackOfficeContract.h"
#include "IniFile.h"

#include <QSqlQuery>

namespace cashier {

using hv::Icon;
using hv::kTitleInfo;

int LoginCheck(const CashierEnv& env, const QString& code, const QString& password)
{
    QSqlQuery q = env.current().exec(QStringLiteral("select SysManager from PosOperator where Code=:Code and Password=:Password"),
                                     {{QStringLiteral("Code"), code}, {QStringLiteral("Password"), password}});
    if (!q.next())
        return -1;
    // Code and password must both match exactly. SysManager equal to 1 gives 2; any other value,
    // null included, gives 1. Callers use < 0 to mean not found.
    return q.value(0).toInt() == 1 ? 2 : 1;
}

LoginSession::LoginSession(CashierEnv& env) : env_(env)
{
    // Shift names are read once, in ClassId order, when the session is built.
    QSqlQuery q = env_.current().exec(QStringLiteral("select ClassName from PosClassNo order by ClassId"));
    while (q.next())
        shifts_ << q.value(0).toString();
}

bool LoginSession::confirm(const QString& codeText, const QString& passwordText, const QString& shiftText)
{
    const QString code = codeText.trimmed();
    const QString password = passwordText.trimmed();
    const QString shift = shiftText.trimmed();
    // Both fields are trimmed first, so surrounding spaces are ignored in the code and in the
    // password.
    if (LoginCheck(env_, code, password) < 0) {
        env_.prompter.message(QStringLiteral("您输入的代码或密码不正确！"), kTitleInfo, Icon::Information);
        focus_ = Focus::Code;
        return false;
    }
    // cls stays unexecuted when no shift is chosen; the short-circuit below then never calls next
    // on it.
    QSqlQuery cls;
    if (!shift.isEmpty())
        cls = env_.current().exec(QStringLiteral("select ClassId, ClassCode from PosClassNo where ClassName=:ClassName"),
                                  {{QStringLiteral("ClassName"), shift}});
    // A shift name not found in PosClassNo gets the same message as choosing no shift at all.
    if (shift.isEmpty() || !cls.next()) {
        env_.prompter.message(QStringLiteral("您没有选择班次！"), kTitleInfo, Icon::Information);
        focus_ = Focus::Shift;
        return false;
    }
    TillContext& till = env_.till;
    // The shift is written only after both checks pass, so a refused login leaves the till's
    // previous shift and operator in place.
    till.classId = cls.value(0).toInt();
    till.classCode = cls.value(1).toString();
    till.className = shift;
    QSqlQuery op = env_.current().exec(QStringLiteral("select OperatorId, Name from PosOperator where Code=:Code and Password=:Password"),
                                       {{QStringLiteral("Code"), code}, {QStringLiteral("Password"), password}});
    // If this row is not found, operatorId and operatorName keep their earlier values while
    // operatorCode is still set below.
    if (op.next()) {
        till.operatorId = op.value(0).toInt();
        till.operatorName = op.value(1).toString();
    }
    till.operatorCode = code;
    return true;
}

bool RegisterMachineSession::confirm(const QString& machineCode)
{
    const QString code = machineCode.trimmed();
    const hv::Db& server = env_.link.server();
    // Only a machine whose IsRegister is 0 qualifies; an unknown code and an already registered
    // one get the same message.
    QSqlQuery q = server.exec(QStringLiteral("select MachineId from PosMachine where MachineCode=:MachineCode and IsRegister=0"),
                              {{QStringLiteral("MachineCode"), code}});
    bool registered = false;
    int machineId = 0;
    if (q.next()) {
        machineId = q.value(0).toInt();
        // Only one till can take a free number, even when two register at once.
        QSqlQuery u = server.exec(QStringLiteral("update PosMachine set IsRegister=1 where MachineId=:MachineId and IsRegister=0"),
                                  {{QStringLiteral("MachineId"), machineId}});
        // The update repeats IsRegister=0 in its condition, so exactly one affected row means this
        // till took the number. Zero means another till took it in between.
        registered = u.numRowsAffected() == 1;
    }
    if (!registered) {
        env_.prompter.message(QStringLiteral("您输入的POS机号不正确或者该POS机号已被注册。"), kTitleInfo, Icon::Information);
        return false;
    }
    // On success the machine id is stored in the ini file under [Options] MachineId.
    if (!hv::WriteSetting(env_.iniPath(), QStringLiteral("Options"), QStringLiteral("MachineId"), QString::number(machineId))) {
        // A number taken on the back office but unknown to this till could never be registered again.
        server.exec(QStringLiteral("update PosMachine set IsRegister=0 where MachineId=:MachineId"), {{QStringLiteral("MachineId"), machineId}});
        env_.prompter.message(QStringLiteral("无法保存POS机号到 POS.ini！"), hv::kTitleError, Icon::Error);
        return false;
    }
    env_.prompter.message(QStringLiteral("恭喜您！POS机号注册成功。"), kTitleInfo, Icon::Information);
    return true;
}

static bool HoldsRight(const CashierEnv& env, int operatorId, Right right)
{
    // Any matching row grants the right.
    return env.current()
        .scalar(QStringLiteral("select count(*) from PosOperatorRight where OperatorId=:OperatorId and RightId=:RightId"),
                {{QStringLiteral("OperatorId"), operatorId}, {QStringLiteral("RightId"), static_cast<int>(right)}})
        .toInt() > 0;
}

bool AdminAuthorisation::confirm(const QString& codeText, const QString& passwordText)
{
    const QString code = codeText.trimmed();
    const QString password = passwordText.trimmed();
    const QVariant id = env_.current().scalar(QStringLiteral("select OperatorId from PosOperator where Code=:Code"),
                                              {{QStringLiteral("Code"), code}});
    // An invalid result, taken as no operator with this code, gives operatorId 0, which HoldsRight
    // looks up like any other id.
    const int operatorId = id.isValid() ? id.toInt() : 0;
    // The approver needs both the right and system-manager status. Because of &&, LoginCheck runs
    // only when HoldsRight succeeds.
    granted_ = HoldsRight(env_, operatorId, right_) && LoginCheck(env_, code, password) == 2;
    return granted_;
}

bool ChangePasswordSession::confirm(const QString& oldText, const QString& newText, const QString& repeatedText)
{
    const QString oldPassword = oldText.trimmed();
    const QString newPassword = newText.trimmed();
    const QString repeated = repeatedText.trimmed();
    // The old password is checked for the logged-in operator, identified by till.operatorCode.
    if (LoginCheck(env_, env_.till.operatorCode, oldPassword) < 0) {
        env_.prompter.message(QStringLiteral("您输入的旧密码不正确！"), kTitleInfo, Icon::Information);
        focus_ = Focus::Old;
        return false;
    }
    if (newPassword != repeated) {
        env_.prompter.message(QStringLiteral("两次输入的新密码不相同！"), kTitleInfo, Icon::Information);
        focus_ = Focus::New1;
        return false;
    }
    // TextRefusal judges the new password against the rules for the operator password column; a
    // non-empty result is the message to show.
    if (const QString refusal = hv::TextRefusal(hv::kOperatorPasswordColumn, newPassword); !refusal.isEmpty()) {
        env_.prompter.message(refusal, kTitleInfo, Icon::Information);
        focus_ = Focus::New1;
        return false;
    }
    // Offline, the change is refused but true is returned, so the dialog closes after the message.
    if (!env_.link.isOnline()) {
        env_.prompter.message(QStringLiteral("修改密码需要在『连网销售』模式下进行！请切换到『连网销售』模式再修改密码。"), kTitleInfo,
                              Icon::Information);
        return true;
    }
    const hv::Params params{{QStringLiteral("Password"), newPassword}, {QStringLiteral("Code"), env_.till.operatorCode}};
    const QString update = QStringLiteral("update PosOperator set Password=:Password where Code=:Code");
    // The same update runs on the server and then on the local store, each as its own statement.
    env_.link.server().exec(update, params);
    env_.link.store().exec(update, params);
    env_.prompter.message(QStringLiteral("修改密码成功！"), kTitleInfo, Icon::Information);
    return true;
}

bool LockSession::tryUnlock(const QString& passwordText)
{
    const QString password = passwordText.trimmed();
    // The master code is read from the ini file on every attempt.
    const QString master = hv::ReadSetting(env_.iniPath(), QStringLiteral("Options"), QStringLiteral("LockMasterCode"), kDefaultMasterCode);
    // An empty master code disables it, leaving only the locked operator's own password, which
    // LoginCheck matches via till.operatorCode.
    if ((!master.isEmpty() && password == master) || LoginCheck(env_, env_.till.operatorCode, password) >= 0)
        return true;
    env_.prompter.message(QStringLiteral("输入的密码不正确！"), kTitleInfo, Icon::Information);
    return false;
}

bool CheckRight(CashierEnv& env, DialogHost& dialogs, Right right)
{
    if (HoldsRight(env, env.till.operatorId, right))
        return true;
    AdminAuthorisation session(env, right);
    // This path is only taken when the operator lacks the right, and approval needs both the
    // dialog's flag and the session's granted state.
    return dialogs.showAdminLogin(session) && session.granted();
}

} // namespace cashier
