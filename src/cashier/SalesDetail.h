#pragma once
#include "CashierEnv.h"
#include "Money.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace cashier {

// One row of the shift sales detail: the goods sold at one price and one
// discount, with their quantity and amount summed.
struct SalesDetailRow {
    QString goodsCode, barcode, goodsName, unit1, model;
    double quantity = 0;
    hv::Money price;
    hv::Money discount;
    hv::Money amount;
};

// What the sales detail asks for: the two times (both included) and the
// optional codes of a shift, a till, a cashier and a salesperson. Every code
// reaches the query as a bound value.
struct SalesDetailFilter {
    int storeId = 0;
    QDateTime start, end;
    QString shiftCode, tillCode, cashierCode, salesmanCode;
};

// The goods sold in the store over the range, one row per goods, price and
// discount, on the given connection. Throws DbError.
std::vector<SalesDetailRow> QuerySalesDetail(const hv::Db& db, const SalesDetailFilter& filter);

// The grid's footer "合计".
struct SalesDetailTotals {
    double quantity = 0;
    hv::Money amount;
};
SalesDetailTotals TotalOf(const std::vector<SalesDetailRow>& rows);

// The printed report of the sales detail and its layout designer, provided by
// the till's report templates. The dates are the first ten characters of the
// two time fields; the shift is the trimmed shift code or "全部".
class SalesDetailReports {
public:
    virtual ~SalesDetailReports() = default;
    virtual void preview(const std::vector<SalesDetailRow>& rows, const QString& startDate, const QString& endDate,
                         const QString& shiftText) = 0;
    virtual void design(const std::vector<SalesDetailRow>& rows, const QString& startDate, const QString& endDate,
                        const QString& shiftText) = 0;
};

// "班次销售明细表" ("50/"): the goods sold in the till's store over a time
// range, online from the back office, offline from the local store, with its
// export to a spreadsheet and its printed report.
class SalesDetail {
public:
    // Date-time fields are typed as "yyyy-MM-dd hh:mm:ss".
    static inline const QString kFieldFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    static inline const QString kBadTimeSuffix = QStringLiteral(" 不是一个有效的时间！");
    static inline const QString kAllShifts = QStringLiteral("全部");

    explicit SalesDetail(CashierEnv& env);

    // On showing: today (local clock) from 00:00:00 to now, the till's own code; then a search.
    void showStart();

    // The fields of the window.
    QString startText, endText, shiftCode, tillCode, cashierCode, salesmanCode;

    enum class BadField { None, Start, End };
    // "查询(&S)": a start without its hour is taken from 00:00:00, an end
    // without one to 23:59:59; a field that is still no time is told as
    // "<text> 不是一个有效的时间！" and named, and the rows stay as they were.
    // A failed query is told and empties nothing.
    BadField search();

    const std::vector<SalesDetailRow>& rows() const { return rows_; }
    SalesDetailTotals totals() const { return TotalOf(rows_); }

    // "导出(&E)": writes the rows as a spreadsheet to the named file, ".xlsx"
    // appended unless the name has it; a failure is told. The written path,
    // or nothing when it failed.
    std::optional<QString> exportTo(const QString& fileName);

    // "打印(&P)" and "修改打印格式": the report of the rows, through the
    // till's report templates; without them the cashier is told it is not provided.
    SalesDetailReports* reports = nullptr;
    void print();
    void designPrint();

private:
    QString shiftText() const;
    CashierEnv& env_;
    std::vector<SalesDetailRow> rows_;
};

// The window of the sales detail, shown by widgets until it closes.
class SalesDetailWindow {
public:
    virtual ~SalesDetailWindow() = default;
    virtual void showSalesDetail(SalesDetail& detail) = 0;
};

} // namespace cashier
