// The back-office link against a real back office: the embedded one in the
// quick tier, PostgreSQL in the backoffice tier (the same cases, one build each).
#include "BackOffices.h"
#include "IniFile.h"
#include "Site.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <map>
#include <string>

using namespace hv;
using sltest::box;
using sltest::boxes;

namespace {

const QString kErr = kTitleError;
const QString kInfo = kTitleInfo;
// Starts with a space and is appended to the reason of a failed switch, as in the
// unreachable-server and account-set cases.
const QString kSwitchFailed = QStringLiteral(" 切换到『连网销售』模式失败。");

// Parameterised over the back-office kind. Every test gets a new site and a back office with no
// goods, and the link is created before any POS.ini exists.
class ServerLinkTest : public ::testing::Test, public testenv::OnBackOffice {
protected:
    void SetUp() override
    {
        REQUIRE_BACK_OFFICE(kind());
        site = std::make_unique<sltest::Site>(onEmbedded());
        ASSERT_TRUE(site->ready()) << "the back office could not be started";
        bo::DemoOptions options;
        options.goodsCount = 0;
        // Builds msdb and the account-set database kShopDb; goodsCount 0 keeps setup short.
        bo::RecreateBackOffice(site->target(), sltest::kShopDb, options);
        // POS.ini is not written here; tests call configure() when the link must read connection
        // keys.
        link = std::make_unique<ServerLink>(folder.path(), prompter, clock);
    }
    // Drops the link in TearDown, before the fixture members (site included) are destroyed.
    void TearDown() override { link.reset(); }

    QString ini() const { return folder.file(QStringLiteral("POS.ini")); }
    void configure(const QString& dbName = sltest::kShopDb)
    {
        const bo::Target t = site->target();
        sltest::writeConnection(ini(), t.serverName, t.login, t.password, dbName);
    }
    // Runs a statement on the site with administrator rights.
    void adminExec(const QString& database, const QString& sql)
    {
        // Opens, runs and closes on every call, so no administrator connection stays open across
        // link actions.
        Db db = site->openAdmin(database);
        db.exec(sql);
        db.close();
    }
    // The database conServer is on, by the file name or the server's answer.
    QString serverDatabase() const
    {
        const Db& s = link->server();
        // On the embedded kind each database is a file. For example, a file ending in
        // "tavmo_shop.db" gives "tavmo_shop" through completeBaseName.
        if (s.isSqlite())
            return QFileInfo(s.handle().databaseName()).completeBaseName();
        return s.scalar(QStringLiteral("select current_database()")).toString();
    }

    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    // A fixed past time, so the offline business time is known exactly and differs from the
    // server's date.
    FixedClock clock{QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6))};
    std::unique_ptr<sltest::Site> site;
    std::unique_ptr<ServerLink> link;
};

// --- connecting -------------------------------------------------------------

TAVMO_ON_BACK_OFFICES(ServerLinkTest);

