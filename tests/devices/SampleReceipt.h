#pragma once
#include "Receipt.h"

#include <QDateTime>
#include <QString>

// Sample receipts for the printing tests: a bill paid in cash, its lines and
// the till around it.
namespace sample {

// Paid `cash` for `due`: the change is what is left over.
inline devices::ReceiptBill Bill(const QString& billNo, const QDateTime& date, double due, double cash)
{
    devices::ReceiptBill b;
    b.billNo = billNo;
    b.billDate = date;
    b.realAmount = hv::Money::fromDouble(due);
    b.cashAmount = hv::Money::fromDouble(cash);
    b.changeAmount = b.cashAmount - b.realAmount;
    return b;
}

// `quantity` at `price` without discount; the list price is the "原价" column.
inline devices::ReceiptLine Line(const QString& name, const QString& code, const QString& barcode, double quantity,
                                 double price, double listPrice)
{
    devices::ReceiptLine l;
    l.name = name;
    l.code = code;
    l.barcode = barcode;
    l.quantity = quantity;
    l.price = price;
    l.sprice1 = listPrice;
    l.amount = hv::Money::fromDouble(quantity * price);
    return l;
}

inline devices::ReceiptContext Context(const QString& cashierCode, double totalQuantity)
{
    devices::ReceiptContext c;
    c.cashierCode = cashierCode;
    c.totalQuantity = totalQuantity;
    return c;
}

} // namespace sample
