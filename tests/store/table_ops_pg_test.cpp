// The table operations between a till's store and a PostgreSQL back office.
#include "LocalStore.h"
#include "Money.h"
#include "StoreFiles.h"
#include "TableOps.h"
#include "TestEnv.h"

#include <QSqlField>
#include <gtest/gtest.h>

using namespace hv;

namespace {

class PgTableOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PG();
        database = testenv::createPgDatabase(QStringLiteral("store"));
        pg = testenv::openPg(database);
        // Unquoted identifiers: the server keeps every name in lower case.
        pg.exec(QStringLiteral("create table PosBill (BillNo varchar(40) primary key, BillDate timestamp, StoreId integer, "
                               "InsiderCode varchar(20), Points numeric(19,4), RealAmount double precision, IsSent smallint)"));
        // The column named delete is quoted because it is a keyword, so the server keeps it as
        // lower-case "delete".
        pg.exec(QStringLiteral("create table PosDetail (BillNo varchar(40) not null, OrderId integer not null, GoodsId integer, "
                               "Quantity double precision, Discount numeric(19,4), Memo varchar(20), \"delete\" varchar(10), "
                               "primary key (BillNo, OrderId))"));
        storefiles::copyTemplate(folder.file(store::kStoreFile));
        local = store::OpenLocalStore(folder.file(store::kStoreFile), QStringLiteral("pgTestStore"));
    }
    void TearDown() override
    {
        local.close();
        pg.close();
        // The name is empty when the database was never created, and then there is nothing to
        // drop.
        if (!database.isEmpty())
            testenv::dropPgDatabase(database);
    }

    // Turns each row into its fields joined by '|', with <null> for SQL null, so a whole result
    // compares as one string list.
    QStringList rows(const Db& db, const QString& sql) const
    {
        QStringList out;
        QSqlQuery q = db.exec(sql);
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out << fields.join(u'|');
        }
        return out;
    }

    testenv::ProgramFolder folder;
    QString database;
    Db pg;
    Db local;
};

TEST_F(PgTableOpsTest, BillsGoFromTheStoreToTheServerWithDatesMoneyAndNulls)
{
    // The local PosBill has CardNo, which the server's table lacks; only shared columns may
    // travel.
    local.exec(QStringLiteral("insert into PosBill(BillNo, BillDate, StoreId, InsiderCode, Points, RealAmount, IsSent, CardNo) values "
                              "('M0120240305000001', '2024-03-05 10:11:12.345', 3, null, 12.3456, 25.5, null, 'x'), "
                              "('M0120240305000002', '2024-03-05 23:59:59.000', 3, '会员01', 0, -3.25, 0, null)"));
    QueryRowSource source(local.exec(QStringLiteral("select * from PosBill order by BillNo")));
    // The insert names the server's columns in the lower-case spelling the server reports, each
    // bracketed and bound to a parameter of the same name. CardNo is left out.
    const QString insert = BuildCommonInsert(QStringLiteral("PosBill"), source, pg);
    EXPECT_EQ(insert, QStringLiteral("insert into PosBill([billno],[billdate],[storeid],[insidercode],[points],[realamount],[issent]) "
                                     "values(:billno,:billdate,:storeid,:insidercode,:points,:realamount,:issent)"));
    EXPECT_EQ(InsertEachRow(insert, source, pg), 2);
    // The timestamp keeps its milliseconds, and 12.3456 arrives exactly. 0 reads back as 0.0000
    // under numeric(19,4), and nulls stay null.
    EXPECT_EQ(rows(pg, QStringLiteral("select BillNo, to_char(BillDate, 'YYYY-MM-DD HH24:MI:SS.MS'), StoreId, InsiderCode, "
                                      "Points::text, RealAmount::text, IsSent from PosBill order by BillNo")),
              QStringList({QStringLiteral("M0120240305000001|2024-03-05 10:11:12.345|3|<null>|12.3456|25.5|<null>"),
                           QStringLiteral("M0120240305000002|2024-03-05 23:59:59.000|3|会员01|0.0000|-3.25|0")}));
}

