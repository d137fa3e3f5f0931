// "38/" on a back office of either kind: stock by store found by a part of
// the goods' barcode, code or name, bound as a value and matched literally;
// the sort marks; the printout's settings.
#include "IniFile.h"
#include "SaleFixture.h"
#include "StockQuery.h"

using cashier::StockQuery;

// Seeds the online back office with two stores, three goods and four stock rows, then drives
// StockQuery through showStart followed by search, sortBy or printList, reading results through
// found and storeIndex. showStart has to run first, because chosenStore is an index into stores(),
// which showStart fills. The tests check three things: the goods text matches literally and comes
// back trimmed, going offline closes the window with a message, and the printout takes its width
// and footer from the ini file with fallbacks.
class StockQueryTest : public OnlineSaleFixture {
protected:
    void SetUp() override
    {
        OnlineSaleFixture::SetUp();
        // When the fixture was skipped or failed, the link is not usable, so nothing is seeded.
        if (IsSkipped() || HasFatalFailure())
            return;
        const hv::Db& db = link->server();
        const char* const statements[] = {
            "delete from B_Store", // the till's store comes with the back office
            "insert into B_Store(StoreId,Code,Name) values(1,'01','总店')",
            "insert into B_Store(StoreId,Code,Name) values(2,'02','分店')",
            "insert into B_Goods(GoodsId,Code,BarCode,Name,Unit1) values(1,'A001','6901','面包','个')",
            "insert into B_Goods(GoodsId,Code,BarCode,Name,Unit1) values(2,'A002','6902','100%果汁','瓶')",
            "insert into B_Goods(GoodsId,Code,BarCode,Name,Unit1) values(3,'A_03','6903','牛奶','盒')",
            "insert into D_Stock(StoreId,GoodsId,Quantity) values(1,1,10)",
            "insert into D_Stock(StoreId,GoodsId,Quantity) values(2,1,4)",
            "insert into D_Stock(StoreId,GoodsId,Quantity) values(1,2,7)",
            "insert into D_Stock(StoreId,GoodsId,Quantity) values(1,3,2.5)",
        };
        // The statements run in order, so the delete comes before the inserts and only stores 1
        // and 2 exist afterwards.
        for (const char* sql : statements)
            db.exec(QString::fromUtf8(sql));
    }
    // Formats each row as code@store=quantity; QString::number prints 10 as "10" and 2.5 as "2.5".
    QStringList found(StockQuery& q) const
    {
        QStringList rows;
        for (const cashier::StockRow& r : q.rows())
            rows << r.goodsCode + u'@' + r.storeName + u'=' + QString::number(r.quantity);
        return rows;
    }
    // Turns a StoreId into its position in stores(), or -1 when no entry has it; an id of -1 finds
    // the trailing blank entry.
    int storeIndex(const StockQuery& q, int storeId) const
    {
        for (int i = 0; i < int(q.stores().size()); ++i)
            if (q.stores()[i].storeId == storeId)
                return i;
        return -1;
    }
};

TEST_P(StockQueryTest, StockIsFoundByStoreAndALiteralPartOfTheGoods)
{
    StockQuery query(*env);
    query.showStart();
    // Two seeded stores plus one appended entry with StoreId -1 and an empty name, which the cases
    // use to search every store.
    ASSERT_EQ(query.stores().size(), 3u);
    EXPECT_EQ(query.stores().back().storeId, -1);
    EXPECT_EQ(query.stores().back().name, QString());
    EXPECT_EQ(query.chosenStore, storeIndex(query, 1)); // the till's store

    struct Case {
        int storeId;
        const char* text;
        QStringList rows; // in any order: goods of one name may come in any order
    };
    // Worked traces: " 6901 " is trimmed and matches A001's barcode in both stores; "面" matches
    // the name 面包; "A0" in store 2 gives only A001, since store 2 stocks only goods 1; "%" matches
    // only 100%果汁.
    const Case cases[] = {
        {1, "", {QStringLiteral("A002@总店=7"), QStringLiteral("A_03@总店=2.5"), QStringLiteral("A001@总店=10")}},
        {-1, " 6901 ", {QStringLiteral("A001@总店=10"), QStringLiteral("A001@分店=4")}},
        {-1, "面", {QStringLiteral("A001@总店=10"), QStringLiteral("A001@分店=4")}},
        {2, "A0", {QStringLiteral("A001@分店=4")}},
        // "%" and "_" are the characters themselves, not wildcards.
        {-1, "%", {QStringLiteral("A002@总店=7")}},
        {-1, "_", {QStringLiteral("A_03@总店=2.5")}},
        {-1, "A_0", {QStringLiteral("A_03@总店=2.5")}},
        // Typed SQL is a text like any other.
        {-1, "' or '1'='1", {}},
        {-1, "x%' or 1=1 --", {}},
    };
    for (const Case& c : cases) {
        query.chosenStore = storeIndex(query, c.storeId);
        query.goodsText = QString::fromUtf8(c.text);
        // A search that finds no rows still reports Found, as the SQL-text cases show.
        EXPECT_EQ(query.search(), StockQuery::Outcome::Found) << c.text;
        QStringList rows = found(query), expected = c.rows;
        // Both lists are sorted before comparing, because the order of the rows is not fixed.
        rows.sort();
        expected.sort();
        EXPECT_EQ(rows, expected) << c.text;
        // search writes the trimmed text back into goodsText.
        EXPECT_EQ(query.goodsText, QString::fromUtf8(c.text).trimmed());
    }
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();

    // Offline the window closes with its message.
    link->setOnline(false);
    // Once the link is offline, search returns Closed and shows one message instead of querying.
    EXPECT_EQ(query.search(), StockQuery::Outcome::Closed);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("在断网销售模式不能查看库存！")});
}

