/*
 * Loads SQL scripts from the program's Qt resources, splits them into statements, translates them
 * to PostgreSQL where needed and runs them, and provides RowWriter for bulk inserts. RunScript
 * passes a script through Script, SplitStatements and runStatements, and translates only when the
 * script name does not start with "pg_". On SQLite, RowWriter reuses one prepared insert per row.
 * On PostgreSQL it starts COPY FROM STDIN on the raw libpq connection, buffers rows in COPY text
 * format, sends them in chunks of about a megabyte, and finish ends the COPY and collects its
 * result. Until finish runs or the writer is destroyed, the connection stays in COPY mode.
 */
#include "BoSql.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>

#include <libpq-fe.h>

namespace bo::sql {

QStringList SplitStatements(const QString& script)
{
    QStringList out;
    QString current;
    bool hasCode = false;
    // Only pieces holding something other than whitespace and comments become statements, so ";;"
    // or a trailing comment yields nothing.
    const auto push = [&] {
        if (hasCode)
            out << current.trimmed();
        current.clear();
        hasCode = false;
    };
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script[i];
        const QChar next = i + 1 < n ? script[i + 1] : QChar();
        // The comment is dropped up to its newline, and one newline is kept in its place.
        if (c == u'-' && next == u'-') { // line comment
            while (i < n && script[i] != u'\n')
                ++i;
            current += u'\n';
            continue;
        }
        if (c == u'/' && next == u'*') { // block comment
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed block comment swallows the rest of the script. Otherwise i lands on the
            // closing "/", and the loop's ++i moves past it.
            i = end < 0 ? n : end + 1;
            // A space stands in for the comment so the tokens on either side do not join.
            current += u' ';
            continue;
        }
        // A doubled quote inside does not end the text, so 'it''s;' stays one literal and its
        // semicolon splits nothing. Without a closing quote, j reaches n and the rest of the
        // script is taken.
        if (c == u'\'' || c == u'"') { // quoted text or name, doubled quote inside
            qsizetype j = i + 1;
            while (j < n) {
                if (script[j] == c) {
                    if (j + 1 < n && script[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            current += script.mid(i, j - i + 1);
            hasCode = true;
            i = j;
            continue;
        }
        if (c == u'$') { // dollar-quoted body: $$ ... $$ or $tag$ ... $tag$
            // Matches $$ or $tag$ at this point, and the body runs to the next identical tag, so
            // semicolons inside a function body do not split it. A "$" that does not start such a
            // tag, such as "$1", is copied as an ordinary character.
            static const QRegularExpression tagRe(QStringLiteral("^\\$[A-Za-z_]*\\$"));
            const auto m = tagRe.match(QStringView(script).mid(i));
            if (m.hasMatch()) {
                const QString tag = m.captured(0);
                const qsizetype end = script.indexOf(tag, i + tag.size());
                const qsizetype stop = end < 0 ? n : end + tag.size();
                current += script.mid(i, stop - i);
                hasCode = true;
                // stop - 1, so the loop's increment lands just after the closing tag.
                i = stop - 1;
                continue;
            }
        }
        if (c == u';') {
            push();
            continue;
        }
        current += c;
        if (!c.isSpace())
            hasCode = true;
    }
    // The last statement needs no trailing semicolon.
    push();
    return out;
}

QString ToPostgres(const QString& statement)
{
    // [Name] becomes "name" in lower case, so [AccSetID] becomes "accsetid", the same name
    // PostgreSQL gives an unquoted AccSetID.
    static const QRegularExpression bracketRe(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    // REAL and DATETIME are replaced only as whole words in capitals; a lower-case "real" is left
    // as is.
    static const QRegularExpression realRe(QStringLiteral("\\bREAL\\b"));
    static const QRegularExpression dateRe(QStringLiteral("\\bDATETIME\\b"));
    static const QRegularExpression constraintRe(QStringLiteral("\\bCONSTRAINT\\s+([A-Za-z_][A-Za-z0-9_]*)"));
    // Only the text outside quoted literals is translated (every other piece is a literal).
    QStringList pieces = statement.split(u'\'');
    for (qsizetype i = 0; i < pieces.size(); i += 2) {
        QString s = pieces[i];
        QString out;
        qsizetype last = 0;
        for (auto it = bracketRe.globalMatch(s); it.hasNext();) {
            const auto m = it.next();
            out += s.mid(last, m.capturedStart() - last) + u'"' + m.captured(1).toLower() + u'"';
            last = m.capturedEnd();
        }
        s = out + s.mid(last);
        s.replace(realRe, QStringLiteral("double precision"));
        s.replace(dateRe, QStringLiteral("timestamp"));
        // Constraint names are quoted as written, so they keep their case.
        s.replace(constraintRe, QStringLiteral("CONSTRAINT \"\\1\""));
        pieces[i] = s;
    }
    return pieces.join(u'\'');
}

QString Script(const QString& name)
{
    // Scripts are read from the Qt resource path :/backoffice/sql/ as UTF-8, not from disk.
    QFile f(QStringLiteral(":/backoffice/sql/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw hv::DbError(QStringLiteral("程序中缺少数据库脚本：") + name);
    return QString::fromUtf8(f.readAll());
}

namespace {

void runStatements(const hv::Db& db, const QStringList& statements, bool translate)
{
    // Each statement runs on its own, and translation applies only on PostgreSQL even when asked
    // for.
    for (const QString& st : statements)
        db.exec(translate && db.kind() == hv::DbKind::PostgreSQL ? ToPostgres(st) : st);
}

} // namespace

void RunScript(const hv::Db& db, const QString& name)
{
    // Scripts named pg_* are written for PostgreSQL already.
    runStatements(db, SplitStatements(Script(name)), !name.startsWith(QStringLiteral("pg_")));
}

void CreateSharedStoreTables(const hv::Db& db)
{
    // Drops every statement naming one of these tables, matched case-insensitively as whole words.
    static const QRegularExpression tillOnly(QStringLiteral("\\b(hPosBill|hPosDetail|MaxBillNo|PosHelp)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList keep;
    for (const QString& st : SplitStatements(Script(QStringLiteral("store_schema.sql"))))
        if (!tillOnly.match(st).hasMatch())
            keep << st;
    runStatements(db, keep, true);
}

// --- RowWriter ------------------------------------------------------------------

namespace {

QString pgError(PGconn* conn, PGresult* r = nullptr)
{
    const char* text = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
    // Prefers the result's message and falls back to the connection's when there is no result or
    // its message is empty.
    return QString::fromUtf8(text && *text ? text : PQerrorMessage(conn)).trimmed();
}

// One value in COPY's text format.
void appendCopyValue(QByteArray& out, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        // A null becomes \N, COPY's default null marker.
        out += "\\N";
        return;
    }
    QByteArray text;
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        text = hv::sqliteDateText(v.toDateTime()).toUtf8();
        break;
    case QMetaType::QDate:
        text = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        break;
    case QMetaType::Bool:
        // Booleans go as 1 or 0, and dates as yyyy-MM-dd.
        text = v.toBool() ? "1" : "0";
        break;
    default:
        text = v.toString().toUtf8();
    }
    // Backslash, tab, newline and carriage return are escaped because COPY's text format uses them
    // as escape, column and row separators; a tab inside a value is sent as a backslash followed
    // by t.
    for (const char ch : std::as_const(text)) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += ch;
        }
    }
}

} // namespace

RowWriter::RowWriter(const hv::Db& db, const QString& table, const QStringList& columns)
    : db_(db), table_(table), columnCount_(static_cast<int>(columns.size()))
{
    // On SQLite, one insert with a "?" per column is prepared and reused for every row.
    if (db.kind() != hv::DbKind::PostgreSQL) {
        QStringList marks;
        for (int i = 0; i < columnCount_; ++i)
            marks << QStringLiteral("?");
        insert_ = db.prepare(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns.join(u','), marks.join(u',')));
        return;
    }
    auto* conn = db.pgConnection();
    if (!conn)
        throw hv::DbError(QStringLiteral("数据库连接已断开"), true);
    // Table and column names are lower-cased to match the unquoted or lower-cased names the
    // translated scripts create.
    const QByteArray sql = QStringLiteral("copy %1 (%2) from stdin").arg(table.toLower(), columns.join(u',').toLower()).toUtf8();
    PGresult* r = PQexec(conn, sql.constData());
    // Only PGRES_COPY_IN means the server is waiting for rows. conn_ is set only then, so finish
    // and the destructor know COPY mode is active.
    const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
    const QString error = ok ? QString() : pgError(conn, r);
    PQclear(r);
    if (!ok)
        throw hv::DbError(error, PQstatus(conn) != CONNECTION_OK);
    conn_ = conn;
}

RowWriter::~RowWriter()
{
    if (conn_ && !finished_) {
        // Leave COPY mode so the connection can roll the transaction back.
        auto* conn = static_cast<PGconn*>(conn_);
        // Passing an error message to PQputCopyEnd makes the server fail the COPY, and draining
        // the results frees the connection for the rollback.
        PQputCopyEnd(conn, "rows abandoned");
        while (PGresult* r = PQgetResult(conn))
            PQclear(r);
    }
}

void RowWriter::add(const QVariantList& values)
{
    // values must follow the count and order of the columns given to the constructor.
    Q_ASSERT(values.size() == columnCount_);
    if (!conn_) {
        for (int i = 0; i < columnCount_; ++i)
            insert_.bindValue(i, hv::Db::storable(values[i], db_.kind()));
        db_.execPrepared(insert_);
        ++count_;
        return;
    }
    for (int i = 0; i < columnCount_; ++i) {
        if (i)
            buffer_ += '\t';
        appendCopyValue(buffer_, values[i]);
    }
    buffer_ += '\n';
    ++count_;
    // Rows are sent once the buffer passes 1 MiB (1 << 20 bytes), which bounds memory during large
    // fills.
    if (buffer_.size() > (1 << 20))
        flush();
}

void RowWriter::flush()
{
    auto* conn = static_cast<PGconn*>(conn_);
    if (!buffer_.isEmpty() && PQputCopyData(conn, buffer_.constData(), static_cast<int>(buffer_.size())) != 1)
        throw hv::DbError(pgError(conn), PQstatus(conn) != CONNECTION_OK);
    buffer_.clear();
}

void RowWriter::finish()
{
    // A second call does nothing.
    if (finished_)
        return;
    if (!conn_) {
        finished_ = true;
        insert_.finish();
        return;
    }
    auto* conn = static_cast<PGconn*>(conn_);
    flush();
    // finished_ is set only after a successful flush: if flush throws, the destructor still
    // abandons the COPY.
    finished_ = true;
    QString error;
    if (PQputCopyEnd(conn, nullptr) != 1)
        error = pgError(conn);
    // Every result is drained so the connection leaves COPY state, and only the first error is
    // kept.
    while (PGresult* r = PQgetResult(conn)) {
        if (error.isEmpty() && PQresultStatus(r) != PGRES_COMMAND_OK)
            error = pgError(conn, r);
        PQclear(r);
    }
    if (!error.isEmpty())
        throw hv::DbError(error, PQstatus(conn) != CONNECTION_OK);
}

} // namespace bo::sql
