#include "Db.h"

#include <QAtomicInt>
#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlResult>
#include <QUuid>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hv {

namespace {

QString freshName(const QString& wanted)
{
    static QAtomicInt counter;
    return wanted.isEmpty() ? QStringLiteral("db%1").arg(counter.fetchAndAddRelaxed(1)) : wanted;
}

// --- SQL functions that the statements of the till expect on SQLite ----------

QString textArg(sqlite3_value* v)
{
    const auto* t = sqlite3_value_text(v);
    return t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString();
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_text(ctx, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

void fnGetdate(sqlite3_context* ctx, int, sqlite3_value**)
{
    resultText(ctx, sqliteDateText(QDateTime::currentDateTime()));
}

void fnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    bool ok = false;
    textArg(argv[0]).trimmed().toDouble(&ok);
    sqlite3_result_int(ctx, ok ? 1 : 0);
}

void fnRight(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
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
    const QDateTime a = toDateTime(textArg(argv[1]));
    const QDateTime b = toDateTime(textArg(argv[2]));
    if (!a.isValid() || !b.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, a.date().daysTo(b.date()));
}

void fnIif(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_result_value(ctx, sqlite3_value_int(argv[0]) ? argv[1] : argv[2]);
}

void registerSqliteFunctions(sqlite3* h)
{
    const int flags = SQLITE_UTF8;
    sqlite3_create_function(h, "getdate", 0, flags, nullptr, fnGetdate, nullptr, nullptr);
    sqlite3_create_function(h, "isnumeric", 1, flags | SQLITE_DETERMINISTIC, nullptr, fnIsNumeric, nullptr, nullptr);
    sqlite3_create_function(h, "right", 2, flags | SQLITE_DETERMINISTIC, nullptr, fnRight, nullptr, nullptr);
    sqlite3_create_function(h, "left", 2, flags | SQLITE_DETERMINISTIC, nullptr, fnLeft, nullptr, nullptr);
    sqlite3_create_function(h, "datediff", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnDateDiff, nullptr, nullptr);
    sqlite3_create_function(h, "iif", 3, flags | SQLITE_DETERMINISTIC, nullptr, fnIif, nullptr, nullptr);
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Visits every ":name" parameter of a statement with its position; quoted
// text, bracketed names and "::" casts are skipped.
template <typename Visit>
void forEachParameter(const QString& statement, Visit visit)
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
        while (end < n && isNameChar(statement.at(end)))
            ++end;
        if (end > i + 1)
            visit(i, end);
        i = end - 1;
    }
}

// A value as PostgreSQL reads it from text; dates are the till's wall-clock
// time, as the server's timestamp columns keep them.
QByteArray serverText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return sqliteDateText(v.toDateTime()).toUtf8();
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return v.toString().toUtf8();
    }
}

// The pipeline open on this thread, if any; BoundStatement queues into it.
thread_local Pipeline* openPipeline = nullptr;

// The innermost BoundedCall held on this thread.
thread_local const BoundedCall* heldBound = nullptr;

// TCP keep-alive of a back-office link: probes after 30 s of silence, every
// 10 s, and the link counts as dropped after 3 unanswered ones. Data the
// server's machine leaves unacknowledged for as long as a statement may take
// drops the link as well.
constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveCount = 3;

// Cuts the links whose bound passed. Shutting a socket down wakes a call
// blocked on it wherever libpq or the driver waits, and libpq then drops the
// link as closed by the server. Each armed socket is held as a duplicate, so
// a socket that libpq closes meanwhile is never confused with a newer one
// under the same number.
class Watchdog {
public:
    using Time = std::chrono::steady_clock::time_point;

    static Watchdog& instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    // 0 when the socket cannot be watched (no descriptor left).
    quint64 arm(int socket, Time deadline)
    {
        const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return 0;
        std::lock_guard lock(mutex_);
        const quint64 ticket = next_++;
        entries_.emplace(ticket, Entry{copy, deadline, false});
        changed_.notify_one();
        return ticket;
    }

    bool expired(quint64 ticket)
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(ticket);
        return it != entries_.end() && it->second.cut;
    }

    void disarm(quint64 ticket)
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(ticket);
        if (it == entries_.end())
            return;
        ::close(it->second.socket);
        entries_.erase(it);
    }

    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            changed_.notify_one();
        }
        thread_.join();
    }

