#include "ServerCopy.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace hv {

namespace {

// How a server column's text is stored locally.
enum class Form { Text, Integer, Real, Bool, Date, Timestamp, Blob };

// By the type's fixed object id in the server's catalogue.
Form formOf(Oid type)
{
    switch (type) {
    case 16: // bool
        return Form::Bool;
    case 20: // int8
    case 21: // int2
    case 23: // int4
    case 26: // oid
        return Form::Integer;
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return Form::Real;
    case 1082: // date
        return Form::Date;
    case 1114: // timestamp
        return Form::Timestamp;
    case 17: // bytea
        return Form::Blob;
    default:
        return Form::Text;
    }
}

// Owns a result of the server; cleared however the scope ends.
struct Result {
    PGresult* r;
    explicit Result(PGresult* result) : r(result) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ExecStatusType status() const { return r ? PQresultStatus(r) : PGRES_FATAL_ERROR; }
};

QString serverError(PGconn* conn, const PGresult* r = nullptr)
{
    const char* text = r ? PQresultErrorMessage(r) : "";
    if (!text || !*text)
        text = PQerrorMessage(conn);
    return QString::fromUtf8(text).trimmed();
}

// The row of a COPY buffer returned to libpq however the scope ends.
struct CopyRow {
    char* data = nullptr;
    ~CopyRow() { release(); }
    void release()
    {
        if (data)
            PQfreemem(data);
        data = nullptr;
    }
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One field of a COPY row in text format: its text with COPY's escapes
// undone, or null. Points into the row or into the column's scratch text.
struct Field {
    const char* text = nullptr;
    size_t size = 0;
    bool null = false;
};

// Splits a row "f1\tf2\t...\n" into count fields; false when it holds another
// number of fields. Backslash escapes are undone into scratch.
bool splitRow(const char* row, size_t length, std::vector<Field>& fields, std::vector<std::string>& scratch)
{
    const char* p = row;
    const char* end = row + length;
    if (end > p && end[-1] == '\n')
        --end;
    for (size_t k = 0; k < fields.size(); ++k) {
        if (p > end)
            return false;
        const char* start = p;
        while (p < end && *p != '\t' && *p != '\\')
            ++p;
        if (p == end || *p == '\t') {
            fields[k] = {start, size_t(p - start), false};
        } else if (p + 1 < end && p[1] == 'N' && p == start && (p + 2 == end || p[2] == '\t')) {
            fields[k] = {nullptr, 0, true};
            p += 2;
        } else {
            std::string& out = scratch[k];
            out.assign(start, size_t(p - start));
            while (p < end && *p != '\t') {
                if (*p != '\\' || p + 1 == end) {
                    out += *p++;
                    continue;
                }
                const char e = p[1];
                p += 2;
                switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'v': out += '\v'; break;
                case 'x': {
                    int value = 0;
                    for (int i = 0; i < 2 && p < end && hexDigit(*p) >= 0; ++i)
                        value = value * 16 + hexDigit(*p++);
                    out += char(value);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0';
                        for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '7'; ++i)
                            value = value * 8 + (*p++ - '0');
                        out += char(value);
                    } else {
                        out += e;
                    }
                }
            }
            fields[k] = {out.data(), out.size(), false};
        }
        if (k + 1 < fields.size()) {
            if (p == end)
                return false;
            ++p; // the tab
        }
    }
    return p == end;
}

