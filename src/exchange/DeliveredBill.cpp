/*
 * Finds whether the back office already holds a bill number, and whether that row matches the
 * given date and amount.
 */
#include "DeliveredBill.h"

#include <QSqlQuery>
#include <cmath>

namespace exchange {

BillOnServer FindBillOnServer(const hv::Db& server, const QString& billNo, const QDateTime& billDate, double amount)
{
    QSqlQuery q = server.exec(QStringLiteral("select BillNo,BillDate,Amount from PosBill where BillNo=:BillNo"),
                              {{QStringLiteral("BillNo"), billNo}});
    if (!q.next())
        return BillOnServer::Absent;
    const QDateTime serverDate = hv::toDateTime(hv::field(q, QStringLiteral("BillDate")));
    // Two invalid dates count as the same; one valid date and one invalid date do not.
    const bool sameDate = serverDate.isValid() == billDate.isValid()
                          && (!billDate.isValid() || std::llabs(serverDate.msecsTo(billDate)) <= 1);
    // Amounts are money of four decimals kept as doubles on either side.
    const bool sameAmount = std::fabs(hv::field(q, QStringLiteral("Amount")).toDouble() - amount) < 0.00005;
    return sameDate && sameAmount ? BillOnServer::Same : BillOnServer::Different;
}

} // namespace exchange
