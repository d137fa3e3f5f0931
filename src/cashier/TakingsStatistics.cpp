/*
 * Builds the takings report for one operator. QueryTakings sums the bills of a period in a given
 * database, splitting the CardAmount1 payments into CardAmount4 to 8 by PayTypeId 1 to 5.
 * QueryDayTakings gives the server's totals for one business day. TakingsStatistics fills the
 * start and end fields on showing. Its confirm step parses and checks them, queries the current
 * database, and hands the totals to the print hook when a printer is set.
 */
#include "TakingsStatistics.h"

#include "IniFile.h"

namespace cashier {

TakingsTotals QueryTakings(const hv::Db& db, int operatorId, const QDateTime& start, const QDateTime& end)
{
    // The query aggregates without GROUP BY, so it returns one row even when there are no bills.
    QSqlQuery q = db.exec(
        QStringLiteral(
            "select sum(isnull(RealAmount,0)) as RealAmount,    sum(isnull(CashAmount,0)) as CashAmount,    "
            "sum(isnull(CardAmount2,0)) as CardAmount2,    sum(isnull(CardAmount3,0)) as CardAmount3,    "
            "sum(case when a.PayTypeId=1 then isnull(a.CardAmount1,0) else 0 end) as CardAmount4,    "
            "sum(case when a.PayTypeId=2 then isnull(a.CardAmount1,0) else 0 end) as CardAmount5,    "
            "sum(case when a.PayTypeId=3 then isnull(a.CardAmount1,0) else 0 end) as CardAmount6,    "
            "sum(case when a.PayTypeId=4 then isnull(a.CardAmount1,0) else 0 end) as CardAmount7,    "
            "sum(case when a.PayTypeId=5 then isnull(a.CardAmount1,0) else 0 end) as CardAmount8 from PosBill a "
            "where OperatorId=:OperatorId and   BillDate>=:StartTime and BillDate<=:EndTime "),
        {{QStringLiteral("OperatorId"), operatorId},
         {QStringLiteral("StartTime"), start},
         {QStringLiteral("EndTime"), end}});
    if (!q.next())
        return {};
    // Null (no bill) is 0.
    const auto amount = [&q](const char* column) { return hv::Money::fromVariant(hv::field(q, QLatin1String(column))); };
    return {.realAmount = amount("RealAmount"),
            .cashAmount = amount("CashAmount"),
            .cardAmount2 = amount("CardAmount2"),
            .cardAmount3 = amount("CardAmount3"),
            .cardAmount4 = amount("CardAmount4"),
            .cardAmount5 = amount("CardAmount5"),
            .cardAmount6 = amount("CardAmount6"),
            .cardAmount7 = amount("CardAmount7"),
            .cardAmount8 = amount("CardAmount8")};
}

std::optional<DayTakings> QueryDayTakings(const hv::Db& server, int operatorId, const QDateTime& businessTime)
{
    // With GROUP BY OperatorId, a day without bills returns no row, which gives nullopt rather
    // than zero totals. DateDiff(day, ...) = 0 selects the calendar day of businessTime, and
    // OAmount is Amount minus RealAmount.
    QSqlQuery q = server.exec(
        QStringLiteral("select sum(IsNull(Amount,0))  as Amount,    sum(IsNull(RealAmount,0))  as RealAmount, "
                       "sum(IsNull(Amount,0)-IsNull(RealAmount,0)) as OAmount from vPosBillMaster where "
                       "OperatorId=:OperatorId and DateDiff(day,BillDate,:BillDate)=0 group by OperatorId"),
        {{QStringLiteral("OperatorId"), operatorId}, {QStringLiteral("BillDate"), businessTime}});
    if (!q.next())
        return std::nullopt;
    const auto amount = [&q](const char* column) { return hv::Money::fromVariant(hv::field(q, QLatin1String(column))); };
    return DayTakings{.amount = amount("Amount"), .realAmount = amount("RealAmount"), .writeOff = amount("OAmount")};
}

TakingsStatistics::TakingsStatistics(CashierEnv& env) : env_(env) {}

void TakingsStatistics::showStart()
{
    const QDateTime now = env_.link.businessTime();
    // The fields open on the business day from 00:00 up to the current business time.
    startText = QDateTime(now.date(), QTime(0, 0)).toString(kFieldFormat);
    endText = now.toString(kFieldFormat);
}

TakingsStatistics::Outcome TakingsStatistics::confirm()
{
    // The fields are taken to the minute: start gets ":00" and end gets ":59". For example, end
    // "10:15" becomes 10:15:59, and the query then runs up to 10:15:59.999.
    const QDateTime start = QDateTime::fromString(startText.trimmed() + QStringLiteral(":00"),
                                                  QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QDateTime end = QDateTime::fromString(endText.trimmed() + QStringLiteral(":59"),
                                                QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The start is checked before the end. A time that cannot be parsed, or that is more than 7
    // days before the clock's now, is refused, and the outcome names which field was at fault.
    const QDateTime oldest = env_.link.clock().now().addDays(-7);
    for (const auto& [time, bad] : {std::pair{start, Outcome::BadStart}, std::pair{end, Outcome::BadEnd}}) {
        if (!time.isValid()) {
            env_.prompter.message(kBadTime, QString(), hv::Icon::Information);
            return bad;
        }
        if (time < oldest) {
            env_.prompter.message(kTooOld, QString(), hv::Icon::Information);
            return bad;
        }
    }
    TakingsTotals totals;
    try {
        // The end second counts whole: a bill saved in it carries its milliseconds.
        totals = QueryTakings(env_.current(), env_.till.operatorId, start, end.addMSecs(999));
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env_.prompter, QStringLiteral("统计收银金额失败！原因：") + e.text(), hv::MessageKind::Error);
        env_.link.handleTopLevelError(e);
        return Outcome::Failed;
    }
    // The printer is checked only after the query succeeds, so a query failure is reported first.
    const QString printerName = hv::ReadSetting(env_.iniPath(), QStringLiteral("Options"), QStringLiteral("PrinterName"));
    if (printerName.isEmpty()) {
        env_.prompter.message(kNoPrinter, hv::kTitleInfo, hv::Icon::Information);
        return Outcome::NoPrinter;
    }
    if (print)
        print(printerName, totals, start, end);
    return Outcome::Printed;
}

} // namespace cashier
