#include "BackOffice.h"
#include "ServerLink.h"

#include "BoSql.h"
#include "DemoData.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <chrono>
#include <functional>

namespace bo {

namespace {

// Building and filling a shop's database runs statements far longer than a till's.
constexpr std::chrono::minutes kBuildStatementBound{30};
const QString kSystemDatabase = QStringLiteral("msdb");
const QString kResolveDatabase = QStringLiteral("tavmo_dns");
const QString kResolveLogin = QStringLiteral("tavmo_dns_f");

// Database names end up in DDL and file names, where no parameter can stand.
void checkDatabaseName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!re.match(name).hasMatch())
        throw hv::DbError(QStringLiteral("帐套数据库名称无效：") + name + QStringLiteral("（只能使用字母、数字和下划线，且不以数字开头）"));
}

QString folderOf(const Target& target)
{
    return QDir::cleanPath(QDir(target.serverName.trimmed()).absolutePath());
}

QString sqliteFile(const Target& target, const QString& dbName)
{
    return QDir(folderOf(target)).filePath(dbName + QStringLiteral(".db"));
}

void removeSqliteFile(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString p = path + QLatin1String(suffix);
        if (QFile::exists(p) && !QFile::remove(p))
            throw hv::DbError(QStringLiteral("无法删除数据库文件：") + p);
    }
}

hv::Db openPg(const Target& target, const QString& database, const QString& connectionName = {})
{
    hv::Db db = hv::Db::openPostgres(target.serverName, target.login, target.password, database, hv::kConnectTimeoutSeconds,
                                     connectionName)
                    .withTimeBound(kBuildStatementBound);
    try {
        db.exec(QStringLiteral("set client_min_messages to warning")); // no notices of "if exists" on the console
    } catch (...) {
        db.close();
        throw;
    }
    return db;
}

QString uniqueConnection(const QString& role)
{
    return QStringLiteral("bo_%1_%2").arg(role, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Builds an embedded database beside its final name and puts it in place only
// when complete, so a failure never leaves half a database behind.
void buildSqlite(const QString& path, const std::function<void(const hv::Db&)>& fill)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString building = path + QStringLiteral(".new");
    removeSqliteFile(building);
    {
        hv::Db db = hv::Db::openSqlite(building, hv::DbKind::EmbeddedBackOffice, uniqueConnection(QStringLiteral("build")));
        try {
            hv::Transaction tx(db);
            fill(db);
            tx.commit();
        } catch (...) {
            db.close();
            removeSqliteFile(building);
            throw;
        }
        db.close();
    }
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
            admin.exec(QStringLiteral("drop database if exists \"%1\" with (force)").arg(database));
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

void fillSystemDatabase(const hv::Db& db, const QString& dbName, const DemoOptions& options)
{
    if (db.kind() == hv::DbKind::PostgreSQL)
        sql::RunScript(db, QStringLiteral("pg_helpers.sql"));
    sql::RunScript(db, QStringLiteral("msdb.sql"));
    db.exec(QStringLiteral("insert into AccountSet (AccSetID, DBName, SeleStore, IsPos) values (1, :DBName, :SeleStore, 1)"),
            {{QStringLiteral("DBName"), dbName}, {QStringLiteral("SeleStore"), options.seleStore ? 1 : 0}});
}

void fillAccountDatabase(const hv::Db& db, const DemoOptions& options, int accSetId)
{
    sql::CreateSharedStoreTables(db);
    sql::RunScript(db, QStringLiteral("account.sql"));
    if (db.kind() == hv::DbKind::PostgreSQL) {
        sql::RunScript(db, QStringLiteral("pg_helpers.sql"));
        sql::RunScript(db, QStringLiteral("pg_procedures.sql"));
    }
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
        const QString key = name.trimmed().toUpper();
        if (key.isEmpty())
            throw hv::DbError(QStringLiteral("域名不能为空！"));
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

void CreateAccountDatabase(const Target& target, const QString& dbName, const DemoOptions& options, int accSetId)
{
    checkDatabaseName(dbName);
    if (dbName.compare(kSystemDatabase, Qt::CaseInsensitive) == 0 || dbName.compare(kResolveDatabase, Qt::CaseInsensitive) == 0
        || dbName.compare(QStringLiteral("postgres"), Qt::CaseInsensitive) == 0)
        throw hv::DbError(QStringLiteral("帐套数据库名称不能是 ") + dbName);
    build(target, dbName, [&](const hv::Db& db) { fillAccountDatabase(db, options, accSetId); });
}

void CreateBackOffice(const Target& target, const QString& dbName, const DemoOptions& options)
{
    checkDatabaseName(dbName);
    CreateAccountDatabase(target, dbName, options, 1);
    build(target, kSystemDatabase, [&](const hv::Db& db) { fillSystemDatabase(db, dbName, options); });
}

hv::Db OpenAccountDatabase(const Target& target, const QString& dbName, const QString& connectionName)
{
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
        if (!db.hasTable(QStringLiteral("Tavmo_DNS"))) {
            hv::Transaction tx(db);
            sql::RunScript(db, QStringLiteral("resolve.sql"));
            tx.commit();
        }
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
