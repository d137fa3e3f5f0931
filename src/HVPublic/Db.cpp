#include "Db.h"
#include "SqlDialect.h"

#include "Utils.h"
#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlResult>

#include <libpq-fe.h>
#include <sqlite3.h>

// The connection: opening either engine, running statements within their
// time bound, transactions and the table catalogue.
namespace hv {

namespace {

QString freshName(const QString& wanted)
{
    static QAtomicInt counter;
    return wanted.isEmpty() ? QStringLiteral("db%1").arg(counter.fetchAndAddRelaxed(1)) : wanted;
}

// TCP keep-alive of a back-office link: probes after 30 s of silence, every
// 10 s, and the link counts as dropped after 3 unanswered ones. Data the
// server's machine leaves unacknowledged for as long as a statement may take
// drops the link as well.
constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveCount = 3;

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

} // namespace

Db::Db(QString connectionName, DbKind kind) : name_(std::move(connectionName)), kind_(kind) {}

Db Db::openSqlite(const QString& path, DbKind kind, const QString& connectionName)
{
    const QString name = freshName(connectionName);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    // Operator and member-card passwords live in these files: owner-only, and
    // SQLite gives the -wal and -shm it makes the rights of the file.
    if (kind == DbKind::EmbeddedBackOffice)
        TightenToOwner(QFileInfo(path).absolutePath());
    CreateOwnerOnlyFile(path);
    TightenSqliteFiles(path);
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
                dialect::RegisterSqliteFunctions(raw);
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
    if (Pipeline* writes = Pipeline::openOn(*this)) {
        writes->queue("BEGIN");
        return;
    }
    exec(isSqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

void Db::commit() const
{
    // Inside a pipeline the commit goes with the writes: one round trip for all.
    if (Pipeline* writes = Pipeline::openOn(*this)) {
        writes->queue("COMMIT");
        writes->finish();
        return;
    }
    exec(QStringLiteral("COMMIT"));
}

void Db::rollback() const
{
    if (Pipeline* writes = Pipeline::openOn(*this))
        writes->abandon();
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

::sqlite3* Db::sqliteConnection() const
{
    if (kind_ == DbKind::PostgreSQL || !isOpen())
        return nullptr;
    const QVariant h = handle().driver()->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(h.data());
    return nullptr;
}

void Db::execScript(const QString& script) const
{
    sqlite3* h = sqliteConnection();
    if (!h)
        throw DbError(QStringLiteral("数据库连接已断开"), true);
    char* error = nullptr;
    if (sqlite3_exec(h, script.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(h));
        sqlite3_free(error);
        throw DbError(text);
    }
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

QString ErrorText(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        return db->text();
    return QString::fromUtf8(e.what());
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

} // namespace hv
