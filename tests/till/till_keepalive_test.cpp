// The keep-alive of both counters against a back office that stops and comes
// back: the cashier till falls back to offline sale and stays there until the
// cashier switches; the kiosk falls back too and sells online again by itself.
#include "../cashier/SaleFixture.h"

#include "TillCore.h"

namespace {

class KeepAliveTest : public SaleFixture {
protected:
    void SetUp() override
    {
        SaleFixture::SetUp();
        REQUIRE_PG();
        ASSERT_TRUE(cluster.start()) << "the private cluster did not start";
        goOnlineAt({cluster.host(), testenv::pg()->user, testenv::pg()->password}, QStringLiteral("shop"));
        ASSERT_FALSE(HasFatalFailure());
    }
    testenv::PrivateCluster cluster;
};

TEST_F(KeepAliveTest, TheKioskComesBackOnlineByItselfTheTillWhenTold)
{
    struct Case {
        const char* name;
        till::Counter counter;
        bool onlineAgain;
    };
    const Case cases[] = {
        {"cashier till", till::Counter::Cashier, false},
        {"kiosk", till::Counter::Kiosk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        till::TillCore core(folder.path(), prompter, c.counter);
        int shown = 0;
        core.saleModeChanged = [&] { ++shown; };
        core.link().setStore(store);
        const hv::ConnectionSettings s = core.link().readSettings();
        ASSERT_TRUE(core.link().connectServer(s.serverName, s.login, s.dbName, s.password));
        core.link().setOnline(true);

        core.keepAliveTick();
        EXPECT_TRUE(core.link().isOnline());
        EXPECT_EQ(shown, 0);

        cluster.stop();
        prompter.clear();
        core.keepAliveTick();
        EXPECT_FALSE(core.link().isOnline());
        EXPECT_EQ(shown, 1);

        ASSERT_TRUE(cluster.start());
        core.keepAliveTick();
        EXPECT_EQ(core.link().isOnline(), c.onlineAgain);
        EXPECT_EQ(shown, c.onlineAgain ? 2 : 1);
        // Online again on the account database of the settings.
        if (c.onlineAgain)
            EXPECT_NO_THROW(core.link().server().scalar(QStringLiteral("select count(*) from B_Goods")));
        // The kiosk never puts a box in front of a shopper for its own probe.
        if (c.counter == till::Counter::Kiosk)
            EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'|').toStdString();
    }
}

} // namespace
