/*
 * Looks up, by what the cashier typed, a store, a salesperson or today's tour team, each with one
 * bound query on the given connection. A missing row becomes nullopt, or, for the tour team, the
 * typed text itself.
 */
#include "TillLookups.h"

#include <QSqlQuery>

namespace cashier {

std::optional<StoreChoice> FindStore(const hv::Db& db, const QString& code)
{
    QSqlQuery q = db.exec(QStringLiteral("select StoreId,Code,Name from B_Store where Code=:Code"),
                          {{QStringLiteral("Code"), code}});
    // Only the first matching row is read; no row gives nullopt.
    if (!q.next())
        return std::nullopt;
    return StoreChoice{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
}

std::optional<Salesperson> FindSalesperson(const hv::Db& db, const QString& code)
{
    QSqlQuery q = db.exec(QStringLiteral("select EmployId,Name from B_Employ where Code=:Code"),
                          {{QStringLiteral("Code"), code}});
    if (!q.next())
        return std::nullopt;
    return Salesperson{q.value(0).toInt(), q.value(1).toString()};
}

QString FindTourTeam(const hv::Db& server, const QString& text)
{
    QVariant found = server.scalar(
        QStringLiteral("select TeamNo from O_TourTeam where datediff(day,TeamDate,getdate())=0 and TeamNo=:TeamNo"),
        {{QStringLiteral("TeamNo"), text}});
    // An invalid QVariant means no team had this number today, so the text is tried again as a bus
    // number through the bus join.
    if (!found.isValid())
        found = server.scalar(QStringLiteral("select TeamNo from O_TourTeam a   left join B_Bus b on a.BusId=b.BusId "
                                             "where datediff(day,TeamDate,getdate())=0 and  b.BusNo=:BusNo"),
                              {{QStringLiteral("BusNo"), text}});
    return found.isValid() && !found.isNull() ? found.toString() : text;
}

} // namespace cashier
