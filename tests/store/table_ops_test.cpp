/*
 * Tests the table operations on a local SQLite store made from the template. BuildCommonInsert
 * makes an insert over the columns a source shares with a table, and InsertEachRow runs it for
 * each row of a RowSet or query source. CopyTableRows joins the two between connections, or within
 * one. DeleteTableRows, TableExists and NextItemNo are checked on the store, and RowSet on its
 * own. Each fixture test gets a fresh POS.mdb copy in its own program folder.
 */
#include "LocalStore.h"
#include "Money.h"
#include "StoreFiles.h"
#include "TableOps.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using namespace hv;

namespace {

class TableOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        storefiles::copyTemplate(folder.file(QStringLiteral("POS.mdb")));
        db = store::OpenLocalStore(folder.file(QStringLiteral("POS.mdb")), QStringLiteral("tableOpsStore"));
    }
    void TearDown() override { db.close(); }

    // Reads the first column of the first row as an integer, as for count(*).
    int count(const QString& sql) const { return db.scalar(sql).toInt(); }

    testenv::ProgramFolder folder;
    Db db;
};

RowSet heldBillRows()
{
    // Column names are spelled unlike the table, and NotInTable has no column in hPosBill. Points
    // is text in the first row and a number in the second.
    RowSet rows({QStringLiteral("billno"), QStringLiteral("BILLDATE"), QStringLiteral("Points"), QStringLiteral("InsiderCode"),
                 QStringLiteral("RealAmount"), QStringLiteral("NotInTable")});
    rows.addRow({QStringLiteral("0001"), QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12, 345)), QStringLiteral("12.3456"), QVariant(),
                 25.5, 1});
    rows.addRow({QStringLiteral("0002"), QDateTime(QDate(2024, 3, 6), QTime(0, 0)), 0, QStringLiteral("VIP01"), 0.0, 2});
    return rows;
}

} // namespace

TEST_F(TableOpsTest, CommonInsertTakesSharedColumnsInTableOrderWithTheTableSpelling)
{
    const RowSet rows = heldBillRows();
    // Columns follow the table's order and spelling, InsiderCode before Points, although the
    // source lists Points first. NotInTable is left out.
    EXPECT_EQ(BuildCommonInsert(QStringLiteral("hPosBill"), rows, db),
              QStringLiteral("insert into hPosBill([BillNo],[BillDate],[InsiderCode],[Points],[RealAmount]) "
                             "values(:BillNo,:BillDate,:InsiderCode,:Points,:RealAmount)"));
    const RowSet keyword({QStringLiteral("delete"), QStringLiteral("ORDERID")});
    // Delete is bracketed because it is a keyword. OrderId still comes first, as in the table.
    EXPECT_EQ(BuildCommonInsert(QStringLiteral("PosDetail"), keyword, db),
              QStringLiteral("insert into PosDetail([OrderId],[Delete]) values(:OrderId,:Delete)"));
}

TEST_F(TableOpsTest, CommonInsertIsEmptyWhenNothingIsShared)
{
    const RowSet rows({QStringLiteral("Foo"), QStringLiteral("Bar")});
    // No shared column, or no columns at all, gives an empty string rather than an insert without
    // columns.
    EXPECT_TRUE(BuildCommonInsert(QStringLiteral("PosBill"), rows, db).isEmpty());
    EXPECT_TRUE(BuildCommonInsert(QStringLiteral("PosBill"), RowSet(), db).isEmpty());
}