TEST_F(PgTableOpsTest, RowsFromTheServerComeBackByNameDespiteLowerCaseColumns)
{
    pg.exec(QStringLiteral("insert into PosBill values ('0001', '2024-03-05 10:11:12.345', 3, null, 1.2345, 99.99, 1), "
                           "('0002', null, null, 'VIP', 100, 0, null)"));
    QueryRowSource source(pg.exec(QStringLiteral("select * from PosBill order by BillNo")));
    // The server reports column names in lower case, yet the insert below uses the local table's
    // spelling.
    EXPECT_EQ(source.columns().first(), QStringLiteral("billno"));
    const QString insert = BuildCommonInsert(QStringLiteral("hPosBill"), source, local);
    EXPECT_EQ(insert, QStringLiteral("insert into hPosBill([BillNo],[BillDate],[StoreId],[InsiderCode],[Points],[RealAmount],[IsSent]) "
                                     "values(:BillNo,:BillDate,:StoreId,:InsiderCode,:Points,:RealAmount,:IsSent)"));
    EXPECT_EQ(InsertEachRow(insert, source, local), 2);
    // Dates land in the store as text, and a null date stays a true null.
    EXPECT_EQ(rows(local, QStringLiteral("select BillNo, BillDate, typeof(BillDate), StoreId, InsiderCode, RealAmount, IsSent "
                                         "from hPosBill order by BillNo")),
              QStringList({QStringLiteral("0001|2024-03-05 10:11:12.345|text|3|<null>|99.99|1"),
                           QStringLiteral("0002|<null>|null|<null>|VIP|0|<null>")}));
    // Money compares raw units of ten-thousandths: 1.2345 is raw 12345, and 100 below is raw
    // 1000000.
    EXPECT_EQ(Money::fromVariant(local.scalar(QStringLiteral("select Points from hPosBill where BillNo='0001'"))), Money::fromRaw(12345));
    EXPECT_EQ(Money::fromVariant(local.scalar(QStringLiteral("select Points from hPosBill where BillNo='0002'"))), Money::fromRaw(1000000));
}

TEST_F(PgTableOpsTest, CopyTableRowsRunsBothWaysOverSharedColumns)
{
    // Price has no column on the server and is dropped on the way there.
    local.exec(QStringLiteral("insert into PosDetail(BillNo, OrderId, GoodsId, Quantity, Discount, Memo, Price, [Delete]) values "
                              "('B1', 1, 7, 1.5, 95.5, '促销', 3, null), ('B1', 2, 8, -2, 100, null, 4, '删除')"));
    CopyTableRows(local, pg, QStringLiteral("PosDetail"), QStringLiteral("PosDetail"));
    // The target table does not exist on the server; the call does nothing and throws nothing.
    CopyTableRows(local, pg, QStringLiteral("PosDetail"), QStringLiteral("hPosDetail")); // no such table on the server
    const QStringList onServer = rows(pg, QStringLiteral("select BillNo, OrderId, GoodsId, Quantity, Discount::text, Memo, \"delete\" "
                                                         "from PosDetail order by OrderId"));
    EXPECT_EQ(onServer, QStringList({QStringLiteral("B1|1|7|1.5|95.5000|促销|<null>"), QStringLiteral("B1|2|8|-2|100.0000|<null>|删除")}));

    // The server's lower-case table name works as the source. Price comes back null because the
    // server never had it.
    CopyTableRows(pg, local, QStringLiteral("posdetail"), QStringLiteral("hPosDetail"));
    EXPECT_EQ(rows(local, QStringLiteral("select BillNo, OrderId, GoodsId, Quantity, Memo, [Delete], Price from hPosDetail order by OrderId")),
              QStringList({QStringLiteral("B1|1|7|1.5|促销|<null>|<null>"), QStringLiteral("B1|2|8|-2|<null>|删除|<null>")}));
    // 95.5 stored as numeric(19,4) comes back as raw 955000.
    EXPECT_EQ(Money::fromVariant(local.scalar(QStringLiteral("select Discount from hPosDetail where OrderId=1"))), Money::fromRaw(955000));
}

