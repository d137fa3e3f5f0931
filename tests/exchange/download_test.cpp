/*
 * Tests the master-data download from a back office into a till's local store, once per back
 * office kind. Each case seeds or alters rows on one side, runs exchange::DownloadMasterData
 * through the fixture's download helper, then compares counts, values, prompter messages and the
 * store's indexes and triggers with the server. The cases separate the basic download, which
 * leaves the goods tables alone, from the full one. The full download also replaces the goods,
 * shows a wait message and keeps the goods search index in step.
 */
#include "ExchangeFixture.h"

#include "Download.h"
#include "LocalStore.h"
#include "TableOps.h"

namespace {

// Builds "select count(*) from TABLE", adding " where WHERE" only when a condition is given; both
// are spliced in as SQL text.
int count(const hv::Db& db, const QString& table, const QString& where = {})
{
    return db.scalar(QStringLiteral("select count(*) from ") + table + (where.isEmpty() ? QString() : QStringLiteral(" where ") + where))
        .toInt();
}

// Every row of a table by key, each value as the store holds it (integer,
// real, text, blob or null).
std::vector<QVariantList> rowsOf(const hv::Db& db, const QString& table, const QString& key)
{
    std::vector<QVariantList> rows;
    // Sorting by the given key makes the lists of two stores comparable position by position;
    // callers append rowid as a tie-break.
    QSqlQuery q = db.exec(QStringLiteral("select * from %1 order by %2").arg(table, key));
    while (q.next()) {
        QVariantList row;
        // Each QVariant keeps the type the driver gave it, so callers can compare type as well as
        // value.
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        rows.push_back(row);
    }
    return rows;
}

// The indexes and triggers of the downloaded tables, as the store defines them.
QStringList indexesAndTriggers(const hv::Db& db)
{
    QStringList defs;
    // sqlite_master holds a null sql for automatic indexes, so only explicitly defined indexes and
    // triggers are taken; ordering by name makes two snapshots comparable.
    QSqlQuery q = db.exec(QStringLiteral("select sql from sqlite_master where type in ('index','trigger') and sql is not null "
                                         "and tbl_name in ('B_Goods','B_BarCode','B_GoodsCombine','B_VIPCards','B_Store','PosOptions',"
                                         "'PosOperator','B_GoodsTicket') order by name"));
    while (q.next())
        defs << q.value(0).toString();
    return defs;
}

} // namespace

class Download : public ExchangeOnBackOffice {
protected:
    // full picks the full download; till.storeId is the selling store, which a case may set to 0.
    void download(bool full) { exchange::DownloadMasterData(*link, prompter, till.storeId, full); }
    // Rows that only an old download could have left.
    void seedOldRows()
    {
        // These ids let each case check whether a download replaced a table or kept its previous
        // rows.
        store.exec("insert into B_Goods(GoodsId,Code,Name,SPrice1) values(99999,'OLD','旧货品',1)");
        store.exec("insert into B_Store(StoreId,Code,Name,IsPos) values(99,'OLD','旧仓库',1)");
        store.exec("insert into PosOperator(OperatorId,Code,Name,Password) values(99,'OLD','旧员工','x')");
    }
};

// Instantiates every TEST_P of Download once for each back office kind.
TAVMO_ON_BACK_OFFICES(Download);