private:
    struct Entry {
        int socket;
        Time deadline;
        bool cut;
    };

    Watchdog() : thread_([this] { run(); }) {}

    void run()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            Time next = Time::max();
            for (const auto& [ticket, e] : entries_)
                if (!e.cut && e.deadline < next)
                    next = e.deadline;
            if (next == Time::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
            const Time now = std::chrono::steady_clock::now();
            for (auto& [ticket, e] : entries_) {
                if (!e.cut && e.deadline <= now) {
                    ::shutdown(e.socket, SHUT_RDWR);
                    e.cut = true;
                }
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<quint64, Entry> entries_;
    quint64 next_ = 1;
    bool quit_ = false;
    std::thread thread_;
};

// The rows of a finished PostgreSQL statement, kept in memory once the driver
// has read them: what the till reads from the result afterwards never waits
// on the server (the driver looks up column tables for the record and frees
// its prepared statement when its result goes, each a round trip).
class BufferedResult : public QSqlResult {
public:
    explicit BufferedResult(QSqlQuery& source) : QSqlResult(source.driver())
    {
        record_ = source.record();
        select_ = source.isSelect();
        affected_ = source.numRowsAffected();
        if (select_) {
            const int columns = record_.count();
            while (source.next()) {
                std::vector<QVariant> row(static_cast<size_t>(columns));
                for (int i = 0; i < columns; ++i)
                    row[static_cast<size_t>(i)] = source.value(i);
                rows_.push_back(std::move(row));
            }
        }
        setQuery(source.lastQuery());
        setSelect(select_);
        setActive(true);
    }

protected:
    QVariant data(int column) override
    {
        const auto& row = rows_.at(static_cast<size_t>(at()));
        return column >= 0 && column < static_cast<int>(row.size()) ? row[static_cast<size_t>(column)] : QVariant();
    }
    bool isNull(int column) override { return data(column).isNull(); }
    bool reset(const QString&) override { return false; }
    bool fetch(int row) override
    {
        if (row < 0 || row >= static_cast<int>(rows_.size()))
            return false;
        setAt(row);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(static_cast<int>(rows_.size()) - 1); }
    int size() override { return select_ ? static_cast<int>(rows_.size()) : -1; }
    int numRowsAffected() override { return affected_; }
    QSqlRecord record() const override { return record_; }

private:
    QSqlRecord record_;
    std::vector<std::vector<QVariant>> rows_;
    bool select_ = false;
    int affected_ = -1;
};

QString timeOutText(std::chrono::milliseconds bound)
{
    return QStringLiteral("服务器在%1秒内没有应答，连接已断开").arg((bound.count() + 999) / 1000);
}

// Answers are read after this many queued statements at the latest, so that
// neither side's socket buffer fills while the other waits.
constexpr int kPipelineDepth = 256;

} // namespace

QStringList ParameterNames(const QString& statement)
{
    QStringList names;
    forEachParameter(statement, [&](qsizetype begin, qsizetype end) {
        const QString name = statement.mid(begin, end - begin);
        if (!names.contains(name))
            names << name;
    });
    return names;
}

Db::Db(QString connectionName, DbKind kind) : name_(std::move(connectionName)), kind_(kind) {}

Db Db::openSqlite(const QString& path, DbKind kind, const QString& connectionName)
{
    const QString name = freshName(connectionName);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            const QString text = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw DbError(text.isEmpty() ? QStringLiteral("无法打开数据库：") + path : text, true);
        }
        const QVariant h = db.driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) {
            if (auto* raw = *static_cast<sqlite3* const*>(h.data()))
                registerSqliteFunctions(raw);
        }
    }
    Db result(name, kind);
    try {
        // A file that is not a database fails here rather than at the first query.
        result.exec(QStringLiteral("select count(*) from sqlite_master"));
        result.exec(QStringLiteral("pragma journal_mode=WAL"));
        // A printed receipt means a durable bill: the till's store syncs every commit.
        result.exec(kind == DbKind::LocalStore ? QStringLiteral("pragma synchronous=FULL")
                                               : QStringLiteral("pragma synchronous=NORMAL"));
    } catch (const DbError&) {
        result.close();
        throw;
    }
    return result;
}