TEST_P(StockQueryTest, SortMarksOrderByEveryColumnInColumnOrder)
{
    StockQuery query(*env);
    query.showStart();
    // The last index is the all-stores entry, so all four stock rows are found.
    query.chosenStore = int(query.stores().size()) - 1;
    ASSERT_EQ(query.search(), StockQuery::Outcome::Found);
    // Six marks are given, one per column; with every mark set, every column sorts ascending.
    query.sortBy({true, true, true, true, true, true});
    EXPECT_EQ(found(query), (QStringList{QStringLiteral("A001@分店=4"), QStringLiteral("A001@总店=10"),
                                         QStringLiteral("A002@总店=7"), QStringLiteral("A_03@总店=2.5")}));
    // Code descending; the quantity breaks the tie, ascending.
    query.sortBy({false, true, true, true, true, true});
    EXPECT_EQ(found(query), (QStringList{QStringLiteral("A_03@总店=2.5"), QStringLiteral("A002@总店=7"),
                                         QStringLiteral("A001@分店=4"), QStringLiteral("A001@总店=10")}));
    // Unmarked columns are descending.
    query.sortBy({true});
    // Only the code is marked, so ties among the A001 rows sort descending by the other columns,
    // putting 10 ahead of 4.
    EXPECT_EQ(found(query), (QStringList{QStringLiteral("A001@总店=10"), QStringLiteral("A001@分店=4"),
                                         QStringLiteral("A002@总店=7"), QStringLiteral("A_03@总店=2.5")}));
}

TEST_P(StockQueryTest, ThePrintoutNeedsAPrinterAndAPaperSize)
{
    StockQuery query(*env);
    std::vector<StockQuery::Printout> printed;
    // Records each printout; the three rows are store 1's stock, since showStart chose the till's
    // store.
    query.print = [&printed](const StockQuery::Printout& p, const std::vector<cashier::StockRow>& rows) {
        printed.push_back(p);
        EXPECT_EQ(rows.size(), 3u);
    };
    query.showStart();
    ASSERT_EQ(query.search(), StockQuery::Outcome::Found);
    const QString ini = link->iniPath();
    auto option = [&ini](const char* key, const QString& value) {
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QString::fromLatin1(key), value));
    };
    // With neither setting present, printList fails; with only PrinterName set it fails again;
    // each failure shows its own message.
    EXPECT_FALSE(query.printList());
    option("PrinterName", QStringLiteral("receipts"));
    EXPECT_FALSE(query.printList());
    EXPECT_EQ(prompter.texts(), (QStringList{QStringLiteral("没有设置打印机，请在前台设置中进行设置！"),
                                             QStringLiteral("没有设置打印纸大小！")}));
    EXPECT_TRUE(printed.empty());

    option("PaperSize", QStringLiteral("58mm"));
    struct Case {
        const char* charNum;
        const char* footerNum;
        int width, footer;
    };
    // Expected results: an empty, non-numeric, exponent or too-large CharNum gives width 30, as
    // does "20"; " 40 " gives 40. FooterNum "", "x", "1.5" and "99999" give 6, while "0" and "-2"
    // are kept.
    const Case cases[] = {{"", "", 30, 6},        {"33", "2", 33, 2},           {"abc", "x", 30, 6},
                          {"20", "0", 30, 0},     {" 40 ", "1.5", 40, 6},       {"1e3", "-2", 30, -2},
                          {"999999", "99999", 30, 6}};
    for (const Case& c : cases) {
        option("CharNum", QString::fromLatin1(c.charNum));
        option("FooterNum", QString::fromLatin1(c.footerNum));
        EXPECT_TRUE(query.printList());
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back().width, c.width) << c.charNum;
        EXPECT_EQ(printed.back().footerNum, c.footer) << c.footerNum;
        EXPECT_EQ(printed.back().printerName, QStringLiteral("receipts"));
        // The cashier code comes from the fixture's logged-in cashier.
        EXPECT_EQ(printed.back().cashierCode, QStringLiteral("007"));
    }
}

// Runs every test once for each kind of back office.
TAVMO_ON_BACK_OFFICES(StockQueryTest);