TEST_F(PgTableOpsTest, CopyTableRowsLeavesServerNumberingToTheServer)
{
    pg.exec(QStringLiteral("create table Numbered (Id serial primary key, Name varchar(20))"));
    local.exec(QStringLiteral("create table Numbered (Id INTEGER, Name TEXT)"));
    local.exec(QStringLiteral("insert into Numbered values (70, 'a'), (80, 'b')"));
    CopyTableRows(local, pg, QStringLiteral("Numbered"), QStringLiteral("Numbered"));
    // The serial Id is not copied, so 70 and 80 are replaced by the server's own 1 and 2.
    EXPECT_EQ(rows(pg, QStringLiteral("select Id, Name from Numbered order by Id")), QStringList({QStringLiteral("1|a"), QStringLiteral("2|b")}));
}

TEST_F(PgTableOpsTest, AFailingRowOnTheServerStopsTheInsert)
{
    RowSet bills({QStringLiteral("BillNo")});
    // The third bill repeats "1" and breaks the primary key.
    for (const char* no : {"1", "2", "1", "3"})
        bills.addRow({QString::fromLatin1(no)});
    Transaction tx(pg);
    // The error reaches the caller inside a transaction that is never committed.
    EXPECT_THROW(InsertEachRow(QStringLiteral("insert into PosBill([BillNo]) values(:BillNo)"), bills, pg), DbError);
}

// Bill numbers inserted through one pipeline inside one transaction; the
// answer of finish(), or the error it threw. A transaction begun inside the
// pipeline sends its BEGIN and COMMIT with the inserts.
QString insertThroughPipeline(const Db& db, const QStringList& billNos, bool transactionInside)
{
    const auto insertAll = [&] {
        // One prepared statement is rebound for every bill number; StoreId is the number read as
        // an integer.
        BoundStatement insert(db, QStringLiteral("insert into PosBill([BillNo], [StoreId]) values(:BillNo, :StoreId)"));
        for (const QString& no : billNos) {
            insert.bind(QStringLiteral("BillNo"), no);
            insert.bind(QStringLiteral("StoreId"), no.toInt());
            insert.exec();
        }
    };
    try {
        // With the pipeline begun first, BEGIN and COMMIT go through it, and finish() is never
        // called explicitly.
        if (transactionInside) {
            Pipeline writes(db);
            Transaction tx(db);
            insertAll();
            tx.commit();
        } else {
            // Here the transaction is begun outside, and finish() collects the answers before the
            // commit.
            Transaction tx(db);
            Pipeline writes(db);
            insertAll();
            writes.finish();
            tx.commit();
        }
        return QStringLiteral("ok");
    } catch (const DbError& e) {
        // Any DbError from any step becomes the answer, so each case compares a string.
        return e.text();
    }
}

TEST_F(PgTableOpsTest, APipelineAnswersOnceAndAFailingStatementUndoesTheWholeBill)
{
    QStringList many;
    for (int i = 1; i <= 600; ++i)
        many << QString::number(i);
    QStringList manyWithLateDuplicate = many;
    // A second "3" at index 500 gives 601 numbers, with the duplicate long after the first 500.
    manyWithLateDuplicate.insert(500, QStringLiteral("3"));

    struct Case {
        const char* name;
        QStringList billNos;
        bool kept;
    };
    // 600 statements pass the point where answers are read before the end.
    const std::vector<Case> cases{
        {"three bills", {"1", "2", "3"}, true},
        {"duplicate in the middle", {"1", "2", "1", "3"}, false},
        {"more statements than the pipeline holds", many, true},
        {"duplicate after the first answers were read", manyWithLateDuplicate, false},
    };
    // Every case runs both with and without BEGIN and COMMIT inside the pipeline.
    for (const bool transactionInside : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (transactionInside ? ", BEGIN and COMMIT pipelined" : "");
            // Emptied before each case, so the counts belong to that case only.
            DeleteTableRows(pg, QStringLiteral("PosBill"));
            const QString answer = insertThroughPipeline(pg, c.billNos, transactionInside);
            if (c.kept) {
                EXPECT_EQ(answer, QStringLiteral("ok")) << name;
                // Committed: another connection sees the rows.
                Db other = testenv::openPg(database);
                EXPECT_EQ(other.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), c.billNos.size()) << name;
                other.close();
            } else {
                // The duplicate names the column, which the till's duplicate message relies on.
                EXPECT_TRUE(answer.contains(QStringLiteral("billno"), Qt::CaseInsensitive)) << name << ": " << answer.toStdString();
                // Zero rows: even the hundreds of inserts answered before the duplicate are
                // undone.
                EXPECT_EQ(pg.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), 0) << name;
            }
            // The driver can use the connection again after the pipeline.
            EXPECT_EQ(pg.scalar(QStringLiteral("select 41 + 1")).toInt(), 42) << name;
        }
    }
}

