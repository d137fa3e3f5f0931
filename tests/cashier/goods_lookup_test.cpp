// Goods entry on the local store (offline sale): the lookup steps, scale and
// package barcodes, merging, the chooser and the refusals.
#include "SaleFixture.h"

using cashier::EntryResult;
using hv::Money;

namespace {

// A scale label: prefix, five-digit code, amount digits, optional weight, check digit.
QString label(const QString& prefix, const QString& code, const QString& yuan, const QString& fen, const QString& weight = {})
{
    // A two-character prefix, a five-character code, three yuan digits, two fen digits, an
    // optional five weight digits, then a fixed 7 as the last digit: 2+5+3+2+1 = 13 characters, or
    // 18 with a weight.
    return prefix + code + yuan + fen + weight + QStringLiteral("7");
}

} // namespace

class GoodsLookupTest : public SaleFixture {
protected:
    // Each goods covers one path. 1 has a model and a search code, 2 has the five-digit code the
    // scale labels use, 3 sells by a package of 12 at 30, 4 is unused and 5 has price 0. The extra
    // barcodes point one at goods 1 and one at the unused goods 4.
    void SetUp() override
    {
        SaleFixture::SetUp();
        addGoods(1, QStringLiteral("A001"), QStringLiteral("6901234567892"), QStringLiteral("矿泉水"), 2,
                 {{QStringLiteral("Model"), QStringLiteral("550ml")}, {QStringLiteral("FindCode"), QStringLiteral("KQS")}});
        addGoods(2, QStringLiteral("00123"), QStringLiteral("2000000001230"), QStringLiteral("散装苹果"), 5);
        addGoods(3, QStringLiteral("P003"), QStringLiteral("6903333333331"), QStringLiteral("啤酒"), 3,
                 {{QStringLiteral("PKBarCode"), QStringLiteral("16903333333338")}, {QStringLiteral("UnitRate"), 12.0},
                  {QStringLiteral("PKPrice"), 30.0}});
        addGoods(4, QStringLiteral("X004"), QStringLiteral("6904444444444"), QStringLiteral("停售饮料"), 4,
                 {{QStringLiteral("IsUsed"), 0}});
        addGoods(5, QStringLiteral("Z005"), QStringLiteral("6905555555555"), QStringLiteral("赠品"), 0);
        store.exec(QStringLiteral("insert into B_BarCode(BarCode,GoodsId) values('6909999999999',1),('6908888888888',4)"));
    }

    // Lets a test show that a scan wrote nothing into B_Goods.
    int goodsCount() const { return store.scalar(QStringLiteral("select count(*) from B_Goods")).toInt(); }
};

TEST_F(GoodsLookupTest, FindsByEachKeyInOrder)
{
    struct Case { const char* text; int goodsId; };
    // Each key is tried against the same goods: main barcode, code, extra barcode, part of the
    // search code, part of the name.
    const Case cases[] = {
        {"6901234567892", 1}, // barcode
        {"A001", 1},          // code
        {"6909999999999", 1}, // extra barcode
        {"KQS", 1},           // search code, contained
        {"泉", 1},            // name, contained
        {"P003", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        engine->clearLines();
        ASSERT_EQ(scan(QString::fromUtf8(c.text)), EntryResult::Added);
        EXPECT_EQ(line(0).goodsId, c.goodsId);
    }
    EXPECT_TRUE(prompter.texts().isEmpty());
    // Offline the model is not searched, and no line carries the online delete mark.
    EXPECT_EQ(scan(QStringLiteral("550ml")), EntryResult::NotFound);
    EXPECT_TRUE(line(0).deleteMark.isEmpty());
}

TEST_F(GoodsLookupTest, LineFieldsInOrder)
{
    // Quantity 3 at the stored price 2 gives an amount of 6.
    ASSERT_EQ(scan(QStringLiteral("A001"), 3), EntryResult::Added);
    const cashier::BillLine& l = line(0);
    EXPECT_EQ(l.billNo, engine->bill().header().billNo);
    EXPECT_EQ(l.orderId, 1);
    EXPECT_EQ(l.code, QStringLiteral("A001"));
    EXPECT_EQ(l.barCode, QStringLiteral("6901234567892"));
    EXPECT_EQ(l.name, QStringLiteral("矿泉水"));
    EXPECT_EQ(l.model, QStringLiteral("550ml"));
    EXPECT_EQ(l.unit1, QStringLiteral("个"));
    EXPECT_DOUBLE_EQ(l.quantity, 3);
    EXPECT_DOUBLE_EQ(l.price, 2);
    EXPECT_DOUBLE_EQ(l.sprice1, 2);
    EXPECT_DOUBLE_EQ(l.amount.toDouble(), 6);
    // The counter holds the order id the next line will take, one past the line just added.
    EXPECT_EQ(engine->lineCounter(), 2);
}

TEST_F(GoodsLookupTest, UnusedGoodsAreNeverFound)
{
    // Goods 4 is refused whether it is scanned by barcode, code, part of its name or its extra
    // barcode. Each refusal shows one notice and adds no line.
    for (const char* t : {"6904444444444", "X004", "停售", "6908888888888"}) {
        SCOPED_TRACE(t);
        prompter.clear();
        EXPECT_EQ(scan(QString::fromUtf8(t)), EntryResult::NotFound);
        EXPECT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown()[0].kind, QStringLiteral("notice"));
        EXPECT_EQ(prompter.shown()[0].text, QStringLiteral("没有找到该商品！"));
    }
    EXPECT_EQ(lineCount(), 0);
}

