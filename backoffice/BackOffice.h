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

// Builds a fresh back office for tests and benchmarks: drops msdb and the
// account-set database dbName when they exist (losing every bill in them), then
// creates both, with AccountSet row AccSetID 1 → dbName, IsPos=1. On
// PostgreSQL the databases are made through the maintenance database
// "postgres". dbName is a plain identifier (letters, digits, "_"). Throws
// hv::DbError on failure. A shop's back office is made by InstallAccountSet.
void RecreateBackOffice(const Target& target, const QString& dbName, const DemoOptions& options = {});

// Builds a fresh account-set database dbName for tests and benchmarks (dropping
// one of that name), with the S_AccountInfo row of accSetId; msdb is left alone.
void RecreateAccountDatabase(const Target& target, const QString& dbName, const DemoOptions& options = {}, int accSetId = 1);

// What an operator allows when an account set is installed.
struct InstallChoice {
    bool replaceExisting = false; // an existing account-set database is backed up, then rebuilt
    bool useForTills = false;     // the tills' account set (AccountSet.IsPos) becomes this one
    QString backupFolder;         // where the backup of a replaced database goes (default: the current folder)
};

struct Installed {
    int accSetId = 0;
    bool usedByTills = false;   // AccountSet.IsPos of this account set
    bool newSystemDatabase = false;
    QString backup;             // the dump file or folder copy of what was replaced
};

// The refusal to build over an existing account set.
class ExistingAccountSet : public hv::DbError {
public:
    using hv::DbError::DbError;
};

// True when the account-set database dbName exists on the target.
bool AccountDatabaseExists(const Target& target, const QString& dbName);

// A shop's back office: the account-set database dbName is created beside any
// other one of the server and gets its own AccountSet row in msdb (msdb is made
// when missing). An existing database of that name is refused with
// ExistingAccountSet unless choice.replaceExisting, and then first backed up (a
// dump made with pg_dump, or a copy of the embedded folder). The tills' account
// set changes only with choice.useForTills, or when no account set is theirs yet.
Installed InstallAccountSet(const Target& target, const QString& dbName, const DemoOptions& options, const InstallChoice& choice);

// Makes the account set dbName (already in msdb) the one the tills use.
void UseAccountSetForTills(const Target& target, const QString& dbName);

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