TEST_P(Download, BasicLeavesTheGoodsTablesAndFullReplacesThem)
{
    seedOldRows();
    // Basic first: B_Goods keeps only the seeded row and B_BarCode and B_VIPCards stay empty, but
    // B_Store is replaced, so StoreId 99 is gone.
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
    // The full download opens one wait message and closes it with an empty text.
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

    // The goods' search index holds the new goods and not the old ones, and
    // follows later changes again.
    const QString name = store.scalar("select Name from B_Goods where GoodsId=1").toString();
    // Counts the search-index rows matching a text, passing it through GoodsSearchMatch.
    const auto indexed = [&](const QString& text) {
        return store.scalar("select count(*) from B_GoodsSearch where B_GoodsSearch match :P",
                            {{QStringLiteral("P"), hv::store::GoodsSearchMatch(text)}}).toInt();
    };
    EXPECT_EQ(indexed(QStringLiteral("旧货品")), 0);
    EXPECT_GE(indexed(name), 1);
    EXPECT_EQ(store.scalar("pragma integrity_check").toString(), QStringLiteral("ok"));
    // The FTS5 'integrity-check' command fails if the index disagrees with its content; the rename
    // after it shows the triggers still update the index.
    store.exec("insert into B_GoodsSearch(B_GoodsSearch, rank) values('integrity-check', 1)");
    store.exec("update B_Goods set Name='下载后改名' where GoodsId=1");
    EXPECT_EQ(indexed(QStringLiteral("下载后改名")), 1);
}

TEST_P(Download, WithoutASellingStoreTheFullDownloadKeepsTheGoodsAndSaysSo)
{
    seedOldRows();
    // Only the goods depend on the selling store, so with none the full download keeps the old
    // goods and warns once.
    till.storeId = 0; // the account set lets the till choose, and none is chosen yet
    download(true);
    EXPECT_EQ(count(store, "B_Goods"), 1);
    EXPECT_EQ(count(store, "B_Goods", "GoodsId=99999"), 1);
    // What does not depend on the store comes down as usual.
    EXPECT_EQ(count(store, "B_VIPCards"), count(link->server(), "B_VIPCards"));
    EXPECT_EQ(count(store, "B_BarCode"), count(link->server(), "B_BarCode"));
    EXPECT_EQ(count(store, "B_Store", "StoreId=99"), 0);
    // Exactly one message, the no-store text, shown with the warning title.
    EXPECT_EQ(prompter.texts(), QStringList{exchange::kNoStoreForGoodsText});
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].title, hv::kTitleWarning);
}

TEST_P(Download, VersionSurvivesAndOnlySalespersonsArrive)
{
    store.exec("insert into PosOptions(OptionName,OptionValue) values('OldOption','x')");
    download(false);
    // The local Version option survives although every other option is replaced by the server's.
    EXPECT_EQ(store.scalar("select OptionValue from PosOptions where OptionName='Version'").toString(), "1.2");
    EXPECT_EQ(count(store, "PosOptions", "OptionName='OldOption'"), 0);
    EXPECT_EQ(count(store, "PosOptions", "OptionName<>'Version'"), count(link->server(), "PosOptions"));
    // Only employees with IsExeMan=1 come down; the next check proves the server has others, so
    // the filter is really exercised.
    EXPECT_EQ(count(store, "B_Employ"), count(link->server(), "B_Employ", "IsExeMan=1"));
    EXPECT_EQ(count(store, "B_Employ", "IsExeMan<>1"), 0);
    EXPECT_LT(count(store, "B_Employ"), count(link->server(), "B_Employ"));
}

