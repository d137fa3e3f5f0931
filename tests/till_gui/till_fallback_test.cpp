#include "BackOffice.h"
#include "DemoData.h"
#include "GuiHelpers.h"
#include "IniFile.h"
#include "TestEnv.h"
#include "TillShell.h"

#include <QMessageBox>
#include <QTableView>
#include <gtest/gtest.h>

// The back office's server stops while a cashier works online: the next scan
// meets the lost connection, the till says so, goes offline and sells on from
// its local store.
TEST(TillFallback, StoppedServerUnderAnOnlineTillSwitchesItOffline)
{
    REQUIRE_PG();
    testenv::PrivateCluster cluster;
    ASSERT_TRUE(cluster.start());
    const testenv::PgServer* pg = testenv::pg();
    const bo::Target target{cluster.host(), pg->user, pg->password};
    bo::DemoOptions demo;
    demo.goodsCount = 20;
    bo::CreateBackOffice(target, QStringLiteral("TavmoShop"), demo);
    // The private cluster stops like a crash; make what was created durable first.
    bo::OpenSystemDatabase(target).exec(QStringLiteral("checkpoint"));

    testenv::ProgramFolder folder;
    folder.putTemplate();
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("ServerName"), target.serverName));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginName"), target.login));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginPwd"), hv::ScrambleLoginPwd(target.password)));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("MachineId"), QStringLiteral("1")));

    QString barCode;
    {
        hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        barCode = db.scalar(QStringLiteral("select BarCode from B_Goods where GoodsId=:Id"), {{QStringLiteral("Id"), bo::demo::kPlainGoods}})
                      .toString();
        db.close();
    }
    ASSERT_FALSE(barCode.isEmpty());

    ui::TillShell shell(folder.path());
    auto keys = guitest::startKeys(QStringLiteral("{Wait 200}001{Enter}1{Enter}{Down}{Enter}{Wait 300}{Enter}"));
    ASSERT_TRUE(shell.start());
    guitest::waitUntilFinished(*keys);
    ui::MainWindow& w = shell.window();
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    QApplication::processEvents();
    ASSERT_EQ(w.shownValue(QStringLiteral("工作模式:")), QStringLiteral("连网销售"));

    cluster.stop();
    QString shown;
    auto watcher = guitest::onNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            shown = box->text();
    });
    // The scan meets the stopped server; Enter closes the message.
    guitest::playKeys(barCode + QStringLiteral("{Enter}{Wait 500}{Enter}{Wait 200}"));
    EXPECT_EQ(shown, QStringLiteral("网络故障！，系统自动切换到『断网销售』模式。"));
    EXPECT_FALSE(shell.link().isOnline());
    EXPECT_EQ(w.shownValue(QStringLiteral("工作模式:")), QStringLiteral("断网销售"));

    // The interrupted scan is not repeated: its text stays on the line, and
    // Enter finds the goods in the local store.
    EXPECT_EQ(w.inputLine()->text(), barCode);
    guitest::playKeys(QStringLiteral("{Enter}{Wait 100}"));
    EXPECT_EQ(w.grid()->model()->rowCount(), 1);
    EXPECT_EQ(w.inputLine()->text(), QString());
}
