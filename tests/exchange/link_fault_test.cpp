// The back-office link under the exchange, on PostgreSQL: the upload checks
// the link before each bill and renews it only when it no longer answers; a
// server that hangs ends the download at its statement bound.
#include "ExchangeFixture.h"

#include "Download.h"
#include "Upload.h"

#include <QElapsedTimer>
#include <QThread>
#include <chrono>

namespace {

using std::chrono::milliseconds;

// Generous: the point is that the call ends, not how fast.
constexpr milliseconds kSlack{10'000};

int backendPid(const hv::ServerLink& link)
{
    return link.server().scalar(QStringLiteral("select pg_backend_pid()")).toInt();
}

} // namespace

class LinkUnderExchange : public ExchangeFixture {
protected:
    LinkUnderExchange() : ExchangeFixture(testenv::BackOffice::PostgreSQL) {}
    int upload() { return exchange::UploadUnsentBills(*env); }
    int serverBills(const QString& billNo) const
    {
        return serverValue(QStringLiteral("select count(*) from PosBill where BillNo=:B"), {{QStringLiteral("B"), billNo}}).toInt();
    }
};

TEST_F(LinkUnderExchange, UploadKeepsAnAnsweringLinkAndRenewsOneTheServerDropped)
{
    ASSERT_TRUE(onPostgres());
    const QString connection = link->server().connectionName();
    const int backend = backendPid(*link);
    for (int n = 1; n <= 3; ++n)
        PutUnsentBill(store, bill(n, {{1, 1, 10}}));
    EXPECT_EQ(upload(), 3);
    EXPECT_EQ(link->server().connectionName(), connection);
    EXPECT_EQ(backendPid(*link), backend) << "a link that answers is not renewed per bill";

    // The server ends the till's session, as a restart or an administrator would.
    {
        hv::Db admin = backOffice.open();
        const hv::Params pid{{QStringLiteral("P"), backend}};
        EXPECT_TRUE(admin.scalar(QStringLiteral("select pg_terminate_backend(:P)"), pid).toBool());
        QElapsedTimer waited;
        waited.start();
        while (admin.scalar(QStringLiteral("select count(*) from pg_stat_activity where pid=:P"), pid).toInt() > 0
               && waited.elapsed() < 10'000)
            QThread::msleep(20);
        admin.close();
    }
    for (int n = 4; n <= 6; ++n)
        PutUnsentBill(store, bill(n, {{1, 1, 10}}));
    EXPECT_EQ(upload(), 3);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();
    EXPECT_NE(backendPid(*link), backend) << "the dropped link was renewed";
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(serverBills(bill(n, {}).billNo), 1) << n;
    EXPECT_EQ(localValue(QStringLiteral("select count(*) from PosBill")).toInt(), 0);
}

// The server hangs after the goods tables: the next table's statement ends at
// the download's bound as a lost connection, and that table keeps its rows.
TEST_F(LinkUnderExchange, DownloadOnAHungServerEndsAtItsBound)
{
    ASSERT_TRUE(onPostgres());
    EXPECT_EQ(exchange::kDownloadStatementBound, std::chrono::seconds(180));
    store.exec(QStringLiteral("insert into B_Store(StoreId,Code,Name,IsPos) values(99,'OLD','旧仓库',1)"));

    testenv::PrivateCluster cluster;
    ASSERT_TRUE(cluster.start());
    TestBackOffice privateOffice;
    privateOffice.create(folder, true, cluster.host());
    ASSERT_TRUE(link->connectServer(privateOffice.target.serverName, privateOffice.target.login, privateOffice.dbName,
                                    privateOffice.target.password));
    std::unique_ptr<testenv::FrozenServer> frozen;
    QElapsedTimer waited;
    BetweenTablesPrompter between;
    between.onWaitClosed = [&] {
        frozen = std::make_unique<testenv::FrozenServer>(cluster);
        waited.start();
    };

    const milliseconds bound{2'000};
    hv::DbError lost(QString{});
    try {
        exchange::DownloadMasterData(*link, between, till.storeId, true, bound);
        FAIL() << "a download from a hung server succeeded";
    } catch (const hv::DbError& e) {
        lost = e;
    }
    ASSERT_TRUE(frozen && frozen->frozen());
    EXPECT_LT(waited.elapsed(), (bound + kSlack).count());
    EXPECT_TRUE(lost.connectionLost()) << lost.text().toStdString();
    EXPECT_GT(localValue(QStringLiteral("select count(*) from B_Goods")).toInt(), 20) << "the goods came before";
    EXPECT_EQ(localValue(QStringLiteral("select count(*) from B_Store")).toInt(), 1) << "the cut table keeps its rows";
    EXPECT_EQ(localValue(QStringLiteral("select count(*) from B_Store where StoreId=99")).toInt(), 1);
    frozen.reset();
}

// The server stops sending in the middle of a table's rows: the read ends at
// the download's bound as a lost connection, and that table keeps its rows.
TEST_F(LinkUnderExchange, DownloadStalledInsideATableEndsAtItsBound)
{
    ASSERT_TRUE(onPostgres());
    store.exec(QStringLiteral("insert into B_BarCode(BarCode,GoodsId) values('OLDCODE',1)"));
    {
        // The barcodes come with a long pause at their last goods.
        hv::Db admin = backOffice.open();
        admin.exec(QStringLiteral("alter table B_BarCode rename to B_BarCodeRows"));
        admin.exec(QStringLiteral("create view B_BarCode as select b.* from B_BarCodeRows b cross join lateral "
                                  "(select pg_sleep(case when b.GoodsId=(select max(GoodsId) from B_BarCodeRows) then 60 else 0 end)) z"));
        admin.close();
    }
    ASSERT_GT(serverValue(QStringLiteral("select count(*) from B_BarCodeRows")).toInt(), 1);

    const milliseconds bound{2'000};
    QElapsedTimer waited;
    waited.start();
    hv::DbError lost(QString{});
    try {
        exchange::DownloadMasterData(*link, prompter, till.storeId, true, bound);
        FAIL() << "a download whose server stalled succeeded";
    } catch (const hv::DbError& e) {
        lost = e;
    }
    EXPECT_LT(waited.elapsed(), (bound + kSlack).count());
    EXPECT_TRUE(lost.connectionLost()) << lost.text().toStdString();
    EXPECT_EQ(lost.text(), QStringLiteral("服务器在2秒内没有应答，连接已断开"));
    EXPECT_GT(localValue(QStringLiteral("select count(*) from B_Goods")).toInt(), 20) << "the goods came before";
    EXPECT_EQ(localValue(QStringLiteral("select count(*) from B_BarCode")).toInt(), 1) << "the cut table keeps its rows";
    EXPECT_EQ(localValue(QStringLiteral("select BarCode from B_BarCode")).toString(), QStringLiteral("OLDCODE"));
    EXPECT_EQ(localValue(QStringLiteral("select count(*) from sqlite_master where name='IX_B_BarCode_BarCode'")).toInt(), 1)
        << "and its index";

    // The server's session still sleeps; end it so the database can go.
    hv::Db admin = backOffice.open();
    admin.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                              "where datname=current_database() and pid<>pg_backend_pid()"));
    admin.close();
}
