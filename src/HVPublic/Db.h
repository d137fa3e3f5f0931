#pragma once
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QVariant>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

struct pg_conn;
struct sqlite3;

namespace hv {

// Which engine answers on a connection; decides how a statement is rendered.
enum class DbKind {
    LocalStore,         // the till's own SQLite file (POS.mdb)
    EmbeddedBackOffice, // a back office kept in SQLite files of a folder
    PostgreSQL,         // a back office on a PostgreSQL server
};

// A database error with the text the person is shown.
class DbError : public std::runtime_error {
public:
    DbError(const QString& text, bool connectionLost = false)
        : std::runtime_error(text.toStdString()), text_(text), connectionLost_(connectionLost) {}
    const QString& text() const { return text_; }
    bool connectionLost() const { return connectionLost_; }

private:
    QString text_;
    bool connectionLost_;
};

// The text of an error for the person: a DbError's own text, any other
// exception's what() read as UTF-8.
QString ErrorText(const std::exception& e);

// Client-side time bounds of back-office work. They hold even against a
// server that stops answering without closing the link (a frozen server
// process, a network that drops silently): a call that reaches its bound cuts
// the link and fails as a lost connection.
inline constexpr int kConnectTimeoutSeconds = 18;                    // opening a connection
inline constexpr std::chrono::milliseconds kStatementBound{30'000}; // any statement without a bound of its own
inline constexpr std::chrono::milliseconds kProbeBound{5'000};      // the keep-alive and the check before a bill

// Named parameters of a statement, bound in order of appearance (":BillNo").
using Params = std::vector<std::pair<QString, QVariant>>;

// "Column in (:Column0,:Column1,...)" with one parameter per value appended to
// params; no values give a condition that holds for no row.
QString InList(const QString& column, const QStringList& values, Params& params);

// The column lists of one server's tables by lower-case table name, kept
// across reconnections to that server.
using ColumnCache = QHash<QString, QStringList>;

// One database connection and its dialect. Statements are written once, in the
// form the till's text uses ("select top 1 ...", "[Delete]", "isnull(",
// "getdate()", "datediff(day,"), and rendered for the engine here.
class Db {
public:
    Db() = default;
    explicit Db(QString connectionName, DbKind kind);

    // Opens a SQLite file (WAL, busy time-out) under a fresh connection name.
    static Db openSqlite(const QString& path, DbKind kind, const QString& connectionName = {});
    // Opens a PostgreSQL database; host may be "host" or "host,port" or a socket
    // folder. Over TCP the link sends keep-alives and gives up on data left
    // unacknowledged, so that a network that drops silently is noticed.
    static Db openPostgres(const QString& hostAndPort, const QString& user, const QString& password,
                           const QString& database, int connectTimeoutSeconds, const QString& connectionName = {});

    bool isValid() const { return !name_.isEmpty(); }
    DbKind kind() const { return kind_; }
    bool isSqlite() const { return kind_ != DbKind::PostgreSQL; }
    const QString& connectionName() const { return name_; }
    QSqlDatabase handle() const;
    bool isOpen() const;
    // Closes and removes the connection.
    void close();

    QString render(const QString& sql) const;

    // The time bound of each statement on this handle (kStatementBound unless
    // set); a statement that reaches it throws a lost connection.
    std::chrono::milliseconds timeBound() const { return timeBound_; }
    // This connection with another bound for the statements run through the copy.
    Db withTimeBound(std::chrono::milliseconds bound) const;
    // True when the link answers a round trip within the bound (PostgreSQL),
    // or a trivial statement (SQLite). Never throws; no streaming read may be
    // open on the connection.
    bool answers(std::chrono::milliseconds bound) const;

    // Runs a statement with named parameters; throws DbError. The whole result
    // is read at once, within the time bound, so other statements may run on
    // the connection meanwhile and reading the rows never waits on the server.
    QSqlQuery exec(const QString& sql, const Params& params = {}) const;
    // For large reads: rows arrive as they are read; no other statement may run
    // on this connection until the result has been read to its end. The time
    // bound covers the call only: hold a BoundedCall while reading the rows.
    QSqlQuery execStream(const QString& sql, const Params& params = {}) const;
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const Params& params = {}) const;
    // A prepared statement for repeated execution.
    QSqlQuery prepare(const QString& sql) const;
    static void bind(QSqlQuery& q, const QString& name, const QVariant& value, DbKind kind);
    void execPrepared(QSqlQuery& q) const;

    // Write transactions: BEGIN IMMEDIATE on SQLite so that a reader turned
    // writer never meets "database is locked" halfway.
    void begin() const;
    void commit() const;
    void rollback() const;

    QStringList tables() const;
    bool hasTable(const QString& table) const;
    // The table's columns in table order, as the engine names them; from the
    // column cache when one is kept and knows the table.
    QStringList columns(const QString& table) const;
    void keepColumnsIn(std::shared_ptr<ColumnCache> cache) { columnCache_ = std::move(cache); }

    // True when the connection is gone: a connection error, or a server link
    // that reports itself closed.
    bool connectionBroken() const;
    DbError errorOf(const QSqlError& e) const;
    // The server connection under the driver; null on SQLite or when closed.
    ::pg_conn* pgConnection() const;
    // The SQLite connection under the driver; null on PostgreSQL or when closed.
    ::sqlite3* sqliteConnection() const;
    // Runs a script of several statements, triggers included, on SQLite; throws DbError.
    void execScript(const QString& script) const;

    // A value as the engine stores it (dates as text on SQLite).
    static QVariant storable(const QVariant& v, DbKind kind);

private:
    QSqlQuery run(const QString& sql, const Params& params, bool forwardOnly) const;
    QString name_;
    DbKind kind_ = DbKind::LocalStore;
    std::shared_ptr<ColumnCache> columnCache_;
    std::chrono::milliseconds timeBound_ = kStatementBound;
};

// Bounds the blocking calls on a PostgreSQL connection made while it lives,
// rows read from a streaming result included. When the bound passes first,
// the connection's socket is shut down from a watchdog thread: the call in
// progress returns at once with an error and the link is gone for good, so
// later calls fail at once too. Within a bound already held on the same
// connection by this thread, a new one adds nothing (the outer one governs).
// On SQLite it does nothing: waits there end with the busy time-out.
class BoundedCall {
public:
    BoundedCall(const Db& db, std::chrono::milliseconds bound);
    ~BoundedCall();
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    // True when the bound passed and the link was cut.
    bool expired() const;
    // A call under this bound failed with error: the time-out, reported as a
    // lost connection, when the bound passed; otherwise error itself.
    DbError failure(DbError error) const;
    // Throws the time-out when the bound passed, also after calls that
    // reported nothing wrong (a stream cut short looks like its end).
    void check() const;

private:
    const BoundedCall* governing() const { return outer_ ? outer_ : this; }
    ::pg_conn* conn_ = nullptr;
    std::chrono::milliseconds bound_;
    const BoundedCall* outer_ = nullptr; // the bound that already covers this connection
    const BoundedCall* previous_ = nullptr;
    quint64 ticket_ = 0;                 // the watchdog's entry; 0 when none
};

// A statement run again and again with new values whose rows are never read:
// the inserts of a bill, stock changes. On PostgreSQL each run is a single
// round trip that carries the values as protocol parameters (the driver's own
// prepared queries add a PREPARE and a DEALLOCATE round trip); elsewhere it is
// a prepared query. No streaming read may be open on the connection.
class BoundStatement {
public:
    // Throws DbError when the statement cannot be prepared.
    BoundStatement(const Db& db, const QString& sql);
    // The distinct ":name" parameters in order of appearance, with their colons.
    const QStringList& parameterNames() const { return names_; }
    // Binds the k-th parameter of parameterNames().
    void bind(qsizetype k, const QVariant& value);
    void bind(const QString& name, const QVariant& value);
    // Runs with the values bound so far; throws DbError.
    void exec();

private:
    const Db& db_;
    QStringList names_;
    QByteArray serverText_;          // PostgreSQL: the statement with $1..$n
    std::vector<QVariant> values_;   // PostgreSQL
    QSqlQuery query_;                // other engines
};

// The writes of one bill sent to a PostgreSQL server without waiting for each
// answer: while a Pipeline is open on the connection, BoundStatement runs are
// queued, and so are the BEGIN and COMMIT of a Transaction made on that
// connection meanwhile. finish(), or the Transaction's commit, collects the
// answers and throws the first error as DbError; the Transaction's rollback
// reads them and leaves. Statements after a failed one are not carried out.
// Other engines run each statement at once. Only BoundStatement and the
// Transaction may run on the connection until the answers are collected. The
// whole pipeline is held to the connection's statement bound.
class Pipeline {
public:
    explicit Pipeline(const Db& db);
    ~Pipeline();
    void finish();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The pipeline open on db's connection on this thread, if any.
    static Pipeline* openOn(const Db& db);
    // Queues a statement without parameters (BEGIN, COMMIT).
    void queue(const char* statement);
    // Reads every answer and leaves without throwing: what failed is rolled back next.
    void abandon();

private:
    friend class BoundStatement;
    void queued();
    // Sends a sync and reads every answer up to it; the text of the first error, if any.
    QString collect();
    void leave();
    const Db& db_;
    ::pg_conn* conn_ = nullptr;
    Pipeline* outer_ = nullptr;
    int pending_ = 0;
    bool finished_ = false;
    std::unique_ptr<BoundedCall> bound_; // the statement bound over the whole pipeline
};

// The distinct ":name" parameters of a statement in order of appearance, each
// with its colon. Quoted text and "::" casts are not parameters.
QStringList ParameterNames(const QString& statement);

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(const Db& db) : db_(db) { db_.begin(); }
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    const Db& db_;
    bool done_ = false;
};

// Reading values by column name, without regard to case.
QVariant field(const QSqlQuery& q, const QString& column);
QVariant field(const QSqlRecord& r, const QString& column);
QDateTime toDateTime(const QVariant& v);
// Text for a SQLite date column: "yyyy-MM-dd hh:mm:ss.zzz".
QString sqliteDateText(const QDateTime& dt);

} // namespace hv
