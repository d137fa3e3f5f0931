/*
 * Lists, adds and frees tills in PosMachine. Adding checks both fields, then in one transaction
 * checks the code is unused, takes the next MachineId and inserts the till unregistered. Freeing
 * puts a registered till back to unregistered. Both write a change-log entry inside the same
 * transaction before commit.
 */
#include "Tills.h"

#include "ChangeLog.h"

namespace office {

QList<TillRow> ListTills(const hv::Db& db)
{
    QSqlQuery q = db.exec(QStringLiteral("select MachineId, MachineCode, MachineName, IsRegister from PosMachine order by MachineId"));
    QList<TillRow> out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt() == 1});
    return out;
}

int AddTill(const hv::Db& db, const Actor& by, const QString& codeText, const QString& nameText)
{
    // Both fields are checked before refusing, so the refusal carries every reason at once.
    QStringList e;
    const QString code = CheckedCode(codeText, QStringLiteral("收银机编号"), 10, true, e);
    const QString name = CheckedText(nameText, QStringLiteral("收银机名称"), 40, true, e);
    if (!e.isEmpty())
        throw Refused(e.join(QStringLiteral(" ")));
    hv::Transaction tx(db);
    // Checked inside the transaction and before the insert, so a duplicate code writes nothing.
    if (db.scalar(QStringLiteral("select count(*) from PosMachine where MachineCode=:Code"), {{QStringLiteral("Code"), code}}).toInt() > 0)
        throw Refused(QStringLiteral("收银机编号 %1 已存在。").arg(code));
    // One past the highest id; an empty table gives 1.
    const int id = db.scalar(QStringLiteral("select coalesce(max(MachineId),0)+1 from PosMachine")).toInt();
    db.exec(QStringLiteral("insert into PosMachine (MachineId, MachineCode, MachineName, IsRegister) values (:Id, :Code, :Name, 0)"),
            {{QStringLiteral("Id"), id}, {QStringLiteral("Code"), code}, {QStringLiteral("Name"), name}});
    WriteLog(db, by, QStringLiteral("收银机"), QStringLiteral("收银机 %1 %2").arg(code, name), {}, QStringLiteral("新增，未注册"));
    tx.commit();
    return id;
}

void FreeTill(const hv::Db& db, const Actor& by, int machineId)
{
    hv::Transaction tx(db);
    QSqlQuery q = db.exec(QStringLiteral("select MachineCode, MachineName, IsRegister from PosMachine where MachineId=:Id"),
                          {{QStringLiteral("Id"), machineId}});
    if (!q.next())
        throw Refused(QStringLiteral("没有这台收银机。"));
    // Only a till with IsRegister exactly 1 can be freed; any other value is refused.
    if (q.value(2).toInt() != 1)
        throw Refused(QStringLiteral("这台收银机尚未注册。"));
    db.exec(QStringLiteral("update PosMachine set IsRegister=0 where MachineId=:Id"), {{QStringLiteral("Id"), machineId}});
    // The log records the till's code and name, with the old and new registration state.
    WriteLog(db, by, QStringLiteral("收银机"), QStringLiteral("收银机 %1 %2").arg(q.value(0).toString(), q.value(1).toString()),
             QStringLiteral("已注册"), QStringLiteral("未注册（可重新注册）"));
    tx.commit();
}

} // namespace office
