/*
 * Tests the cash-register input-line commands that need a live back office, once for each
 * back-office kind the macro at the end expands. SetUp goes online and seeds the server with two
 * operators, one bus and two tour teams. Each test then types commands through the fixture's
 * `enter`, with the `prompter` answers queued first. Results are checked on the screen, the bill
 * header, the recorded service calls, the prompts and the messages.
 */
#include "InputLineFixture.h"

#include <stdexcept>

// Commands that read or work on the back office, on either kind of back office.
class OnlineCommandsTest : public InputLineFixture, public testenv::OnBackOffice {
protected:
    void SetUp() override
    {
        InputLineFixture::SetUp();
        // Stop here if the base setup failed fatally, since every later step uses `link` and the
        // server.
        ASSERT_FALSE(HasFatalFailure());
        REQUIRE_BACK_OFFICE(kind());
        // The backend is chosen to match the back-office kind this instance runs on.
        goOnline(onPostgres() ? Backend::PostgreSQL : Backend::Embedded);
        ASSERT_TRUE(link->isOnline());
        const hv::Db& server = link->server();
        server.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name,Password,SysManager) values(7,'007','收银员','1',0)"));
        server.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name,Password,SysManager) values(9,'999','店长','9',1)"));
        // Gives operator 9 every right numbered 1 to 17.
        for (int id = 1; id <= 17; ++id)
            grant({static_cast<cashier::Right>(id)}, 9); // on the back office now
        server.exec(QStringLiteral("insert into B_Bus(BusId,BusNo) values(1,'粤A12345')"));
        const QDateTime now = QDateTime::currentDateTime();
        // Both teams use bus 1, but T001 is dated today (offset 0) and T002 yesterday (offset -1),
        // so only T001 can be found through the bus.
        for (const auto& [team, bus, day] : {std::tuple{"T001", 1, 0}, std::tuple{"T002", 1, -1}}) {
            server.exec(QStringLiteral("insert into O_TourTeam(TeamNo,TeamDate,BusId) values(:TeamNo,:TeamDate,:BusId)"),
                        {{QStringLiteral("TeamNo"), QString::fromUtf8(team)},
                         {QStringLiteral("TeamDate"), now.addDays(day)},
                         {QStringLiteral("BusId"), bus}});
        }
    }

    // Queues `typed` as the answer to the prompt, enters command 40/, checks that the screen shows
    // the same team as the bill header, and returns the header's team number.
    QString tourTeam(const QString& typed)
    {
        prompter.answerInput(typed);
        enter(QStringLiteral("40/"));
        EXPECT_EQ(screen().teamNo, engine->bill().header().teamNo);
        return engine->bill().header().teamNo;
    }
};

TEST_P(OnlineCommandsTest, TourTeamResolvesTodaysTeamByNumberOrBusAndBindsTheText)
{
    EXPECT_EQ(tourTeam(QStringLiteral("T001")), QStringLiteral("T001"));
    EXPECT_EQ(tourTeam(QStringLiteral("粤A12345")), QStringLiteral("T001")); // today's team of that bus
    EXPECT_EQ(tourTeam(QStringLiteral("T002")), QStringLiteral("T002"));     // yesterday's: stays as typed
    // Quoted text comes back exactly as typed. The O_TourTeam count checked below stays at 2, so
    // the input was used as a value, not as SQL.
    EXPECT_EQ(tourTeam(QStringLiteral("x' or '1'='1")), QStringLiteral("x' or '1'='1"));
    EXPECT_EQ(tourTeam(QStringLiteral("粤A12345' or '1'='1")), QStringLiteral("粤A12345' or '1'='1"));
    // An empty answer leaves the team number empty.
    EXPECT_EQ(tourTeam(QString()), QString());
    EXPECT_EQ(value(link->server(), QStringLiteral("select count(*) from O_TourTeam")).toInt(), 2);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_P(OnlineCommandsTest, SalesmanAndRightsComeFromTheBackOffice)
{
    link->server().exec(QStringLiteral("insert into B_Employ(EmployId,Code,Name) values(8,'E8','周七')"));
    prompter.answerInput(QStringLiteral("E8"));
    enter(QStringLiteral("33/"));
    EXPECT_EQ(screen().salesman, QStringLiteral("周七"));
    EXPECT_EQ(engine->bill().header().exeManId, 8);

    // With authorisation refused, command 34/ only reports kNoRight and records no service call.
    // That is why `calls` afterwards holds just the approved 34/ and the upload from 12/.
    refuseAuthorisation();
    enter(QStringLiteral("34/"));
    EXPECT_EQ(messages(), QStringList{cashier::InputLine::kNoRight});
    approveAuthorisation();
    enter(QStringLiteral("34/"));
    enter(QStringLiteral("12/"));
    EXPECT_EQ(services->calls, (QStringList{QStringLiteral("34/"), QStringLiteral("upload")}));
    // The stock query under its right, online.
    services->calls.clear();
    refuseAuthorisation();
    enter(QStringLiteral("38/"));
    EXPECT_EQ(messages().back(), cashier::InputLine::kNoRight);
    approveAuthorisation();
    enter(QStringLiteral("38/"));
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("38/")});
}

TEST_P(OnlineCommandsTest, DownloadFailureIsAWarningWithItsReason)
{
    services->download = [] { throw hv::DbError(QStringLiteral("表 B_Goods 不存在")); };
    enter(QStringLiteral("13/"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("下载数据失败！原因：表 B_Goods 不存在")});
    EXPECT_EQ(prompter.shown().back().title, QStringLiteral("警告"));
    services->download = [] { throw std::runtime_error("disk full"); };
    enter(QStringLiteral("13/"));
    EXPECT_EQ(messages().back(), QStringLiteral("下载数据失败！原因：disk full"));
}

TEST_P(OnlineCommandsTest, SwitchingTheSaleModeAsksAndRelabels)
{
    // The first confirmation is answered No, so the mode stays online. The next one is answered
    // Yes, which switches it offline.
    prompter.answerNo();
    enter(QStringLiteral("11/"));
    EXPECT_TRUE(link->isOnline());
    prompter.answerYes();
    enter(QStringLiteral("11/"));
    EXPECT_FALSE(link->isOnline());
    EXPECT_EQ(screen().saleMode, QStringLiteral("断网销售"));
    EXPECT_EQ(prompter.shown()[0].text, QStringLiteral("您真的要切换到『断网销售』模式吗？"));
    EXPECT_EQ(prompter.shown()[0].icon, hv::Icon::Question);

    prompter.answerYes();
    enter(QStringLiteral("11/"));
    // The third prompt asks to switch back to online, and the test expects three messages in total
    // by the end.
    ASSERT_GE(prompter.shown().size(), 3u);
    EXPECT_EQ(prompter.shown()[2].text, QStringLiteral("您真的要切换到『连网销售』模式吗？"));
    EXPECT_TRUE(messages().size() == 3) << messages().join(u'|').toStdString();
    EXPECT_TRUE(link->isOnline());
    EXPECT_EQ(screen().saleMode, QStringLiteral("连网销售"));
}

// Runs each test above once for every back-office kind.
TAVMO_ON_BACK_OFFICES(OnlineCommandsTest);