TEST_F(PgTableOpsTest, APipelineLeftByAnErrorBeforeItsEndStillFreesTheConnection)
{
    try {
        Transaction tx(pg);
        Pipeline writes(pg);
        BoundStatement insert(pg, QStringLiteral("insert into PosBill([BillNo]) values(:BillNo)"));
        insert.bind(QStringLiteral("BillNo"), QStringLiteral("0001"));
        insert.exec();
        // The unknown parameter throws after one queued insert, so the pipeline and the
        // transaction are left by unwinding, without finish() or commit.
        insert.bind(QStringLiteral("NoSuchColumn"), 1);
        FAIL() << "binding an unknown parameter must throw";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("NoSuchColumn")));
    }
    // The count both proves the queued insert was not kept and that the connection still answers.
    EXPECT_EQ(pg.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), 0);
}

TEST_F(PgTableOpsTest, AServerGoneDuringAPipelineIsALostConnectionNotAHang)
{
    // Server process of the pg connection, which the other connection then terminates.
    const int pid = pg.scalar(QStringLiteral("select pg_backend_pid()")).toInt();
    Db other = testenv::openPg(database);
    Transaction tx(pg);
    Pipeline writes(pg);
    BoundStatement insert(pg, QStringLiteral("insert into PosBill([BillNo]) values(:BillNo)"));
    other.exec(QStringLiteral("select pg_terminate_backend(:pid)"), {{QStringLiteral("pid"), pid}});
    other.close();
    try {
        insert.bind(QStringLiteral("BillNo"), QStringLiteral("0001"));
        insert.exec();
        writes.finish();
        FAIL() << "a terminated server connection must fail the pipeline";
    } catch (const DbError& e) {
        // Failing with a lost-connection error, instead of waiting for answers that never come, is
        // what this test requires.
        EXPECT_TRUE(e.connectionLost()) << e.text().toStdString();
    }
}

TEST_F(PgTableOpsTest, DeleteExistsAndNextItemNoOnTheServer)
{
    EXPECT_TRUE(TableExists(pg, QStringLiteral("PosBill")));
    // Table names compare without case, so the upper-case spelling finds PosDetail.
    EXPECT_TRUE(TableExists(pg, QStringLiteral("POSDETAIL")));
    EXPECT_FALSE(TableExists(pg, QStringLiteral("hPosBill")));

    EXPECT_EQ(NextItemNo(pg, QStringLiteral("PosDetail"), QStringLiteral("OrderId")), 1);
    // Empty gives 1, {0} gives 1, {-4,-1} gives 1, and {3,7} gives 7 + 1 = 8.
    for (const auto& [orders, expected] : std::vector<std::pair<QString, int>>{{"0", 1}, {"-4,-1", 1}, {"3,7", 8}}) {
        DeleteTableRows(pg, QStringLiteral("PosDetail"));
        for (const QString& o : orders.split(u','))
            pg.exec(QStringLiteral("insert into PosDetail(BillNo, OrderId) values ('B', %1)").arg(o.toInt()));
        EXPECT_EQ(NextItemNo(pg, QStringLiteral("PosDetail"), QStringLiteral("OrderId")), expected) << orders.toStdString();
    }
    DeleteTableRows(pg, QStringLiteral("PosDetail"), QStringLiteral("OrderId=7"));
    // The condition removed only OrderId=7, leaving 3.
    EXPECT_EQ(rows(pg, QStringLiteral("select OrderId from PosDetail")), QStringList({QStringLiteral("3")}));
}

} // namespace