// "yyyy-MM-dd hh:mm:ss[.ffffff]" as "yyyy-MM-dd hh:mm:ss.zzz": the fraction's
// first four digits rounded to milliseconds, as the time stamps read through
// the driver come out. False for any other form (infinity, BC).
bool timestampText(const char* text, size_t size, std::string& out)
{
    if (size < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return false;
    int tenths = 0; // of a millisecond
    size_t digits = 0;
    if (size > 19) {
        if (text[19] != '.')
            return false;
        for (size_t i = 20; i < size; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            if (digits < 4) {
                tenths = tenths * 10 + (text[i] - '0');
                ++digits;
            }
        }
    }
    for (; digits < 4; ++digits)
        tenths *= 10;
    const int ms = (tenths + 5) / 10;
    if (ms > 999) {
        // Rounds up into the next second, perhaps the next day or year: the
        // driver's own reading says which.
        const QDateTime next = QDateTime::fromString(QString::fromLatin1(text, qsizetype(size)), Qt::ISODate);
        if (!next.isValid())
            return false;
        out = sqliteDateText(next).toStdString();
        return true;
    }
    char fraction[5];
    std::snprintf(fraction, sizeof fraction, ".%03d", ms);
    out.assign(text, 19);
    out.append(fraction, 4);
    return true;
}

// A bytea value in either of the server's output forms: "\x" and two hex
// digits a byte, or the escape form ("\ooo" octal, "\\" a backslash).
bool byteaBytes(const char* text, size_t size, std::string& bytes)
{
    bytes.clear();
    if (size >= 2 && text[0] == '\\' && text[1] == 'x') {
        if (size % 2 != 0)
            return false;
        bytes.reserve((size - 2) / 2);
        for (size_t i = 2; i < size; i += 2) {
            const int high = hexDigit(text[i]);
            const int low = hexDigit(text[i + 1]);
            if (high < 0 || low < 0)
                return false;
            bytes += char(high * 16 + low);
        }
        return true;
    }
    for (size_t i = 0; i < size;) {
        if (text[i] != '\\') {
            bytes += text[i++];
        } else if (i + 1 < size && text[i + 1] == '\\') {
            bytes += '\\';
            i += 2;
        } else if (i + 3 < size && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7'
                   && text[i + 3] >= '0' && text[i + 3] <= '7') {
            bytes += char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Binds one field in its local form; SQLITE_STATIC: field and scratch live
// until the row is stepped.
int bindField(sqlite3_stmt* insert, int index, Form form, const Field& f, std::string& scratch)
{
    if (f.null)
        return sqlite3_bind_null(insert, index);
    const char* end = f.text + f.size;
    switch (form) {
    case Form::Integer: {
        sqlite3_int64 value = 0;
        const auto [ptr, ec] = std::from_chars(f.text, end, value);
        if (ec == std::errc() && ptr == end)
            return sqlite3_bind_int64(insert, index, value);
        break;
    }
    case Form::Real: {
        double value = 0;
        const auto [ptr, ec] = std::from_chars(f.text, end, value);
        if (ec == std::errc() && ptr == end)
            return sqlite3_bind_double(insert, index, value);
        break;
    }
    case Form::Bool:
        return sqlite3_bind_int(insert, index, f.size > 0 && f.text[0] == 't' ? 1 : 0);
    case Form::Date:
        if (f.size != 10)
            return sqlite3_bind_null(insert, index);
        scratch.assign(f.text, f.size);
        scratch += " 00:00:00.000";
        return sqlite3_bind_text(insert, index, scratch.data(), int(scratch.size()), SQLITE_STATIC);
    case Form::Timestamp: {
        std::string stamp;
        if (!timestampText(f.text, f.size, stamp))
            return sqlite3_bind_null(insert, index);
        scratch = std::move(stamp);
        return sqlite3_bind_text(insert, index, scratch.data(), int(scratch.size()), SQLITE_STATIC);
    }
    case Form::Blob: {
        std::string bytes;
        if (!byteaBytes(f.text, f.size, bytes))
            break;
        scratch = std::move(bytes);
        return sqlite3_bind_blob(insert, index, scratch.data(), int(scratch.size()), SQLITE_STATIC);
    }
    case Form::Text:
        break;
    }
    // Text, and any value the server prints in a form its type does not have.
    return sqlite3_bind_text(insert, index, f.text, int(f.size), SQLITE_STATIC);
}

QByteArray quotedIdentifier(const char* name)
{
    QByteArray quoted(name);
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

} // namespace

int CopyServerRows(const Db& server, const QString& select, const Db& local, const QString& table)
{
    PGconn* conn = server.pgConnection();
    sqlite3* store = local.sqliteConnection();
    if (!conn || !store)
        throw DbError(QStringLiteral("数据库连接已断开"), true);
    BoundedCall call(server, server.timeBound());

    // The select's columns and types, without running it.
    const QByteArray selectText = select.toUtf8();
    {
        Result prepared(PQprepare(conn, "", selectText.constData(), 0, nullptr));
        if (prepared.status() != PGRES_COMMAND_OK)
            throw call.failure(DbError(serverError(conn, prepared.r), server.connectionBroken()));
    }
    Result described(PQdescribePrepared(conn, ""));
    if (described.status() != PGRES_COMMAND_OK)
        throw call.failure(DbError(serverError(conn, described.r), server.connectionBroken()));

    QByteArray serverColumns;
    QByteArray localColumns;
    QByteArray marks;
    std::vector<Form> forms;
    const int serverCount = PQnfields(described.r);
    for (const QString& name : local.columns(table)) {
        for (int i = 0; i < serverCount; ++i) {
            const char* serverName = PQfname(described.r, i);
            if (name.compare(QString::fromUtf8(serverName), Qt::CaseInsensitive) != 0)
                continue;
            if (!forms.empty()) {
                serverColumns += ',';
                localColumns += ',';
                marks += ',';
            }
            serverColumns += quotedIdentifier(serverName);
            localColumns += '[' + name.toUtf8() + ']';
            marks += '?';
            forms.push_back(formOf(PQftype(described.r, i)));
            break;
        }
    }
    if (forms.empty())
        return 0;

    sqlite3_stmt* insert = nullptr;
    const QByteArray insertText = "insert into " + table.toUtf8() + '(' + localColumns + ") values(" + marks + ')';
    if (sqlite3_prepare_v2(store, insertText.constData(), -1, &insert, nullptr) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(store)));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(insert, sqlite3_finalize);

    const QByteArray copy = "copy (select " + serverColumns + " from (" + selectText + ") s) to stdout";
    {
        Result started(PQexec(conn, copy.constData()));
        if (started.status() != PGRES_COPY_OUT)
            throw call.failure(DbError(serverError(conn, started.r), server.connectionBroken()));
    }

    std::vector<Field> fields(forms.size());
    std::vector<std::string> escaped(forms.size());
    std::vector<std::string> converted(forms.size());
    QString localError; // the first insert that failed; the stream is still read to its end
    int count = 0;
    CopyRow row;
    int length = 0;
    while ((length = PQgetCopyData(conn, &row.data, 0)) > 0) {
        if (localError.isEmpty()) {
            if (!splitRow(row.data, size_t(length), fields, escaped)) {
                localError = QStringLiteral("服务器送来的行无法读取：%1").arg(table);
            } else {
                int rc = SQLITE_OK;
                for (size_t k = 0; k < forms.size() && rc == SQLITE_OK; ++k)
                    rc = bindField(insert, int(k) + 1, forms[k], fields[k], converted[k]);
                if (rc == SQLITE_OK)
                    rc = sqlite3_step(insert);
                if (rc != SQLITE_DONE)
                    localError = QString::fromUtf8(sqlite3_errmsg(store));
                else
                    ++count;
                sqlite3_reset(insert);
            }
        }
        row.release();
    }
    // -1: the stream ended and the statement's result follows; -2: the link failed.
    QString streamError = length == -2 ? serverError(conn) : QString();
    while (PGresult* r = PQgetResult(conn)) {
        Result end(r);
        if (end.status() != PGRES_COMMAND_OK && streamError.isEmpty())
            streamError = serverError(conn, r);
        if (PQstatus(conn) == CONNECTION_BAD)
            break;
    }
    if (!streamError.isEmpty())
        throw call.failure(DbError(streamError, server.connectionBroken()));
    // A stream cut by the bound ends like a finished one.
    call.check();
    if (!localError.isEmpty())
        throw DbError(localError);
    return count;
}

} // namespace hv