TEST_F(GoodsLookupTest, ZeroPriceIsRefused)
{
    // Refused before any line is added.
    EXPECT_EQ(scan(QStringLiteral("Z005")), EntryResult::ZeroPrice);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("价格为0的商品不能销售！")});
    EXPECT_EQ(lineCount(), 0);
}

TEST_F(GoodsLookupTest, ScaleLabels)
{
    // 13 digits carry the amount: 12.34 at 5.00 is 2.468 units.
    const QString l13 = label(QStringLiteral("24"), QStringLiteral("00123"), QStringLiteral("012"), QStringLiteral("34"));
    ASSERT_EQ(l13.size(), 13);
    ASSERT_EQ(scan(l13), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(0).quantity, 2.468);
    EXPECT_DOUBLE_EQ(line(0).price, 5);
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 12.34);
    // The same label again: a second line, never merged.
    ASSERT_EQ(scan(l13), EntryResult::Added);
    EXPECT_EQ(lineCount(), 2);

    // 18 digits carry the weight too: 0.750 kg at 12.34 / 0.75.
    const QString l18 = label(QStringLiteral("24"), QStringLiteral("00123"), QStringLiteral("012"), QStringLiteral("34"),
                              QStringLiteral("00750"));
    ASSERT_EQ(l18.size(), 18);
    engine->clearLines();
    // Scanning the same weight label twice still gives two lines.
    ASSERT_EQ(scan(l18), EntryResult::Added);
    ASSERT_EQ(scan(l18), EntryResult::Added);
    ASSERT_EQ(lineCount(), 2);
    EXPECT_DOUBLE_EQ(line(0).quantity, 0.75);
    // The quantity is the weight, and the price is the amount over the weight: 12.34 / 0.750 ≈
    // 16.4533.
    EXPECT_DOUBLE_EQ(line(0).price, 12.34 / 0.75);
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 12.34);
    EXPECT_EQ(line(0).discount, Money()); // the price was given: no discount
    EXPECT_TRUE(prompter.texts().isEmpty());

    // Zero weight, or a goods with no price for a 13-digit label: the entry stops silently.
    addGoods(6, QStringLiteral("00777"), QStringLiteral("2000000007770"), QStringLiteral("称重赠品"), 0);
    // For a 13-digit label the quantity is the amount over the stored price, and goods 6 has price
    // 0.
    EXPECT_EQ(scan(label(QStringLiteral("24"), QStringLiteral("00777"), QStringLiteral("001"), QStringLiteral("00"))),
              EntryResult::Stopped);
    // Weight 00000 with amount 1.00 stops the same way.
    EXPECT_EQ(scan(label(QStringLiteral("24"), QStringLiteral("00123"), QStringLiteral("001"), QStringLiteral("00"),
                         QStringLiteral("00000"))),
              EntryResult::Stopped);
    EXPECT_TRUE(prompter.texts().isEmpty());
    EXPECT_EQ(lineCount(), 2);
}

