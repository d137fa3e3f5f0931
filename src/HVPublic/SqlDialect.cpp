/*
 * Adapts statements written in one dialect to the engine behind a Db, and values to what that
 * engine stores. For SQLite, RegisterSqliteFunctions adds the functions those statements call.
 * Db::render rewrites "top", isnull and datediff(day,…) and, for PostgreSQL, bracketed names,
 * while leaving quoted literals untouched. ParameterNames and InList build on the ForEachParameter
 * scan, and field and toDateTime read results by column name and by date text.
 */
#include "Db.h"
#include "SqlDialect.h"

#include <QDate>
#include <QRegularExpression>

#include <sqlite3.h>

// Statements are written once in the till's dialect and rendered here for the
// engine; values are turned into what each engine stores.
namespace hv {

namespace dialect {

namespace {

// --- SQL functions that the statements of the till expect on SQLite ----------

QString textArg(sqlite3_value* v)
{
    const auto* t = sqlite3_value_text(v);
    // SQL NULL gives no text pointer; it becomes a null QString.
    return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString();
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because b is destroyed when
    // this function returns.
    sqlite3_result_text(ctx, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

void fnGetdate(sqlite3_context* ctx, int, sqlite3_value**)
{
    // Uses the local clock in the same text form as stored dates, so comparing with stored columns
    // works as text.
    resultText(ctx, sqliteDateText(QDateTime::currentDateTime()));
}

void fnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    bool ok = false;
    // Text such as " 12.5 " counts as numeric and gives 1; "abc" or an empty string gives 0.
    textArg(argv[0]).trimmed().toDouble(&ok);
    sqlite3_result_int(ctx, ok ? 1 : 0);
}

void fnRight(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The count is in UTF-16 units, not bytes; a count beyond the length gives the whole text.
    resultText(ctx, textArg(argv[0]).right(sqlite3_value_int(argv[1])));
}

void fnLeft(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, textArg(argv[0]).left(sqlite3_value_int(argv[1])));
}

// datediff('day'|'d', a, b): whole days from a to b.
void fnDateDiff(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Only arguments 1 and 2 are read, so every call counts days whatever unit is named.
    const QDateTime a = toDateTime(textArg(argv[1]));
    const QDateTime b = toDateTime(textArg(argv[2]));
    if (!a.isValid() || !b.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    // Times of day are dropped: a late evening and the early morning after it are 1 day apart.
    sqlite3_result_int64(ctx, a.date().daysTo(b.date()));
}

void fnIif(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The test is read as an integer, so a non-numeric text test counts as false and picks the
    // third argument; the chosen value keeps its own type.
    sqlite3_result_value(ctx, sqlite3_value_int(argv[0]) ? argv[1] : argv[2]);
}

} // namespace

void RegisterSqliteFunctions(sqlite3* h)
{
    const int flags = SQLITE_UTF8;
    // getdate is not marked deterministic because its result changes from call to call.
    sqlite3_create_function(h, "getdate", 0, flags, nullptr, fnGetdate, nullptr, nullptr);
    sqlite3_create_function(h, "isnumeric", 1, flags | SQLITE_DETERMINISTIC, nullptr, fnIsNumeric, nullptr, nullptr);
    sqlite3_create_function(h, "right", 2, flags | SQLITE_DETERMINISTIC, nullptr, fnRight, nullptr, nullptr);
    sqlite3_create_function(h, "left", 2, flags | SQLITE_DETERMINISTIC, nullptr, fnLeft, nullptr, nullptr);
    sqlite3_create_function(h, "datediff", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnDateDiff, nullptr, nullptr);
    sqlite3_create_function(h, "iif", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnIif, nullptr, nullptr);
}

} // namespace dialect

QStringList ParameterNames(const QString& statement)
{
    QStringList names;
    // Names come in first-appearance order, each once: ":a, :b, :a" gives a, b.
    dialect::ForEachParameter(statement, [&](qsizetype begin, qsizetype end) {
        const QString name = statement.mid(begin, end - begin);
        if (!names.contains(name))
            names << name;
    });
    return names;
}

QString InList(const QString& column, const QStringList& values, Params& params)
{
    // An always-false condition, so no row matches and no parameter is added.
    if (values.isEmpty())
        return QStringLiteral("1=0");
    QStringList names;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // ("Code", {x, y}) gives "Code in (:Code0,:Code1)" and appends Code0=x and Code1=y.
        const QString name = column + QString::number(i);
        names << u':' + name;
        params.emplace_back(name, values[i]);
    }
    return column + QStringLiteral(" in (") + names.join(u',') + u')';
}

QString Db::render(const QString& sql) const
{
    static const QRegularExpression topRe(QStringLiteral("\\bselect\\s+top\\s+(\\d+)\\s+"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bracketRe(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    static const QRegularExpression isnullRe(QStringLiteral("\\bisnull\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression datediffRe(QStringLiteral("\\bdatediff\\s*\\(\\s*day\\s*,"), QRegularExpression::CaseInsensitiveOption);

    // Only the statement's own words are rewritten, never the text inside quotes.
    auto rewrite = [&](QString part) {
        part.replace(isnullRe, QStringLiteral("coalesce("));
        part.replace(datediffRe, QStringLiteral("datediff('day',"));
        // isnull and datediff are rewritten for every engine; only PostgreSQL gets bracketed names
        // lowercased in double quotes, so [BillNo] becomes "billno".
        if (kind_ != DbKind::PostgreSQL)
            return part;
        QString out;
        qsizetype last = 0;
        for (auto it = bracketRe.globalMatch(part); it.hasNext();) {
            const auto m = it.next();
            out += part.mid(last, m.capturedStart() - last);
            out += u'"' + m.captured(1).toLower() + u'"';
            last = m.capturedEnd();
        }
        return out + part.mid(last);
    };

    QString s = sql;
    const auto top = topRe.match(s);
    if (top.hasMatch()) {
        const QString n = top.captured(1);
        // "select top 5 * from T;" becomes "select * from T limit 5"; trailing spaces and
        // semicolons go first so that limit stays inside the statement.
        s.replace(top.capturedStart(), top.capturedLength(), QStringLiteral("select "));
        while (!s.isEmpty() && (s.back().isSpace() || s.back() == u';'))
            s.chop(1);
        s += QStringLiteral(" limit ") + n;
    }
    QString result;
    qsizetype start = 0;
    while (start < s.size()) {
        // The text before each literal is rewritten; the literal itself, quotes included, is
        // copied unchanged.
        const qsizetype quote = s.indexOf(u'\'', start);
        if (quote < 0) {
            result += rewrite(s.mid(start));
            break;
        }
        result += rewrite(s.mid(start, quote - start));
        qsizetype end = quote + 1;
        while (end < s.size()) {
            if (s[end] == u'\'') {
                // A doubled quote is an escaped quote inside the literal, so the scan goes on; an
                // unclosed literal runs to the end and is copied whole.
                if (end + 1 < s.size() && s[end + 1] == u'\'') {
                    end += 2;
                    continue;
                }
                break;
            }
            ++end;
        }
        result += s.mid(quote, end - quote + 1);
        start = end + 1;
    }
    return result;
}

QVariant Db::storable(const QVariant& v, DbKind kind)
{
    // Null and invalid values pass through unchanged.
    if (v.isNull() || !v.isValid())
        return v;
    if (kind != DbKind::PostgreSQL) {
        // On SQLite, dates are stored as text in the sqliteDateText form, and a bare date becomes
        // midnight; bools become 1 or 0 on both engines.
        if (v.typeId() == QMetaType::QDateTime)
            return sqliteDateText(v.toDateTime());
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00.000");
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v;
}

QVariant field(const QSqlRecord& r, const QString& column)
{
    // The exact name is tried first, then a case-insensitive scan, because PostgreSQL reports
    // unquoted names in lower case; a missing column gives an invalid QVariant.
    const int i = r.indexOf(column);
    if (i >= 0)
        return r.value(i);
    for (int k = 0; k < r.count(); ++k)
        if (r.fieldName(k).compare(column, Qt::CaseInsensitive) == 0)
            return r.value(k);
    return {};
}

QVariant field(const QSqlQuery& q, const QString& column)
{
    return field(q.record(), column);
}

QDateTime toDateTime(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    QString s = v.toString().trimmed();
    if (s.isEmpty())
        return {};
    // A 'T' separator becomes a space so ISO text matches the formats below.
    s.replace(u'T', u' ');
    for (const char* f : {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd"}) {
        // Each format reads only a prefix of its own length, so microseconds are cut to
        // milliseconds; the most precise format comes first, because the date-only format would
        // match any timestamp.
        const QDateTime dt = QDateTime::fromString(s.left(QString::fromLatin1(f).size()), QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(s, Qt::ISODateWithMs);
}

QString sqliteDateText(const QDateTime& dt)
{
    // Fixed width with milliseconds, so that for four-digit years text order equals time order.
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}
} // namespace hv
