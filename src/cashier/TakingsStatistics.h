#pragma once
#include "CashierEnv.h"
#include "TakingsTotals.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace cashier {

using hv::TakingsTotals;

// The bills of a cashier saved between two times (both included), on the
// given connection. Throws DbError.
TakingsTotals QueryTakings(const hv::Db& db, int operatorId, const QDateTime& start, const QDateTime& end);

// "统计收银金额" ("36/"): the cashier's takings from a start to an end time,
// printed as the shift summary. Times are typed as "yyyy-MM-dd hh:mm"; only
// the last seven days may be asked for.
class TakingsStatistics {
public:
    static inline const QString kFieldFormat = QStringLiteral("yyyy-MM-dd hh:mm");
    static inline const QString kBadTime = QStringLiteral("输入的时间格式不正确！");
    static inline const QString kTooOld = QStringLiteral("只能输入最近7天的日期！");
    static inline const QString kNoPrinter = QStringLiteral("在前台设置中没有选择打印机！");

    explicit TakingsStatistics(CashierEnv& env);

    // On showing: the business date at 00:00 to the business time.
    void showStart();
    QString startText, endText;

    enum class Outcome {
        BadStart,  // told; the start field takes the focus
        BadEnd,    // told; the end field takes the focus
        NoPrinter, // told; the window stays
        Printed,   // the window closes
        Failed,    // the query failed and was told; the window stays
    };
    // Enter in the end field: checks both times, totals the cashier's bills
    // (back office online, local store offline) and prints them when
    // [Options] PrinterName is set.
    Outcome confirm();

    // The printout of the totals to the named printer; set by the till.
    std::function<void(const QString& printerName, const TakingsTotals& totals, const QDateTime& start,
                       const QDateTime& end)>
        print;

private:
    CashierEnv& env_;
};

// "查看收银总金额" ("34/", online only): what the cashier's bills of the
// business day came to on the back office.
struct DayTakings {
    hv::Money amount;     // 应收总金额
    hv::Money realAmount; // 实收总金额
    hv::Money writeOff;   // 抹零总金额: amount less real amount
};
// Nothing when the cashier has no bill that day. Throws DbError.
std::optional<DayTakings> QueryDayTakings(const hv::Db& server, int operatorId, const QDateTime& businessTime);

// The window of the takings statistics, shown by widgets until it closes.
class TakingsWindow {
public:
    virtual ~TakingsWindow() = default;
    virtual void showTakings(TakingsStatistics& statistics) = 0;
    // The day's takings, read-only; empty fields when there are none.
    virtual void showDayTakings(const std::optional<DayTakings>& takings) = 0;
};

} // namespace cashier