TEST_F(TableOpsTest, InsertEachRowBindsByNameKeepsNullsAndStoresDatesAsText)
{
    RowSet rows = heldBillRows();
    const QString insert = BuildCommonInsert(QStringLiteral("hPosBill"), rows, db);
    // The count returned is the number of rows inserted.
    EXPECT_EQ(InsertEachRow(insert, rows, db), 2);

    QSqlQuery q = db.exec(QStringLiteral("select BillNo, BillDate, Points, InsiderCode, RealAmount, typeof(BillDate) "
                                         "from hPosBill order by BillNo"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("0001"));
    // A QDateTime is stored as text with its milliseconds, and typeof confirms text.
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("2024-03-05 10:11:12.345"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("text"));
    // The text "12.3456" reads back as raw 123456.
    EXPECT_EQ(Money::fromVariant(q.value(2)), Money::fromRaw(123456));
    EXPECT_TRUE(q.value(3).isNull());
    EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 25.5);
    ASSERT_TRUE(q.next());
    // toDateTime turns the stored text back into the same date and time.
    EXPECT_EQ(toDateTime(q.value(1)), QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("VIP01"));
    EXPECT_FALSE(q.next());
}

TEST_F(TableOpsTest, InsertEachRowOnAnEmptySourceExecutesNothing)
{
    RowSet empty({QStringLiteral("BillNo")});
    // Not even prepared: a statement on a missing table would fail at once.
    EXPECT_EQ(InsertEachRow(QStringLiteral("insert into NoSuchTable([BillNo]) values(:BillNo)"), empty, db), 0);
    EXPECT_EQ(InsertEachRow(QStringLiteral("insert into hPosBill([BillNo]) values(:BillNo)"), empty, db), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from hPosBill")), 0);
}

TEST_F(TableOpsTest, InsertEachRowStopsAtTheFirstFailingRow)
{
    RowSet rows({QStringLiteral("BillNo")});
    for (const char* no : {"0001", "0002", "0001", "0003"})
        rows.addRow({QString::fromLatin1(no)});
    // The third row repeats 0001 and fails. The two rows before it stay, since no transaction
    // wraps them, and 0003 is never tried.
    EXPECT_THROW(InsertEachRow(QStringLiteral("insert into hPosBill([BillNo]) values(:BillNo)"), rows, db), DbError);
    EXPECT_EQ(count(QStringLiteral("select count(*) from hPosBill")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from hPosBill where BillNo='0003'")), 0);
}

TEST_F(TableOpsTest, InsertEachRowRefusesAParameterWithoutSourceColumn)
{
    RowSet rows({QStringLiteral("BillNo")});
    rows.addRow({QStringLiteral("0001")});
    try {
        InsertEachRow(QStringLiteral("insert into hPosBill([BillNo],[Amount]) values(:BillNo,:Amount)"), rows, db);
        FAIL() << "no error for a missing source column";
    } catch (const DbError& e) {
        // The error names the parameter that has no source column, and nothing is inserted.
        EXPECT_TRUE(e.text().contains(QStringLiteral("Amount")));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from hPosBill")), 0);
}

TEST_F(TableOpsTest, InsertEachRowBindsARepeatedParameterAndIgnoresQuotedColons)
{
    RowSet rows({QStringLiteral("BillNo")});
    rows.addRow({QStringLiteral("0001")});
    // :BillNo appears twice and fills both columns. The colon inside the quoted 'a:b' is not taken
    // for a parameter.
    InsertEachRow(QStringLiteral("insert into hPosBill([BillNo],[TeamNo],[CardNo]) values(:BillNo,:BillNo,'a:b')"), rows, db);
    QSqlQuery q = db.exec(QStringLiteral("select BillNo, TeamNo, CardNo from hPosBill"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("0001"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("a:b"));
}

TEST_F(TableOpsTest, CopyTableRowsMovesRowsByNameOverSharedColumns)
{
    const QString otherPath = folder.file(QStringLiteral("Other.mdb"));
    storefiles::copyTemplate(otherPath);
    Db other = store::OpenLocalStore(otherPath, QStringLiteral("tableOpsOther"));
    db.exec(QStringLiteral("insert into hPosDetail(BillNo, OrderId, GoodsId, Quantity, Memo, [Delete]) values "
                           "('0001', 1, 7, 1.5, '促销', null), ('0001', 2, 8, -2, null, '删除')"));
    // The two Extra tables share only OrderId and Memo, and list them in different orders. Only
    // and Ignored have no partner.
    db.exec(QStringLiteral("create table Extra (Memo TEXT, OrderId INTEGER, Only TEXT)"));
    other.exec(QStringLiteral("create table Extra (Ignored TEXT, OrderId INTEGER, Memo TEXT)"));
    db.exec(QStringLiteral("insert into Extra values ('x', 3, 'gone')"));

    CopyTableRows(db, other, QStringLiteral("hPosDetail"), QStringLiteral("PosDetail"));
    // The target table name is given in lower case.
    CopyTableRows(db, other, QStringLiteral("Extra"), QStringLiteral("extra"));
    CopyTableRows(db, other, QStringLiteral("hPosDetail"), QStringLiteral("NoSuchTable")); // does nothing

    QSqlQuery q = other.exec(QStringLiteral("select OrderId, GoodsId, Quantity, Memo, [Delete] from PosDetail order by OrderId"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toInt(), 7);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 1.5);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("促销"));
    EXPECT_TRUE(q.value(4).isNull());
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(3).isNull());
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("删除"));
    EXPECT_FALSE(q.next());
    q = other.exec(QStringLiteral("select Ignored, OrderId, Memo from Extra"));
    ASSERT_TRUE(q.next());
    // Values are matched by name, not position: Ignored stays null, and 'x' reaches Memo.
    EXPECT_TRUE(q.value(0).isNull());
    EXPECT_EQ(q.value(1).toInt(), 3);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("x"));
    // The query is released before its connection is closed.
    q = QSqlQuery();
    other.close();
}

TEST_F(TableOpsTest, CopyTableRowsLeavesSelfNumberedColumnsToTheTarget)
{
    // Id INTEGER PRIMARY KEY numbers itself, so the source's 70 and 80 are left out and the rows
    // get 1 and 2.
    db.exec(QStringLiteral("create table Numbered (Id INTEGER PRIMARY KEY, Name TEXT)"));
    db.exec(QStringLiteral("create table Source (Id INTEGER, Name TEXT)"));
    db.exec(QStringLiteral("insert into Source values (70, 'a'), (80, 'b')"));
    CopyTableRows(db, db, QStringLiteral("Source"), QStringLiteral("Numbered"));
    QSqlQuery q = db.exec(QStringLiteral("select Id, Name from Numbered order by Id"));
    QStringList got;
    while (q.next())
        got << q.value(0).toString() + u'=' + q.value(1).toString();
    EXPECT_EQ(got, QStringList({QStringLiteral("1=a"), QStringLiteral("2=b")}));
}

TEST_F(TableOpsTest, DeleteTableRowsWithAndWithoutCondition)
{
    const int templateOptions = count(QStringLiteral("select count(*) from PosOptions"));
    db.exec(QStringLiteral("insert into PosOptions values ('Digit', '2'), ('PointRate', '10')"));
    // The template is expected to hold a Version row, which the condition keeps while removing
    // every other option.
    DeleteTableRows(db, QStringLiteral("PosOptions"), QStringLiteral("OptionName<>'Version'"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PosOptions")), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select OptionName from PosOptions")).toString(), QStringLiteral("Version"));
    DeleteTableRows(db, QStringLiteral("PosOptions"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from PosOptions")), 0);
    EXPECT_GE(templateOptions, 1);
    // A missing table is an error here, unlike in CopyTableRows.
    EXPECT_THROW(DeleteTableRows(db, QStringLiteral("NoSuchTable")), DbError);
}

TEST_F(TableOpsTest, TableExistsComparesWithoutCase)
{
    EXPECT_TRUE(TableExists(db, QStringLiteral("PosBill")));
    EXPECT_TRUE(TableExists(db, QStringLiteral("POSBILL")));
    EXPECT_TRUE(TableExists(db, QStringLiteral("hposdetail")));
    EXPECT_FALSE(TableExists(db, QStringLiteral("PosBil")));
    EXPECT_FALSE(TableExists(db, QString()));
}

TEST_F(TableOpsTest, NextItemNoIsOneAboveAPositiveMaximumElseOne)
{
    struct Case {
        const char* values; // OrderNo of the rows, none for an empty table
        int expected;
    };
    // Nulls do not count for the maximum: "3,7,null" gives 8. "1" gives 2, and anything without a
    // positive value gives 1.
    const Case cases[] = {{"", 1}, {"0", 1}, {"-5,-1", 1}, {"0,null", 1}, {"3,7,null", 8}, {"1", 2}};
    for (const Case& c : cases) {
        db.exec(QStringLiteral("delete from PosHelp"));
        // SkipEmptyParts makes "" insert no row. The word null is inserted as an SQL null.
        for (const QString& v : QString::fromLatin1(c.values).split(u',', Qt::SkipEmptyParts))
            db.exec(QStringLiteral("insert into PosHelp(OrderNo) values (%1)").arg(v));
        EXPECT_EQ(NextItemNo(db, QStringLiteral("PosHelp"), QStringLiteral("OrderNo")), c.expected) << c.values;
    }
}

TEST(RowSetTest, ReadsAQueryAndAddressesColumnsWithoutCase)
{
    testenv::ProgramFolder folder;
    Db db = Db::openSqlite(folder.file(QStringLiteral("scratch.db")), DbKind::LocalStore);
    db.exec(QStringLiteral("create table T (BillNo TEXT, Amount REAL)"));
    db.exec(QStringLiteral("insert into T values ('a', 1.5), ('b', null)"));
    {
        QSqlQuery q = db.exec(QStringLiteral("select * from T order by BillNo"));
        RowSet rows = RowSet::fromQuery(q);
        ASSERT_EQ(rows.rowCount(), 2);
        // Column lookup ignores case, and an unknown name gives -1.
        EXPECT_EQ(rows.indexOf(QStringLiteral("amount")), 1);
        EXPECT_EQ(rows.indexOf(QStringLiteral("Missing")), -1);
        EXPECT_EQ(rows.at(0, QStringLiteral("BILLNO")).toString(), QStringLiteral("a"));
        EXPECT_TRUE(rows.at(1, QStringLiteral("Amount")).isNull());
        // An unknown column gives an invalid QVariant, which differs from the null of a known
        // column.
        EXPECT_FALSE(rows.at(0, QStringLiteral("Missing")).isValid());
        rows.set(1, QStringLiteral("amount"), 2.0);
        // Setting an unknown column appends it. Rows that never set it read null.
        rows.set(0, QStringLiteral("Memo"), QStringLiteral("x"));
        EXPECT_EQ(rows.columns(), QStringList({QStringLiteral("BillNo"), QStringLiteral("Amount"), QStringLiteral("Memo")}));
        EXPECT_DOUBLE_EQ(rows.at(1, QStringLiteral("Amount")).toDouble(), 2.0);
        EXPECT_TRUE(rows.at(1, QStringLiteral("Memo")).isNull());
        QStringList seen;
        while (rows.next())
            seen << rows.value(0).toString();
        // rewind starts reading from the first row again; the second pass reads Memo: "x", then
        // null as an empty string.
        rows.rewind();
        while (rows.next())
            seen << rows.value(2).toString();
        EXPECT_EQ(seen, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x"), QString()}));

        QueryRowSource streamed(db.exec(QStringLiteral("select Amount, BillNo from T order by BillNo")));
        // A query source lists the columns in select order.
        EXPECT_EQ(streamed.columns(), QStringList({QStringLiteral("Amount"), QStringLiteral("BillNo")}));
        ASSERT_TRUE(streamed.next());
        EXPECT_EQ(streamed.value(streamed.indexOf(QStringLiteral("billno"))).toString(), QStringLiteral("a"));
    }
    db.close();
}
