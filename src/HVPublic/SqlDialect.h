#pragma once
// The dialect's pieces that the connection and the PostgreSQL pipeline share;
// not for use outside the database files.
#include <QString>

struct sqlite3;

namespace hv::dialect {

// The SQL functions that the statements of the till expect on SQLite:
// getdate, isnumeric, right, left, datediff, iif.
void RegisterSqliteFunctions(sqlite3* h);

inline bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Visits every ":name" parameter of a statement with its position; quoted
// text, bracketed names and "::" casts are skipped.
template <typename Visit>
void ForEachParameter(const QString& statement, Visit visit)
{
    const qsizetype n = statement.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = statement.at(i);
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            ++i;
            while (i < n && statement.at(i) != close)
                ++i;
            continue;
        }
        if (c != u':')
            continue;
        if (i + 1 < n && statement.at(i + 1) == u':') {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < n && IsNameChar(statement.at(end)))
            ++end;
        if (end > i + 1)
            visit(i, end);
        i = end - 1;
    }
}

} // namespace hv::dialect
