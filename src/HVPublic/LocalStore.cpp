#include "LocalStore.h"

#include "TableOps.h"
#include "Utils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sqlite3.h>

namespace hv::store {

namespace {

// Tables the programs write themselves; a file without them is no store.
const char* const kStoreTables[] = {"PosBill", "PosDetail", "hPosBill", "hPosDetail", "MaxBillNo", "PosHelp", "PosOptions"};
// Tables an upgrade carries from the old store into the new one, in this order.
const char* const kCarriedTables[] = {"PosHelp", "hPosBill", "hPosDetail"};

bool isLockCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A direct SQLite handle on an existing file, for the file-level work that Qt
// SQL does not reach: opening without creating, exact error codes, online
// backup and VACUUM INTO.
class SqliteFile {
public:
    explicit SqliteFile(const QString& path, bool create = false)
    {
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        code_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
        if (db_)
            sqlite3_busy_timeout(db_, kStoreBusyTimeoutMs);
        if (code_ != SQLITE_OK)
            error_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
    }
    ~SqliteFile()
    {
        if (db_)
            sqlite3_close_v2(db_);
    }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    bool isOpen() const { return code_ == SQLITE_OK; }
    sqlite3* handle() const { return db_; }
    int code() const { return code_; }
    const QString& error() const { return error_; }

    // Runs one statement with an optional text parameter and returns the text
    // of the first column of up to maxRows rows; nullopt on an error.
    std::optional<QStringList> query(const char* sql, const QString& parameter = {}, int maxRows = -1)
    {
        sqlite3_stmt* stmt = nullptr;
        code_ = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        if (code_ != SQLITE_OK) {
            error_ = QString::fromUtf8(sqlite3_errmsg(db_));
            return std::nullopt;
        }
        if (sqlite3_bind_parameter_count(stmt) > 0) {
            const QByteArray text = parameter.toUtf8();
            sqlite3_bind_text(stmt, 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        QStringList rows;
        while (maxRows < 0 || rows.size() < maxRows) {
            code_ = sqlite3_step(stmt);
            if (code_ != SQLITE_ROW)
                break;
            const auto* t = sqlite3_column_text(stmt, 0);
            rows << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QString());
        }
        if (code_ == SQLITE_ROW || code_ == SQLITE_DONE)
            code_ = SQLITE_OK;
        else
            error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        if (code_ != SQLITE_OK)
            return std::nullopt;
        return rows;
    }

    std::optional<QString> scalar(const char* sql, const QString& parameter = {})
    {
        auto rows = query(sql, parameter, 1);
        if (!rows)
            return std::nullopt;
        return rows->isEmpty() ? QString() : rows->first();
    }

private:
    sqlite3* db_ = nullptr;
    int code_ = SQLITE_OK;
    QString error_;
};

// Copies every page of one open database into another in one transaction of
// the target, so the copy is consistent even while the source has a WAL with
// committed pages and the target's other openers never see half a copy.
bool backupInto(SqliteFile& target, SqliteFile& source, QString* error = nullptr)
{
    sqlite3_backup* b = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!b) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(target.handle()));
        return false;
    }
    // A step meets another opener's lock after the busy handlers have waited;
    // retry until the store's time-out has passed in all.
    QElapsedTimer waited;
    waited.start();
    int rc = sqlite3_backup_step(b, -1);
    while (isLockCode(rc) && waited.elapsed() < kStoreBusyTimeoutMs) {
        sqlite3_sleep(50);
        rc = sqlite3_backup_step(b, -1);
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE && error)
        *error = QString::fromUtf8(sqlite3_errstr(rc));
    return rc == SQLITE_DONE;
}