TEST_F(GoodsLookupTest, ScaleLabelsWithoutAnAmountAreRefusedLikeGoodsWithoutAPrice)
{
    // Amount 000.00 in both label lengths. Unlike a zero weight, this is refused with the
    // zero-price notice.
    const QString zero = QStringLiteral("000");
    const QString noFen = QStringLiteral("00");
    const QString labels[] = {
        label(QStringLiteral("24"), QStringLiteral("00123"), zero, noFen),                        // 13 digits
        label(QStringLiteral("24"), QStringLiteral("00123"), zero, noFen, QStringLiteral("00750")), // 18 digits
    };
    for (const QString& l : labels) {
        SCOPED_TRACE(l.toStdString());
        prompter.clear();
        EXPECT_EQ(scan(l), EntryResult::ZeroPrice);
        EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("价格为0的商品不能销售！")});
        EXPECT_EQ(lineCount(), 0);
    }
}

TEST_F(GoodsLookupTest, ScalePrefixComesFromTheOptions)
{
    // Once this option is set, labels with prefix 24 are not read as scale labels and are not
    // found.
    store.exec(QStringLiteral("insert into PosOptions(OptionName,OptionValue) values('ScaleBarcodePrefix','21')"));
    EXPECT_EQ(scan(label(QStringLiteral("24"), QStringLiteral("00123"), QStringLiteral("012"), QStringLiteral("34"))),
              EntryResult::NotFound);
    ASSERT_EQ(scan(label(QStringLiteral("21"), QStringLiteral("00123"), QStringLiteral("012"), QStringLiteral("34"))),
              EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 12.34);
}

TEST_F(GoodsLookupTest, PackageBarcodes)
{
    // The package barcode gives the unit rate 12 as quantity and 30 / 12 = 2.50 as price, with no
    // discount.
    ASSERT_EQ(scan(QStringLiteral("16903333333338")), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(0).quantity, 12);
    EXPECT_DOUBLE_EQ(line(0).price, 2.5);
    EXPECT_EQ(line(0).discount, Money());
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 30);
    // The end of a package barcode: six characters find it, five do not.
    ASSERT_EQ(scan(QStringLiteral("333338"), 2), EntryResult::Merged);
    EXPECT_DOUBLE_EQ(line(0).quantity, 36);
    EXPECT_EQ(scan(QStringLiteral("33338")), EntryResult::NotFound);
}

TEST_F(GoodsLookupTest, MergesOnlyTheSameGoodsPriceAndDiscount)
{
    // A scan adds to a line only when it is the last line and goods, price and discount all match;
    // any difference starts a new line.
    ASSERT_EQ(scan(QStringLiteral("6901234567892")), EntryResult::Added);
    ASSERT_EQ(scan(QStringLiteral("6901234567892")), EntryResult::Merged);
    ASSERT_EQ(lineCount(), 1);
    EXPECT_DOUBLE_EQ(line(0).quantity, 2);
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 4);
    ASSERT_EQ(scan(QStringLiteral("6901234567892"), 1, 0, 90), EntryResult::Added);  // another discount
    ASSERT_EQ(scan(QStringLiteral("6901234567892"), 1, 1.5), EntryResult::Added);    // another price
    ASSERT_EQ(scan(QStringLiteral("P003")), EntryResult::Added);
    ASSERT_EQ(scan(QStringLiteral("6901234567892")), EntryResult::Added);            // not the current line
    EXPECT_EQ(lineCount(), 5);
}

