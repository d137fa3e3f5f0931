/*
 * Manages the sale program's link to its back-office server: reading connection and
 * name-resolution settings from the program's ini files, turning a configured server name into an
 * address, and opening either a PostgreSQL server or a SQLite file folder as the back office. All
 * ServerLink methods share server_ (the open connection), target_ (what it was opened with, reused
 * by reopenServer and useDatabase), online_ (the sale mode) and reconnecting_ (a guard against
 * nested reconnects). Switching online goes connectServer, then selectAccountSet, then
 * useDatabase, and keep-alive and error handlers either reopen target_ or drop to offline mode.
 * ConnectDialogSession tests the names a user typed and stores them where readSettings finds them.
 */
#include "ServerLink.h"

#include "IniFile.h"
#include "Utils.h"

#include <QDir>
#include <QFileInfo>

namespace hv {

namespace {

// Section of the ini file shared by readSettings and ConnectDialogSession::confirm, so what
// confirm writes is what the next connect reads.
const QString kConnection = QStringLiteral("Connection");
// Appended to every reason switchSaleMode shows when going online fails.
const QString kSwitchFailed = QStringLiteral(" 切换到『连网销售』模式失败。");

// A database name becomes a file name in the embedded back office: refuse
// anything that could point outside its folder.
bool isPlainDatabaseName(const QString& name)
{
    // Rejects both separators and NUL so "a/b" or "..\x" cannot reach another folder; "." and ".."
    // are refused even though they hold no separator.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0))
        && name != QStringLiteral(".") && name != QStringLiteral("..");
}

// The account set's flag, whatever type the engine returns it as.
bool flagValue(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Not a bool: "true" or "t" in any case counts as true, otherwise the text is read as an
    // integer, so "1" gives true while "0", "" or "yes" give false.
    const QString s = v.toString().trimmed().toLower();
    if (s == QStringLiteral("true") || s == QStringLiteral("t"))
        return true;
    return s.toInt() != 0;
}

// Thrown inside the switch to online; its text is the reason shown.
struct SwitchFailure {
    QString reason;
};

} // namespace

bool IsEmbeddedBackOffice(const QString& serverName)
{
    const QString name = serverName.trimmed();
    // Only a name starting with "/" or "." is a path at all; host names and addresses go straight
    // to the server path.
    if (!name.startsWith(u'/') && !name.startsWith(u'.'))
        return false;
    // A PostgreSQL socket folder, optionally followed by ",port", holds the
    // server's socket file; any other path is the embedded back office.
    const auto comma = name.indexOf(u',');
    // For "/run/postgresql,5433" only "/run/postgresql" is searched. A folder that does not exist
    // lists nothing and so counts as embedded; openBackOffice then fails on the missing file.
    const QDir folder(comma >= 0 ? name.left(comma).trimmed() : name);
    return folder.entryList({QStringLiteral(".s.PGSQL.*")}, QDir::System | QDir::Hidden | QDir::Files).isEmpty();
}

ServerLink::ServerLink(QString programFolder, Prompter& prompter, const Clock& clock)
    : folder_(WithSlash(programFolder)), prompter_(prompter), clock_(clock)
{
}

ServerLink::~ServerLink()
{
    server_.close();
}

ConnectionSettings ServerLink::readSettings() const
{
    const QString ini = iniPath();
    ConnectionSettings s;
    s.serverName = ReadSetting(ini, kConnection, QStringLiteral("ServerName"));
    s.login = ReadSetting(ini, kConnection, QStringLiteral("LoginName"));
    s.password = UnscrambleLoginPwd(ReadSetting(ini, kConnection, QStringLiteral("LoginPwd")));
    s.dbName = ReadSetting(ini, kConnection, QStringLiteral("DBName"));
    return s;
}

ResolveSettings ServerLink::readResolveSettings() const
{
    const QString ini = iniPath();
    const QString section = QStringLiteral("Resolve");
    const ResolveSettings d;
    ResolveSettings s;
    s.suffix = ReadSetting(ini, section, QStringLiteral("Suffix"), d.suffix);
    s.backOfficeHost = ReadSetting(ini, section, QStringLiteral("BackOfficeHost"), d.backOfficeHost);
    s.dnsFileHost = ReadSetting(ini, section, QStringLiteral("DnsFileHost"), d.dnsFileHost);
    s.login = ReadSetting(ini, section, QStringLiteral("Login"), d.login);
    const QString storedPassword = ReadSetting(ini, section, QStringLiteral("Password"));
    // An empty stored password falls back to the default rather than unscrambling to an empty one,
    // so the default cannot be cleared from the ini file.
    s.password = storedPassword.isEmpty() ? d.password : UnscrambleLoginPwd(storedPassword);
    s.database = ReadSetting(ini, section, QStringLiteral("Database"), d.database);
    return s;
}

Db ServerLink::openBackOffice(const QString& dataSource, const QString& login, const QString& password,
                              const QString& database, int timeoutSeconds, const QString& connectionName)
{
    if (IsEmbeddedBackOffice(dataSource)) {
        // An empty database name opens "msdb", e.g. dataSource "./bo" gives the file "<absolute
        // folder>/bo/msdb.db".
        const QString name = database.isEmpty() ? QStringLiteral("msdb") : database;
        if (!isPlainDatabaseName(name))
            throw DbError(QStringLiteral("数据库名称无效：") + name, true);
        const QString path = QDir(dataSource.trimmed()).absoluteFilePath(name + QStringLiteral(".db"));
        // Opening a missing file would create an empty back office.
        if (!QFileInfo(path).isFile())
            throw DbError(QStringLiteral("找不到后台数据库：") + path, true);
        return Db::openSqlite(path, DbKind::EmbeddedBackOffice, connectionName);
    }
    return Db::openPostgres(dataSource, login, password, database, timeoutSeconds, connectionName);
}

bool ServerLink::connectServer(const QString& serverName, const QString& login, const QString& database,
                               const QString& password)
{
    const QString dataSource = resolveServerName(serverName, ResolveVariant::BackOffice);
    // The old connection is closed and reset first, so on failure server_ is a closed default Db
    // and false is returned while target_ keeps the previous values.
    server_.close();
    server_ = Db();
    try {
        adoptServer(openBackOffice(dataSource, login, password, database, kConnectTimeoutSeconds, {}),
                    Target{dataSource, login, password, database});
    } catch (const DbError&) {
        return false;
    }
    return true;
}

void ServerLink::adoptServer(Db opened, const Target& target)
{
    // The column cache is cleared only when source, login or database change; a new password alone
    // keeps the cached columns.
    if (target.dataSource != target_.dataSource || target.login != target_.login || target.database != target_.database)
        serverColumns_->clear();
    server_ = std::move(opened);
    // The new connection is given the same cache, so cached columns survive reopens of the same
    // target.
    server_.keepColumnsIn(serverColumns_);
    // Recorded after the connection is adopted; reopenServer and useDatabase reopen from it.
    target_ = target;
}

bool ServerLink::testServerConnection(const QString& serverName, const QString& login, const QString& password)
{
    const QString dataSource = resolveServerName(serverName, ResolveVariant::BackOffice);
    try {
        // A separate connection with a 15 second bound and no database, closed at once, so server_
        // is never touched by a test.
        Db probe = openBackOffice(dataSource, login, password, {}, 15, {});
        probe.close();
        return true;
    } catch (const DbError&) {
        return false;
    }
}

QString ServerLink::resolveServerName(const QString& name, ResolveVariant variant)
{
    // A back office given relative to the program folder stays with the
    // folder, wherever the program was started from and wherever the folder
    // was copied to.
    if (name.trimmed().startsWith(u'.'))
        return QDir::cleanPath(folder_ + name.trimmed());
    const ResolveSettings settings = readResolveSettings();
    const QString suffix = settings.suffix.toUpper();
    QString upper = name.toUpper();
    // The suffix is matched without regard to case because both sides are upper-cased; an empty
    // suffix setting, or a name without it, returns the name unchanged.
    const auto at = suffix.isEmpty() ? -1 : upper.indexOf(suffix);
    if (at < 0)
        return name;

    // E.g. with suffix ".DYN", "shop.dyn\SQL,1433" gives key "SHOP.DYN", portPart ",1433" and
    // instancePart "\SQL", which are put back after the looked-up address.
    const QString key = upper.left(at + suffix.size());
    QString portPart;
    const auto comma = upper.indexOf(u',');
    if (comma >= 0) {
        portPart = upper.mid(comma);
        upper.truncate(comma);
    }
    QString instancePart;
    const auto backslash = upper.indexOf(u'\\');
    if (backslash >= 0)
        instancePart = upper.mid(backslash);

    // The last address kept for a later failed lookup, and the lookup's outcome.
    auto keep = [this](const QString& file, const QString& section, const QString& key, const QString& value) {
        if (!WriteSetting(file, section, key, value))
            prompter_.message(QStringLiteral("无法保存域名解析结果到 ") + QFileInfo(file).fileName() + QStringLiteral("！"), kTitleWarning, Icon::Warning);
    };
    QString address;
    if (variant == ResolveVariant::BackOffice) {
        try {
            address = lookupDynamicAddress(key, settings.backOfficeHost);
        } catch (const DbError&) {
            // Only a query failure lands here; lookupDynamicAddress returns an empty address
            // without throwing when it cannot connect.
            prompter_.message(QStringLiteral("解析域名不成功!"), QString(), Icon::Error);
            address.clear();
        }
        const QString ini = iniPath();
        const QString section = QStringLiteral("System");
        if (!address.isEmpty())
            keep(ini, section, QStringLiteral("ServerIP"), address);
        else
            address = ReadSetting(ini, section, QStringLiteral("ServerIP"));
        // With no fresh or stored address the upper-cased key is returned, without instance or
        // port; the other variant returns the name as given.
        return address.isEmpty() ? key : address + instancePart + portPart;
    }

    const QString dnsIni = folder_ + QStringLiteral("DNS.ini");
    const QString section = QStringLiteral("DNS");
    try {
        address = lookupDynamicAddress(key, settings.dnsFileHost);
        // A successful lookup clears the stored error even when no row matched and the address is
        // empty.
        keep(dnsIni, section, QStringLiteral("Error"), QString());
    } catch (const DbError& e) {
        address.clear();
        keep(dnsIni, section, QStringLiteral("Error"), QStringLiteral("解析域名失败！原因：") + e.text());
    }
    if (!address.isEmpty())
        keep(dnsIni, section, QStringLiteral("ServerIP"), address);
    else
        address = ReadSetting(dnsIni, section, QStringLiteral("ServerIP"));
    // Falls back to the last address kept in DNS.ini, and to the name itself when none was ever
    // kept.
    return address.isEmpty() ? name : address + instancePart + portPart;
}

QString ServerLink::lookupDynamicAddress(const QString& key, const QString& host)
{
    const ResolveSettings settings = readResolveSettings();
    Db dns;
    try {
        // Connection failure is treated as no address found rather than an error.
        dns = openBackOffice(host, settings.login, settings.password, settings.database, kConnectTimeoutSeconds, {});
    } catch (const DbError&) {
        return {};
    }
    struct Closer {
        Db& db;
        ~Closer() { db.close(); }
    } closer{dns};
    QSqlQuery q = dns.exec(QStringLiteral("select * from Tavmo_DNS where DNS=:DNS"), {{QStringLiteral(":DNS"), key}});
    // Only the first matching row is read; its IP is trimmed.
    if (!q.next())
        return {};
    return field(q, QStringLiteral("IP")).toString().trimmed();
}

std::optional<ServerLink::AccountSet> ServerLink::selectAccountSet()
{
    QString dbName;
    QVariant accSetId;
    bool found = false;
    try {
        // Only the first account set marked IsPos=1 is used; a failing query is treated the same
        // as no row.
        QSqlQuery q = server_.exec(QStringLiteral("select AccSetID,DBName,SeleStore from AccountSet where IsPos=1"));
        if (q.next()) {
            found = true;
            dbName = field(q, QStringLiteral("DBName")).toString().trimmed();
            accSetId = field(q, QStringLiteral("AccSetID"));
        }
    } catch (const DbError&) {
        // A server without the table has no POS account set either.
    }
    if (!found) {
        ShowMessageBox(prompter_, QStringLiteral("没有找到POS帐套！请在服务器设置POS帐套。"), hv::MessageKind::Error);
        return std::nullopt;
    }
    // server_ is switched to the account database here, so the following S_AccountInfo query runs
    // there and server_ stays on it on success.
    if (!useDatabase(dbName)) {
        ShowMessageBox(prompter_, QStringLiteral("无法连接到POS帐套！"), hv::MessageKind::Error);
        return std::nullopt;
    }
    QVariant seleStore;
    try {
        QSqlQuery q = server_.exec(QStringLiteral("select SeleStore from S_AccountInfo where AccountId=:AccountId"),
                                   {{QStringLiteral(":AccountId"), accSetId}});
        if (!q.next()) {
            ShowMessageBox(prompter_, QStringLiteral("没有找到POS帐套参数！"), hv::MessageKind::Error);
            return std::nullopt;
        }
        seleStore = q.value(0);
    } catch (const DbError&) {
        ShowMessageBox(prompter_, QStringLiteral("打开S_AccountInfo表失败！"), hv::MessageKind::Error);
        return std::nullopt;
    }
    return AccountSet{dbName, flagValue(seleStore)};
}

bool ServerLink::useDatabase(const QString& dbName)
{
    // The new connection is opened before the old one is closed, so a failure leaves server_ and
    // target_ as they were.
    if (!server_.isOpen() || dbName.trimmed().isEmpty())
        return false;
    try {
        Db next = openBackOffice(target_.dataSource, target_.login, target_.password, dbName, kConnectTimeoutSeconds, {});
        server_.close();
        Target target = target_;
        target.database = dbName;
        adoptServer(std::move(next), target);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool ServerLink::switchSaleMode(bool toOnline)
{
    if (!toOnline) {
        online_ = false;
        return true;
    }
    // Online means: connect to msdb with the stored login, find the account set (which already
    // switches database), then open that database again. On any failure online_ is left unchanged
    // and the reason is shown.
    try {
        server_.close();
        const ConnectionSettings s = readSettings();
        if (!connectServer(s.serverName, s.login, QStringLiteral("msdb"), s.password))
            throw SwitchFailure{QStringLiteral("无法与服务器建立连接！")};
        const auto accountSet = selectAccountSet();
        if (!accountSet)
            throw SwitchFailure{QStringLiteral("无法取得帐套信息！")};
        if (!useDatabase(accountSet->dbName))
            throw SwitchFailure{QStringLiteral("无法与数据库建立连接！")};
    } catch (const SwitchFailure& f) {
        ShowMessageBox(prompter_, f.reason + kSwitchFailed, hv::MessageKind::Information);
        return false;
    } catch (const DbError& e) {
        ShowMessageBox(prompter_, e.text() + kSwitchFailed, hv::MessageKind::Information);
        return false;
    }
    online_ = true;
    return true;
}

void ServerLink::reconnectServer()
{
    // reconnecting_ stops a nested call, e.g. from a handler that runs while a resolve message is
    // shown; exceptions are swallowed and the flag is always reset.
    if (reconnecting_)
        return;
    reconnecting_ = true;
    try {
        const ConnectionSettings s = readSettings();
        server_.close();
        // Uses the stored database name, not msdb, unlike switchSaleMode.
        connectServer(s.serverName, s.login, s.dbName, s.password);
    } catch (...) {
        // The save that follows reports a connection that is still missing.
    }
    reconnecting_ = false;
}

bool ServerLink::ensureServerLink()
{
    // During a reconnect the server is not probed again; only its open state is reported.
    if (reconnecting_)
        return server_.isOpen();
    if (!server_.answers(kProbeBound))
        reconnectServer();
    return server_.isOpen();
}

QDateTime ServerLink::businessTime() const
{
    if (!online_)
        return clock_.now();
    // Online, the business time is the server's; an unreadable value is an error rather than a
    // fallback to the local clock.
    const QDateTime t = toDateTime(server_.scalar(QStringLiteral("select getdate() as ServerTime")));
    if (!t.isValid())
        throw DbError(QStringLiteral("无法取得服务器时间"));
    return t;
}

bool ServerLink::reopenServer()
{
    server_.close();
    server_ = Db();
    // Without a recorded target nothing can be reopened and server_ stays an empty Db.
    if (target_.dataSource.isEmpty())
        return false;
    try {
        adoptServer(openBackOffice(target_.dataSource, target_.login, target_.password, target_.database,
                                   kConnectTimeoutSeconds, {}),
                    target_);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool ServerLink::reopenOrGoOffline()
{
    // Returns true only when the link was lost for good and the mode became offline.
    if (reopenServer())
        return false;
    // Offline before the message: what runs while it shows (the keep-alive
    // among others) must not meet the lost link a second time.
    online_ = false;
    ShowMessageBox(prompter_, kNetworkFaultText, hv::MessageKind::Information);
    return true;
}

bool ServerLink::keepAliveTick()
{
    if (!online_)
        return false;
    try {
        // A query bounded by kProbeBound; any DbError counts as a lost link.
        server_.withTimeBound(kProbeBound).exec(QStringLiteral("select getdate()"));
        return false;
    } catch (const DbError&) {
        return reopenOrGoOffline();
    }
}

bool ServerLink::keepAliveAlways()
{
    if (reconnecting_)
        return false;
    // Returns true when online_ changes: online and unreachable gives offline without a message,
    // offline with a stored database gives online after a reconnect.
    if (online_) {
        if (server_.answers(kProbeBound) || reopenServer())
            return false;
        online_ = false;
        return true;
    }
    // Never set up online: there is no account database to sell on.
    if (readSettings().dbName.trimmed().isEmpty())
        return false;
    reconnectServer();
    if (!server_.isOpen())
        return false;
    online_ = true;
    return true;
}

bool ServerLink::goOfflineIfLost(const DbError& error)
{
    // Offline nothing runs on conServer, so its state says nothing then.
    if (!online_)
        return false;
    // The link counts as lost when either the error or the connection itself says so; other errors
    // leave the mode alone.
    if (!error.connectionLost() && !server_.connectionBroken())
        return false;
    if (reopenServer())
        return false;
    online_ = false;
    return true;
}

bool ServerLink::handleTopLevelError(const DbError& error)
{
    // The network message is shown only when the error actually took the program offline.
    if (!goOfflineIfLost(error))
        return false;
    ShowMessageBox(prompter_, kNetworkFaultText, hv::MessageKind::Information);
    return true;
}

ConnectDialogSession::ConnectDialogSession(ServerLink& link) : link_(link) {}

bool ConnectDialogSession::confirm()
{
    // Trimmed values are both tested and stored, so stray spaces typed in the dialog never reach
    // the ini file.
    serverName = serverName.trimmed();
    login = login.trimmed();
    password = password.trimmed();
    if (!link_.testServerConnection(serverName, login, password)) {
        ShowMessageBox(link_.prompter(), QStringLiteral("不能连接到指定的服务器！请确认输入的信息正确。 "), hv::MessageKind::Information);
        return false;
    }
    const QString ini = link_.iniPath();
    // Each write runs only if the one before succeeded; the password is stored scrambled, and the
    // database name is not written here.
    const bool written = WriteSetting(ini, kConnection, QStringLiteral("ServerName"), serverName)
        && WriteSetting(ini, kConnection, QStringLiteral("LoginName"), login)
        && WriteSetting(ini, kConnection, QStringLiteral("LoginPwd"), ScrambleLoginPwd(password));
    if (!written) {
        ShowMessageBox(link_.prompter(), QStringLiteral("无法保存连接设置到 POS.ini！"), hv::MessageKind::Error);
        return false;
    }
    return true;
}

} // namespace hv