// Removes a database file with its journal, WAL and shared-memory files.
void removeDatabaseFiles(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// The -wal, -shm and -journal of a file that is gone belong to nothing; left in
// place they would be replayed onto the next file of that name.
void removeStaleCompanions(const QString& path)
{
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

bool renameOver(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A byte copy made under a temporary name and renamed into place, so the
// target is either the old file or the whole new one.
bool copyFileOver(const QString& from, const QString& to)
{
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(from, part))
        return false;
    if (!renameOver(part, to)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

// A consistent copy of a store (WAL content included) as a new file; true on success.
bool snapshotCopy(const QString& from, const QString& to, QString* error = nullptr)
{
    SqliteFile source(from);
    if (!source.isOpen()) {
        if (error)
            *error = source.error();
        return false;
    }
    const QString part = to + QStringLiteral(".part");
    removeDatabaseFiles(part);
    bool copied = false;
    {
        SqliteFile target(part, true);
        copied = target.isOpen() && backupInto(target, source, error);
        if (!target.isOpen() && error)
            *error = target.error();
    }
    if (copied) {
        removeStaleCompanions(to);
        copied = renameOver(part, to);
        if (!copied && error)
            *error = QStringLiteral("无法写入文件：") + to;
    }
    removeDatabaseFiles(part);
    return copied;
}

// Puts the content of one store file into another through SQLite, in one
// transaction of the target: its openers and its WAL stay consistent.
void replaceContent(const QString& target, const QString& source)
{
    SqliteFile from(source);
    if (!from.isOpen())
        throw DbError(from.error() + QStringLiteral("：") + source);
    SqliteFile to(target);
    if (!to.isOpen())
        throw DbError(to.error() + QStringLiteral("：") + target);
    // A WAL file keeps its page size; leave WAL when alone so any page size fits.
    if (from.scalar("pragma page_size") != to.scalar("pragma page_size"))
        to.query("pragma journal_mode=DELETE");
    QString error;
    if (!backupInto(to, from, &error))
        throw DbError(QStringLiteral("复制数据库失败：") + error);
    to.query("pragma journal_mode=WAL");
    to.query("pragma wal_checkpoint(TRUNCATE)");
}

bool isLockedText(const QString& text)
{
    return text.contains(QLatin1String("is locked"), Qt::CaseInsensitive);
}

// Connections of this program on a file are closed before the file is set aside.
void closeConnectionsOn(const QString& path)
{
    const QFileInfo file(path);
    for (const QString& name : QSqlDatabase::connectionNames()) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid() && db.driverName() == QLatin1String("QSQLITE") && QFileInfo(db.databaseName()) == file)
            db.close();
    }
}

// Closes a connection when the scope ends, also on an error.
struct ScopedDb {
    Db db;
    ~ScopedDb() { db.close(); }
};

void carryOver(const QString& oldPath, const QString& newPath)
{
    ScopedDb oldStore;
    ScopedDb newStore;
    try {
        oldStore.db = OpenLocalStore(oldPath, QStringLiteral("storeUpgradeOld"));
    } catch (const DbError&) {
        return; // "连接数据库失败：" + oldPath, not shown: the new store keeps the template rows
    }
    try {
        newStore.db = OpenLocalStore(newPath, QStringLiteral("storeUpgradeNew"));
    } catch (const DbError&) {
        return; // "连接数据库失败：" + newPath, not shown
    }
    Transaction tx(newStore.db);
    for (const char* name : kCarriedTables) {
        const QString table = QString::fromLatin1(name);
        if (!TableExists(oldStore.db, table) || !TableExists(newStore.db, table))
            continue;
        DeleteTableRows(newStore.db, table);
        CopyTableRows(oldStore.db, newStore.db, table, table);
    }
    tx.commit();
}

} // namespace

Db OpenLocalStore(const QString& path, const QString& connectionName)
{
    if (!QFileInfo(path).isFile())
        throw DbError(QStringLiteral("本地数据库不存在：") + path);
    {
        // Looks at the file before Qt opens it: Qt would create a missing file
        // and switch a foreign one to WAL.
        SqliteFile probe(path);
        std::optional<QStringList> tables;
        if (probe.isOpen())
            tables = probe.query("select name from sqlite_master where type='table'");
        if (!tables) {
            if (isLockCode(probe.code()))
                throw StoreLockedError(QStringLiteral("本地数据库被其他程序锁定：") + path);
            throw DbError(QStringLiteral("本地数据库损坏：%1（%2）").arg(path, probe.error()));
        }
        for (const char* name : kStoreTables) {
            const QString table = QString::fromLatin1(name);
            const bool found = std::any_of(tables->begin(), tables->end(),
                                           [&](const QString& t) { return t.compare(table, Qt::CaseInsensitive) == 0; });
            if (!found)
                throw DbError(QStringLiteral("不是本地数据库：%1（缺少表 %2）").arg(path, table));
        }
    }
    try {
        return Db::openSqlite(path, DbKind::LocalStore, connectionName);
    } catch (const DbError& e) {
        if (isLockedText(e.text()))
            throw StoreLockedError(QStringLiteral("本地数据库被其他程序锁定：") + path);
        throw;
    }
}

void RepairLocalStore(const QString& folder, const QString& storePath, Prompter& prompter, const Clock& clock)
{
    closeConnectionsOn(storePath);
    const QString templatePath = WithSlash(folder) + kTemplateFile;
    if (!QFileInfo(templatePath).isFile()) {
        ShowMessageBox(prompter, QStringLiteral("没有找到本地数据库！"), 3);
        return;
    }
    const QString errPath = WithSlash(folder) + clock.now().toString(QLatin1String(kStampFormat)) + QStringLiteral(".err");
    renameOver(storePath, errPath);
    // The damaged file's WAL and journal go with it; its shared memory is dropped.
    for (const char* suffix : {"-wal", "-journal"})
        if (QFileInfo::exists(storePath + QLatin1String(suffix)))
            renameOver(storePath + QLatin1String(suffix), errPath + QLatin1String(suffix));
    removeStaleCompanions(storePath);
    copyFileOver(templatePath, storePath);
    ShowMessageBox(prompter, QStringLiteral("本地数据库损坏，系统自动修复，请重新进入系统。"), 1);
}

void CompactLocalStore(const QString& path)
{
    try {
        if (!QFileInfo(path).isFile())
            return;
        if (!snapshotCopy(path, path + QStringLiteral(".bak")))
            return;
        const QString compacted = path + QStringLiteral(".New");
        removeDatabaseFiles(compacted);
        if (QFileInfo::exists(compacted))
            return;
        SqliteFile store(path);
        if (!store.isOpen())
            return;
        const auto versionBefore = store.scalar("pragma data_version");
        bool ok = versionBefore.has_value() && store.query("VACUUM INTO ?", compacted).has_value();
        if (ok) {
            SqliteFile check(compacted);
            ok = check.isOpen() && check.scalar("pragma quick_check") == QStringLiteral("ok");
            // A row written by another opener since the VACUUM would be lost: keep the store as it is.
            ok = ok && store.scalar("pragma data_version") == versionBefore;
            ok = ok && backupInto(store, check);
        }
        if (ok) {
            store.query("pragma journal_mode=WAL");
            store.query("pragma wal_checkpoint(TRUNCATE)");
        }
        removeDatabaseFiles(compacted);
    } catch (...) {
        // Compaction is an optimisation; the store is used uncompacted.
    }
}

QString UpgradeLocalStore(const QString& folder, const Clock& clock)
{
    try {
        const QString base = WithSlash(folder);
        const QString storePath = base + kStoreFile;
        const QString templatePath = base + kTemplateFile;
        // A till's first start has no store yet: nothing to upgrade, the
        // template is put in place afterwards (not "有数据未上传！").
        if (!QFileInfo::exists(storePath))
            return {};
        const Money storeVersion = ReadStoreVersion(storePath);
        const Money templateVersion = ReadStoreVersion(templatePath);
        if (!(templateVersion > storeVersion))
            return {};
        if (StoreHasUnsentBills(storePath))
            return QStringLiteral("有数据未上传！");
        if (IsProcessRunning(kSyncProgram))
            return QStringLiteral("自动上传软件未退出！");
        if (!QFileInfo(templatePath).isFile())
            return {};
        const QString backupPath = storePath + clock.now().toString(QLatin1String(kStampFormat));
        QString error;
        if (!snapshotCopy(storePath, backupPath, &error))
            throw DbError(QStringLiteral("备份本地数据库失败：") + error);
        replaceContent(storePath, templatePath);
        carryOver(backupPath, storePath);
        return {};
    } catch (const DbError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
}

Money ReadStoreVersion(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    SqliteFile file(path);
    if (!file.isOpen())
        return {};
    const auto text = file.scalar("select OptionValue from PosOptions where OptionName='Version'");
    if (!text)
        return {};
    return Money::parse(*text).value_or(Money());
}

bool StoreHasUnsentBills(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return true;
    SqliteFile file(path);
    if (!file.isOpen())
        return true;
    const auto rows = file.query("select BillNo from PosBill where IsSent=0 or IsSent is null ", {}, 1);
    return !rows || !rows->isEmpty();
}

bool EnsureStoreFromTemplate(const QString& folder)
{
    const QString storePath = WithSlash(folder) + kStoreFile;
    const QString templatePath = WithSlash(folder) + kTemplateFile;
    if (QFileInfo::exists(storePath) || !QFileInfo(templatePath).isFile())
        return false;
    removeStaleCompanions(storePath);
    return copyFileOver(templatePath, storePath);
}

} // namespace hv::store
