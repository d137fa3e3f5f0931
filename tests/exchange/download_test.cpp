#include "ExchangeFixture.h"

#include "Download.h"

namespace {

int count(const hv::Db& db, const QString& table, const QString& where = {})
{
    return db.scalar(QStringLiteral("select count(*) from ") + table + (where.isEmpty() ? QString() : QStringLiteral(" where ") + where))
        .toInt();
}

} // namespace

class Download : public ExchangeOnBackOffice {
protected:
    void download(bool full) { exchange::DownloadMasterData(*link, prompter, till.storeId, full); }
    // Rows that only an old download could have left.
    void seedOldRows()
    {
        store.exec("insert into B_Goods(GoodsId,Code,Name,SPrice1) values(99999,'OLD','旧货品',1)");
        store.exec("insert into B_Store(StoreId,Code,Name,IsPos) values(99,'OLD','旧仓库',1)");
        store.exec("insert into PosOperator(OperatorId,Code,Name,Password) values(99,'OLD','旧员工','x')");
    }
};

TAVMO_ON_BACK_OFFICES(Download);

TEST_P(Download, BasicLeavesTheGoodsTablesAndFullReplacesThem)
{
    seedOldRows();
    download(false);
    EXPECT_TRUE(prompter.waits().isEmpty()) << "the basic download shows no wait message";
    EXPECT_EQ(count(store, "B_Goods"), 1);
    EXPECT_EQ(count(store, "B_BarCode"), 0);
    EXPECT_EQ(count(store, "B_VIPCards"), 0);
    EXPECT_EQ(count(store, "B_Store", "StoreId=99"), 0);
    EXPECT_EQ(count(store, "B_Store"), count(link->server(), "B_Store"));
    EXPECT_EQ(count(store, "PosMachine"), count(link->server(), "PosMachine"));
    EXPECT_EQ(count(store, "B_GoodsTicket"), count(link->server(), "B_GoodsTicket"));

    download(true);
    EXPECT_EQ(prompter.waits(), QStringList({"正在下载货品资料,请稍候...", ""}));
    EXPECT_EQ(count(store, "B_Goods", "GoodsId=99999"), 0);
    EXPECT_GT(count(store, "B_Goods"), 20);
    EXPECT_EQ(count(store, "B_BarCode"), count(link->server(), "B_BarCode"));
    EXPECT_EQ(count(store, "B_GoodsCombine"), count(link->server(), "B_GoodsCombine"));
    EXPECT_EQ(count(store, "B_VIPCards"), count(link->server(), "B_VIPCards"));
    // The goods come from the store's procedure with that store's prices.
    EXPECT_EQ(store.scalar("select Name from B_Goods where GoodsId=1").toString(),
              link->server().scalar("select Name from B_Goods where GoodsId=1").toString());
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_P(Download, WithoutASellingStoreTheFullDownloadKeepsTheGoodsAndSaysSo)
{
    seedOldRows();
    till.storeId = 0; // the account set lets the till choose, and none is chosen yet
    download(true);
    EXPECT_EQ(count(store, "B_Goods"), 1);
    EXPECT_EQ(count(store, "B_Goods", "GoodsId=99999"), 1);
    // What does not depend on the store comes down as usual.
    EXPECT_EQ(count(store, "B_VIPCards"), count(link->server(), "B_VIPCards"));
    EXPECT_EQ(count(store, "B_BarCode"), count(link->server(), "B_BarCode"));
    EXPECT_EQ(count(store, "B_Store", "StoreId=99"), 0);
    EXPECT_EQ(prompter.texts(), QStringList{exchange::kNoStoreForGoodsText});
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].title, hv::kTitleWarning);
}

TEST_P(Download, VersionSurvivesAndOnlySalespersonsArrive)
{
    store.exec("insert into PosOptions(OptionName,OptionValue) values('OldOption','x')");
    download(false);
    EXPECT_EQ(store.scalar("select OptionValue from PosOptions where OptionName='Version'").toString(), "1.2");
    EXPECT_EQ(count(store, "PosOptions", "OptionName='OldOption'"), 0);
    EXPECT_EQ(count(store, "PosOptions", "OptionName<>'Version'"), count(link->server(), "PosOptions"));
    EXPECT_EQ(count(store, "B_Employ"), count(link->server(), "B_Employ", "IsExeMan=1"));
    EXPECT_EQ(count(store, "B_Employ", "IsExeMan<>1"), 0);
    EXPECT_LT(count(store, "B_Employ"), count(link->server(), "B_Employ"));
}

TEST_P(Download, ExtraServerColumnIsIgnoredAndAnEmptyTableEmptiesTheLocalOne)
{
    download(false);
    ASSERT_GT(count(store, "B_AutoDiscount"), 0);
    link->server().exec("alter table B_Store add column ExtraNote varchar(20)");
    link->server().exec("update B_Store set ExtraNote='x'");
    link->server().exec("delete from B_AutoDiscount");
    download(false);
    EXPECT_EQ(count(store, "B_Store"), count(link->server(), "B_Store"));
    EXPECT_EQ(count(store, "B_AutoDiscount"), 0);
}

// The back office goes away after the goods tables: the table being
// downloaded keeps its previous rows, the goods keep their new ones, the
// tables after it are untouched, and the error reaches the caller.
TEST_P(Download, ServerLostBetweenTablesKeepsTheFailedTable)
{
    seedOldRows();
    BetweenTablesPrompter between;
    std::unique_ptr<testenv::PrivateCluster> cluster;
    if (onPostgres()) {
        // A server of its own that the test may stop.
        cluster = std::make_unique<testenv::PrivateCluster>();
        ASSERT_TRUE(cluster->start());
        TestBackOffice privateOffice;
        privateOffice.create(folder, true, cluster->host());
        ASSERT_TRUE(link->connectServer(privateOffice.target.serverName, privateOffice.target.login, privateOffice.dbName,
                                        privateOffice.target.password));
        between.onWaitClosed = [&] { cluster->stop(); };
    } else {
        // The embedded back office loses the table the next step reads.
        between.onWaitClosed = [&] {
            hv::Db other = backOffice.open();
            other.exec("alter table B_Store rename to B_Store_Gone");
            other.close();
        };
    }
    bool failed = false;
    try {
        exchange::DownloadMasterData(*link, between, till.storeId, true);
    } catch (const hv::DbError& e) {
        failed = true;
        EXPECT_FALSE(e.text().isEmpty());
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(count(store, "B_Goods", "GoodsId=99999"), 0) << "the goods were downloaded before";
    EXPECT_GT(count(store, "B_Goods"), 20);
    EXPECT_EQ(count(store, "B_Store"), 1) << "the failed table keeps its previous rows";
    EXPECT_EQ(count(store, "B_Store", "StoreId=99"), 1);
    EXPECT_EQ(count(store, "PosOperator"), 1) << "the tables after it are untouched";
    EXPECT_EQ(between.waits(), QStringList({"正在下载货品资料,请稍候...", ""}));
}
