#include "LocalStore.h"

#include "StoreSalvage.h"
#include "TableOps.h"
#include "ShippedFiles.h"
#include "Utils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::store {

namespace {

// Tables the programs write themselves; a file without them is no store.
const char* const kStoreTables[] = {"PosBill", "PosDetail", "hPosBill", "hPosDetail", "MaxBillNo", "PosHelp", "PosOptions"};
// Tables an upgrade carries from the old store into the new one, in this order;
// open payment trades and the bills they pay go along, as a customer may have
// been charged for one.
const char* const kCarriedTables[] = {"PosHelp", "hPosBill", "hPosDetail", "MaxBillNo", "PayTrade", "PayTradeBill",
                                     "PayTradeDetail"};
const QString kDamagedCause = QStringLiteral("本地数据库损坏");
const QString kUpgradeFailed = QStringLiteral("本地数据库升级失败，继续使用原数据库。原因：");
// The new store while an upgrade fills it, beside POS.mdb.
constexpr char kUpgradeSuffix[] = ".Upgrade";
const QString kRepairedText = QStringLiteral("，系统自动修复，请重新进入系统。");
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

bool isLockCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// An operating-system failure in words for the person.
QString systemCause(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限（文件或文件夹属于其他用户或不允许写入）");
    case EROFS:
        return QStringLiteral("所在的磁盘只读");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘已满");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR:
        return QStringLiteral("路径是一个文件夹");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    default:
        return QStringLiteral("系统错误 %1（%2）").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// Why SQLite could not use a file that it did not find damaged.
QString sqliteCause(int code, int systemError, const QString& text)
{
    const int primary = code & 0xff;
    const bool fromSystem = primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
                            primary == SQLITE_FULL || primary == SQLITE_PERM;
    if (fromSystem && systemError != 0)
        return systemCause(systemError);
    switch (primary) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满");
    case SQLITE_READONLY:
        return (code & 0xffff) == SQLITE_READONLY_DIRECTORY ? QStringLiteral("所在文件夹不允许写入，不能建立日志文件")
                                                            : QStringLiteral("文件不允许写入");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开文件");
    case SQLITE_IOERR:
        return QStringLiteral("磁盘读写错误");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("没有访问权限");
    case SQLITE_NOMEM:
        return QStringLiteral("内存不足");
    default:
        return text;
    }
}

StoreCheck unavailable(const QString& path, const QString& cause)
{
    return {StoreState::Unavailable, QStringLiteral("无法使用本地数据库 %1：%2").arg(path, cause)};
}

StoreCheck damaged(const QString& path, const QString& what)
{
    return {StoreState::Damaged, QStringLiteral("本地数据库损坏：%1（%2）").arg(path, what)};
}

// Damage only on SQLite's own word; every other failure lies outside the file.
StoreCheck verdictOf(const QString& path, int code, int systemError, const QString& text)
{
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return damaged(path, text);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {StoreState::Locked, QStringLiteral("本地数据库被其他程序锁定：") + path};
    default:
        return unavailable(path, sqliteCause(code, systemError, text));
    }
}

// The same verdict from the text of an error that reached Qt SQL.
StoreCheck verdictOfText(const QString& path, const QString& text)
{
    if (text.contains(QLatin1String("is locked"), Qt::CaseInsensitive))
        return verdictOf(path, SQLITE_BUSY, 0, text);
    if (text.contains(QLatin1String("malformed"), Qt::CaseInsensitive))
        return verdictOf(path, SQLITE_CORRUPT, 0, text);
    if (text.contains(QLatin1String("not a database"), Qt::CaseInsensitive))
        return verdictOf(path, SQLITE_NOTADB, 0, text);
    return unavailable(path, text);
}

