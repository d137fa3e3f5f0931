/*
 * Appends rows to O_OfficeLog and reads them back, newest first. WriteLog stamps each entry with
 * the current time and the actor's id and code, and does not open a transaction of its own.
 * ReadLog pages by LogId: each call passes the smallest id it has seen to get the next older page.
 */
#include "ChangeLog.h"

#include <limits>

namespace office {

void WriteLog(const hv::Db& db, const Actor& by, const QString& kind, const QString& subject, const QString& oldValue,
              const QString& newValue)
{
    db.exec(QStringLiteral("insert into O_OfficeLog (LogTime, OperatorId, OperatorCode, Kind, Subject, OldValue, NewValue) "
                           "values (:LogTime, :OperatorId, :OperatorCode, :Kind, :Subject, :OldValue, :NewValue)"),
            {{QStringLiteral("LogTime"), QDateTime::currentDateTime()},
             {QStringLiteral("OperatorId"), by.operatorId},
             {QStringLiteral("OperatorCode"), by.code},
             {QStringLiteral("Kind"), kind},
             {QStringLiteral("Subject"), subject},
             {QStringLiteral("OldValue"), oldValue},
             {QStringLiteral("NewValue"), newValue}});
}

QList<LogEntry> ReadLog(const hv::Db& db, qint64 beforeId, int limit)
{
    QSqlQuery q = db.exec(QStringLiteral("select LogId, LogTime, OperatorId, OperatorCode, Kind, Subject, OldValue, NewValue "
                                         "from O_OfficeLog where LogId<:Before order by LogId desc limit :Limit"),
                          {{QStringLiteral("Before"), beforeId > 0 ? beforeId : std::numeric_limits<qint64>::max()}, {QStringLiteral("Limit"), limit}});
    QList<LogEntry> out;
    while (q.next())
        out.append({q.value(0).toLongLong(), hv::toDateTime(q.value(1)), q.value(2).toInt(), q.value(3).toString(),
                    q.value(4).toString(), q.value(5).toString(), q.value(6).toString(), q.value(7).toString()});
    return out;
}

} // namespace office
