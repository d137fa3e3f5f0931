#include "BackOffice.h"
#include "DemoData.h"
#include "GuiHelpers.h"
#include "TillStart.h"
#include "IniFile.h"
#include "TestEnv.h"
#include "TillShell.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QTableView>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A till started online on the demo back office of a private cluster, its
// main window shown in online sale; the cluster may then be stopped or frozen.
struct OnlineTill {
    testenv::PrivateCluster cluster;
    testenv::ProgramFolder folder;
    QString barCode; // of a plain goods of the demo data
    std::unique_ptr<ui::TillShell> shell;

    // Fails the calling test (check with HasFatalFailure) when the till does not come up online.
    void start()
    {
        ASSERT_TRUE(cluster.start());
        const testenv::PgServer* pg = testenv::pg();
        const bo::Target target{cluster.host(), pg->user, pg->password};
        bo::DemoOptions demo;
        demo.goodsCount = 20;
        bo::RecreateBackOffice(target, QStringLiteral("TavmoShop"), demo);
        // The private cluster stops like a crash; make what was created durable first.
        bo::OpenSystemDatabase(target).exec(QStringLiteral("checkpoint"));

        folder.putTemplate();
        tilltest::WriteConnection(folder.file(QStringLiteral("POS.ini")), target);
        {
            hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
            barCode = db.scalar(QStringLiteral("select BarCode from B_Goods where GoodsId=:Id"),
                                {{QStringLiteral("Id"), bo::demo::kPlainGoods}})
                          .toString();
            db.close();
        }
        ASSERT_FALSE(barCode.isEmpty());

        tilltest::StartLoggedIn(shell, folder.path());
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(shell->window().shownValue(QStringLiteral("工作模式:")), QStringLiteral("连网销售"));
    }
};

} // namespace

// The back office's server stops while a cashier works online: the next scan
// meets the lost connection, the till says so, goes offline and sells on from
// its local store.
TEST(TillFallback, StoppedServerUnderAnOnlineTillSwitchesItOffline)
{
    REQUIRE_PG();
    OnlineTill till;
    till.start();
    ASSERT_FALSE(HasFatalFailure());
    testenv::PrivateCluster& cluster = till.cluster;
    ui::TillShell& shell = *till.shell;
    ui::MainWindow& w = shell.window();
    const QString& barCode = till.barCode;

    cluster.stop();
    QString shown;
    auto watcher = guitest::onNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            shown = box->text();
    });
    // The scan meets the stopped server; Enter closes the message.
    guitest::playKeys(barCode + QStringLiteral("{Enter}{Enter}"));
    EXPECT_EQ(shown, QStringLiteral("网络故障！，系统自动切换到『断网销售』模式。"));
    EXPECT_FALSE(shell.link().isOnline());
    EXPECT_EQ(w.shownValue(QStringLiteral("工作模式:")), QStringLiteral("断网销售"));

    // The interrupted scan is not repeated: its text stays on the line, and
    // Enter finds the goods in the local store.
    EXPECT_EQ(w.inputLine()->text(), barCode);
    guitest::playKeys(QStringLiteral("{Enter}"));
    EXPECT_EQ(w.grid()->model()->rowCount(), 1);
    EXPECT_EQ(w.inputLine()->text(), QString());
}

// --- a back office that hangs: its processes stopped, its connections open --

namespace {

using std::chrono::milliseconds;

// What meets the hung server first, and the bounds it may take in all: its
// own call's bound, then reopening the link at the connection time-out.
struct HangCase {
    const char* name;
    bool byScan; // a scan of the cashier, or the idle till's keep-alive
    milliseconds bound;
};

const HangCase kHangCases[] = {
    {"Scan", true, hv::kStatementBound + milliseconds(hv::kConnectTimeoutSeconds * 1000)},
    {"KeepAlive", false, hv::kProbeBound + milliseconds(hv::kConnectTimeoutSeconds * 1000)},
};

void PrintTo(const HangCase& c, std::ostream* os)
{
    *os << c.name;
}

class HungServer : public ::testing::TestWithParam<HangCase> {};

} // namespace

// The back office stops answering under an online till: the call that meets
// it returns within its bounds, the till says so once, goes offline and
// serves the scan from its local store.
TEST_P(HungServer, FallsBackOfflineWithinTheBound)
{
    const HangCase& c = GetParam();
    REQUIRE_PG();
    OnlineTill till;
    till.start();
    ASSERT_FALSE(HasFatalFailure());
    testenv::PrivateCluster& cluster = till.cluster;
    ui::TillShell& shell = *till.shell;
    ui::MainWindow& w = shell.window();
    const QString& barCode = till.barCode;

    testenv::FrozenServer frozen(cluster);
    ASSERT_TRUE(frozen.frozen());
    QElapsedTimer waited;
    std::optional<qint64> shownAfter;
    QString shown;
    std::unique_ptr<ui::KeyScript> closer;
    auto watcher = guitest::onNextModal([&](QWidget* modal) {
        shownAfter = waited.elapsed();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            shown = box->text();
        closer = guitest::startKeys(QStringLiteral("{Enter}"));
    });
    waited.start();
    std::unique_ptr<ui::KeyScript> scan;
    if (c.byScan)
        scan = guitest::startKeys(barCode + QStringLiteral("{Enter}"));
    else
        shell.keepAliveTimer().start(10); // the idle till's next tick, without its 30 s wait
    const qint64 limit = (c.bound + milliseconds(30'000)).count();
    while (!(closer && closer->isFinished()) && waited.elapsed() < limit)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    shell.keepAliveTimer().setInterval(30000);

    ASSERT_TRUE(shownAfter.has_value()) << "nothing was shown";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a second message came up";
    EXPECT_LT(*shownAfter, (c.bound + milliseconds(10'000)).count());
    EXPECT_EQ(shown, QStringLiteral("网络故障！，系统自动切换到『断网销售』模式。"));
    EXPECT_FALSE(shell.link().isOnline());
    EXPECT_EQ(w.shownValue(QStringLiteral("工作模式:")), QStringLiteral("断网销售"));

    // The interrupted scan is not repeated; the next one is served offline.
    if (c.byScan)
        EXPECT_EQ(w.inputLine()->text(), barCode);
    else
        guitest::playKeys(barCode);
    guitest::playKeys(QStringLiteral("{Enter}"));
    EXPECT_EQ(w.grid()->model()->rowCount(), 1);
    EXPECT_EQ(w.inputLine()->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(TillFallback, HungServer, ::testing::ValuesIn(kHangCases),
                         [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });
