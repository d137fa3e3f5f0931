/*
 * Backs the sales detail window. showStart fills the time fields with today from midnight to now
 * and the till's own code, then calls search. search parses the fields, builds a SalesDetailFilter
 * and replaces rows_ with what QuerySalesDetail returns. QuerySalesDetail builds its where clause
 * from the store, the two times and each non-blank code, binding every value, and groups sale
 * lines by goods, price and discount. totals, exportTo, print and designPrint all work on rows_,
 * so each reflects the last successful search.
 */
#include "SalesDetail.h"

#include "CommandServices.h"
#include "SpreadsheetExport.h"

#include <algorithm>
#include <tuple>

namespace cashier {

namespace {

QString textOf(const QSqlQuery& q, int column)
{
    const QVariant v = q.value(column);
    // A null column, which the left joins give when a goods row is missing, becomes an empty
    // QString.
    return v.isNull() ? QString() : v.toString();
}

// A field whose hour positions are blank (the mask leaves spaces or nothing
// there) stands for its whole date: from 00:00:00, or to 23:59:59.
QDateTime readFieldTime(const QString& text, const QString& wholeDayTime)
{
    QString t = text.trimmed();
    // mid(11, 2) is the hour of "yyyy-MM-dd hh:mm:ss". On a text of exactly ten characters it is
    // empty, and an empty hour holds no digit, so a bare date is completed with wholeDayTime.
    const QString hour = t.mid(11, 2);
    // The size check leaves texts shorter than a date unchanged, so fromString judges them as
    // typed.
    if (t.size() >= 10 && !std::any_of(hour.begin(), hour.end(), [](QChar c) { return c.isDigit(); }))
        t = t.left(10) + u' ' + wholeDayTime;
    // An invalid QDateTime from here is what search reports as a bad field.
    return QDateTime::fromString(t, SalesDetail::kFieldFormat);
}

} // namespace

std::vector<SalesDetailRow> QuerySalesDetail(const hv::Db& db, const SalesDetailFilter& filter)
{
    hv::Params params{{QStringLiteral("StoreId"), filter.storeId},
                      {QStringLiteral("StartTime"), filter.start},
                      {QStringLiteral("EndTime"), filter.end}};
    // The three fixed conditions are always present, and BillDate includes both bounds.
    QString where = QStringLiteral("b.StoreId=:StoreId and BillDate>=:StartTime and BillDate<=:EndTime");
    // Pairs each optional code with the column it is compared against; this order is the order in
    // which the extra conditions are appended.
    const std::pair<const QString*, const char*> codes[] = {
        {&filter.shiftCode, "e.ClassCode"},
        {&filter.tillCode, "f.MachineCode"},
        {&filter.cashierCode, "d.Code"},
        {&filter.salesmanCode, "g.Code"},
    };
    for (const auto& [code, column] : codes) {
        const QString value = code->trimmed();
        if (value.isEmpty())
            continue;
        // The name comes from the current size of params, so it never repeats. With the three
        // fixed parameters, the first non-blank code binds as Code3 and the next as Code4. Only
        // the column name is spliced into the SQL, and it comes from the fixed table above.
        const QString name = QStringLiteral("Code%1").arg(params.size());
        where += QStringLiteral(" and %1=:%2").arg(QLatin1String(column), name);
        params.emplace_back(name, value);
    }
    // Sums quantity and amount per goods, price and discount. The left joins keep sale lines whose
    // goods row is missing; those lines group under null goods columns.
    QSqlQuery q = db.exec(
        QStringLiteral("select c.Code as GoodsCode,c.Barcode,c.Name as GoodsName,c.Unit1,c.Model,   "
                       "sum(a.Quantity) as Quantity,a.Price,a.Discount,sum(a.Amount) as Amount from ((((((PosDetail a   "
                       "left join PosBill b on a.BillNo=b.BillNo)   left join B_Goods c on a.GoodsId=c.GoodsId)   "
                       "left join PosOperator d on b.OperatorId=d.OperatorId)   left join PosClassNo e on "
                       "b.ClassId=e.ClassId)   left join PosMachine f on b.MachineId=f.MachineId)   left join "
                       "B_Employ g on b.ExeManId=g.EmployID) where ") +
            where +
            QStringLiteral(" group by c.Code,c.Barcode,c.Name,c.Unit1,c.Model,a.Price,a.Discount "
                           "order by c.Code,a.Price,a.Discount"),
        params);
    std::vector<SalesDetailRow> rows;
    while (q.next()) {
        SalesDetailRow r;
        r.goodsCode = textOf(q, 0);
        r.barcode = textOf(q, 1);
        r.goodsName = textOf(q, 2);
        r.unit1 = textOf(q, 3);
        r.model = textOf(q, 4);
        r.quantity = q.value(5).toDouble();
        r.price = hv::Money::fromVariant(q.value(6));
        r.discount = hv::Money::fromVariant(q.value(7));
        r.amount = hv::Money::fromVariant(q.value(8));
        rows.push_back(std::move(r));
    }
    return rows;
}

// Sums quantity and amount over every row; an empty vector gives the defaults of
// SalesDetailTotals.
SalesDetailTotals TotalOf(const std::vector<SalesDetailRow>& rows)
{
    SalesDetailTotals t;
    for (const SalesDetailRow& r : rows) {
        t.quantity += r.quantity;
        t.amount += r.amount;
    }
    return t;
}

SalesDetail::SalesDetail(CashierEnv& env) : env_(env) {}

void SalesDetail::showStart()
{
    // The start is midnight of the clock's date and the end is the current second. Both are
    // written in kFieldFormat so that search can read them back.
    const QDateTime now = env_.link.clock().now();
    startText = QDateTime(now.date(), QTime(0, 0)).toString(kFieldFormat);
    endText = now.toString(kFieldFormat);
    tillCode = env_.till.machineCode;
    search();
}

SalesDetail::BadField SalesDetail::search()
{
    SalesDetailFilter filter;
    filter.storeId = env_.till.storeId;
    filter.start = readFieldTime(startText, QStringLiteral("00:00:00"));
    // The end second counts whole: a bill saved in it carries its milliseconds.
    filter.end = readFieldTime(endText, QStringLiteral("23:59:59"));
    // Only a valid end is stretched, so an invalid one stays invalid for the check below. A bare
    // date in the end field becomes that date at 23:59:59.999.
    if (filter.end.isValid())
        filter.end = filter.end.addMSecs(999);
    // Start is checked before End, so when both are bad only the start is reported. The early
    // return leaves rows_ as it was.
    for (const auto& [time, text, field] : {std::tuple{filter.start, startText, BadField::Start},
                                            std::tuple{filter.end, endText, BadField::End}})
        if (!time.isValid()) {
            env_.prompter.message(text + kBadTimeSuffix, QString(), hv::Icon::Information);
            return field;
        }
    filter.shiftCode = shiftCode;
    filter.tillCode = tillCode;
    filter.cashierCode = cashierCode;
    filter.salesmanCode = salesmanCode;
    // On a DbError, rows_ keeps its earlier rows, and the error is shown and then handed to the
    // link. The method still returns None because the fields themselves were valid.
    try {
        rows_ = QuerySalesDetail(env_.current(), filter);
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env_.prompter, QStringLiteral("查询销售明细失败！原因：") + e.text(),
                           hv::MessageKind::Error);
        env_.link.handleTopLevelError(e);
    }
    return BadField::None;
}

