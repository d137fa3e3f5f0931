// The back office goes away under a till that is online: a private PostgreSQL
// cluster is stopped and started again around the link.
#include "IniFile.h"
#include "Site.h"

#include <QElapsedTimer>
#include <chrono>
#include <gtest/gtest.h>

using namespace hv;
using sltest::box;
using sltest::boxes;

namespace {

class ServerFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PG();
        site = std::make_unique<sltest::Site>(false);
        ASSERT_TRUE(site->ready()) << "the private cluster did not start";
        bo::DemoOptions options;
        options.goodsCount = 0;
        bo::RecreateBackOffice(site->target(), sltest::kShopDb, options);
        const bo::Target t = site->target();
        sltest::writeConnection(folder.file(QStringLiteral("POS.ini")), t.serverName, t.login, t.password, sltest::kShopDb);
        link = std::make_unique<ServerLink>(folder.path(), prompter, clock);
        ASSERT_TRUE(link->switchSaleMode(true));
    }
    void TearDown() override { link.reset(); }

    // A back-office query of the kind the till runs while selling.
    void query() const { link->current().exec(QStringLiteral("select count(*) from B_Goods")); }

    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    Clock clock;
    std::unique_ptr<sltest::Site> site;
    std::unique_ptr<ServerLink> link;
};

const QString kNetworkDown = QStringLiteral("网络故障！，系统自动切换到『断网销售』模式。");

TEST_F(ServerFaultTest, AStoppedServerSwitchesTheTillOfflineUntilSwitchedBack)
{
    site->stopServer();
    DbError lost(QString{});
    try {
        query();
        FAIL() << "a query on a stopped server succeeded";
    } catch (const DbError& e) {
        lost = e;
    }
    EXPECT_TRUE(link->handleTopLevelError(lost));
    EXPECT_FALSE(link->isOnline());
    EXPECT_EQ(boxes(prompter), QStringList{box(kTitleInfo, Icon::Information, kNetworkDown)});

    // Switching back fails while the server is down, and works once it is up.
    prompter.clear();
    EXPECT_FALSE(link->switchSaleMode(true));
    EXPECT_EQ(boxes(prompter),
              QStringList{box(kTitleInfo, Icon::Information, QStringLiteral("无法与服务器建立连接！ 切换到『连网销售』模式失败。"))});
    ASSERT_TRUE(site->startServer());
    prompter.clear();
    ASSERT_TRUE(link->switchSaleMode(true)) << boxes(prompter).join(u'\n').toStdString();
    EXPECT_TRUE(link->isOnline());
    EXPECT_NO_THROW(query());
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(ServerFaultTest, ABrokenServerLinkIsNoticedWhateverTheErrorSays)
{
    site->stopServer();
    EXPECT_THROW(query(), DbError);
    ASSERT_TRUE(link->server().connectionBroken());
    EXPECT_TRUE(link->handleTopLevelError(DbError(QStringLiteral("结算失败"))));
    EXPECT_FALSE(link->isOnline());
    EXPECT_EQ(prompter.shown().size(), 1u);
}

TEST_F(ServerFaultTest, ALostLinkThatReopensKeepsTheTillOnline)
{
    site->stopServer();
    ASSERT_TRUE(site->startServer());
    DbError lost(QString{});
    try {
        query();
    } catch (const DbError& e) {
        lost = e;
    }
    EXPECT_TRUE(lost.connectionLost());
    EXPECT_FALSE(link->handleTopLevelError(lost));
    EXPECT_TRUE(link->isOnline());
    EXPECT_NO_THROW(query());
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(ServerFaultTest, KeepAliveAfterARestartReopensTheConnection)
{
    site->stopServer();
    ASSERT_TRUE(site->startServer());
    link->keepAliveTick();
    EXPECT_TRUE(link->isOnline());
    ASSERT_FALSE(link->server().connectionBroken());
    EXPECT_EQ(link->server().scalar(QStringLiteral("select current_database()")).toString(), sltest::kShopDb);
    EXPECT_NO_THROW(query());

    // While the server is down the probe cannot reopen the link: the till
    // goes offline at once instead of at the cashier's next scan.
    site->stopServer();
    EXPECT_TRUE(link->keepAliveTick());
    EXPECT_FALSE(link->isOnline());
    EXPECT_EQ(boxes(prompter), QStringList{box(kTitleInfo, Icon::Information, kNetworkDown)});
}

// --- a server that hangs: its processes stopped, its connections open --------

using std::chrono::milliseconds;

// Generous: the point is that the call ends, not how fast.
constexpr milliseconds kSlack{10'000};
constexpr milliseconds kConnectTimeOut{kConnectTimeoutSeconds * 1000};

TEST_F(ServerFaultTest, AStatementOnAHungServerEndsAtItsBoundAsALostLink)
{
    EXPECT_EQ(link->server().timeBound(), kStatementBound);
    testenv::FrozenServer frozen(site->cluster());
    ASSERT_TRUE(frozen.frozen());

    const milliseconds bound{2'000};
    QElapsedTimer waited;
    waited.start();
    DbError lost(QString{});
    try {
        link->server().withTimeBound(bound).exec(QStringLiteral("select count(*) from B_Goods"));
        FAIL() << "a statement on a hung server succeeded";
    } catch (const DbError& e) {
        lost = e;
    }
    EXPECT_LT(waited.elapsed(), (bound + kSlack).count());
    EXPECT_GE(waited.elapsed(), bound.count() - 100);
    EXPECT_TRUE(lost.connectionLost()) << lost.text().toStdString();
    EXPECT_TRUE(link->server().connectionBroken());

    // The link is cut: the next statement fails at once instead of waiting again.
    waited.restart();
    EXPECT_THROW(query(), DbError);
    EXPECT_LT(waited.elapsed(), 1'000);
}

// The idle till's keep-alive meets the hung server: the probe ends at its
// bound, reopening ends at the connection time-out, and the till goes offline.
TEST_F(ServerFaultTest, KeepAliveOnAHungServerFallsBackWithinItsBounds)
{
    testenv::FrozenServer frozen(site->cluster());
    ASSERT_TRUE(frozen.frozen());
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(link->keepAliveTick());
    EXPECT_LT(waited.elapsed(), (kProbeBound + kConnectTimeOut + kSlack).count());
    EXPECT_FALSE(link->isOnline());
    EXPECT_EQ(boxes(prompter), QStringList{box(kTitleInfo, Icon::Information, kNetworkDown)});
}

} // namespace
