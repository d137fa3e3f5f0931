#pragma once
#include "OfficeBase.h"

#include <QList>

// The takings of the bills the tills delivered (PosBill, PosDetail) over a
// range of days: by hour, till, cashier and tender, top goods and returns.
namespace office {

struct Bucket {
    QString label;
    int bills = 0;
    hv::Money amount;
};

struct Takings {
    QDate from, to; // both days included
    int bills = 0;
    hv::Money amount;       // RealAmount of every bill, returns taking off
    int returns = 0;        // bills of negative amount
    hv::Money returnAmount;
    QList<Bucket> byHour;   // 24 hours, "00" to "23"
    QList<Bucket> byTill;
    QList<Bucket> byCashier;
    QList<Bucket> byTender; // amount only; bills counts the bills that used it
    QList<Bucket> topGoods; // by amount; bills is the quantity, rounded
};

// Refused when the range is upside down or longer than a year and a day.
Takings TakingsFor(const hv::Db& db, const QDate& from, const QDate& to);

} // namespace office