std::optional<QString> SalesDetail::exportTo(const QString& fileName)
{
    const QString path = WithXlsxSuffix(fileName);
    // A write failure comes back as a message rather than an exception. It is shown here, and the
    // caller only learns that no path was written.
    if (const std::optional<QString> error = WriteSalesDetailXlsx(path, rows_); error) {
        hv::ShowMessageBox(env_.prompter, *error, hv::MessageKind::Error);
        return std::nullopt;
    }
    return path;
}

QString SalesDetail::shiftText() const
{
    const QString code = shiftCode.trimmed();
    return code.isEmpty() ? kAllShifts : code;
}

void SalesDetail::print()
{
    // reports is set from outside; while it is null, neither report can be shown.
    if (!reports) {
        env_.prompter.message(CommandServices::kNotProvided, hv::kTitleInfo, hv::Icon::Information);
        return;
    }
    // The dates passed are the first ten characters of the fields as they are now, not the parsed
    // times, so they can differ from what the last search used.
    reports->preview(rows_, startText.left(10), endText.left(10), shiftText());
}

void SalesDetail::designPrint()
{
    if (!reports) {
        env_.prompter.message(CommandServices::kNotProvided, hv::kTitleInfo, hv::Icon::Information);
        return;
    }
    reports->design(rows_, startText.left(10), endText.left(10), shiftText());
}

} // namespace cashier