TEST_P(Download, ExtraServerColumnIsIgnoredAndAnEmptyTableEmptiesTheLocalOne)
{
    download(false);
    // There must be rows for the empty server table to remove.
    ASSERT_GT(count(store, "B_AutoDiscount"), 0);
    // A server column the store lacks must not break the copy of B_Store.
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
    // Declared outside the branch so it outlives the lambda that stops it.
    std::unique_ptr<testenv::PrivateCluster> cluster;
    if (onPostgres()) {
        // A server of its own that the test may stop.
        cluster = std::make_unique<testenv::PrivateCluster>();
        ASSERT_TRUE(cluster->start());
        TestBackOffice privateOffice;
        privateOffice.create(folder, true, cluster->host());
        // Points the link at a private cluster's database, so stopping that cluster leaves the
        // shared server running.
        ASSERT_TRUE(link->connectServer(privateOffice.target.serverName, privateOffice.target.login, privateOffice.dbName,
                                        privateOffice.target.password));
        // Runs when the full download closes its wait message, after the goods tables and before
        // the small ones.
        between.onWaitClosed = [&] { cluster->stop(); };
    } else {
        // The embedded back office loses the table the next step reads.
        between.onWaitClosed = [&] {
            hv::Db other = backOffice.open();
            // Renaming the table makes the download's next read of B_Store fail on the embedded
            // back office.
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
    // The one row left is the seeded StoreId 99.
    EXPECT_EQ(count(store, "B_Store"), 1) << "the failed table keeps its previous rows";
    EXPECT_EQ(count(store, "B_Store", "StoreId=99"), 1);
    // PosOperator holds only its seeded row, so the download stopped before reaching it.
    EXPECT_EQ(count(store, "PosOperator"), 1) << "the tables after it are untouched";
    EXPECT_EQ(between.waits(), QStringList({"正在下载货品资料,请稍候...", ""}));
}

// Values that need care on the way from the server's rows into the store: the
// download stores each exactly as a row read through the driver and bound
// into the store would be, and the tables keep their indexes and triggers.
TEST_P(Download, TrickyValuesArriveAsTheServerHoldsThem)
{
    if (!onPostgres())
        GTEST_SKIP() << "the embedded back office's rows are read through the driver";
    const hv::Db& server = link->server();
    // Adds PostgreSQL boolean, date, timestamp, bytea and high-precision numeric columns; the
    // local store gets matching columns so those values have somewhere to land.
    server.exec("alter table B_Store add column Flag boolean, add column OpenDay date, add column Opened timestamp, "
                "add column Logo bytea, add column Rate numeric(40,12)");
    for (const char* column : {"Flag INTEGER", "OpenDay DATETIME", "Opened DATETIME", "Logo BLOB", "Rate REAL"})
        store.exec(QStringLiteral("alter table B_Store add column ") + QString::fromLatin1(column));
    // Tab, newline, backslash and carriage return, which a text form of the row would have to
    // escape.
    const QString controls = QStringLiteral("a\tb\nc\\d\re\\t");
    server.exec("insert into B_Store(StoreId,Code,Name,IsPos,AlipayStoreId,Flag,OpenDay,Opened,Logo,Rate) values"
                "(901,null,'',-3,'中文店名',true,'2024-02-29','2024-03-05 08:00:00.1235','\\x00ff10',-12345678901234567890.0123456789),"
                "(903,'前后空格',' 前 后 ',null,null,null,null,'1999-12-31 00:00:00.123456',null,3)");
    server.exec("insert into B_Store(StoreId,Code,Name,IsPos,AlipayStoreId,Flag,Opened,Rate) "
                "values(902,:Code,:Name,0,:Tail,false,'2024-02-29 23:59:59.9996',0.1)",
                {{QStringLiteral("Code"), controls}, {QStringLiteral("Name"), QStringLiteral("\\N")},
                 {QStringLiteral("Tail"), QStringLiteral("尾\\")}});
    server.exec("update B_VIPCards set Amount=-1234.5678, HolderName=:Name where CardId=(select min(CardId) from B_VIPCards)",
                {{QStringLiteral("Name"), QStringLiteral("会员\t甲\n")}});
    // Snapshot of indexes and triggers before the download, to check afterwards that all are back.
    const QStringList schema = indexesAndTriggers(store);
    ASSERT_GT(schema.size(), 8);

    download(true);

    // What the driver path stores, in a store of its own with the same tables.
    hv::Db expected = hv::Db::openSqlite(folder.file("expected.db"), hv::DbKind::LocalStore);
    for (const QString table : {"B_Store", "B_VIPCards", "B_Goods", "B_BarCode", "B_GoodsTicket"}) {
        expected.execScript(store.scalar("select sql from sqlite_master where type='table' and name=:T", {{"T", table}}).toString());
        // Goods come from posgoods(1), the procedure for store 1, as in the download itself.
        hv::QueryRowSource rows(server.exec(table == QLatin1String("B_Goods") ? QStringLiteral("select * from posgoods(1)")
                                                                             : QStringLiteral("select * from ") + table));
        hv::InsertEachRow(hv::BuildCommonInsert(table, rows, expected), rows, expected);
        const QString key = store.columns(table).first();
        // Both sides sorted by their first column, then rowid, so row r means the same row in
        // each.
        const auto got = rowsOf(store, table, key + QStringLiteral(", rowid"));
        const auto want = rowsOf(expected, table, key + QStringLiteral(", rowid"));
        ASSERT_EQ(got.size(), want.size()) << table.toStdString();
        for (size_t r = 0; r < got.size(); ++r)
            for (qsizetype c = 0; c < got[r].size(); ++c) {
                // Null, type and value are checked separately so a failure names which one
                // differs.
                EXPECT_EQ(got[r][c].isNull(), want[r][c].isNull()) << table.toStdString() << " row " << r << " column " << c;
                EXPECT_EQ(got[r][c].typeId(), want[r][c].typeId()) << table.toStdString() << " row " << r << " column " << c;
                EXPECT_EQ(got[r][c], want[r][c]) << table.toStdString() << " row " << r << " column " << c << ": "
                                                 << got[r][c].toString().toStdString() << " / " << want[r][c].toString().toStdString();
            }
    }
    expected.close();

    // And what that is, spelled out.
    const auto value = [&](int storeId, const char* column) {
        return store.scalar(QStringLiteral("select %1 from B_Store where StoreId=:S").arg(QLatin1String(column)), {{"S", storeId}});
    };
    const auto type = [&](int storeId, const char* column) {
        return store.scalar(QStringLiteral("select typeof(%1) from B_Store where StoreId=:S").arg(QLatin1String(column)), {{"S", storeId}})
            .toString();
    };
    EXPECT_EQ(type(901, "Code"), "null");
    EXPECT_EQ(type(901, "Name"), "text");
    EXPECT_EQ(value(901, "Name").toString(), "");
    EXPECT_EQ(value(901, "IsPos").toInt(), -3);
    EXPECT_EQ(value(901, "AlipayStoreId").toString(), "中文店名");
    EXPECT_EQ(value(901, "Flag").toInt(), 1);
    EXPECT_EQ(value(902, "Flag").toInt(), 0);
    EXPECT_EQ(type(903, "Flag"), "null");
    EXPECT_EQ(value(901, "OpenDay").toString(), "2024-02-29 00:00:00.000");
    // .1235 seconds rounds to .124.
    EXPECT_EQ(value(901, "Opened").toString(), "2024-03-05 08:00:00.124");
    // .9996 rounds up to a full second, so 23:59:59 of 29 February becomes midnight of 1 March.
    EXPECT_EQ(value(902, "Opened").toString(), "2024-03-01 00:00:00.000") << "rounded to the millisecond, into the next day";
    EXPECT_EQ(value(903, "Opened").toString(), "1999-12-31 00:00:00.123");
    EXPECT_EQ(value(901, "Logo").toByteArray(), QByteArray("\x00\xff\x10", 3));
    EXPECT_EQ(type(901, "Rate"), "real");
    // Both sides are the nearest double to the literal, so exact equality holds.
    EXPECT_EQ(value(901, "Rate").toDouble(), -12345678901234567890.0123456789);
    EXPECT_EQ(value(902, "Rate").toDouble(), 0.1);
    EXPECT_EQ(value(902, "Code").toString(), controls);
    EXPECT_EQ(type(902, "Name"), "text");
    // The two characters backslash and N stay text and do not become null.
    EXPECT_EQ(value(902, "Name").toString(), "\\N");
    EXPECT_EQ(value(902, "AlipayStoreId").toString(), "尾\\");
    EXPECT_EQ(value(903, "Name").toString(), " 前 后 ");
    EXPECT_EQ(store.scalar("select HolderName from B_VIPCards where Amount=-1234.5678").toString(), "会员\t甲\n");

    // Compared with the snapshot taken before the download.
    EXPECT_EQ(indexesAndTriggers(store), schema) << "every index and trigger is made again";
    EXPECT_EQ(store.scalar("pragma integrity_check").toString(), QStringLiteral("ok"));
}
