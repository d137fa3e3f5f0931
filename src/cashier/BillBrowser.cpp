/*
 * Lists the store's stored bills between two typed times, reads the lines of the highlighted bill,
 * and turns a chosen bill into a return on the open bill. ReadStoreBillRange turns the typed
 * fields into a filter with bound values. search adds the bill-number part, runs the joined query,
 * replaces the list and highlights the first bill. Highlighting a bill through setCurrentBill
 * makes readLines fetch that bill's lines. chooseReturn only sets a mark; MakeReturnBill is called
 * separately with the bill and lines, negates them and loads them into the engine's open bill.
 */
#include "BillBrowser.h"

#include "Db.h"

#include <algorithm>

namespace cashier {

namespace {

QString textOf(const QSqlRecord& r, const QString& column)
{
    // A column that is null reads as an empty string, as the left joins give when no operator,
    // employee or store matches.
    const QVariant v = hv::field(r, column);
    return v.isNull() ? QString() : v.toString();
}

// "yyyy-MM-dd hh:mm" plus seconds, read strictly: a blank hour or minute is no time.
QDateTime readFieldTime(const QString& text, const QString& seconds)
{
    // Blanks around the text are trimmed and the seconds appended, so a typed "hh:mm" becomes
    // "hh:mm:ss". Any text missing or left over gives an invalid QDateTime.
    return QDateTime::fromString(text.trimmed() + seconds, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

StoreBillRange ReadStoreBillRange(CashierEnv& env, const QString& startText, const QString& endText,
                                  const QString& cashierCode)
{
    using BadField = BillBrowser::BadField;
    StoreBillRange range;
    const QDateTime start = readFieldTime(startText, QStringLiteral(":00"));
    // The end second counts whole: a bill saved in it carries its milliseconds.
    QDateTime end = readFieldTime(endText, QStringLiteral(":59"));
    // Only a valid end is extended; an invalid one stays invalid for the check below. A typed
    // 08:30 thus covers up to 08:30:59.999.
    if (end.isValid())
        end = end.addMSecs(999);
    // Start is checked first, so when both fields are bad only Start is named; the filter and
    // params stay empty.
    for (const auto& [time, field] : {std::pair{start, BadField::Start}, std::pair{end, BadField::End}})
        if (!time.isValid()) {
            env.prompter.message(BillBrowser::kBadDate, QString(), hv::Icon::Information);
            range.bad = field;
            return range;
        }
    range.params = {{QStringLiteral("StoreId"), env.till.storeId},
                    {QStringLiteral("StartTime"), start},
                    {QStringLiteral("EndTime"), end}};
    range.filter = QStringLiteral("a.StoreId=:StoreId and a.BillDate>=:StartTime and a.BillDate<=:EndTime");
    // A blank code leaves the filter over every cashier of the store.
    if (const QString code = cashierCode.trimmed(); !code.isEmpty()) {
        range.filter += QStringLiteral(" and b.Code=:OperatorCode");
        range.params.emplace_back(QStringLiteral("OperatorCode"), code);
    }
    return range;
}

BillBrowser::BillBrowser(SaleEngine& engine, DialogHost& dialogs) : engine_(engine), dialogs_(dialogs) {}

void BillBrowser::showStart()
{
    // The start is midnight of the business day and the end is the business time to the minute.
    // The search runs at once so the list shows on opening.
    const QDateTime now = env().link.businessTime();
    startText = QDateTime(now.date(), QTime(0, 0)).toString(kFieldFormat);
    endText = now.toString(kFieldFormat);
    cashierCode = env().till.operatorCode;
    billNoText.clear();
    search();
}

BillBrowser::BadField BillBrowser::search()
{
    StoreBillRange range = ReadStoreBillRange(env(), startText, endText, cashierCode);
    // Returning here leaves bills_ and the highlight as they were.
    if (range.bad != BadField::None)
        return range.bad;
    QString& filter = range.filter;
    hv::Params& params = range.params;
    if (const QString part = billNoText.trimmed(); !part.isEmpty()) {
        filter += QStringLiteral(" and a.BillNo like :BillNoPart");
        // The part is wrapped in %, so it matches anywhere within the number: "12" finds every
        // bill whose number contains 12.
        params.emplace_back(QStringLiteral("BillNoPart"), QStringLiteral("%") + part + QStringLiteral("%"));
    }
    // Rows gather into a local vector, so a query failing midway leaves bills_ untouched.
    std::vector<BrowsedBill> found;
    try {
        QSqlQuery q = env().current().exec(
            QStringLiteral("select a.*,  b.Code as OperatorCode, b.Name as OperatorName,   c.Code as ExeManCode,   "
                           "c.Name as ExeManName,   d.Name as StoreName from (((PosBill a   left join PosOperator b "
                           "on a.OperatorId=b.OperatorId)   left join B_Employ    c on a.ExeManId=c.EmployId)   "
                           "left join B_Store     d on a.StoreId=d.StoreId) where ") +
                filter + QStringLiteral(" order by a.BillNo"),
            params);
        while (q.next()) {
            const QSqlRecord r = q.record();
            BrowsedBill b;
            b.header = BillHeader::fromRecord(r);
            b.operatorCode = textOf(r, QStringLiteral("OperatorCode"));
            b.operatorName = textOf(r, QStringLiteral("OperatorName"));
            b.exeManCode = textOf(r, QStringLiteral("ExeManCode"));
            b.exeManName = textOf(r, QStringLiteral("ExeManName"));
            b.storeName = textOf(r, QStringLiteral("StoreName"));
            found.push_back(std::move(b));
        }
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env().prompter, QStringLiteral("查询单据失败！原因：") + e.text(), hv::MessageKind::Error);
        env().link.handleTopLevelError(e);
        // No field is to blame for a query error, so None is returned with the old list kept.
        return BadField::None;
    }
    bills_ = std::move(found);
    // An empty list gives -1; setCurrentBill also rereads the lines, which clears them when there
    // is no bill.
    setCurrentBill(bills_.empty() ? -1 : 0);
    return BadField::None;
}

const BrowsedBill* BillBrowser::current() const
{
    // An index of -1, or one past the list, yields null.
    return currentBill_ >= 0 && currentBill_ < int(bills_.size()) ? &bills_[currentBill_] : nullptr;
}

void BillBrowser::setCurrentBill(int row)
{
    // With 5 bills, row 9 becomes 4 and row -3 becomes 0.
    currentBill_ = bills_.empty() ? -1 : std::clamp(row, 0, int(bills_.size()) - 1);
    readLines();
}

void BillBrowser::readLines()
{
    // Cleared first, so the previous bill's lines never remain.
    lines_.clear();
    currentLine_ = -1;
    const BrowsedBill* bill = current();
    if (!bill)
        return;
    try {
        // The goods' list price is read under a name of its own: the line's SPrice1 is what the bill stored.
        QSqlQuery q = env().current().exec(
            QStringLiteral("select a.*, b.Code,b.BarCode,b.Name,b.Model,b.Unit1,b.SPrice1 as GoodsSPrice1,"
                           "b.PointFlag,b.PointRate from PosDetail a left join B_Goods b on a.GoodsId=b.GoodsId "
                           "where a.BillNo=:BillNo order by a.OrderId"),
            {{QStringLiteral("BillNo"), bill->header.billNo}});
        while (q.next())
            lines_.push_back(BillLine::fromRecord(q.record()));
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env().prompter, QStringLiteral("查询单据失败！原因：") + e.text(), hv::MessageKind::Error);
        env().link.handleTopLevelError(e);
    }
    // After a failure, the lines read before it stay, with the first one current.
    currentLine_ = lines_.empty() ? -1 : 0;
}

bool BillBrowser::chooseReturn(ReturnCheck& check)
{
    const BrowsedBill* bill = current();
    if (!bill)
        return false;
    // The right is checked before the confirmation window opens.
    if (!CheckRight(env(), dialogs_, Right::Return)) {
        hv::ShowMessageBox(env().prompter, kNoRight, hv::MessageKind::Warning);
        return false;
    }
    if (!check.confirmReturn(bill->header.billNo, bill->header.realAmount))
        return false;
    // Nothing is copied here; the caller reads the mark and hands the bill to MakeReturnBill.
    returnChosen_ = true;
    return true;
}

bool MakeReturnBill(SaleEngine& engine, const BrowsedBill& bill, const std::vector<BillLine>& lines, int fromLine)
{
    OpenBill& open = engine.bill();
    // Lines already on the open bill mean it is unpaid, so the return is refused.
    if (open.lineCount() > 0) {
        hv::ShowMessageBox(engine.env().prompter, QStringLiteral("当前单没有结帐，不能新增退货！"),
                           hv::MessageKind::Error);
        return false;
    }
    BillHeader& header = open.header();
    header.originalBillNo = bill.header.billNo;
    header.originalAmount = bill.header.realAmount;
    // A bill with no pay type gives 0.
    header.originalPayTypeId = bill.header.payTypeId.value_or(0);

    std::vector<BillLine> copied;
    int greatestOrderId = 0;
    // A negative fromLine starts at the first line.
    for (int row = std::max(fromLine, 0); row < int(lines.size()); ++row) {
        BillLine l = lines[row];
        // A line with quantity 2 and amount 30 becomes -2 and -30.
        l.quantity = -l.quantity;
        l.amount = -l.amount;
        l.promotionSale = false; // a return counts against no promotion's total
        greatestOrderId = std::max(greatestOrderId, l.orderId);
        copied.push_back(std::move(l));
    }
    open.loadLines(std::move(copied));
    // The copied lines keep their numbers; goods added afterwards must not reuse one.
    engine.setLineCounter(std::max(engine.lineCounter(), greatestOrderId + 1));
    return true;
}

} // namespace cashier
