#pragma once
#include "Db.h"
#include "Money.h"
#include "Prompter.h"

#include <QString>

namespace hv {

// The till's own store, POS.mdb, and its template DBStruct.mdb in the program folder.
namespace store {

inline const QString kStoreFile = QStringLiteral("POS.mdb");
inline const QString kTemplateFile = QStringLiteral("DBStruct.mdb");
inline const QString kSyncProgram = QStringLiteral("TillSync.exe");
// How long an opener waits for another process that holds the store locked.
inline constexpr int kStoreBusyTimeoutMs = 10000;

// The store is sound but another process kept it locked past the busy time-out.
class StoreLockedError : public DbError {
public:
    using DbError::DbError;
};

// Opens a store file shared with the other programs (WAL, busy time-out).
// Throws DbError when the file is missing or cannot be read as a store (it is
// then never created or changed). A file that is only locked by another
// process is waited for and, still locked, reported as StoreLockedError.
Db OpenLocalStore(const QString& path, const QString& connectionName = QStringLiteral("conClient"));

// Sets a damaged store aside as <yyyyMMddhhmmss>.err (its -wal and -journal go
// along) and puts the template in its place, telling the person; without a
// template says "没有找到本地数据库！". This program's connections on the file
// are closed first.
void RepairLocalStore(const QString& folder, const QString& storePath, Prompter& prompter, const Clock& clock = Clock());

// .bak copy, compact into .New, copy it back over the store through SQLite (so
// other openers and the WAL stay consistent), delete .New; every failure is
// swallowed and leaves the store as it was.
void CompactLocalStore(const QString& path);

// Replaces POS.mdb by a newer template, carrying over hot keys and held bills.
// Returns the text to show, empty when there is nothing to report.
QString UpgradeLocalStore(const QString& folder, const Clock& clock = Clock());

// Neither creates nor changes the file: missing or unreadable is version 0.
Money ReadStoreVersion(const QString& path);
// A missing or unreadable file counts as holding unsent bills.
bool StoreHasUnsentBills(const QString& path);

// Copies the template in when POS.mdb is missing; true when it did.
bool EnsureStoreFromTemplate(const QString& folder);

} // namespace store
} // namespace hv
