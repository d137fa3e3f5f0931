/*
 * Creates, replaces, backs up and opens a shop's back-office databases, either on a PostgreSQL
 * server or in a folder of SQLite files; IsEmbedded on the target's server name picks the kind.
 * Every build goes through build(), which hands a fill callback a fresh database inside one
 * transaction. SQLite databases are built under a ".new" name and renamed into place. PostgreSQL
 * databases are dropped and recreated, and dropped again if the fill fails. InstallAccountSet
 * reads msdb's AccountSet rows first, backs up an existing account-set database when replacing it,
 * rebuilds it, then adds or updates its row and the IsPos mark. Each connection opens under a
 * fresh unique name and is closed on every path, including before a rethrow.
 */
#include "BackOffice.h"
#include "ServerLink.h"
#include "Utils.h"

#include "BoSql.h"
#include "DemoData.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

namespace bo {

namespace {

// Building and filling a shop's database runs statements far longer than a till's.
constexpr std::chrono::minutes kBuildStatementBound{30};
// msdb holds the AccountSet table; checkAccountSetName refuses this name, case-insensitively, as
// an account-set name.
const QString kSystemDatabase = QStringLiteral("msdb");
const QString kResolveDatabase = QStringLiteral("tavmo_dns");
const QString kResolveLogin = QStringLiteral("tavmo_dns_f");

// Database names end up in DDL and file names, where no parameter can stand.
void checkDatabaseName(const QString& name)
{
    // The first character must be a letter or underscore and at most 62 more follow, so names have
    // 1 to 63 characters: "shop_1" passes, while "1shop" and "shop-1" throw. Names are spliced
    // into SQL between double quotes and into file names, so this pattern keeps quotes, dots and
    // slashes out of them.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!re.match(name).hasMatch())
        throw hv::DbError(QStringLiteral("帐套数据库名称无效：") + name + QStringLiteral("（只能使用字母、数字和下划线，且不以数字开头）"));
}

QString folderOf(const Target& target)
{
    // For the embedded back office the server name is the folder, trimmed and made absolute
    // against the current directory, so "./bo" and "bo/../bo" give the same path.
    return QDir::cleanPath(QDir(target.serverName.trimmed()).absolutePath());
}

QString sqliteFile(const Target& target, const QString& dbName)
{
    // Each database is one file "<name>.db" in that folder, for example msdb.db.
    return QDir(folderOf(target)).filePath(dbName + QStringLiteral(".db"));
}

void removeSqliteFile(const QString& path)
{
    // The empty suffix removes the main file. The others are SQLite's write-ahead log,
    // shared-memory and rollback-journal companions, which could otherwise be applied to a new
    // file of the same name.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString p = path + QLatin1String(suffix);
        if (QFile::exists(p) && !QFile::remove(p))
            throw hv::DbError(QStringLiteral("无法删除数据库文件：") + p);
    }
}

hv::Db openPg(const Target& target, const QString& database, const QString& connectionName = {})
{
    // Every statement on these connections gets the thirty-minute bound, because scripts and demo
    // fills run long.
    hv::Db db = hv::Db::openPostgres(target.serverName, target.login, target.password, database, hv::kConnectTimeoutSeconds,
                                     connectionName)
                    .withTimeBound(kBuildStatementBound);
    try {
        db.exec(QStringLiteral("set client_min_messages to warning")); // no notices of "if exists" on the console
    } catch (...) {
        // The connection is closed before rethrowing, so a failed setup leaves no named connection
        // open.
        db.close();
        throw;
    }
    return db;
}

QString uniqueConnection(const QString& role)
{
    // Joins a role and the first 12 hex digits of a random UUID, for example
    // "bo_admin_3f2a9c01b7e4", so no two connections opened here share a name.
    return QStringLiteral("bo_%1_%2").arg(role, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Builds an embedded database beside its final name and puts it in place only
// when complete, so a failure never leaves half a database behind.
void buildSqlite(const QString& path, const std::function<void(const hv::Db&)>& fill)
{
    const QString folder = QFileInfo(path).absolutePath();
    // A missing folder is created owner-only; an existing one is tightened on the next line.
    if (!QFileInfo(folder).isDir() && !hv::MakeOwnerOnlyFolder(folder))
        throw hv::DbError(QStringLiteral("无法创建后台文件夹：") + folder);
    hv::TightenToOwner(folder);
    const QString building = path + QStringLiteral(".new");
    // Clears any leftovers of an earlier failed build under the ".new" name.
    removeSqliteFile(building);
    {
        hv::Db db = hv::Db::openSqlite(building, hv::DbKind::EmbeddedBackOffice, uniqueConnection(QStringLiteral("build")));
        try {
            hv::Transaction tx(db);
            // The fill runs in a single transaction, so if it throws, the work is rolled back and
            // the file is then deleted.
            fill(db);
            tx.commit();
        } catch (...) {
            db.close();
            removeSqliteFile(building);
            throw;
        }
        // Closes the connection before the rename, so the file is complete and released when it
        // moves.
        db.close();
    }
    // The old database and its companions are removed only after the new one is complete. Between
    // this line and the rename, no database exists under the final name.
    removeSqliteFile(path);
    if (!QFile::rename(building, path)) {
        removeSqliteFile(building);
        throw hv::DbError(QStringLiteral("无法创建数据库文件：") + path);
    }
}

// Drops and creates a PostgreSQL database, then fills it in one transaction;
// a failure drops it again.
void buildPostgres(const Target& target, const QString& database, const std::function<void(const hv::Db&)>& fill)
{
    {
        hv::Db admin = openPg(target, QStringLiteral("postgres"), uniqueConnection(QStringLiteral("admin")));
        try {
            // "with (force)" drops the database even while other sessions are connected, ending
            // them. The quoted name keeps its case, and quoting it is sound only because
            // checkDatabaseName has limited the name.
            admin.exec(QStringLiteral("drop database if exists \"%1\" with (force)").arg(database));
            // Using template0 with UTF8 and C collation makes the database independent of the
            // server's locale and of anything added to template1.
            admin.exec(QStringLiteral("create database \"%1\" template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C'").arg(database));
        } catch (...) {
            admin.close();
            throw;
        }
        admin.close();
    }
    try {
        hv::Db db = openPg(target, database, uniqueConnection(QStringLiteral("build")));
        try {
            hv::Transaction tx(db);
            fill(db);
            tx.commit();
        } catch (...) {
            db.close();
            throw;
        }
        db.close();
    } catch (...) {
        try {
            hv::Db admin = openPg(target, QStringLiteral("postgres"), uniqueConnection(QStringLiteral("admin")));
            admin.exec(QStringLiteral("drop database if exists \"%1\" with (force)").arg(database));
            admin.close();
        } catch (const hv::DbError&) {
            // The first error is the one worth telling.
        }
        // Rethrows the original build error, never one from the cleanup.
        throw;
    }
}

void build(const Target& target, const QString& database, const std::function<void(const hv::Db&)>& fill)
{
    if (IsEmbedded(target.serverName))
        buildSqlite(sqliteFile(target, database), fill);
    else
        buildPostgres(target, database, fill);
}

void fillSystemDatabase(const hv::Db& db)
{
    if (db.kind() == hv::DbKind::PostgreSQL)
        sql::RunScript(db, QStringLiteral("pg_helpers.sql"));
    sql::RunScript(db, QStringLiteral("msdb.sql"));
}

void addAccountSetRow(const hv::Db& db, int accSetId, const QString& dbName, const DemoOptions& options, bool forTills)
{
    // SeleStore and IsPos are stored as 1 or 0.
    db.exec(QStringLiteral("insert into AccountSet (AccSetID, DBName, SeleStore, IsPos) values (:AccSetID, :DBName, :SeleStore, :IsPos)"),
            {{QStringLiteral("AccSetID"), accSetId},
             {QStringLiteral("DBName"), dbName},
             {QStringLiteral("SeleStore"), options.seleStore ? 1 : 0},
             {QStringLiteral("IsPos"), forTills ? 1 : 0}});
}

// The tills read the one account set with IsPos=1.
void markForTills(const hv::Db& msdb, int accSetId)
{
    // One update sets IsPos to 1 on the chosen row and 0 on all others, so at most one row stays
    // marked. If accSetId has no row, every row ends at 0.
    msdb.exec(QStringLiteral("update AccountSet set IsPos=case when AccSetID=:AccSetID then 1 else 0 end"),
              {{QStringLiteral("AccSetID"), accSetId}});
}

// One AccountSet row as InstallAccountSet reads it: its id and whether the tills use it.
struct AccountSetRow {
    int accSetId;
    bool isPos;
};

void checkAccountSetName(const QString& dbName)
{
    checkDatabaseName(dbName);
    // The comparison ignores case, so "MSDB" is refused too. Building an account set under any of
    // these names would drop msdb, the resolve database or PostgreSQL's maintenance database.
    if (dbName.compare(kSystemDatabase, Qt::CaseInsensitive) == 0 || dbName.compare(kResolveDatabase, Qt::CaseInsensitive) == 0
        || dbName.compare(QStringLiteral("postgres"), Qt::CaseInsensitive) == 0)
        throw hv::DbError(QStringLiteral("帐套数据库名称不能是 ") + dbName);
}

QString placeOf(const Target& target)
{
    // Used only in messages, to tell the operator where the database was looked for.
    return IsEmbedded(target.serverName) ? QStringLiteral("内嵌后台，文件夹 %1").arg(folderOf(target))
                                         : QStringLiteral("PostgreSQL 服务器 %1").arg(target.serverName);
}

bool databaseExists(const Target& target, const QString& database)
{
    // For the embedded kind, existence means only that the main file exists.
    if (IsEmbedded(target.serverName))
        return QFileInfo::exists(sqliteFile(target, database));
    hv::Db admin = openPg(target, QStringLiteral("postgres"), uniqueConnection(QStringLiteral("admin")));
    bool found = false;
    try {
        // scalar gives an invalid QVariant when no row comes back, so isValid means the database
        // was found.
        found = admin.scalar(QStringLiteral("select 1 from pg_database where datname=:Name"), {{QStringLiteral("Name"), database}}).isValid();
    } catch (...) {
        admin.close();
        throw;
    }
    admin.close();
    return found;
}

QString stamp()
{
    // Local time to the second in the format yyyyMMdd-hhmmss. Two folder backups within the same
    // second would get the same name, and backUpFolder refuses the second one.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
}

// A copy of the whole embedded folder beside it (or in backupFolder): every
// database through VACUUM INTO, consistent even while tills write; other files
// byte for byte. Owner-only like the folder itself.
QString backUpFolder(const Target& target, const QString& backupFolder)
{
    const QString folder = folderOf(target);
    // Without backupFolder, the copy goes beside the back-office folder, not inside it.
    const QString parent = backupFolder.isEmpty() ? QFileInfo(folder).absolutePath() : QDir(backupFolder).absolutePath();
    // For example, a folder /srv/bo gives a copy at /srv/bo-backup-<stamp>.
    const QString copy = QDir(parent).filePath(QFileInfo(folder).fileName() + QStringLiteral("-backup-") + stamp());
    // An existing copy is refused rather than merged into.
    if (QFileInfo::exists(copy) || !hv::MakeOwnerOnlyFolder(copy))
        throw hv::DbError(QStringLiteral("无法创建备份文件夹：") + copy);
    const QDir from(folder);
    for (const QFileInfo& file : from.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = file.fileName();
        // Companion files and ".new" files are skipped. VACUUM INTO already writes each database's
        // committed content, and a half-built database is not part of the back office.
        static const QRegularExpression companion(QStringLiteral("(-wal|-shm|-journal|\\.new)$"));
        if (companion.match(name).hasMatch())
            continue;
        const QString to = QDir(copy).filePath(name);
        if (name.endsWith(QStringLiteral(".db"))) {
            // The target is created empty and owner-only first; SQLite's VACUUM INTO accepts an
            // existing empty file, so the copy is owner-only from the start.
            if (!hv::CreateOwnerOnlyFile(to))
                throw hv::DbError(QStringLiteral("无法写入备份：") + to);
            hv::Db db = hv::Db::openSqlite(file.absoluteFilePath(), hv::DbKind::EmbeddedBackOffice, uniqueConnection(QStringLiteral("backup")));
            try {
                // The path is bound as a parameter, so any character may appear in the folder
                // name.
                db.exec(QStringLiteral("vacuum into :Copy"), {{QStringLiteral("Copy"), to}});
            } catch (...) {
                db.close();
                throw;
            }
            db.close();
        } else if (!QFile::copy(file.absoluteFilePath(), to)) {
            throw hv::DbError(QStringLiteral("无法写入备份：") + to);
        }
        // Each copied file is made owner-only, however it was written.
        hv::TightenToOwner(to);
    }
    return copy;
}

// A dump of one PostgreSQL database (pg_dump's custom format, for pg_restore).
// The password reaches pg_dump through its environment, never its arguments.
QString dumpDatabase(const Target& target, const QString& database, const QString& backupFolder)
{
    // Unlike the embedded backup, this one defaults to the current folder.
    const QString parent = QDir(backupFolder.isEmpty() ? QDir::currentPath() : backupFolder).absolutePath();
    if (!QFileInfo(parent).isDir() && !hv::MakeOwnerOnlyFolder(parent))
        throw hv::DbError(QStringLiteral("无法创建备份文件夹：") + parent);
    const QString file = QDir(parent).filePath(database + QStringLiteral("-") + stamp() + QStringLiteral(".dump"));
    // The file is created owner-only before pg_dump writes into it.
    if (!hv::CreateOwnerOnlyFile(file))
        throw hv::DbError(QStringLiteral("无法写入备份：") + file);
    QString host = target.serverName.trimmed();
    QString port = QStringLiteral("5432");
    // The server name is split at its first comma: "db.local, 6543" gives host "db.local" and port
    // "6543". Without a comma the port is 5432.
    if (const auto comma = host.indexOf(u','); comma >= 0) {
        port = host.mid(comma + 1).trimmed();
        host = host.left(comma).trimmed();
    }
    QProcess dump;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty password is left out of the environment. Because of --no-password, pg_dump then
    // fails instead of prompting.
    if (!target.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), target.password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QString::number(hv::kConnectTimeoutSeconds));
    dump.setProcessEnvironment(env);
    // Merges the channels so the text read after a failure includes pg_dump's error output.
    dump.setProcessChannelMode(QProcess::MergedChannels);
    dump.start(QStringLiteral("pg_dump"), {QStringLiteral("--format=custom"), QStringLiteral("--no-password"), QStringLiteral("--host"), host,
                                           QStringLiteral("--port"), port, QStringLiteral("--username"), target.login,
                                           QStringLiteral("--file"), file, QStringLiteral("--dbname"), database});
    // Allows thirty seconds to start, then the same thirty-minute bound as the build statements.
    const bool finished = dump.waitForStarted(30'000)
                          && dump.waitForFinished(int(std::chrono::duration_cast<std::chrono::milliseconds>(kBuildStatementBound).count()));
    if (!finished) {
        // A dump that never started or hung is killed and briefly waited for, so no child outlives
        // the call.
        dump.kill();
        dump.waitForFinished(5'000);
    }
    if (!finished || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(dump.readAll()).trimmed();
        // The partial file is removed. The message can say nothing was changed because the backup
        // runs before any rebuild.
        QFile::remove(file);
        throw hv::DbError(QStringLiteral("备份帐套库 %1 失败，未做任何改动：%2")
                              .arg(database, said.isEmpty() ? QStringLiteral("无法运行 pg_dump") : said));
    }
    hv::TightenToOwner(file);
    return file;
}

QString backUp(const Target& target, const QString& database, const QString& backupFolder)
{
    // The embedded backup copies the whole folder, including msdb and any other account sets, and
    // does not use database.
    return IsEmbedded(target.serverName) ? backUpFolder(target, backupFolder) : dumpDatabase(target, database, backupFolder);
}

void fillAccountDatabase(const hv::Db& db, const DemoOptions& options, int accSetId)
{
    sql::CreateSharedStoreTables(db);
    sql::RunScript(db, QStringLiteral("account.sql"));
    if (db.kind() == hv::DbKind::PostgreSQL) {
        sql::RunScript(db, QStringLiteral("pg_helpers.sql"));
        sql::RunScript(db, QStringLiteral("pg_procedures.sql"));
    }
    // S_AccountInfo records the AccountSet id this database belongs to, the same id as its row in
    // msdb.
    db.exec(QStringLiteral("insert into S_AccountInfo (AccountId, SeleStore) values (:AccountId, :SeleStore)"),
            {{QStringLiteral("AccountId"), accSetId}, {QStringLiteral("SeleStore"), options.seleStore ? 1 : 0}});
    if (options.demoData)
        FillDemoData(db, options, QDateTime::currentDateTime());
    // The search index of the goods, built over the goods already in.
    if (db.kind() == hv::DbKind::PostgreSQL)
        sql::RunScript(db, QStringLiteral("pg_goods_search.sql"));
    else
        db.execScript(sql::Script(QStringLiteral("goods_search.sql")));
}

void storeResolveEntries(const hv::Db& db, const QList<QPair<QString, QString>>& entries)
{
    hv::Transaction tx(db);
    for (const auto& [name, address] : entries) {
        // Names are trimmed and upper-cased, so " shop.local" and "SHOP.LOCAL" are one entry.
        const QString key = name.trimmed().toUpper();
        if (key.isEmpty())
            throw hv::DbError(QStringLiteral("域名不能为空！"));
        // Delete then insert replaces an older address, so a name repeated in entries keeps its
        // last address. Everything runs in one transaction, so an empty name aborts the whole
        // batch.
        db.exec(QStringLiteral("delete from Tavmo_DNS where DNS=:DNS"), {{QStringLiteral("DNS"), key}});
        db.exec(QStringLiteral("insert into Tavmo_DNS (DNS, IP) values (:DNS, :IP)"),
                {{QStringLiteral("DNS"), key}, {QStringLiteral("IP"), address.trimmed()}});
    }
    tx.commit();
}

} // namespace

bool IsEmbedded(const QString& serverName)
{
    return hv::IsEmbeddedBackOffice(serverName);
}

void RecreateAccountDatabase(const Target& target, const QString& dbName, const DemoOptions& options, int accSetId)
{
    checkAccountSetName(dbName);
    // The callback captures by reference, which is sound because build runs it before returning.
    build(target, dbName, [&](const hv::Db& db) { fillAccountDatabase(db, options, accSetId); });
}

void RecreateBackOffice(const Target& target, const QString& dbName, const DemoOptions& options)
{
    checkDatabaseName(dbName);
    // The account-set database is built before msdb, so a failure there leaves the old msdb in
    // place. msdb is then rebuilt from scratch with only row 1.
    RecreateAccountDatabase(target, dbName, options, 1);
    build(target, kSystemDatabase, [&](const hv::Db& db) {
        fillSystemDatabase(db);
        addAccountSetRow(db, 1, dbName, options, true);
    });
}

bool AccountDatabaseExists(const Target& target, const QString& dbName)
{
    checkDatabaseName(dbName);
    return databaseExists(target, dbName);
}

Installed InstallAccountSet(const Target& target, const QString& dbName, const DemoOptions& options, const InstallChoice& choice)
{
    checkAccountSetName(dbName);
    Installed installed;
    const bool exists = databaseExists(target, dbName);
    if (exists && !choice.replaceExisting)
        throw ExistingAccountSet(QStringLiteral("帐套库 %1 已经存在（%2），其中的单据和资料不会被覆盖，未做任何改动。"
                                                "确需重建，请加 --replace-existing（先备份再重建）。")
                                     .arg(dbName, placeOf(target)));
    // Reading msdb first: a back office whose msdb cannot be read is left alone.
    std::optional<AccountSetRow> row;
    bool tillsHaveOne = false;
    int nextId = 1;
    // This flag decides both whether AccountSet is read here and whether msdb is built or updated
    // below.
    installed.newSystemDatabase = !databaseExists(target, kSystemDatabase);
    if (!installed.newSystemDatabase) {
        hv::Db msdb = OpenSystemDatabase(target, uniqueConnection(QStringLiteral("msdb")));
        try {
            QSqlQuery q = msdb.exec(QStringLiteral("select AccSetID,DBName,IsPos from AccountSet order by AccSetID"));
            while (q.next()) {
                const int id = hv::field(q, QStringLiteral("AccSetID")).toInt();
                const bool isPos = hv::field(q, QStringLiteral("IsPos")).toInt() == 1;
                // nextId ends one past the highest id: ids 1, 2 and 5 give 6, and with no rows it
                // stays 1.
                nextId = qMax(nextId, id + 1);
                tillsHaveOne = tillsHaveOne || isPos;
                // DBName is matched trimmed and case-insensitively, so reinstalling "Shop" reuses
                // the row of "shop" and keeps its id.
                if (hv::field(q, QStringLiteral("DBName")).toString().trimmed().compare(dbName, Qt::CaseInsensitive) == 0)
                    row = AccountSetRow{id, isPos};
            }
        } catch (...) {
            msdb.close();
            throw;
        }
        msdb.close();
    }
    // A reinstalled account set keeps its AccSetID; a new one gets nextId.
    const int accSetId = row ? row->accSetId : nextId;
    if (exists)
        installed.backup = backUp(target, dbName, choice.backupFolder);
    RecreateAccountDatabase(target, dbName, options, accSetId);
    // The set goes to the tills when asked, when no row has IsPos=1, or when it already had the
    // mark. A second set on a server whose first set is marked stays unmarked unless useForTills
    // is set.
    const bool forTills = choice.useForTills || !tillsHaveOne || (row && row->isPos);
    if (installed.newSystemDatabase) {
        build(target, kSystemDatabase, [&](const hv::Db& db) {
            fillSystemDatabase(db);
            // A new msdb holds just this row, marked for the tills.
            addAccountSetRow(db, accSetId, dbName, options, true);
        });
    } else {
        hv::Db msdb = OpenSystemDatabase(target, uniqueConnection(QStringLiteral("msdb")));
        try {
            hv::Transaction tx(msdb);
            // An existing row only gets its SeleStore refreshed; its IsPos changes only if
            // markForTills follows.
            if (row)
                msdb.exec(QStringLiteral("update AccountSet set SeleStore=:SeleStore where AccSetID=:AccSetID"),
                          {{QStringLiteral("SeleStore"), options.seleStore ? 1 : 0}, {QStringLiteral("AccSetID"), accSetId}});
            else
                addAccountSetRow(msdb, accSetId, dbName, options, false);
            if (forTills)
                markForTills(msdb, accSetId);
            tx.commit();
        } catch (...) {
            msdb.close();
            throw;
        }
        msdb.close();
    }
    installed.accSetId = accSetId;
    installed.usedByTills = forTills;
    return installed;
}

void UseAccountSetForTills(const Target& target, const QString& dbName)
{
    checkAccountSetName(dbName);
    hv::Db msdb = OpenSystemDatabase(target, uniqueConnection(QStringLiteral("msdb")));
    try {
        hv::Transaction tx(msdb);
        // lower on both sides matches the case-insensitive name comparisons used elsewhere.
        const QVariant id = msdb.scalar(QStringLiteral("select AccSetID from AccountSet where lower(DBName)=lower(:DBName)"),
                                        {{QStringLiteral("DBName"), dbName}});
        if (!id.isValid())
            throw hv::DbError(QStringLiteral("系统库 msdb 中没有帐套 %1，请先用 create 创建。").arg(dbName));
        // The database must exist too. This check runs inside the transaction, so a missing
        // database throws before any mark is committed.
        if (!databaseExists(target, dbName))
            throw hv::DbError(QStringLiteral("帐套库 %1 不存在（%2）。").arg(dbName, placeOf(target)));
        markForTills(msdb, id.toInt());
        tx.commit();
    } catch (...) {
        msdb.close();
        throw;
    }
    msdb.close();
}

hv::Db OpenAccountDatabase(const Target& target, const QString& dbName, const QString& connectionName)
{
    // msdb and tavmo_dns pass this check too, so both open through this function.
    checkDatabaseName(dbName);
    if (!IsEmbedded(target.serverName))
        return openPg(target, dbName, connectionName);
    const QString path = sqliteFile(target, dbName);
    // Opening a missing SQLite file would create an empty one.
    if (!QFile::exists(path))
        throw hv::DbError(QStringLiteral("没有找到数据库文件：") + path, true);
    return hv::Db::openSqlite(path, hv::DbKind::EmbeddedBackOffice, connectionName);
}

hv::Db OpenSystemDatabase(const Target& target, const QString& connectionName)
{
    return OpenAccountDatabase(target, kSystemDatabase, connectionName);
}

hv::Db OpenResolveDatabase(const Target& target, const QString& connectionName)
{
    return OpenAccountDatabase(target, kResolveDatabase, connectionName);
}

void CreateResolveDatabase(const Target& target, const QList<QPair<QString, QString>>& entries)
{
    // For the embedded kind, the file is built from resolve.sql only when missing. Existing
    // entries are kept, and the given ones are stored afterwards.
    if (IsEmbedded(target.serverName)) {
        const QString path = sqliteFile(target, kResolveDatabase);
        if (!QFile::exists(path))
            buildSqlite(path, [](const hv::Db& db) { sql::RunScript(db, QStringLiteral("resolve.sql")); });
        hv::Db db = hv::Db::openSqlite(path, hv::DbKind::EmbeddedBackOffice, uniqueConnection(QStringLiteral("dns")));
        try {
            storeResolveEntries(db, entries);
        } catch (...) {
            db.close();
            throw;
        }
        db.close();
        return;
    }

    // On PostgreSQL, a missing database and reading login are created through the maintenance
    // database before anything connects to the resolve database.
    hv::Db admin = openPg(target, QStringLiteral("postgres"), uniqueConnection(QStringLiteral("admin")));
    try {
        if (!admin.scalar(QStringLiteral("select 1 from pg_database where datname=:Name"), {{QStringLiteral("Name"), kResolveDatabase}}).isValid())
            admin.exec(QStringLiteral("create database %1 template template0 encoding 'UTF8' lc_collate 'C' lc_ctype 'C'").arg(kResolveDatabase));
        if (!admin.scalar(QStringLiteral("select 1 from pg_roles where rolname=:Name"), {{QStringLiteral("Name"), kResolveLogin}}).isValid()) {
            try {
                // The reading login of the service: its password is the service's published one.
                admin.exec(QStringLiteral("create role %1 login password '71360482'").arg(kResolveLogin));
            } catch (const hv::DbError&) {
                // Made meanwhile by another creator: fine if it exists now.
                if (!admin.scalar(QStringLiteral("select 1 from pg_roles where rolname=:Name"), {{QStringLiteral("Name"), kResolveLogin}}).isValid())
                    throw;
            }
        }
    } catch (...) {
        admin.close();
        throw;
    }
    admin.close();

    hv::Db db = openPg(target, kResolveDatabase, uniqueConnection(QStringLiteral("dns")));
    try {
        // The table script runs only when the table is missing, so existing entries survive.
        if (!db.hasTable(QStringLiteral("Tavmo_DNS"))) {
            hv::Transaction tx(db);
            sql::RunScript(db, QStringLiteral("resolve.sql"));
            tx.commit();
        }
        // These grants let the reading login connect and select from the table. They are reissued
        // on every call, and PostgreSQL accepts a grant that already exists.
        db.exec(QStringLiteral("grant connect on database %1 to %2").arg(kResolveDatabase, kResolveLogin));
        db.exec(QStringLiteral("grant usage on schema public to %1").arg(kResolveLogin));
        db.exec(QStringLiteral("grant select on tavmo_dns to %1").arg(kResolveLogin));
        storeResolveEntries(db, entries);
    } catch (...) {
        db.close();
        throw;
    }
    db.close();
}

} // namespace bo