Db Db::openPostgres(const QString& hostAndPort, const QString& user, const QString& password, const QString& database,
                    int connectTimeoutSeconds, const QString& connectionName)
{
    const QString name = freshName(connectionName);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        QString host = hostAndPort.trimmed();
        int port = 5432;
        const auto comma = host.indexOf(u',');
        if (comma >= 0) {
            port = host.mid(comma + 1).trimmed().toInt();
            host = host.left(comma).trimmed();
        }
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database.isEmpty() ? QStringLiteral("postgres") : database);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%2;keepalives_interval=%3;"
                                            "keepalives_count=%4;tcp_user_timeout=%5")
                                 .arg(qMax(1, connectTimeoutSeconds))
                                 .arg(kKeepAliveIdleSeconds)
                                 .arg(kKeepAliveIntervalSeconds)
                                 .arg(kKeepAliveCount)
                                 .arg(kStatementBound.count()));
        if (!db.open()) {
            const QString text = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw DbError(text, true);
        }
    }
    return Db(name, DbKind::PostgreSQL);
}

QSqlDatabase Db::handle() const
{
    return QSqlDatabase::database(name_, false);
}

bool Db::isOpen() const
{
    return isValid() && QSqlDatabase::contains(name_) && handle().isOpen();
}

void Db::close()
{
    if (!isValid())
        return;
    if (QSqlDatabase::contains(name_)) {
        {
            QSqlDatabase db = handle();
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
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
        s.replace(top.capturedStart(), top.capturedLength(), QStringLiteral("select "));
        while (!s.isEmpty() && (s.back().isSpace() || s.back() == u';'))
            s.chop(1);
        s += QStringLiteral(" limit ") + n;
    }
    QString result;
    qsizetype start = 0;
    while (start < s.size()) {
        const qsizetype quote = s.indexOf(u'\'', start);
        if (quote < 0) {
            result += rewrite(s.mid(start));
            break;
        }
        result += rewrite(s.mid(start, quote - start));
        qsizetype end = quote + 1;
        while (end < s.size()) {
            if (s[end] == u'\'') {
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
    if (v.isNull() || !v.isValid())
        return v;
    if (kind != DbKind::PostgreSQL) {
        if (v.typeId() == QMetaType::QDateTime)
            return sqliteDateText(v.toDateTime());
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00.000");
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v;
}

void Db::bind(QSqlQuery& q, const QString& name, const QVariant& value, DbKind kind)
{
    const QString placeholder = name.startsWith(u':') ? name : u':' + name;
    q.bindValue(placeholder, storable(value, kind));
}

DbError Db::errorOf(const QSqlError& e) const
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    if (!e.driverText().isEmpty() && !text.contains(e.driverText()) && text.isEmpty())
        text = e.driverText();
    // SQLite reports every failed step as a connection error; only a closed file counts as lost there.
    const bool lost = isSqlite() ? !isOpen() : (e.type() == QSqlError::ConnectionError || connectionBroken());
    return DbError(text, lost);
}

QSqlQuery Db::prepare(const QString& sql) const
{
    BoundedCall call(*this, timeBound_);
    QSqlQuery q(handle());
    q.setForwardOnly(true);
    if (!q.prepare(render(sql)))
        throw call.failure(errorOf(q.lastError()));
    return q;
}

void Db::execPrepared(QSqlQuery& q) const
{
    BoundedCall call(*this, timeBound_);
    if (!q.exec())
        throw call.failure(errorOf(q.lastError()));
}

QSqlQuery Db::exec(const QString& sql, const Params& params) const
{
    return run(sql, params, false);
}

QSqlQuery Db::execStream(const QString& sql, const Params& params) const
{
    return run(sql, params, true);
}

QSqlQuery Db::run(const QString& sql, const Params& params, bool forwardOnly) const
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接已断开"), true);
    BoundedCall call(*this, timeBound_);
    QSqlQuery result = [&] {
        QSqlQuery q(handle());
        q.setForwardOnly(forwardOnly);
        bool done = false;
        if (params.empty()) {
            done = q.exec(render(sql));
        } else if (q.prepare(render(sql))) {
            for (const auto& [name, value] : params)
                bind(q, name, value, kind_);
            done = q.exec();
        }
        if (!done)
            throw call.failure(errorOf(q.lastError()));
        if (forwardOnly || kind_ != DbKind::PostgreSQL)
            return q;
        // The rows are read, and the driver's result goes, within the bound.
        return QSqlQuery(new BufferedResult(q));
    }();
    call.check();
    return result;
}

QVariant Db::scalar(const QString& sql, const Params& params) const
{
    QSqlQuery q = exec(sql, params);
    if (!q.next())
        return {};
    return q.value(0);
}

void Db::begin() const
{
    exec(isSqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

void Db::commit() const
{
    exec(QStringLiteral("COMMIT"));
}

void Db::rollback() const
{
    try {
        exec(QStringLiteral("ROLLBACK"));
    } catch (const DbError&) {
        // Nothing to roll back (the link is gone, or the engine already did).
    }
}

QStringList Db::tables() const
{
    BoundedCall call(*this, timeBound_);
    const QStringList list = handle().tables(QSql::Tables);
    call.check();
    return list;
}

bool Db::hasTable(const QString& table) const
{
    const auto list = tables();
    return std::any_of(list.begin(), list.end(), [&](const QString& t) { return t.compare(table, Qt::CaseInsensitive) == 0; });
}

QStringList Db::columns(const QString& table) const
{
    const QString key = table.toLower();
    if (columnCache_) {
        const auto known = columnCache_->constFind(key);
        if (known != columnCache_->constEnd())
            return *known;
    }
    QStringList out;
    {
        BoundedCall call(*this, timeBound_);
        // No row is read; a streaming query's record names the columns without
        // the driver looking up each column's table.
        QSqlQuery q = execStream(QStringLiteral("select * from %1 where 1=0").arg(table));
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            out << r.fieldName(i);
    }
    if (columnCache_)
        columnCache_->insert(key, out);
    return out;
}

::pg_conn* Db::pgConnection() const
{
    if (kind_ != DbKind::PostgreSQL || !isOpen())
        return nullptr;
    const QVariant h = handle().driver()->handle();
    // Qt names the handle type after libpq's struct tag ("pg_conn*").
    if (h.isValid() && (qstrcmp(h.typeName(), "PGconn*") == 0 || qstrcmp(h.typeName(), "pg_conn*") == 0))
        return *static_cast<PGconn* const*>(h.data());
    return nullptr;
}

Db Db::withTimeBound(std::chrono::milliseconds bound) const
{
    Db copy = *this;
    copy.timeBound_ = bound;
    return copy;
}

bool Db::answers(std::chrono::milliseconds bound) const
{
    if (!isOpen())
        return false;
    if (kind_ != DbKind::PostgreSQL) {
        try {
            exec(QStringLiteral("select 1"));
            return true;
        } catch (const DbError&) {
            return false;
        }
    }
    PGconn* conn = pgConnection();
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return false;
    // The empty statement: one round trip that the server answers without work.
    BoundedCall call(*this, bound);
    PGresult* r = PQexec(conn, "");
    const bool answered = r && PQresultStatus(r) == PGRES_EMPTY_QUERY;
    PQclear(r);
    return answered && !call.expired();
}

bool Db::connectionBroken() const
{
    if (!isOpen())
        return true;
    if (kind_ != DbKind::PostgreSQL)
        return false;
    PGconn* conn = pgConnection();
    // libpq keeps reporting CONNECTION_OK after a query met a closed socket;
    // reading the idle socket tells.
    return !conn || PQstatus(conn) != CONNECTION_OK || PQconsumeInput(conn) == 0;
}

BoundStatement::BoundStatement(const Db& db, const QString& sql) : db_(db)
{
    const QString rendered = db.render(sql);
    names_ = ParameterNames(sql);
    if (db.kind() != DbKind::PostgreSQL) {
        query_ = db.prepare(sql);
        return;
    }
    QString text;
    qsizetype last = 0;
    forEachParameter(rendered, [&](qsizetype begin, qsizetype end) {
        text += rendered.mid(last, begin - last);
        text += u'$' + QString::number(names_.indexOf(rendered.mid(begin, end - begin)) + 1);
        last = end;
    });
    serverText_ = (text + rendered.mid(last)).toUtf8();
    values_.resize(names_.size());
}

void BoundStatement::bind(qsizetype k, const QVariant& value)
{
    if (db_.kind() == DbKind::PostgreSQL)
        values_.at(k) = Db::storable(value, DbKind::PostgreSQL);
    else
        Db::bind(query_, names_.at(k), value, db_.kind());
}

void BoundStatement::bind(const QString& name, const QVariant& value)
{
    const qsizetype k = names_.indexOf(name.startsWith(u':') ? name : u':' + name);
    if (k < 0)
        throw DbError(QStringLiteral("找不到参数：%1").arg(name));
    bind(k, value);
}

void BoundStatement::exec()
{
    if (db_.kind() != DbKind::PostgreSQL) {
        db_.execPrepared(query_);
        return;
    }
    PGconn* conn = db_.pgConnection();
    if (!conn)
        throw DbError(QStringLiteral("数据库连接已断开"), true);
    std::vector<QByteArray> texts(values_.size());
    std::vector<const char*> pointers(values_.size(), nullptr);
    for (size_t k = 0; k < values_.size(); ++k) {
        if (values_[k].isValid() && !values_[k].isNull()) {
            texts[k] = serverText(values_[k]);
            pointers[k] = texts[k].constData();
        }
    }
    const int count = static_cast<int>(pointers.size());
    if (openPipeline && openPipeline->conn_ == conn) {
        {
            BoundedCall call(db_, db_.timeBound());
            if (!PQsendQueryParams(conn, serverText_.constData(), count, nullptr, pointers.data(), nullptr, nullptr, 0))
                throw call.failure(DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), db_.connectionBroken()));
        }
        openPipeline->queued();
        return;
    }
    BoundedCall call(db_, db_.timeBound());
    PGresult* r = PQexecParams(conn, serverText_.constData(), count, nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        PQclear(r);
        return;
    }
    const QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
    PQclear(r);
    throw call.failure(DbError(text.isEmpty() ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : text, db_.connectionBroken()));
}

Pipeline::Pipeline(const Db& db) : db_(db)
{
    PGconn* conn = db.pgConnection();
    if (!conn)
        return;
    if (!PQenterPipelineMode(conn))
        throw DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), db.connectionBroken());
    conn_ = conn;
    outer_ = openPipeline;
    openPipeline = this;
}

Pipeline::~Pipeline()
{
    if (!conn_ || finished_)
        return;
    // Left by an exception: the answers still have to be read before the
    // driver may use the connection again (to roll back).
    {
        BoundedCall call(db_, db_.timeBound());
        collect();
    }
    leave();
}

void Pipeline::queued()
{
    if (++pending_ < kPipelineDepth)
        return;
    BoundedCall call(db_, db_.timeBound());
    const QString error = collect();
    if (!error.isEmpty())
        throw call.failure(DbError(error, db_.connectionBroken()));
}

QString Pipeline::collect()
{
    QString firstError;
    if (!PQpipelineSync(conn_))
        return QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    // Each statement's answers end with a null result; the sync ends them all.
    int ends = 0;
    while (ends <= pending_ + 1) {
        PGresult* r = PQgetResult(conn_);
        if (!r) {
            if (PQstatus(conn_) == CONNECTION_BAD)
                break;
            ++ends;
            continue;
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_FATAL_ERROR && firstError.isEmpty())
            firstError = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        if (status == PGRES_PIPELINE_SYNC)
            break;
    }
    if (firstError.isEmpty() && PQstatus(conn_) == CONNECTION_BAD)
        firstError = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    pending_ = 0;
    return firstError;
}

void Pipeline::leave()
{
    PQexitPipelineMode(conn_);
    openPipeline = outer_;
    finished_ = true;
}

void Pipeline::finish()
{
    if (!conn_ || finished_)
        return;
    BoundedCall call(db_, db_.timeBound());
    const QString error = collect();
    leave();
    if (!error.isEmpty())
        throw call.failure(DbError(error, db_.connectionBroken()));
}

BoundedCall::BoundedCall(const Db& db, std::chrono::milliseconds bound) : bound_(bound)
{
    conn_ = db.pgConnection();
    if (!conn_)
        return;
    for (const BoundedCall* b = heldBound; b; b = b->previous_) {
        if (b->conn_ == conn_) {
            outer_ = b->governing();
            break;
        }
    }
    previous_ = heldBound;
    heldBound = this;
    if (outer_)
        return;
    const int socket = PQsocket(conn_);
    if (socket >= 0)
        ticket_ = Watchdog::instance().arm(socket, std::chrono::steady_clock::now() + bound);
}

BoundedCall::~BoundedCall()
{
    if (!conn_)
        return;
    heldBound = previous_;
    if (ticket_)
        Watchdog::instance().disarm(ticket_);
}

bool BoundedCall::expired() const
{
    const BoundedCall* g = governing();
    return g->ticket_ && Watchdog::instance().expired(g->ticket_);
}

DbError BoundedCall::failure(DbError error) const
{
    if (expired())
        return DbError(timeOutText(governing()->bound_), true);
    return error;
}

void BoundedCall::check() const
{
    if (expired())
        throw DbError(timeOutText(governing()->bound_), true);
}

Transaction::~Transaction()
{
    if (!done_)
        db_.rollback();
}

void Transaction::commit()
{
    db_.commit();
    done_ = true;
}

QVariant field(const QSqlRecord& r, const QString& column)
{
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
    s.replace(u'T', u' ');
    for (const char* f : {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s.left(QString::fromLatin1(f).size()), QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(s, Qt::ISODateWithMs);
}

QString sqliteDateText(const QDateTime& dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace hv
