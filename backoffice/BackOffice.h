#pragma once
#include "Db.h"

#include <QList>
#include <QPair>
#include <QString>

// Creating a shop's back office: the system database msdb with AccountSet, and
// the account-set database with every shared table, the read-only objects and
// the three procedures. Either kind: PostgreSQL or the embedded back office (a
// folder of SQLite files: msdb.db and <DBName>.db).
namespace bo {

struct Target {
    // A folder path (absolute, or starting with ".") for the embedded back
    // office, or "host[,port]" (or a socket folder) of a PostgreSQL server.
    QString serverName;
    QString login;
    QString password;
};

struct DemoOptions {
    bool demoData = true;     // the demo shop; false leaves the tables empty
    int goodsCount = 300;     // generated goods beyond the hand-made ones
    int extraBarcodes = 0;    // additional generated extra barcodes
    int members = 0;          // additional generated members
    bool seleStore = false;   // the account set's SeleStore: tills may choose their store
};

// True when the server name means the embedded back office: a path (absolute,
// or starting with ".") that is not the socket folder of a PostgreSQL server.
bool IsEmbedded(const QString& serverName);

// Creates (or recreates) msdb and the account-set database dbName, whose
// AccountSet row (AccSetID 1) has IsPos=1. On PostgreSQL the databases are
// made through the maintenance database "postgres". dbName is a plain
// identifier (letters, digits, "_"). Throws hv::DbError on failure.
void CreateBackOffice(const Target& target, const QString& dbName, const DemoOptions& options = {});

// Creates (or recreates) only the account-set database dbName, with the
// S_AccountInfo row of accSetId; msdb is left alone. msdb is one per server,
// so tests sharing a server use this with a name of their own.
void CreateAccountDatabase(const Target& target, const QString& dbName, const DemoOptions& options = {}, int accSetId = 1);

// Opens the account-set database directly (tests, the demo).
hv::Db OpenAccountDatabase(const Target& target, const QString& dbName, const QString& connectionName = {});
// Opens msdb.
hv::Db OpenSystemDatabase(const Target& target, const QString& connectionName = {});

// The address-resolution database "tavmo_dns" with its table Tavmo_DNS (DNS, IP):
// created when missing (on PostgreSQL with the reading login "tavmo_dns_f"),
// then each entry (name, address) stored, the name upper-cased, replacing an
// older address of the same name.
void CreateResolveDatabase(const Target& target, const QList<QPair<QString, QString>>& entries);
// Opens the address-resolution database as its owner.
hv::Db OpenResolveDatabase(const Target& target, const QString& connectionName = {});

} // namespace bo
