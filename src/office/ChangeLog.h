#pragma once
#include "OfficeBase.h"

#include <QList>

// The log of every change made in the office (prices, goods, promotions,
// member balances, rights, operators): who, when, what, before and after.
namespace office {

struct LogEntry {
    qint64 id = 0;
    QDateTime time;
    int operatorId = 0;
    QString operatorCode;
    QString kind;     // "价格", "商品", "储值", "积分", "权限", ...
    QString subject;  // what changed: "商品 6901234567892 可口可乐"
    QString oldValue;
    QString newValue;
};

// Writes one entry inside the caller's transaction.
void WriteLog(const hv::Db& db, const Actor& by, const QString& kind, const QString& subject, const QString& oldValue,
              const QString& newValue);

// The newest entries first, older than beforeId when it is above 0.
QList<LogEntry> ReadLog(const hv::Db& db, qint64 beforeId, int limit);

} // namespace office