// Writes a byte copy of a file as a new owner-only file, flushed to the disk.
bool copyOwnerOnly(const QString& from, const QString& to, QString* error)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = systemCause(errno) + QStringLiteral("：") + from;
        return false;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerOnly);
    if (out < 0) {
        *error = systemCause(errno) + QStringLiteral("：") + to;
        ::close(in);
        return false;
    }
    ::fchmod(out, kOwnerOnly);
    int failure = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failure = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && failure == 0;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR)
                failure = errno;
            else if (put > 0)
                done += put;
        }
        if (failure)
            break;
    }
    if (failure == 0 && ::fsync(out) != 0)
        failure = errno;
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    ::close(in);
    if (failure) {
        *error = systemCause(failure) + QStringLiteral("：") + to;
        QFile::remove(to);
        return false;
    }
    return true;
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
    // The verdict on the file after the last failed step.
    StoreCheck verdict(const QString& path) const
    {
        return verdictOf(path, db_ ? sqlite3_extended_errcode(db_) : code_, db_ ? sqlite3_system_errno(db_) : 0, error_);
    }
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

// A rename that never replaces an existing file (errno EEXIST then).
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag.
    if (QFileInfo::exists(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(a.constData(), b.constData()) == 0;
}

// An owner-only byte copy made under a temporary name and renamed into place,
// so the target is either the old file or the whole new one.
bool copyFileOver(const QString& from, const QString& to, QString* error)
{
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (!copyOwnerOnly(from, part, error))
        return false;
    if (!renameOver(part, to)) {
        *error = systemCause(errno) + QStringLiteral("：") + to;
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
    if (!CreateOwnerOnlyFile(part)) {
        if (error)
            *error = systemCause(errno) + QStringLiteral("：") + part;
        return false;
    }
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

// Copies the carried tables of the old store into the new one, in one
// transaction. Throws DbError when either store cannot be opened or a row
// cannot be carried.
void carryOver(const QString& oldPath, const QString& newPath)
{
    ScopedDb oldStore;
    ScopedDb newStore;
    oldStore.db = OpenLocalStore(oldPath, QStringLiteral("storeUpgradeOld"));
    newStore.db = OpenLocalStore(newPath, QStringLiteral("storeUpgradeNew"));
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

// Looks at a store file without Qt, which would create a missing file and
// switch a foreign one to WAL. The store runs in WAL mode; joining it needs
// its -wal and -shm files, which a read-only folder or a full disk refuse.
// How much of a store file inspectStore reads with SQLite's quick check.
enum class CheckDepth {
    None,
    TillTables, // every table but the catalogue a download fills (kCatalogueTables)
    Whole,
};

// The tables only a download writes, in one transaction each; they hold
// nearly all of a large store's pages. A table whose name starts with the
// goods' search index belongs to that index.
const char* const kCatalogueTables[] = {"B_Goods", "B_BarCode", "B_VIPCards"};

bool isCatalogueTable(const QString& table)
{
    return table.startsWith(kGoodsSearchTable, Qt::CaseInsensitive)
           || std::any_of(std::begin(kCatalogueTables), std::end(kCatalogueTables),
                          [&](const char* c) { return table.compare(QLatin1String(c), Qt::CaseInsensitive) == 0; });
}

StoreCheck inspectStore(const QString& path, CheckDepth depth)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return {StoreState::Unavailable, QStringLiteral("没有找到本地数据库！（%1）").arg(path)};
        return unavailable(path, systemCause(errno));
    }
    if (!S_ISREG(st.st_mode))
        return unavailable(path, QStringLiteral("不是文件"));
    SqliteFile file(path);
    if (!file.isOpen())
        return file.verdict(path);
    const auto tables = file.query("select name from sqlite_master where type='table'");
    if (!tables)
        return file.verdict(path);
    // SQLite opens a file it may not write read-only; a till cannot sell on that.
    if (sqlite3_db_readonly(file.handle(), "main") == 1)
        return unavailable(path, systemCause(EACCES));
    for (const char* table : kStoreTables) {
        const QString wanted = QString::fromLatin1(table);
        const bool found = std::any_of(tables->begin(), tables->end(),
                                       [&](const QString& t) { return t.compare(wanted, Qt::CaseInsensitive) == 0; });
        if (!found)
            return {StoreState::Damaged, QStringLiteral("不是本地数据库：%1（缺少表 %2）").arg(path, wanted)};
    }
    if (depth == CheckDepth::Whole) {
        const auto result = file.query("pragma quick_check", {}, 1);
        if (!result)
            return file.verdict(path);
        if (result->value(0) != QLatin1String("ok"))
            return damaged(path, result->value(0));
    }
    if (depth == CheckDepth::TillTables) {
        for (const QString& table : *tables) {
            if (isCatalogueTable(table))
                continue;
            const auto result = file.query("select * from pragma_quick_check(?)", table, 1);
            if (!result)
                return file.verdict(path);
            if (result->value(0) != QLatin1String("ok"))
                return damaged(path, result->value(0));
        }
    }
    const auto mode = file.scalar("pragma journal_mode=WAL");
    if (!mode)
        return file.verdict(path);
    if (mode->compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return unavailable(path, QStringLiteral("无法建立日志文件（文件夹不允许写入或磁盘已满）"));
    return {};
}

// Puts what was read of a damaged store into a fresh one in one transaction
// and leaves the fresh file without a WAL, ready to be renamed into place.
void fillFreshStore(const QString& freshPath, SalvagedBills& salvaged)
{
    {
        ScopedDb fresh;
        fresh.db = Db::openSqlite(freshPath, DbKind::LocalStore, QStringLiteral("storeRepair"));
        Transaction tx(fresh.db);
        const std::pair<const char*, RowSet*> tables[] = {
            {"PosBill", &salvaged.bills},       {"PosDetail", &salvaged.lines},   {"hPosBill", &salvaged.heldBills},
            {"hPosDetail", &salvaged.heldLines}, {"MaxBillNo", &salvaged.counter},
            {"PayTrade", &salvaged.trades},     {"PayTradeBill", &salvaged.tradeBills},
            {"PayTradeDetail", &salvaged.tradeLines},
        };
        for (const auto& [name, rows] : tables) {
            if (rows->rowCount() == 0)
                continue;
            const QString table = QString::fromLatin1(name);
            DeleteTableRows(fresh.db, table);
            rows->rewind();
            const QString insert = BuildCommonInsert(table, *rows, fresh.db);
            if (!insert.isEmpty())
                InsertEachRow(insert, *rows, fresh.db);
        }
        tx.commit();
    }
    SqliteFile file(freshPath);
    if (!file.isOpen() || !file.scalar("pragma journal_mode=DELETE"))
        throw DbError(file.error() + QStringLiteral("：") + freshPath);
}

// A name <yyyyMMddhhmmss>.err in the folder that no earlier repair took.
QString freeSetAsideName(const QString& base, const Clock& clock)
{
    QDateTime at = clock.now();
    QString path;
    for (int i = 0; i < 3600; ++i, at = at.addSecs(1)) {
        path = base + at.toString(QLatin1String(kStampFormat)) + QStringLiteral(".err");
        if (!QFileInfo::exists(path))
            break;
    }
    return path;
}

const char* const kCarriedCompanions[] = {"-wal", "-journal"};

// Moves a damaged store and the companions that hold part of its content to
// the .err name, owner-only; all of it or, on a failure, none of it.
bool setAside(const QString& storePath, const QString& errPath, QString* error)
{
    if (!renameNoReplace(storePath, errPath)) {
        *error = systemCause(errno);
        return false;
    }
    QStringList moved;
    for (const char* suffix : kCarriedCompanions) {
        const QString from = storePath + QLatin1String(suffix);
        if (!QFileInfo::exists(from))
            continue;
        if (!renameNoReplace(from, errPath + QLatin1String(suffix))) {
            // Left behind, a -wal would be replayed onto the fresh store.
            *error = systemCause(errno);
            for (const QString& m : moved)
                renameOver(errPath + m, storePath + m);
            renameOver(errPath, storePath);
            return false;
        }
        moved << QLatin1String(suffix);
    }
    QFile::remove(storePath + QStringLiteral("-shm"));
    ::chmod(QFile::encodeName(errPath).constData(), kOwnerOnly);
    for (const QString& m : moved)
        ::chmod(QFile::encodeName(errPath + m).constData(), kOwnerOnly);
    return true;
}

void putBack(const QString& errPath, const QString& storePath)
{
    for (const char* suffix : kCarriedCompanions)
        if (QFileInfo::exists(errPath + QLatin1String(suffix)))
            renameOver(errPath + QLatin1String(suffix), storePath + QLatin1String(suffix));
    renameOver(errPath, storePath);
}

QString repairedText(const RepairOutcome& o, const QString& cause)
{
    QString text = (cause.isEmpty() ? kDamagedCause : cause) + kRepairedText + QStringLiteral("\r\n已恢复未上传的单据 %1 张").arg(o.recoveredBills);
    if (o.recoveredHeldBills > 0)
        text += QStringLiteral("、挂单 %1 张").arg(o.recoveredHeldBills);
    text += QStringLiteral("。");
    if (o.incompleteBills > 0)
        text += QStringLiteral("另有 %1 张未上传的单据不完整，没有恢复。").arg(o.incompleteBills);
    return text + QStringLiteral("损坏的数据库已保存为 %1，没有恢复的数据都在该文件中。").arg(o.setAsidePath);
}

} // namespace

Db OpenLocalStore(const QString& path, const QString& connectionName)
{
    const StoreCheck check = inspectStore(path, CheckDepth::None);
    if (!check.sound())
        throw StoreError(check);
    TightenSqliteFiles(path);
    try {
        return Db::openSqlite(path, DbKind::LocalStore, connectionName);
    } catch (const StoreError&) {
        throw;
    } catch (const DbError& e) {
        throw StoreError(verdictOfText(path, e.text()));
    }
}

StoreCheck CheckLocalStore(const QString& path)
{
    return inspectStore(path, CheckDepth::Whole);
}

StoreCheck CheckStoreAtStart(const QString& path)
{
    return inspectStore(path, CheckDepth::TillTables);
}

RepairOutcome RepairLocalStore(const QString& folder, const QString& storePath, Prompter& prompter, const Clock& clock,
                               const QString& cause)
{
    RepairOutcome outcome;
    closeConnectionsOn(storePath);
    const QString base = WithSlash(folder);
    const QString templatePath = ShippedFile(base, kTemplateFile);
    if (!QFileInfo(templatePath).isFile()) {
        ShowMessageBox(prompter, QStringLiteral("没有找到本地数据库！"), hv::MessageKind::Error);
        return outcome;
    }
    const QString fresh = storePath + QStringLiteral(".part");
    std::optional<WaitScope> wait(std::in_place, prompter, QStringLiteral("正在修复本地数据库,请稍候..."));
    const auto fail = [&](const QString& why) {
        removeDatabaseFiles(fresh);
        wait.reset();
        ShowMessageBox(prompter, QStringLiteral("本地数据库损坏，自动修复没有完成，损坏的数据库没有改动。原因：") + why, hv::MessageKind::Error);
        return outcome;
    };
    // The fresh store is made and filled beside the damaged one before anything is moved.
    removeDatabaseFiles(fresh);
    QString error;
    if (!copyOwnerOnly(templatePath, fresh, &error))
        return fail(error);
    SalvagedBills salvaged = SalvageBills(storePath);
    try {
        fillFreshStore(fresh, salvaged);
    } catch (const DbError& e) {
        return fail(e.text());
    }
    const QString errPath = freeSetAsideName(base, clock);
    if (!setAside(storePath, errPath, &error))
        return fail(QStringLiteral("无法改名为 %1：%2").arg(errPath, error));
    if (!renameOver(fresh, storePath)) {
        error = systemCause(errno);
        putBack(errPath, storePath);
        return fail(QStringLiteral("无法启用新的本地数据库：") + error);
    }
    outcome.repaired = true;
    outcome.setAsidePath = errPath;
    outcome.recoveredBills = salvaged.bills.rowCount();
    outcome.incompleteBills = salvaged.incompleteBills;
    outcome.recoveredHeldBills = salvaged.heldBills.rowCount();
    wait.reset();
    ShowMessageBox(prompter, repairedText(outcome, cause), hv::MessageKind::Information);
    return outcome;
}

QStringList MissingStoreTables(const QString& storePath, const QString& templatePath)
{
    if (!QFileInfo(storePath).isFile() || !QFileInfo(templatePath).isFile())
        return {};
    const char* const listTables = "select name from sqlite_master where type='table' order by rowid";
    SqliteFile templateFile(templatePath);
    const auto wanted = templateFile.isOpen() ? templateFile.query(listTables) : std::nullopt;
    SqliteFile store(storePath);
    const auto present = store.isOpen() ? store.query(listTables) : std::nullopt;
    if (!wanted || !present)
        return {};
    QStringList missing;
    for (const QString& table : *wanted) {
        if (table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        if (!present->contains(table, Qt::CaseInsensitive))
            missing << table;
    }
    return missing;
}

StoreCheck CompactLocalStore(const QString& path)
{
    // A damaged store must not overwrite the last good backup.
    const StoreCheck check = CheckLocalStore(path);
    if (!check.sound())
        return check;
    try {
        if (!snapshotCopy(path, path + QStringLiteral(".bak")))
            return check;
        const QString compacted = path + QStringLiteral(".New");
        removeDatabaseFiles(compacted);
        // VACUUM INTO fills an empty file and keeps its rights.
        if (!CreateOwnerOnlyFile(compacted))
            return check;
        SqliteFile store(path);
        if (!store.isOpen()) {
            removeDatabaseFiles(compacted);
            return check;
        }
        const auto versionBefore = store.scalar("pragma data_version");
        bool ok = versionBefore.has_value() && store.query("VACUUM INTO ?", compacted).has_value();
        if (ok) {
            SqliteFile newCopy(compacted);
            ok = newCopy.isOpen() && newCopy.scalar("pragma quick_check") == QStringLiteral("ok");
            // A row written by another opener since the VACUUM would be lost: keep the store as it is.
            ok = ok && store.scalar("pragma data_version") == versionBefore;
            ok = ok && backupInto(store, newCopy);
        }
        if (ok) {
            store.query("pragma journal_mode=WAL");
            store.query("pragma wal_checkpoint(TRUNCATE)");
        }
        removeDatabaseFiles(compacted);
    } catch (...) {
        // Compaction is an optimisation; the store is used uncompacted.
    }
    return check;
}

QString UpgradeLocalStore(const QString& folder, const Clock& clock)
{
    try {
        const QString base = WithSlash(folder);
        const QString storePath = base + kStoreFile;
        const QString templatePath = ShippedFile(base, kTemplateFile);
        // A till's first start has no store yet: nothing to upgrade, the
        // template is put in place afterwards (not "有数据未上传！").
        if (!QFileInfo::exists(storePath))
            return {};
        const Money storeVersion = ReadStoreVersion(storePath);
        const Money templateVersion = ReadStoreVersion(templatePath);
        if (!(templateVersion > storeVersion))
            return {};
        // A store that is not sound is no upgrade case: opening it repairs
        // a damaged one and names what keeps any other from use.
        if (!CheckLocalStore(storePath).sound())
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
        // The new store is made whole beside the old one before it takes the
        // old one's place: a new store without the held bills, the bill
        // counter and the open trades would give numbers twice and lose trades
        // a customer may have paid.
        const QString upgradedPath = storePath + QLatin1String(kUpgradeSuffix);
        removeDatabaseFiles(upgradedPath);
        try {
            if (!snapshotCopy(templatePath, upgradedPath, &error))
                throw DbError(error + QStringLiteral("：") + templatePath);
            carryOver(backupPath, upgradedPath);
        } catch (const std::exception& e) {
            removeDatabaseFiles(upgradedPath);
            removeDatabaseFiles(backupPath); // the store was not touched
            return kUpgradeFailed + ErrorText(e);
        }
        // One transaction of the store: it takes the whole new content or keeps its own.
        try {
            replaceContent(storePath, upgradedPath);
        } catch (const std::exception& e) {
            removeDatabaseFiles(upgradedPath);
            return kUpgradeFailed + ErrorText(e);
        }
        removeDatabaseFiles(upgradedPath);
        return {};
    } catch (const std::exception& e) {
        return ErrorText(e);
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
    const QByteArray unsent = (QStringLiteral("select BillNo from PosBill where ") + kUnsentBillCondition).toUtf8();
    const auto rows = file.query(unsent.constData(), {}, 1);
    return !rows || !rows->isEmpty();
}

bool IsUnsentMark(const QVariant& isSent)
{
    if (isSent.isNull())
        return true;
    bool numeric = false;
    const double v = isSent.toDouble(&numeric);
    return numeric && v == 0;
}

QStringList UnsentBillNos(const Db& store)
{
    QStringList numbers;
    QSqlQuery q = store.exec(QStringLiteral("select BillNo from PosBill where %1 order by BillNo").arg(kUnsentBillCondition));
    while (q.next())
        numbers << q.value(0).toString();
    return numbers;
}

int CountUnsentBills(const Db& store)
{
    return store.scalar(QStringLiteral("select count(*) from PosBill where ") + kUnsentBillCondition).toInt();
}

void DeleteLocalBill(const Db& store, const QString& billNo)
{
    DeleteLocalBills(store, {billNo});
}

void DeleteLocalBills(const Db& store, const QStringList& billNos)
{
    if (billNos.isEmpty())
        return;
    Params p;
    const QString named = InList(QStringLiteral("BillNo"), billNos, p);
    Transaction t(store);
    store.exec(QStringLiteral("delete from PosDetail where ") + named, p);
    store.exec(QStringLiteral("delete from PosBill where ") + named, p);
    t.commit();
}

void DeleteSentBills(const Db& store)
{
    Transaction t(store);
    store.exec(QStringLiteral("delete from PosDetail where BillNo in (select BillNo from PosBill where IsSent=1)"));
    store.exec(QStringLiteral("delete from PosBill where IsSent=1"));
    t.commit();
}

bool EnsureStoreFromTemplate(const QString& folder)
{
    const QString storePath = WithSlash(folder) + kStoreFile;
    const QString templatePath = ShippedFile(folder, kTemplateFile);
    if (QFileInfo::exists(storePath) || !QFileInfo(templatePath).isFile())
        return false;
    removeStaleCompanions(storePath);
    QString error;
    if (!copyFileOver(templatePath, storePath, &error))
        throw StoreError({StoreState::Unavailable, QStringLiteral("无法从模板建立本地数据库：") + error});
    return true;
}

QString GoodsSearchMatch(const QString& text)
{
    // Character starts in UTF-16 units, a surrogate pair being one character;
    // a trigram is cut from the text itself, so it reaches SQLite converted
    // as the stored texts were.
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate()))
            starts << i;
    starts << text.size();
    QStringList trigrams;
    for (qsizetype c = 0; c + 3 < starts.size(); ++c) {
        QString trigram = text.mid(starts.at(c), starts.at(c + 3) - starts.at(c));
        trigram.replace(u'"', QStringLiteral("\"\""));
        trigrams << u'"' + trigram + u'"';
    }
    trigrams.removeDuplicates();
    return trigrams.join(QStringLiteral(" AND "));
}

QString LikeLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'!')
            out += u'!';
        out += c;
    }
    return out;
}

QString CaseBlindLike(const Db& db)
{
    return db.kind() == DbKind::PostgreSQL ? QStringLiteral(" ilike ") : QStringLiteral(" like ");
}

} // namespace hv::store