TEST_F(GoodsLookupTest, ChooserTakesTheReturnedRow)
{
    // Among the goods on file, 茶 matches only goods 21 to 23.
    addGoods(21, QStringLiteral("T21"), QStringLiteral("6921000000001"), QStringLiteral("红茶"), 3);
    addGoods(22, QStringLiteral("T22"), QStringLiteral("6921000000002"), QStringLiteral("绿茶"), 4);
    addGoods(23, QStringLiteral("T23"), QStringLiteral("6921000000003"), QStringLiteral("奶茶"), 5);
    // The chooser returns row 1, which the test expects to be goods 22.
    prompter.answerChoose(1);
    ASSERT_EQ(scan(QStringLiteral("茶")), EntryResult::Added);
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].kind, QStringLiteral("choose"));
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("选择商品"));
    // The chooser's text is the number of matches offered.
    EXPECT_EQ(prompter.shown()[0].text, QStringLiteral("3"));
    EXPECT_EQ(line(0).goodsId, 22);
    // Shows that the one queued answer was taken.
    EXPECT_TRUE(prompter.allAnswersUsed());
}

TEST_F(GoodsLookupTest, ScannedTextNeverBecomesSql)
{
    const double before = goodsCount();
    // Texts with quotes and comment marks are matched as plain text: none is found, and no goods
    // row is deleted or changed.
    for (const char* t : {"1' or '1'='1", "x'; delete from B_Goods; --", "' or 1=1 --"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(scan(QString::fromUtf8(t)), EntryResult::NotFound);
    }
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(goodsCount(), before);
    // A SPMakeQty sum of 0 shows that no update reached the goods either.
    EXPECT_DOUBLE_EQ(store.scalar(QStringLiteral("select sum(SPMakeQty) from B_Goods")).toDouble(), 0);

    // Wildcards match themselves.
    addGoods(31, QStringLiteral("H31"), QStringLiteral("6931000000001"), QStringLiteral("满50%减5"), 9);
    addGoods(32, QStringLiteral("H32"), QStringLiteral("6931000000002"), QStringLiteral("500克装"), 8);
    addGoods(33, QStringLiteral("H33"), QStringLiteral("6931000000003"), QStringLiteral("a_b"), 7);
    addGoods(34, QStringLiteral("H34"), QStringLiteral("6931000000004"), QStringLiteral("axb"), 6);
    addGoods(35, QStringLiteral("H35"), QStringLiteral("6931000000005"), QStringLiteral("买!送"), 5);
    struct Case { const char* text; int goodsId; };
    // ! is taken literally as well.
    for (const Case& c : {Case{"50%", 31}, Case{"a_b", 33}, Case{"!送", 35}}) {
        SCOPED_TRACE(c.text);
        engine->clearLines();
        ASSERT_EQ(scan(QString::fromUtf8(c.text)), EntryResult::Added); // one match: no chooser
        EXPECT_EQ(line(0).goodsId, c.goodsId);
    }
}

// A failure halfway through adding a goods (here the components of a
// combination cannot be read) leaves the bill exactly as it was.
TEST_F(GoodsLookupTest, AFailedEntryLeavesTheBillAsItWas)
{
    // A combination goods (IsCombine 1, IsStock 0), so adding it reads B_GoodsCombine.
    addGoods(10, QStringLiteral("C10"), QStringLiteral("6970000000010"), QStringLiteral("礼盒"), 50,
             {{QStringLiteral("IsCombine"), 1}, {QStringLiteral("IsStock"), 0}});
    ASSERT_EQ(scan(QStringLiteral("A001")), EntryResult::Added);
    const int counter = engine->lineCounter();
    store.exec(QStringLiteral("drop table B_GoodsCombine"));
    // The DbError reaches the caller, and the test expects nothing of the partial line to remain
    // afterwards.
    EXPECT_THROW(scan(QStringLiteral("C10")), hv::DbError);
    EXPECT_EQ(lineCount(), 1);
    EXPECT_FALSE(engine->bill().isEditing());
    EXPECT_EQ(engine->lineCounter(), counter);
    EXPECT_EQ(engine->bill().currentRow(), 0);

    // The next goods gets the next line number, and the bill totals only what is on it.
    ASSERT_EQ(scan(QStringLiteral("P003")), EntryResult::Added);
    // Order ids go on from the unchanged counter, with no gap left by the failed entry.
    EXPECT_EQ(line(1).orderId, line(0).orderId + 1);
    // 2 for A001 plus 3 for P003 gives 5.
    EXPECT_EQ(engine->computeBillTotals().amount, Money::fromDouble(5));
}