TEST_P(ServerLinkTest, ConnectsToTheSystemDatabaseAndRefusesBadTargets)
{
    const bo::Target t = site->target();
    // Connects to the system database msdb by name; the account-set database is picked later.
    ASSERT_TRUE(link->connectServer(t.serverName, t.login, QStringLiteral("msdb"), t.password));
    EXPECT_TRUE(link->server().isOpen());
    EXPECT_EQ(link->server().kind(), onEmbedded() ? DbKind::EmbeddedBackOffice : DbKind::PostgreSQL);
    EXPECT_EQ(serverDatabase(), QStringLiteral("msdb"));
    // testServerConnection takes no database and checks only that the server accepts the login.
    EXPECT_TRUE(link->testServerConnection(t.serverName, t.login, t.password));

    struct Case {
        const char* what;
        QString server;
        QString password;
        QString database;
        bool serverRefuses; // the server itself, not only the database, refuses the login
    };
    std::vector<Case> cases;
    if (onEmbedded()) {
        // A path inside the site folder that does not exist.
        const QString missing = QDir(t.serverName).filePath(QStringLiteral("nowhere"));
        cases = {{"missing folder", missing, {}, QStringLiteral("msdb"), true},
                 {"missing account database", t.serverName, {}, QStringLiteral("nosuchdb"), false},
                 {"database name leaving the folder", t.serverName, {}, QStringLiteral("../tavmo_shop"), false}};
    } else {
        // "host,port" form. Nothing listens on port 1, so the connection is refused.
        cases = {{"wrong password", t.serverName, QStringLiteral("wrong"), QStringLiteral("msdb"), true},
                 {"closed port", QStringLiteral("127.0.0.1,1"), t.password, QStringLiteral("msdb"), true},
                 {"missing database", t.serverName, t.password, QStringLiteral("nosuchdb"), false}};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(link->connectServer(c.server, t.login, c.database, c.password));
        // A failed attempt leaves no open server connection behind.
        EXPECT_FALSE(link->server().isOpen());
        // Only server-level refusals also fail testServerConnection; a missing database does not
        // affect a check that names no database.
        if (c.serverRefuses)
            EXPECT_FALSE(link->testServerConnection(c.server, t.login, c.password));
    }
    if (onEmbedded()) {
        // Nothing was created by the failed attempts.
        EXPECT_FALSE(QFileInfo::exists(QDir(t.serverName).filePath(QStringLiteral("nowhere"))));
        // Embedded databases live as "<name>.db" files. A failed open must not create one.
        EXPECT_FALSE(QFileInfo::exists(QDir(t.serverName).filePath(QStringLiteral("nosuchdb.db"))));
        // The embedded back office has no login of its own.
        EXPECT_TRUE(link->connectServer(t.serverName, QStringLiteral("anyone"), QStringLiteral("msdb"), QStringLiteral("x")));
    }
    // Connection failures show no box; reporting them is left to the caller.
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_P(ServerLinkTest, UseDatabaseMovesTheConnectionAndKeepsItOnFailure)
{
    const bo::Target t = site->target();
    // useDatabase needs an existing connection.
    EXPECT_FALSE(link->useDatabase(sltest::kShopDb)) << "no connection yet";
    ASSERT_TRUE(link->connectServer(t.serverName, t.login, QStringLiteral("msdb"), t.password));
    EXPECT_TRUE(link->useDatabase(sltest::kShopDb));
    EXPECT_EQ(serverDatabase(), sltest::kShopDb);
    // A missing or empty name fails, and the connection stays on the database it had.
    EXPECT_FALSE(link->useDatabase(QStringLiteral("nosuchdb")));
    EXPECT_FALSE(link->useDatabase(QString()));
    ASSERT_TRUE(link->server().isOpen());
    EXPECT_EQ(serverDatabase(), sltest::kShopDb);
}

// --- dynamic server names ---------------------------------------------------

class ResolveTest : public ServerLinkTest {
protected:
    void SetUp() override
    {
        ServerLinkTest::SetUp();
        // Stops when the base SetUp failed or skipped the test, since site may then be unusable.
        if (HasFatalFailure() || IsSkipped())
            return;
        // One row of the resolution table; lookups for this key return 10.1.2.3.
        site->createResolveDatabase({{QStringLiteral("SHOP1.TAVMO.CN"), QStringLiteral("10.1.2.3")}});
        sltest::writeResolveSettings(ini(), site->serverName());
    }
    QString dnsIni() const { return folder.file(QStringLiteral("DNS.ini")); }
    // The "<absent>" default tells a missing key apart from one written empty.
    QString dnsKey(const QString& key) const { return ReadSetting(dnsIni(), QStringLiteral("DNS"), key, QStringLiteral("<absent>")); }
    QString storedServerIp() const { return ReadSetting(ini(), QStringLiteral("System"), QStringLiteral("ServerIP")); }
};

// Mixed-case host with an instance and a port. Resolution keys on the upper-cased host and
// upper-cases the instance.
const QString kDynamicName = QStringLiteral("shop1.Tavmo.cn\\sql2008,1433");

TAVMO_ON_BACK_OFFICES(ResolveTest);

TEST_P(ResolveTest, ANameWithoutTheSuffixIsUsedAsItIs)
{
    // A broken resolution database would make any lookup raise.
    site->breakResolveDatabase();
    // None of these ends in the resolve suffix, so none is looked up; the broken table would
    // otherwise raise.
    for (const QString& name : {QStringLiteral("shop1.example.cn\\sql,1433"), site->serverName(), QStringLiteral("127.0.0.1,1")}) {
        EXPECT_EQ(link->resolveServerName(name, ResolveVariant::BackOffice), name);
        EXPECT_EQ(link->resolveServerName(name, ResolveVariant::DnsFile), name);
    }
    EXPECT_TRUE(prompter.shown().empty());
    // No lookup ran, so neither DNS.ini nor POS.ini was written.
    EXPECT_EQ(dnsKey(QStringLiteral("Error")), QStringLiteral("<absent>"));
    EXPECT_TRUE(storedServerIp().isEmpty());
}

TEST_P(ResolveTest, ResolveSettingsComeFromPosIniWithTheDefaults)
{
    // A default-constructed ResolveSettings holds the values used when POS.ini lacks a key; only
    // backOfficeHost was written by SetUp.
    const ResolveSettings defaults;
    ResolveSettings s = link->readResolveSettings();
    EXPECT_EQ(s.suffix, defaults.suffix);
    EXPECT_EQ(s.suffix.size(), 9);
    EXPECT_EQ(s.login, QStringLiteral("tavmo_dns_f"));
    EXPECT_EQ(s.password, QStringLiteral("71360482"));
    EXPECT_EQ(s.database, QStringLiteral("tavmo_dns"));
    EXPECT_EQ(s.backOfficeHost, site->serverName());

    // The password is kept scrambled; a wrong one means the service cannot be
    // reached (on PostgreSQL), which is no error of the lookup.
    EXPECT_TRUE(WriteSetting(ini(), QStringLiteral("Resolve"), QStringLiteral("Password"), ScrambleLoginPwd(QStringLiteral("wrong"))));
    // readResolveSettings unscrambles the stored password.
    EXPECT_EQ(link->readResolveSettings().password, QStringLiteral("wrong"));
    // The embedded kind has no login, so the wrong password still finds the row; PostgreSQL
    // rejects it and the lookup returns empty.
    EXPECT_EQ(link->lookupDynamicAddress(QStringLiteral("SHOP1.TAVMO.CN"), site->serverName()),
              onEmbedded() ? QStringLiteral("10.1.2.3") : QString());
    EXPECT_TRUE(WriteSetting(ini(), QStringLiteral("Resolve"), QStringLiteral("Suffix"), QStringLiteral(".SHOPS.NET")));
    // With another suffix, tavmo.cn names are no longer dynamic and come back unchanged.
    EXPECT_EQ(link->resolveServerName(QStringLiteral("shop1.tavmo.cn"), ResolveVariant::BackOffice), QStringLiteral("shop1.tavmo.cn"));
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_P(ResolveTest, AFoundAddressKeepsInstanceAndPortAndIsRemembered)
{
    EXPECT_EQ(link->lookupDynamicAddress(QStringLiteral("SHOP1.TAVMO.CN"), site->serverName()), QStringLiteral("10.1.2.3"));
    // A key with no row gives an empty string, not an error.
    EXPECT_EQ(link->lookupDynamicAddress(QStringLiteral("OTHER.TAVMO.CN"), site->serverName()), QString());

    EXPECT_EQ(link->resolveServerName(kDynamicName, ResolveVariant::BackOffice), QStringLiteral("10.1.2.3\\SQL2008,1433"));
    EXPECT_EQ(storedServerIp(), QStringLiteral("10.1.2.3"));

    EXPECT_TRUE(WriteSetting(dnsIni(), QStringLiteral("DNS"), QStringLiteral("Error"), QStringLiteral("old failure")));
    // The DnsFile variant stores the address in DNS.ini and clears an earlier Error there.
    EXPECT_EQ(link->resolveServerName(QStringLiteral("shop1.tavmo.cn,1433"), ResolveVariant::DnsFile), QStringLiteral("10.1.2.3,1433"));
    EXPECT_EQ(dnsKey(QStringLiteral("ServerIP")), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(dnsKey(QStringLiteral("Error")), QString());
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_P(ResolveTest, AFailingLookupFallsBackToTheStoredAddressOrTheName)
{
    site->breakResolveDatabase();

    // Nothing stored: the key alone, or the name as configured.
    EXPECT_EQ(link->resolveServerName(kDynamicName, ResolveVariant::BackOffice), QStringLiteral("SHOP1.TAVMO.CN"));
    EXPECT_EQ(boxes(prompter), QStringList{box(QString(), Icon::Error, QStringLiteral("解析域名不成功!"))});
    // The DnsFile variant returns the name unchanged and records the failure reason under Error in
    // DNS.ini instead of prompting.
    EXPECT_EQ(link->resolveServerName(kDynamicName, ResolveVariant::DnsFile), kDynamicName);
    EXPECT_TRUE(dnsKey(QStringLiteral("Error")).startsWith(QStringLiteral("解析域名失败！原因：")));
    EXPECT_GT(dnsKey(QStringLiteral("Error")).size(), QStringLiteral("解析域名失败！原因：").size());
    EXPECT_EQ(prompter.shown().size(), 1u) << "the DNS.ini variant shows nothing";

    // A stored address is reused with instance and port.
    prompter.clear();
    EXPECT_TRUE(WriteSetting(ini(), QStringLiteral("System"), QStringLiteral("ServerIP"), QStringLiteral("10.9.9.9")));
    EXPECT_TRUE(WriteSetting(dnsIni(), QStringLiteral("DNS"), QStringLiteral("ServerIP"), QStringLiteral("10.8.8.8")));
    // Each variant falls back to its own stored address: POS.ini [System] for BackOffice and
    // DNS.ini [DNS] for DnsFile. Instance and port are appended again.
    EXPECT_EQ(link->resolveServerName(kDynamicName, ResolveVariant::BackOffice), QStringLiteral("10.9.9.9\\SQL2008,1433"));
    EXPECT_EQ(link->resolveServerName(kDynamicName, ResolveVariant::DnsFile), QStringLiteral("10.8.8.8\\SQL2008,1433"));
    EXPECT_EQ(prompter.shown().size(), 1u);
}

TEST_P(ResolveTest, AnUnknownNameOrUnreachableServiceUsesTheStoredAddressQuietly)
{
    EXPECT_TRUE(WriteSetting(ini(), QStringLiteral("System"), QStringLiteral("ServerIP"), QStringLiteral("10.9.9.9")));
    // A key with no row falls back to the stored address without a box.
    EXPECT_EQ(link->resolveServerName(QStringLiteral("other.tavmo.cn"), ResolveVariant::BackOffice), QStringLiteral("10.9.9.9"));
    const QString unreachable = onEmbedded() ? QDir(site->serverName()).filePath(QStringLiteral("gone")) : QStringLiteral("127.0.0.1,1");
    // Points both lookups at a back office that cannot be opened.
    sltest::writeResolveSettings(ini(), unreachable);
    EXPECT_EQ(link->resolveServerName(kDynamicName, ResolveVariant::BackOffice), QStringLiteral("10.9.9.9\\SQL2008,1433"));
    // The DnsFile variant has nothing stored in DNS.ini, so the name comes back as configured.
    EXPECT_EQ(link->resolveServerName(kDynamicName, ResolveVariant::DnsFile), kDynamicName);
    EXPECT_EQ(dnsKey(QStringLiteral("Error")), QString()) << "a service that cannot be reached is not a failed lookup";
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_P(ResolveTest, ADynamicServerNameConnectsThroughItsAddress)
{
    // The site itself registered under a dynamic name (no instance or port:
    // the data source of this site has no room for them).
    adminExec(QStringLiteral("tavmo_dns"), QStringLiteral("delete from Tavmo_DNS"));
    Db dns = site->openAdmin(QStringLiteral("tavmo_dns"));
    dns.exec(QStringLiteral("insert into Tavmo_DNS (DNS, IP) values (:DNS, :IP)"),
             {{QStringLiteral(":DNS"), QStringLiteral("SHOP1.TAVMO.CN")}, {QStringLiteral(":IP"), site->serverName()}});
    dns.close();
    const bo::Target t = site->target();
    // Connecting by the dynamic name reaches the site only through the resolved address.
    EXPECT_TRUE(link->connectServer(QStringLiteral("shop1.tavmo.cn"), t.login, QStringLiteral("msdb"), t.password));
    // The lookup is case-insensitive on the name, because it is upper-cased first.
    EXPECT_TRUE(link->testServerConnection(QStringLiteral("Shop1.Tavmo.CN"), t.login, t.password));
}

// --- account set ------------------------------------------------------------

TEST_P(ServerLinkTest, SelectAccountSetFindsTheDatabaseAndItsStoreFlag)
{
    const bo::Target t = site->target();
    for (const bool seleStore : {true, false}) {
        SCOPED_TRACE(seleStore);
        // Sets the store flag in the account-set database before each connect, so both values are
        // read back.
        adminExec(sltest::kShopDb, QStringLiteral("update S_AccountInfo set SeleStore=%1").arg(seleStore ? 1 : 0));
        ASSERT_TRUE(link->connectServer(t.serverName, t.login, QStringLiteral("msdb"), t.password));
        // Besides returning the account set, the call moves the connection to that database, as
        // checked below.
        const auto account = link->selectAccountSet();
        ASSERT_TRUE(account.has_value());
        EXPECT_EQ(account->dbName, sltest::kShopDb);
        EXPECT_EQ(account->seleStore, seleStore);
        EXPECT_EQ(serverDatabase(), sltest::kShopDb);
    }
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_P(ServerLinkTest, SelectAccountSetNamesWhatIsMissing)
{
    struct Case {
        const char* what;
        QString database;
        QString breakIt;
        QString message;
    };
    // Each case breaks one step on the way from msdb's AccountSet row to the S_AccountInfo row,
    // and expects the message for that step.
    const std::vector<Case> cases = {
        {"no POS account set", QStringLiteral("msdb"), QStringLiteral("update AccountSet set IsPos=0"),
         QStringLiteral("没有找到POS帐套！请在服务器设置POS帐套。")},
        {"account database missing", QStringLiteral("msdb"), QStringLiteral("update AccountSet set DBName='nosuchdb'"),
         QStringLiteral("无法连接到POS帐套！")},
        {"S_AccountInfo missing", sltest::kShopDb, QStringLiteral("drop table S_AccountInfo"),
         QStringLiteral("打开S_AccountInfo表失败！")},
        {"no S_AccountInfo row", sltest::kShopDb, QStringLiteral("delete from S_AccountInfo"),
         QStringLiteral("没有找到POS帐套参数！")},
    };
    // switchSaleMode reads POS.ini, so the keys must exist for the second half of each case.
    configure();
    const bo::Target t = site->target();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for every case so that each break starts from an intact back office.
        bo::RecreateBackOffice(t, sltest::kShopDb, [] { bo::DemoOptions o; o.goodsCount = 0; return o; }());
        adminExec(c.database, c.breakIt);
        prompter.clear();
        ASSERT_TRUE(link->connectServer(t.serverName, t.login, QStringLiteral("msdb"), t.password));
        EXPECT_FALSE(link->selectAccountSet().has_value());
        EXPECT_EQ(boxes(prompter), QStringList{box(kErr, Icon::Error, c.message)});

        // The same failure while switching online: the reason follows.
        prompter.clear();
        EXPECT_FALSE(link->switchSaleMode(true));
        EXPECT_FALSE(link->isOnline());
        // The selectAccountSet error comes first, then the switch's own information box with the
        // reason.
        EXPECT_EQ(boxes(prompter), (QStringList{box(kErr, Icon::Error, c.message),
                                                box(kInfo, Icon::Information, QStringLiteral("无法取得帐套信息！") + kSwitchFailed)}));
    }
}

// --- sale mode --------------------------------------------------------------

TEST_P(ServerLinkTest, SwitchesOnlineAndOffline)
{
    configure();
    ASSERT_TRUE(link->switchSaleMode(true));
    EXPECT_TRUE(link->isOnline());
    // current() is the server connection itself while online and the store connection while
    // offline.
    EXPECT_EQ(&link->current(), &link->server());
    EXPECT_EQ(serverDatabase(), sltest::kShopDb);
    EXPECT_TRUE(link->server().hasTable(QStringLiteral("B_Goods")));

    ASSERT_TRUE(link->switchSaleMode(false));
    EXPECT_FALSE(link->isOnline());
    EXPECT_EQ(&link->current(), &link->store());
    // Going offline only changes which connection current() returns.
    EXPECT_TRUE(link->server().isOpen()) << "going offline closes nothing";
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_P(ServerLinkTest, SwitchingOnlineToAnUnreachableServerKeepsTheTillOffline)
{
    const bo::Target t = site->target();
    const QString unreachable = onEmbedded() ? QDir(t.serverName).filePath(QStringLiteral("gone")) : QStringLiteral("127.0.0.1,1");
    sltest::writeConnection(ini(), unreachable, t.login, t.password);
    EXPECT_FALSE(link->switchSaleMode(true));
    EXPECT_FALSE(link->isOnline());
    EXPECT_EQ(boxes(prompter), QStringList{box(kInfo, Icon::Information, QStringLiteral("无法与服务器建立连接！") + kSwitchFailed)});
}

TEST_P(ServerLinkTest, BusinessTimeComesFromTheServerOnlineAndTheClockOffline)
{
    // Offline, and before POS.ini is written, business time is the injected clock.
    EXPECT_EQ(link->businessTime(), clock.now());
    configure();
    ASSERT_TRUE(link->switchSaleMode(true));
    const QDateTime server = link->businessTime();
    ASSERT_TRUE(server.isValid());
    // Online, the server's time is used; it is far from the fixed 2001 clock and within a day of
    // the real one.
    EXPECT_NE(server.date(), clock.now().date());
    EXPECT_LT(qAbs(server.secsTo(QDateTime::currentDateTime())), 24 * 3600);

    // A lost connection is an error, not the local clock.
    Db(link->server()).close();
    EXPECT_THROW(link->businessTime(), DbError);
}

TEST_P(ServerLinkTest, ReconnectOpensTheAccountDatabaseDirectlyAndSwallowsFailures)
{
    configure();
    // reconnectServer opens the database named in POS.ini directly, without going through msdb.
    link->reconnectServer();
    ASSERT_TRUE(link->server().isOpen());
    EXPECT_EQ(serverDatabase(), sltest::kShopDb);

    const bo::Target t = site->target();
    sltest::writeConnection(ini(), t.serverName, t.login, t.password, QStringLiteral("nosuchdb"));
    // A failure leaves the server closed and throws nothing.
    EXPECT_NO_THROW(link->reconnectServer());
    EXPECT_FALSE(link->server().isOpen());
    EXPECT_TRUE(prompter.shown().empty());
}

// Before a bill the link is checked, not renewed: an answering link is kept
// as it is, a lost one is opened again on the account database.
TEST_P(ServerLinkTest, CheckBeforeABillKeepsAnAnsweringLinkAndReopensALostOne)
{
    configure();
    ASSERT_TRUE(link->switchSaleMode(true));
    // The connection name identifies the underlying connection; an unchanged name means it was not
    // reopened.
    const QString kept = link->server().connectionName();
    EXPECT_TRUE(link->ensureServerLink());
    EXPECT_TRUE(link->ensureServerLink());
    EXPECT_EQ(link->server().connectionName(), kept) << "an answering link is not renewed";

    Db(link->server()).close();
    EXPECT_TRUE(link->ensureServerLink());
    EXPECT_NE(link->server().connectionName(), kept);
    EXPECT_EQ(serverDatabase(), sltest::kShopDb);

    // A link that cannot be opened again leaves the save to report it.
    const bo::Target t = site->target();
    // The next reopen reads this database name and fails.
    sltest::writeConnection(ini(), t.serverName, t.login, t.password, QStringLiteral("nosuchdb"));
    Db(link->server()).close();
    // Returns false with no box, so the bill save reports the failure.
    EXPECT_FALSE(link->ensureServerLink());
    EXPECT_FALSE(link->server().isOpen());
    EXPECT_TRUE(prompter.shown().empty());
}

// The embedded back office has no network link.
class PostgresLinkTest : public ServerLinkTest {};
// Runs only against PostgreSQL.
TAVMO_ON_POSTGRES_ONLY(PostgresLinkTest);

// Over TCP the link asks for keep-alive probes and gives up on data left
// unacknowledged, so a network that drops silently is noticed.
TEST_P(PostgresLinkTest, AsksForKeepAliveAndAConnectTimeOut)
{
    configure();
    ASSERT_TRUE(link->switchSaleMode(true));
    std::map<std::string, std::string> options;
    // PQconninfo lists the options the live connection uses, ending with a null keyword;
    // PQconninfoFree releases it.
    PQconninfoOption* info = PQconninfo(link->server().pgConnection());
    ASSERT_NE(info, nullptr);
    for (PQconninfoOption* o = info; o->keyword; ++o)
        options[o->keyword] = o->val ? o->val : "";
    PQconninfoFree(info);
    EXPECT_EQ(options["connect_timeout"], std::to_string(kConnectTimeoutSeconds));
    EXPECT_EQ(options["keepalives"], "1");
    // Only checks that these are set; their values are not fixed here.
    for (const char* key : {"keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout"})
        EXPECT_GT(std::atoi(options[key].c_str()), 0) << key;
    EXPECT_EQ(link->server().timeBound(), kStatementBound);
}

TEST_P(ServerLinkTest, KeepAliveReopensALostConnectionOnlyOnline)
{
    configure();
    ASSERT_TRUE(link->switchSaleMode(true));
    // While online with an open connection, a tick keeps it as it is.
    link->keepAliveTick();
    EXPECT_TRUE(link->server().isOpen());

    Db(link->server()).close();
    // While online, a tick reopens a closed connection on the account database.
    link->keepAliveTick();
    ASSERT_TRUE(link->server().isOpen());
    EXPECT_EQ(serverDatabase(), sltest::kShopDb);
    EXPECT_TRUE(link->isOnline());

    ASSERT_TRUE(link->switchSaleMode(false));
    Db(link->server()).close();
    // Offline, the tick leaves the closed connection alone.
    link->keepAliveTick();
    EXPECT_FALSE(link->server().isOpen()) << "offline the probe does nothing";
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_P(ServerLinkTest, TopLevelErrorsReconnectOrFallBackOffline)
{
    configure();
    ASSERT_TRUE(link->switchSaleMode(true));

    // Ordinary errors change nothing; a lost link that reopens stays online.
    EXPECT_FALSE(link->handleTopLevelError(DbError(QStringLiteral("违反唯一约束"))));
    // The second argument marks a lost connection. The link reopens it, and because that works it
    // returns false and stays online.
    EXPECT_FALSE(link->handleTopLevelError(DbError(QStringLiteral("server closed the connection"), true)));
    EXPECT_TRUE(link->isOnline());
    ASSERT_TRUE(link->server().isOpen());
    EXPECT_EQ(serverDatabase(), sltest::kShopDb);
    EXPECT_TRUE(prompter.shown().empty());

    if (onEmbedded()) {
        // The back-office folder disappears: reopening fails and the till goes offline.
        const QString moved = site->serverName() + QStringLiteral("-moved");
        // Moving the folder away makes any reopen fail.
        ASSERT_TRUE(QDir().rename(site->serverName(), moved));
        // An ordinary error does not even try: a reopen would fail now.
        EXPECT_FALSE(link->handleTopLevelError(DbError(QStringLiteral("违反唯一约束"))));
        EXPECT_TRUE(link->isOnline());
        EXPECT_TRUE(prompter.shown().empty());
        Db(link->server()).close();
        // A lost link that cannot be reopened returns true, switches offline and shows one
        // information box.
        EXPECT_TRUE(link->handleTopLevelError(DbError(QStringLiteral("数据库连接已断开"), true)));
        EXPECT_FALSE(link->isOnline());
        EXPECT_EQ(boxes(prompter), QStringList{box(kInfo, Icon::Information, QStringLiteral("网络故障！，系统自动切换到『断网销售』模式。"))});
        ASSERT_TRUE(QDir().rename(moved, site->serverName()));
        // Offline, later errors leave the mode alone.
        EXPECT_FALSE(link->handleTopLevelError(DbError(QStringLiteral("x"), true)));
        EXPECT_EQ(prompter.shown().size(), 1u);
    }
}

// --- connect dialog ---------------------------------------------------------

TEST_P(ServerLinkTest, ConnectDialogWritesTheKeysOnlyForAReachableServer)
{
    const bo::Target t = site->target();
    // The embedded kind accepts any password, so a distinct one shows what gets stored; PostgreSQL
    // needs the real one.
    const QString password = onEmbedded() ? QStringLiteral("secret1") : t.password;
    {
        // Scoped so that the failing dialog is gone before the second one is made.
        ConnectDialogSession dialog(*link);
        // With no POS.ini, the dialog starts with the default login.
        EXPECT_EQ(dialog.login, QStringLiteral("sa"));
        // Leading spaces are added to show trimming does not rescue an unreachable target.
        dialog.serverName = QStringLiteral("  ") + (onEmbedded() ? QDir(t.serverName).filePath(QStringLiteral("gone")) : QStringLiteral("127.0.0.1,1"));
        dialog.login = t.login;
        dialog.password = password;
        EXPECT_FALSE(dialog.confirm());
        EXPECT_EQ(boxes(prompter), QStringList{box(kInfo, Icon::Information, QStringLiteral("不能连接到指定的服务器！请确认输入的信息正确。 "))});
        // A failed confirm writes no keys at all, so POS.ini is never created.
        EXPECT_FALSE(QFileInfo::exists(ini()));
    }
    prompter.clear();
    ConnectDialogSession dialog(*link);
    // Whitespace around each field is trimmed before the connection test and before saving.
    dialog.serverName = t.serverName + QStringLiteral(" ");
    dialog.login = QStringLiteral(" ") + t.login;
    dialog.password = password + QStringLiteral("  ");
    ASSERT_TRUE(dialog.confirm());
    EXPECT_TRUE(prompter.shown().empty());
    const QString section = QStringLiteral("Connection");
    EXPECT_EQ(ReadSetting(ini(), section, QStringLiteral("ServerName")), t.serverName);
    EXPECT_EQ(ReadSetting(ini(), section, QStringLiteral("LoginName")), t.login);
    const QString stored = ReadSetting(ini(), section, QStringLiteral("LoginPwd"));
    // The stored password is the scrambled form, and readSettings gives back the plain one.
    EXPECT_EQ(stored, ScrambleLoginPwd(password));
    EXPECT_NE(stored, password);
    const ConnectionSettings s = link->readSettings();
    EXPECT_EQ(s.password, password);
}

} // namespace
