/*
 * Holds the open bill in memory and converts its header and lines to and from database rows.
 * BillHeader and BillLine map column by column to PosBill and PosDetail records, and
 * toRows/LineRows produce rows in the same order as columns(). OpenBill edits lines the way a
 * dataset edits rows: one line at a time is in edit, with a snapshot for cancel. post() runs the
 * beforePost and afterPost handlers, and the observer hears about every change. Detach switches
 * off the fieldChanged handler for some fields while it lives.
 */
#include "OpenBill.h"

#include "Db.h"

#include <stdexcept>

namespace cashier {

namespace {

QVariant text(const QString& s)
{
    // A null QString becomes a null variant of string type, so a null column stays typed as text
    // when written.
    return s.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

QVariant optInt(const std::optional<int>& v)
{
    // An empty optional becomes a null variant of int type, so the column is written as a typed
    // null rather than 0.
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
}

std::optional<int> readOptInt(const QSqlRecord& r, const QString& c)
{
    const QVariant v = hv::field(r, c);
    // Both a missing column and a SQL null read as "no value", which keeps them apart from a
    // stored 0.
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    return v.toInt();
}

QString readText(const QSqlRecord& r, const QString& c)
{
    const QVariant v = hv::field(r, c);
    return v.isNull() ? QString() : v.toString();
}

} // namespace

QStringList BillHeader::columns()
{
    // The order here must match the order of the values in toRows, because each value is matched
    // to its column by position.
    return {QStringLiteral("BillNo"),       QStringLiteral("BillDate"),       QStringLiteral("StoreId"),
            QStringLiteral("OperatorId"),   QStringLiteral("ExeManId"),       QStringLiteral("ClassId"),
            QStringLiteral("MachineId"),    QStringLiteral("InsiderCode"),    QStringLiteral("Points"),
            QStringLiteral("Discount"),     QStringLiteral("Amount"),         QStringLiteral("RealAmount"),
            QStringLiteral("CashAmount"),   QStringLiteral("CardNo"),         QStringLiteral("CardAmount1"),
            QStringLiteral("CardAmount2"),  QStringLiteral("CardAmount3"),    QStringLiteral("ChangeAmount"),
            QStringLiteral("PayTypeId"),    QStringLiteral("IsCloseOff"),     QStringLiteral("TeamNo"),
            QStringLiteral("OriginalBillNo"), QStringLiteral("OriginalAmount"), QStringLiteral("OriginalPayTypeId"),
            QStringLiteral("IsSent"),       QStringLiteral("IsSend")};
}

void BillHeader::setTenders(const BillTenders& t)
{
    cashAmount = t.cash;
    cardNo = t.cardNo;
    payTypeId = int(t.payType);
    cardAmount1 = t.card;
    cardAmount2 = t.coupons;
    cardAmount3 = t.storedValue;
    changeAmount = t.change;
}

BillTenders BillHeader::tenders() const
{
    // A missing PayTypeId is read as PayType 0.
    return {cashAmount, cardNo, hv::PayType(payTypeId.value_or(0)), cardAmount1, cardAmount2, cardAmount3, changeAmount};
}

hv::RowSet BillHeader::toRows() const
{
    hv::RowSet rows(columns());
    // An invalid billDate is written as a typed null date-time, not as an empty value.
    rows.addRow({text(billNo), billDate.isValid() ? QVariant(billDate) : QVariant(QMetaType(QMetaType::QDateTime)),
                 storeId, operatorId, optInt(exeManId), classId, machineId, text(insiderCode), points.toDouble(),
                 discount, amount.toDouble(), realAmount.toDouble(), cashAmount.toDouble(), text(cardNo),
                 cardAmount1.toDouble(), cardAmount2.toDouble(), cardAmount3.toDouble(), changeAmount.toDouble(),
                 optInt(payTypeId), isCloseOff ? 1 : 0, text(teamNo), text(originalBillNo), originalAmount.toDouble(),
                 originalPayTypeId, optInt(isSent), optInt(isSend)});
    return rows;
}

BillHeader BillHeader::fromRecord(const QSqlRecord& r)
{
    BillHeader h;
    h.billNo = readText(r, QStringLiteral("BillNo"));
    h.billDate = hv::toDateTime(hv::field(r, QStringLiteral("BillDate")));
    h.storeId = hv::field(r, QStringLiteral("StoreId")).toInt();
    h.operatorId = hv::field(r, QStringLiteral("OperatorId")).toInt();
    h.exeManId = readOptInt(r, QStringLiteral("ExeManId"));
    h.classId = hv::field(r, QStringLiteral("ClassId")).toInt();
    h.machineId = hv::field(r, QStringLiteral("MachineId")).toInt();
    h.insiderCode = readText(r, QStringLiteral("InsiderCode"));
    h.points = hv::Money::fromVariant(hv::field(r, QStringLiteral("Points")));
    h.discount = hv::field(r, QStringLiteral("Discount")).toInt();
    h.amount = hv::Money::fromVariant(hv::field(r, QStringLiteral("Amount")));
    h.realAmount = hv::Money::fromVariant(hv::field(r, QStringLiteral("RealAmount")));
    h.cashAmount = hv::Money::fromVariant(hv::field(r, QStringLiteral("CashAmount")));
    h.cardNo = readText(r, QStringLiteral("CardNo"));
    h.cardAmount1 = hv::Money::fromVariant(hv::field(r, QStringLiteral("CardAmount1")));
    h.cardAmount2 = hv::Money::fromVariant(hv::field(r, QStringLiteral("CardAmount2")));
    h.cardAmount3 = hv::Money::fromVariant(hv::field(r, QStringLiteral("CardAmount3")));
    h.changeAmount = hv::Money::fromVariant(hv::field(r, QStringLiteral("ChangeAmount")));
    h.payTypeId = readOptInt(r, QStringLiteral("PayTypeId"));
    // Only a stored 1 counts as closed off. Any other number, or null, reads as false.
    h.isCloseOff = hv::field(r, QStringLiteral("IsCloseOff")).toInt() == 1;
    h.teamNo = readText(r, QStringLiteral("TeamNo"));
    h.originalBillNo = readText(r, QStringLiteral("OriginalBillNo"));
    h.originalAmount = hv::Money::fromVariant(hv::field(r, QStringLiteral("OriginalAmount")));
    h.originalPayTypeId = hv::field(r, QStringLiteral("OriginalPayTypeId")).toInt();
    h.isSent = readOptInt(r, QStringLiteral("IsSent"));
    h.isSend = readOptInt(r, QStringLiteral("IsSend"));
    return h;
}

QStringList BillLine::columns()
{
    // The order must match the values built in LineRows. Column "Delete" maps to deleteMark, and
    // "POrderID" to pOrderId.
    return {QStringLiteral("BillNo"), QStringLiteral("OrderId"),  QStringLiteral("GoodsId"),  QStringLiteral("Quantity"),
            QStringLiteral("Price"),  QStringLiteral("Discount"), QStringLiteral("Amount"),   QStringLiteral("SPrice1"),
            QStringLiteral("Memo"),   QStringLiteral("POrderID"), QStringLiteral("Delete"),   QStringLiteral("Code"),
            QStringLiteral("BarCode"), QStringLiteral("Name"),    QStringLiteral("Model"),    QStringLiteral("Unit1"),
            QStringLiteral("PointFlag"), QStringLiteral("PointRate")};
}

BillLine BillLine::fromRecord(const QSqlRecord& r)
{
    BillLine l;
    l.billNo = readText(r, QStringLiteral("BillNo"));
    l.orderId = hv::field(r, QStringLiteral("OrderId")).toInt();
    l.goodsId = hv::field(r, QStringLiteral("GoodsId")).toInt();
    l.quantity = hv::field(r, QStringLiteral("Quantity")).toDouble();
    l.price = hv::field(r, QStringLiteral("Price")).toDouble();
    l.discount = hv::Money::fromVariant(hv::field(r, QStringLiteral("Discount")));
    l.amount = hv::Money::fromVariant(hv::field(r, QStringLiteral("Amount")));
    l.sprice1 = hv::field(r, QStringLiteral("SPrice1")).toDouble();
    l.memo = readText(r, QStringLiteral("Memo"));
    l.pOrderId = readOptInt(r, QStringLiteral("POrderID"));
    l.deleteMark = readText(r, QStringLiteral("Delete"));
    l.code = readText(r, QStringLiteral("Code"));
    l.barCode = readText(r, QStringLiteral("BarCode"));
    l.name = readText(r, QStringLiteral("Name"));
    l.model = readText(r, QStringLiteral("Model"));
    l.unit1 = readText(r, QStringLiteral("Unit1"));
    l.pointFlag = hv::field(r, QStringLiteral("PointFlag")).toInt();
    l.pointRate = hv::Money::fromVariant(hv::field(r, QStringLiteral("PointRate")));
    return l;
}

hv::RowSet LineRows(const std::vector<BillLine>& lines)
{
    hv::RowSet rows(BillLine::columns());
    for (const BillLine& l : lines)
        rows.addRow({text(l.billNo), l.orderId, l.goodsId, l.quantity, l.price, l.discount.toDouble(), l.amount.toDouble(),
                     l.sprice1, text(l.memo), optInt(l.pOrderId), text(l.deleteMark), text(l.code), text(l.barCode),
                     text(l.name), text(l.model), text(l.unit1), l.pointFlag, l.pointRate.toDouble()});
    return rows;
}

// --- OpenBill -----------------------------------------------------------------

BillHeader& OpenBill::header()
{
    // Calling this before setHeader is a usage error, so it throws std::logic_error instead of
    // returning an empty header.
    if (!header_)
        throw std::logic_error("the open bill has no header yet");
    return *header_;
}

const BillHeader& OpenBill::header() const
{
    if (!header_)
        throw std::logic_error("the open bill has no header yet");
    return *header_;
}

void OpenBill::setCurrentRow(int row)
{
    // A row out of range moves the cursor to the last line. With 3 lines, setCurrentRow(5) or
    // setCurrentRow(-1) gives 2, and with no lines the result is -1.
    current_ = (row >= 0 && row < lineCount()) ? row : (lines_.empty() ? -1 : lineCount() - 1);
}

int OpenBill::appendLine()
{
    // A pending edit is posted first, so its checks run before the new line exists. The new line
    // is appended even if that post is refused.
    if (isEditing())
        post();
    lines_.emplace_back();
    const int row = lineCount() - 1;
    editRow_ = row;
    editIsAppend_ = true;
    current_ = row;
    if (observer_.reset)
        observer_.reset();
    return row;
}

void OpenBill::edit(int row)
{
    // Calling this again on the row already in edit keeps the first snapshot, so cancel goes back
    // to the values from before the whole edit.
    if (editRow_ == row)
        return;
    if (isEditing())
        post();
    editRow_ = row;
    editIsAppend_ = false;
    editSnapshot_ = lines_.at(row);
}

bool OpenBill::post()
{
    if (!isEditing())
        return true;
    const int row = editRow_;
    // A refused post cancels the edit. An appended line is removed, and an edited line gets its
    // snapshot back.
    if (handlers_.beforePost && !handlers_.beforePost(row)) {
        cancel();
        return false;
    }
    // The edit is cleared before afterPost runs, so the handler sees the bill with no line in
    // edit.
    editRow_ = -1;
    editIsAppend_ = false;
    current_ = row;
    notifyRow(row);
    if (handlers_.afterPost)
        handlers_.afterPost(row);
    return true;
}

void OpenBill::cancel()
{
    if (!isEditing())
        return;
    const int row = editRow_;
    const bool wasAppend = editIsAppend_;
    editRow_ = -1;
    editIsAppend_ = false;
    // Cancelling an append removes the line and moves the cursor to the line before it. Because
    // the row count changes, the observer gets a full reset.
    if (wasAppend) {
        lines_.erase(lines_.begin() + row);
        setCurrentRow(row - 1);
        if (observer_.reset)
            observer_.reset();
    } else {
        // A plain edit only restores the snapshot, so a row notice is enough.
        lines_.at(row) = editSnapshot_;
        notifyRow(row);
    }
}

BillLine& OpenBill::mutableLine(int row)
{
    // Starts an edit so that cancel can undo writes made through the returned reference. None of
    // the change handlers run.
    edit(row);
    notifyRow(row);
    return lines_.at(row);
}

void OpenBill::changed(int row, LineField f)
{
    notifyRow(row);
    // The row notice always goes out. fieldChanged only runs for fields that no Detach currently
    // holds.
    if (attached(f) && handlers_.fieldChanged)
        handlers_.fieldChanged(row, f);
}

void OpenBill::setQuantity(int row, double v)
{
    edit(row);
    lines_.at(row).quantity = v;
    changed(row, LineField::Quantity);
}

void OpenBill::setPrice(int row, double v)
{
    edit(row);
    lines_.at(row).price = v;
    changed(row, LineField::Price);
}

void OpenBill::setDiscount(int row, hv::Money v)
{
    edit(row);
    lines_.at(row).discount = v;
    changed(row, LineField::Discount);
}

void OpenBill::setAmount(int row, hv::Money v)
{
    edit(row);
    lines_.at(row).amount = v;
    changed(row, LineField::Amount);
}

void OpenBill::removeLine(int row)
{
    // Removing the line in edit ends the edit without restoring a snapshot.
    if (row == editRow_) {
        editRow_ = -1;
        editIsAppend_ = false;
    } else if (isEditing() && row < editRow_) {
        // Removing a line above the edit moves the edit index down by one. With row 3 in edit,
        // removing row 1 makes it row 2.
        --editRow_;
    }
    lines_.erase(lines_.begin() + row);
    // The cursor stays on the same index, now the next line, unless the last line was removed.
    // With 3 lines, removing row 2 leaves the cursor on row 1.
    setCurrentRow(row < lineCount() ? row : row - 1);
    if (observer_.reset)
        observer_.reset();
}

void OpenBill::stampBillNo(const QString& billNo)
{
    // Writes directly into every line without starting an edit, so no handler runs and nothing can
    // be cancelled.
    for (BillLine& l : lines_)
        l.billNo = billNo;
    if (observer_.reset)
        observer_.reset();
}

void OpenBill::clearLines()
{
    loadLines({});
}

void OpenBill::loadLines(std::vector<BillLine> lines)
{
    // Any edit is dropped without restoring its snapshot or running handlers, and the cursor goes
    // to the first line.
    editRow_ = -1;
    editIsAppend_ = false;
    lines_ = std::move(lines);
    current_ = lines_.empty() ? -1 : 0;
    if (observer_.reset)
        observer_.reset();
}

void OpenBill::notifyRow(int row)
{
    if (observer_.rowChanged)
        observer_.rowChanged(row);
}

OpenBill::Detach::Detach(OpenBill& bill, std::initializer_list<LineField> fields) : bill_(bill), saved_(bill.detached_)
{
    for (LineField f : fields)
        bill_.detached_ |= bit(f);
}

OpenBill::Detach::~Detach()
{
    // Restoring the saved mask, instead of clearing these fields, keeps any field that an outer
    // Detach detached still detached.
    bill_.detached_ = saved_;
}

} // namespace cashier