// A statement's rows are read at once and kept: what the caller then reads
// is what the driver itself gives, value for value and type for type.
TEST_F(PgTableOpsTest, KeptRowsAreTheDriversOwnValues)
{
    // One row fills every kind of column, and the second row is all nulls, so nulls of each type
    // are compared too.
    pg.exec(QStringLiteral("create table Kinds (Id integer, Big bigint, Small smallint, Num numeric(19,4), Dbl double precision, "
                           "Txt varchar(20), Dt timestamp, D date, Flag boolean)"));
    pg.exec(QStringLiteral("insert into Kinds values (1, 9000000000, 2, 12.3456, 0.1, '文字', '2024-03-05 10:11:12.345', "
                           "'2024-03-05', true), (2, null, null, null, null, null, null, null, null)"));
    const QString select = QStringLiteral("select * from Kinds order by Id");
    // exec reads every row at once, which is why size() already knows there are 2. execStream
    // reads as it goes.
    QSqlQuery kept = pg.exec(select);
    EXPECT_EQ(kept.size(), 2);
    QSqlQuery streamed = pg.execStream(select);
    const QSqlRecord keptRecord = kept.record();
    const QSqlRecord streamedRecord = streamed.record();
    ASSERT_EQ(keptRecord.count(), streamedRecord.count());
    for (int i = 0; i < keptRecord.count(); ++i) {
        EXPECT_EQ(keptRecord.fieldName(i), streamedRecord.fieldName(i));
        // Column types must match before any row is read.
        EXPECT_EQ(keptRecord.field(i).metaType(), streamedRecord.field(i).metaType()) << i;
    }
    int rowCount = 0;
    while (streamed.next()) {
        ASSERT_TRUE(kept.next());
        ++rowCount;
        for (int i = 0; i < keptRecord.count(); ++i) {
            const QVariant a = kept.value(i);
            const QVariant b = streamed.value(i);
            EXPECT_EQ(a.metaType(), b.metaType()) << rowCount << '/' << i;
            EXPECT_EQ(a.isNull(), b.isNull()) << rowCount << '/' << i;
            EXPECT_EQ(a, b) << rowCount << '/' << i;
            EXPECT_EQ(kept.isNull(i), streamed.isNull(i));
        }
        // field() finds the column by name whatever its case, so TXT and txt give the same value.
        EXPECT_EQ(field(kept, QStringLiteral("TXT")), field(streamed, QStringLiteral("txt")));
    }
    EXPECT_EQ(rowCount, 2);
    EXPECT_FALSE(kept.next());
    // Kept rows can be walked again after the end, unlike a stream.
    ASSERT_TRUE(kept.first());
    EXPECT_EQ(kept.value(0).toInt(), 1);
    EXPECT_EQ(pg.exec(QStringLiteral("update Kinds set Small=3")).numRowsAffected(), 2);
}

// Rows that stop on an error mid-way are an error, not a shorter table.
TEST_F(PgTableOpsTest, RowsThatStopOnAnErrorAreNotTakenForTheEnd)
{
    // 10/(4-g) gives 3, 5 and 10 for g = 1..3, and divides by zero at g = 4. So fewer than 4 rows
    // can be read before the error, which must throw rather than look like the end.
    QueryRowSource source(pg.execStream(QStringLiteral("select 10/(4-g) as n from generate_series(1,6) g")));
    int read = 0;
    EXPECT_THROW(
        {
            while (source.next())
                ++read;
        },
        DbError);
    EXPECT_LT(read, 4);
}
