#pragma once
#include "Db.h"

#include <QDateTime>
#include <QString>

namespace exchange {

// Whether a bill number is already taken on the back office, and by this very bill.
enum class BillOnServer {
    Absent,    // no bill with that number
    Same,      // same BillDate (within one millisecond) and same Amount: this bill, delivered before
    Different, // another bill holds the number
};

// "select BillNo,BillDate,Amount from PosBill where BillNo=:BillNo" on the back office. Throws DbError.
BillOnServer FindBillOnServer(const hv::Db& server, const QString& billNo, const QDateTime& billDate, double amount);

} // namespace exchange
