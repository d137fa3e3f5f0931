#pragma once
#include "Db.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Schema scripts and bulk rows for either kind of back office.
namespace bo::sql {

// The statements of a script, comments removed; semicolons inside quotes and
// dollar-quoted bodies do not split.
QStringList SplitStatements(const QString& script);

// A statement in the store's dialect (REAL, DATETIME, [Delete]) for PostgreSQL:
// double precision, timestamp, "delete"; constraint names keep their case, so
// that an error names them as written ("PK_PosBill_BillNo").
QString ToPostgres(const QString& statement);

// A script compiled into the program ("account.sql", "store_schema.sql", ...).
QString Script(const QString& name);

// Runs a script: one in the store's dialect is translated for the engine;
// a script named pg_* is PostgreSQL's own and runs as written.
void RunScript(const hv::Db& db, const QString& name);

// The tables of the store schema without the till's own ones (held bills, the
// bill counter and the hot keys), which the back office does not carry.
void CreateSharedStoreTables(const hv::Db& db);

// Appends rows to one table: a reused prepared insert on SQLite, COPY on
// PostgreSQL. Runs inside the caller's transaction; nothing else may use the
// connection until finish().
class RowWriter {
public:
    RowWriter(const hv::Db& db, const QString& table, const QStringList& columns);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void add(const QVariantList& values);
    // Ends the rows; throws hv::DbError when the engine refused them.
    void finish();
    qint64 count() const { return count_; }

private:
    void flush();

    const hv::Db& db_;
    QString table_;
    int columnCount_;
    qint64 count_ = 0;
    bool finished_ = false;
    QSqlQuery insert_;    // SQLite
    void* conn_ = nullptr; // PostgreSQL: the PGconn in COPY mode
    QByteArray buffer_;
};

} // namespace bo::sql
