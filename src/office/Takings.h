#pragma once
#include "OfficeBase.h"

#include <QList>
#include <optional>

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

struct BillRow {
    QString billNo;
    QDateTime date;
    QString till, cashier, memberCard;
    hv::Money amount, realAmount, cash, card, coupon, stored;
    int payTypeId = 0;
};
struct BillLineRow {
    int orderId = 0;
    QString code, name;
    hv::Money quantity, price, discount, amount;
    QString memo;
};

// The bills of the range, newest first, older than beforeDate when given.
QList<BillRow> ListBills(const hv::Db& db, const QDate& from, const QDate& to, int limit);
std::optional<BillRow> LoadBill(const hv::Db& db, const QString& billNo);
QList<BillLineRow> BillLines(const hv::Db& db, const QString& billNo);
// The name of the card slot's tender: "银行卡", "微信支付", ...
QString CardSlotName(int payTypeId);

} // namespace office
