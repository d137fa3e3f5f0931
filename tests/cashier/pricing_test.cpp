// Pricing, promotions, line recalculation, totals and combinations on the
// local store (offline sale).
#include "SaleFixture.h"

#include "IniFile.h"
#include "StartTill.h"
#include "Utils.h"

#include <QFile>

using cashier::EntryResult;
using cashier::LineField;
using hv::Money;

namespace {

const QDate kTimeOfDay(1899, 12, 30);

double makeQty(const hv::Db& db, int goodsId)
{
    return db.scalar(QStringLiteral("select SPMakeQty from B_Goods where GoodsId=:Id"), {{QStringLiteral("Id"), goodsId}})
        .toDouble();
}

} // namespace

using PricingTest = SaleFixture;

// FormatRound must round the decimal value and not its binary form: 2.675 is stored just below
// 2.675 but still gives 2.68. Halves go away from zero, so 2.5 and -2.5 at 0 decimals give 3 and
// -3, while 0.004999 stays below half a cent and gives 0.
TEST(FormatRoundTest, RoundsTheDecimalTextHalfAwayFromZero)
{
    struct Case { double value; int decimals; double expected; };
    const Case cases[] = {
        {2.5, 2, 2.5},      {25.0 / 3, 2, 8.33}, {2.675, 2, 2.68}, {0.004999, 2, 0},
        {2.5, 0, 3},        {-2.5, 0, -3},       {4.49, 0, 4},     {0.005, 2, 0.01},
        {123456.785, 2, 123456.79}, {0, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(cashier::FormatRound(c.value, c.decimals), c.expected) << c.value << " @" << c.decimals;
}

TEST_F(PricingTest, LineAmountRoundsToTheTillsDigits)
{
    struct Case { int digit; double quantity; double price; double discount; double amount; };
    const Case cases[] = {
        {1, 3, 1.15, 100, 3.5},    // 3.45 plus the nudge rounds up
        {2, 3, 1.15, 100, 3.45},
        {2, 1, 10, 80, 8},
        {2, 1, 10, 0.4, 10},       // a discount that rounds to 0 means none
        {2, 1, 10, 0, 10},
        {0, 1, 2.5, 100, 3},
        {2, -2, 1.005, 100, -2.01}, // a return rounds its magnitude
    };
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 1);
    for (const Case& c : cases) {
        till.digit = c.digit;
        engine->clearLines();
        // The arguments after the code are quantity, typed price and discount percent; the line
        // starts at 100 so only setDiscount decides the result.
        ASSERT_EQ(scan(QStringLiteral("A1"), c.quantity, c.price, 100), EntryResult::Added);
        engine->bill().setDiscount(0, Money::fromDouble(c.discount));
        ASSERT_TRUE(engine->bill().post());
        EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), c.amount) << c.quantity << " x " << c.price << " @" << c.discount;
    }
}

// Digit and PointRate as the start reads them from POS.ini: absent or not a
// whole number falls back to 2 and 1, out of range is refused; what is read
// rounds the line amounts and divides the points (a rate of 0 counts as 1).
TEST_F(PricingTest, DigitAndPointRateFallBackAndGovernRoundingAndPoints)
{
    struct Case {
        const char* digitText; // nullptr: no such key
        const char* rateText;
        int digit;
        int rate;
        double amount; // 3 x 1.15
        double points; // 2 x 25.00 on goods without a rate of their own
        const char* refusal; // the start of the refusal; nullptr when the settings are taken
    };
    const Case cases[] = {
        {nullptr, nullptr, 2, 1, 3.45, 50, nullptr},
        {"", "", 2, 1, 3.45, 50, nullptr},
        {"abc", "十", 2, 1, 3.45, 50, nullptr},
        {"2.5", "1.5", 2, 1, 3.45, 50, nullptr},
        {"1", "10", 1, 10, 3.5, 5, nullptr},
        {"0", "4", 0, 4, 3, 13, nullptr}, // 12.5 points round up
        {"3", "0", 3, 0, 3.45, 50, nullptr},
        {"4", "1", 4, 1, 3.45, 50, nullptr},
        {"5", "1", 0, 0, 0, 0, "设置 Digit（金额小数位数）为“5”，必须在0到4之间！"},
        {"-1", "1", 0, 0, 0, 0, "设置 Digit（金额小数位数）为“-1”，必须在0到4之间！"},
        {"2", "-1", 0, 0, 0, 0, "设置 PointRate（积分单位金额）为“-1”，必须在0到"},
    };
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 1.15);
    addGoods(2, QStringLiteral("B2"), QStringLiteral("6900000000002"), QStringLiteral("毛巾"), 25);
    // The settings file sits in the fixture's folder and is removed before each case, so a null
    // text in a case really means the key is absent and not left over from the case before.
    const QString ini = folder.file(QStringLiteral("settings.ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.digitText ? c.digitText : "(none)") + " / " + (c.rateText ? c.rateText : "(none)"));
        QFile::remove(ini);
        if (c.digitText)
            ASSERT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("Digit"), QString::fromUtf8(c.digitText)));
        if (c.rateText)
            ASSERT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("PointRate"), QString::fromUtf8(c.rateText)));
        // A fresh TillContext per case, so a value read in an earlier case cannot pass for a
        // fallback.
        cashier::TillContext read;
        const QString refusal = cashier::ReadTillSettings(ini, read);
        if (c.refusal) {
            EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(c.refusal))) << refusal.toStdString();
            // A refused file is not applied to the till, so the pricing checks below run only for
            // accepted settings.
            continue;
        }
        ASSERT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        EXPECT_EQ(read.digit, c.digit);
        EXPECT_EQ(read.pointRate, c.rate);

        // The values just read are copied into the fixture's till, which the engine prices with.
        // With Digit 1 the 3 x 1.15 line gives 3.5; with PointRate 4 the 50.00 of B2 earns 12.5
        // points, shown as 13.
        till.digit = read.digit;
        till.pointRate = read.pointRate;
        engine->clearLines();
        ASSERT_EQ(scan(QStringLiteral("A1"), 3), EntryResult::Added);
        EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), c.amount);
        engine->clearLines();
        ASSERT_EQ(scan(QStringLiteral("B2"), 2), EntryResult::Added);
        // Points are written to the bill header only when the totals are computed, so the check
        // must follow this call.
        engine->computeBillTotals();
        EXPECT_EQ(engine->bill().header().points, Money::fromDouble(c.points));
    }
}

// SPQuantityTo 6 and SPPrice 8 make a second tier: from quantity 6 the price drops from 10 to 8
// and the line gets the tier memo, so 6 x 8 = 48; going back to 5 restores 10, an empty memo and
// 50.
TEST_F(PricingTest, SecondTierPriceFollowsTheQuantity)
{
    addGoods(1, QStringLiteral("T1"), QStringLiteral("6900000000011"), QStringLiteral("可乐"), 10,
             {{QStringLiteral("SPQuantityTo"), 6.0}, {QStringLiteral("SPPrice"), 8.0}});
    ASSERT_EQ(scan(QStringLiteral("T1"), 5), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(0).price, 10);
    auto& bill = engine->bill();
    // Posting after each quantity change is what reprices the line, in both directions.
    bill.setQuantity(0, 6);
    ASSERT_TRUE(bill.post());
    EXPECT_DOUBLE_EQ(line(0).price, 8);
    EXPECT_EQ(line(0).memo, QStringLiteral("[促销2]"));
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 48);
    bill.setQuantity(0, 5);
    ASSERT_TRUE(bill.post());
    EXPECT_DOUBLE_EQ(line(0).price, 10);
    EXPECT_TRUE(line(0).memo.isEmpty());
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 50);

    // However the quantity is entered, the second tier follows it; a typed price stays as typed.
    struct Entry {
        const char* name;
        double quantity;
        double typedPrice;
        double price;
        const char* memo;
    };
    // A typed price of 0 means none was typed, so pricing applies; a typed 9 at quantity 6 keeps 9
    // and gets no tier memo.
    const Entry entries[] = {
        {"quantity typed before the scan reaches the tier", 6, 0, 8, "[促销2]"},
        {"below the tier", 5, 0, 10, ""},
        {"typed price at the tier", 6, 9, 9, ""},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        engine->clearLines();
        ASSERT_EQ(scan(QStringLiteral("T1"), e.quantity, e.typedPrice), EntryResult::Added);
        EXPECT_DOUBLE_EQ(line(0).price, e.price);
        EXPECT_EQ(line(0).memo, QString::fromUtf8(e.memo));
        // The expected amount is simply price times quantity, e.g. 8 x 6 = 48 for the first entry.
        EXPECT_EQ(line(0).amount, Money::fromDouble(e.price * e.quantity));
    }

    // A gift line never gets the second tier.
    bill.mutableLine(0).name = QStringLiteral("可乐 [赠送]");
    bill.mutableLine(0).memo = QStringLiteral("赠送");
    bill.setPrice(0, 0);
    bill.setQuantity(0, 7);
    ASSERT_TRUE(bill.post());
    EXPECT_DOUBLE_EQ(line(0).price, 0);
}

// Setting an amount on a priced line derives the discount from it: 40 out of 5 x 10 = 50 is 80
// percent.
TEST_F(PricingTest, EditedAmountSetsTheDiscount)
{
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 10);
    ASSERT_EQ(scan(QStringLiteral("A1"), 5), EntryResult::Added);
    auto& bill = engine->bill();
    bill.setAmount(0, Money::fromDouble(40));
    ASSERT_TRUE(bill.post());
    EXPECT_EQ(line(0).discount, Money::fromDouble(80));
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 40);

    // With price 0 there is no base to derive a discount from, so a typed amount of 12 is dropped
    // and the recalculated amount stays 0.
    bill.setPrice(0, 0); // recalculated: amount 0
    bill.setAmount(0, Money::fromDouble(12));
    ASSERT_TRUE(bill.post());
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 0);
}

// Each case earns points on two lines of 25.00. The goods' own PointRate wins when it is non-zero
// (50 / 10 = 5); otherwise the till rate divides, with 0 counted as 1; PointFlag 1 earns nothing;
// a promotion memo earns nothing only when the till's notPointSP is set.
TEST_F(PricingTest, TotalsPointsAndDiscountAmount)
{
    struct Case {
        const char* name;
        int pointFlag;
        double goodsRate;
        int tillRate;
        const char* memo;
        bool notPointSP;
        double points; // of a bill with two lines of 25.00
    };
    const Case cases[] = {
        {"goods rate", 0, 10, 1, "", false, 5},
        {"till rate", 0, 0, 4, "", false, 13},  // 6.25 twice = 12.5 -> 13
        {"till rate zero counts as one", 0, 0, 0, "", false, 50},
        {"no points", 1, 10, 1, "", false, 0},
        {"promotion without points", 0, 10, 1, "促销", true, 0},
        {"promotion with points", 0, 10, 1, "促销", false, 5},
    };
    // A new goods id per case, so each case's PointFlag and PointRate start fresh instead of
    // reusing the goods of an earlier case.
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addGoods(id, QStringLiteral("P%1").arg(id), QStringLiteral("69100%1").arg(id), QStringLiteral("毛巾"), 25,
                 {{QStringLiteral("PointFlag"), c.pointFlag}, {QStringLiteral("PointRate"), c.goodsRate}});
        till.pointRate = c.tillRate;
        till.notPointSP = c.notPointSP;
        engine->clearLines();
        ASSERT_EQ(scan(QStringLiteral("P%1").arg(id)), EntryResult::Added);
        // The second line starts at 90 percent; the loop below resets both lines to 100 and sets
        // the case's memo, posting each so the total is 50.
        ASSERT_EQ(scan(QStringLiteral("P%1").arg(id), 1, 0, 90), EntryResult::Added); // a second line
        auto& bill = engine->bill();
        for (int r = 0; r < 2; ++r) {
            bill.setDiscount(r, Money::fromDouble(100));
            bill.mutableLine(r).memo = QString::fromUtf8(c.memo);
            ASSERT_TRUE(bill.post());
        }
        const cashier::BillTotals t = engine->computeBillTotals();
        EXPECT_DOUBLE_EQ(t.amount.toDouble(), 50);
        EXPECT_DOUBLE_EQ(t.quantity, 2);
        EXPECT_EQ(bill.header().points, Money::fromDouble(c.points));
        EXPECT_DOUBLE_EQ(bill.header().amount.toDouble(), 50);
        EXPECT_DOUBLE_EQ(bill.header().realAmount.toDouble(), 50);
        ++id;
    }
    // One line of 25.00 at rate 10 earns 2.50, which the header rounds to 3.
    engine->clearLines();
    ASSERT_EQ(scan(QStringLiteral("P1")), EntryResult::Added);
    till.notPointSP = false;
    engine->computeBillTotals();
    EXPECT_EQ(engine->bill().header().points, Money::fromDouble(3));

    // The discount amount is what the lines save against list price.
    engine->bill().setDiscount(0, Money::fromDouble(80));
    ASSERT_TRUE(engine->bill().post());
    const auto t = engine->computeBillTotals();
    EXPECT_EQ(t.discountAmount, Money::fromDouble(5));
    EXPECT_EQ(engine->discountAmount(), Money::fromDouble(5));
}

// A quantity of 2e10 fails the post with one warning prompt and the line reverts to its last good
// quantity 2 and amount 20.
TEST_F(PricingTest, LineChecksRefuseHugeValuesAndForceLowPriceDiscount)
{
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 10);
    addGoods(2, QStringLiteral("L1"), QStringLiteral("6900000000002"), QStringLiteral("特价米"), 10,
             {{QStringLiteral("IsLowPrice"), 1}, {QStringLiteral("LowPrice"), 6.0}});
    ASSERT_EQ(scan(QStringLiteral("A1"), 2), EntryResult::Added);
    auto& bill = engine->bill();
    bill.setQuantity(0, 2e10);
    EXPECT_FALSE(bill.post());
    EXPECT_DOUBLE_EQ(line(0).quantity, 2);
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 20);
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, QStringLiteral("数值超出了允许范围！"));
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("警告"));

    // A new line of 2e10 never joins the bill; the line counter stays.
    EXPECT_EQ(scan(QStringLiteral("6900000000002"), 2e10), EntryResult::Refused);
    EXPECT_EQ(lineCount(), 1);
    EXPECT_EQ(engine->lineCounter(), 2);

    // IsLowPrice with LowPrice 6 prices the line at 6 and tags both memo and name.
    ASSERT_EQ(scan(QStringLiteral("L1"), 1), EntryResult::Added);
    EXPECT_EQ(line(1).memo, QStringLiteral("特价"));
    EXPECT_EQ(line(1).name, QStringLiteral("特价米[特价]"));
    // The discount shows at once as 6 x 80% = 4.8, but posting forces a low-price line back to 100
    // percent and 6.
    bill.setDiscount(1, Money::fromDouble(80));
    EXPECT_DOUBLE_EQ(line(1).amount.toDouble(), 4.8);
    ASSERT_TRUE(bill.post());
    EXPECT_EQ(line(1).discount, Money::fromDouble(100));
    EXPECT_DOUBLE_EQ(line(1).amount.toDouble(), 6);
}

// Promotion price 8 against list price 10, judged against the fixture clock. A window whose both
// ends carry kTimeOfDay as their date is compared by time of day only, so the same hours on any
// other day still count; a window with real dates is compared in full.
TEST_F(PricingTest, PromotionWindows)
{
    struct Case {
        const char* name;
        QDateTime begin, end;
        double spQuantity, spMakeQty;
        QDateTime now;
        bool promotion;
    };
    // A null QDateTime stands for a missing window end; it is stored as a typed null below.
    const QDateTime null;
    const Case cases[] = {
        {"time of day, inside", QDateTime(kTimeOfDay, QTime(8, 0)), QDateTime(kTimeOfDay, QTime(10, 0)), 0, 0,
         QDateTime(QDate(2024, 3, 5), QTime(9, 0)), true},
        {"time of day, after", QDateTime(kTimeOfDay, QTime(8, 0)), QDateTime(kTimeOfDay, QTime(10, 0)), 0, 0,
         QDateTime(QDate(2024, 3, 5), QTime(10, 1)), false},
        {"time of day, another day", QDateTime(kTimeOfDay, QTime(8, 0)), QDateTime(kTimeOfDay, QTime(10, 0)), 0, 0,
         QDateTime(QDate(2025, 7, 1), QTime(8, 0)), true},
        {"date window", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 31), QTime(0, 0)), 0, 0,
         QDateTime(QDate(2024, 3, 5), QTime(9, 0)), true},
        {"date window over", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 4), QTime(0, 0)), 0, 0,
         QDateTime(QDate(2024, 3, 5), QTime(9, 0)), false},
        {"window with quantity left", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 31), QTime(0, 0)),
         5, 4, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), true},
        {"window sold out", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 31), QTime(0, 0)), 5, 5,
         QDateTime(QDate(2024, 3, 5), QTime(9, 0)), false},
        {"no window, quantity left", null, null, 5, 0, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), true},
        {"no window, no quantity", null, null, 0, 0, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), false},
        {"one date only", QDateTime(QDate(2024, 3, 1), QTime(0, 0)), null, 5, 0, QDateTime(QDate(2024, 3, 5), QTime(9, 0)),
         false},
    };
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An invalid end is stored as a null of QDateTime type rather than a QVariant holding an
        // invalid value, so the column reads as absent.
        addGoods(id, QStringLiteral("W%1").arg(id), QStringLiteral("6920%1").arg(id), QStringLiteral("饼干"), 10,
                 {{QStringLiteral("SPBeginDate"), c.begin.isValid() ? QVariant(c.begin) : QVariant(QMetaType(QMetaType::QDateTime))},
                  {QStringLiteral("SPEndDate"), c.end.isValid() ? QVariant(c.end) : QVariant(QMetaType(QMetaType::QDateTime))},
                  {QStringLiteral("SPQuantity"), c.spQuantity},
                  {QStringLiteral("SPMakeQty"), c.spMakeQty},
                  {QStringLiteral("SPPrice"), 8.0}});
        setClock(c.now);
        engine->clearLines();
        ASSERT_EQ(scan(QStringLiteral("W%1").arg(id)), EntryResult::Added);
        EXPECT_DOUBLE_EQ(line(0).price, c.promotion ? 8 : 10);
        EXPECT_EQ(line(0).memo, c.promotion ? QStringLiteral("促销") : QString());
        EXPECT_EQ(line(0).name, c.promotion ? QStringLiteral("饼干[促销]") : QStringLiteral("饼干"));
        // Scanning alone must not change the stored counter; only the save adds 1 for a promotion
        // line and 0 otherwise.
        EXPECT_DOUBLE_EQ(makeQty(store, id), c.spMakeQty) << "counted only when the bill is saved";
        ASSERT_EQ(save(), cashier::SaveResult::SavedLocally);
        EXPECT_DOUBLE_EQ(makeQty(store, id), c.spMakeQty + (c.promotion ? 1 : 0));
        // Starting a new bill keeps the next case from merging with or counting against this one.
        engine->newBill();
        ++id;
    }
}

// SPBillQty 2 allows at most two promotion units on one bill.
TEST_F(PricingTest, PerBillLimit)
{
    const hv::Params promo{{QStringLiteral("SPBeginDate"), QDateTime(QDate(2024, 1, 1), QTime(0, 0))},
                           {QStringLiteral("SPEndDate"), QDateTime(QDate(2024, 12, 31), QTime(0, 0))},
                           {QStringLiteral("SPPrice"), 8.0},
                           {QStringLiteral("SPBillQty"), 2.0}};
    addGoods(1, QStringLiteral("B1"), QStringLiteral("6930000000001"), QStringLiteral("酸奶"), 10, promo);
    // Scanned three times: two promotion units merged into one line, the third at list price.
    ASSERT_EQ(scan(QStringLiteral("B1")), EntryResult::Added);
    ASSERT_EQ(scan(QStringLiteral("B1")), EntryResult::Merged);
    ASSERT_EQ(scan(QStringLiteral("B1")), EntryResult::Added);
    ASSERT_EQ(lineCount(), 2);
    EXPECT_DOUBLE_EQ(line(0).quantity, 2);
    EXPECT_DOUBLE_EQ(line(0).price, 8);
    EXPECT_EQ(line(0).memo, QStringLiteral("促销"));
    EXPECT_DOUBLE_EQ(line(1).quantity, 1);
    EXPECT_DOUBLE_EQ(line(1).price, 10);
    EXPECT_TRUE(line(1).memo.isEmpty());
    EXPECT_TRUE(prompter.texts().isEmpty());
    // Saving counts only the two promotion units, so SPMakeQty becomes 2 and not 3.
    ASSERT_EQ(save(), cashier::SaveResult::SavedLocally);
    EXPECT_DOUBLE_EQ(makeQty(store, 1), 2);
    engine->newBill();

    // Quantity 3 at once: the message with excess 1, cut to 2.
    engine->clearLines();
    ASSERT_EQ(scan(QStringLiteral("B1"), 3), EntryResult::Added);
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text,
              QStringLiteral("该货品的当前销量超出每单限量(超出数量1)\r\n超出限量的货品请另外输入。"));
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("提示"));
    EXPECT_DOUBLE_EQ(line(0).quantity, 2);
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 16);
}

// SPQuantity 10 with 9 made leaves one promotion unit: a scan of 3 is reported with excess 2 and
// cut to 1 at price 7.
TEST_F(PricingTest, TotalPromotionQuantity)
{
    addGoods(1, QStringLiteral("Q1"), QStringLiteral("6940000000001"), QStringLiteral("面包"), 10,
             {{QStringLiteral("SPQuantity"), 10.0}, {QStringLiteral("SPMakeQty"), 9.0}, {QStringLiteral("SPPrice"), 7.0}});
    ASSERT_EQ(scan(QStringLiteral("Q1"), 3), EntryResult::Added);
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("该货品的当前销量超出可促销量(超出数量2)\r\n超出限量的货品请另外输入。")});
    EXPECT_DOUBLE_EQ(line(0).quantity, 1);
    EXPECT_DOUBLE_EQ(line(0).price, 7);
    // The bill's own promotion line counts while ringing up, the store only when it is saved.
    ASSERT_EQ(scan(QStringLiteral("Q1")), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(1).price, 10);
    EXPECT_DOUBLE_EQ(makeQty(store, 1), 9);
    ASSERT_EQ(save(), cashier::SaveResult::SavedLocally);
    EXPECT_DOUBLE_EQ(makeQty(store, 1), 10);
}

// Deleting the promotion line before payment and saving another goods leaves SPMakeQty at 8.
TEST_F(PricingTest, PromotionCountsOnlyWhatIsSoldAndNeverOversells)
{
    addGoods(1, QStringLiteral("Q1"), QStringLiteral("6940000000001"), QStringLiteral("面包"), 10,
             {{QStringLiteral("SPQuantity"), 10.0}, {QStringLiteral("SPMakeQty"), 8.0}, {QStringLiteral("SPPrice"), 7.0}});
    addGoods(2, QStringLiteral("N2"), QStringLiteral("6940000000002"), QStringLiteral("牛奶"), 5);

    // A promotion line deleted before payment spends nothing.
    ASSERT_EQ(scan(QStringLiteral("Q1")), EntryResult::Added);
    ASSERT_TRUE(engine->deleteLineWithComponents(line(0).orderId));
    ASSERT_EQ(scan(QStringLiteral("N2")), EntryResult::Added);
    ASSERT_EQ(save(), cashier::SaveResult::SavedLocally);
    EXPECT_DOUBLE_EQ(makeQty(store, 1), 8);

    // Another till sold the last units meanwhile: the save is refused, nothing is counted or written.
    engine->newBill();
    engine->clearLines();
    // Two units remain when scanned, so both get price 7.
    ASSERT_EQ(scan(QStringLiteral("Q1"), 2), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(0).price, 7);
    // Raising the stored counter to 9 leaves only one unit for a line of two; the save must then
    // fail with one prompt, keep the counter at 9, write no second PosBill row and leave the line
    // on the open bill.
    store.exec(QStringLiteral("update B_Goods set SPMakeQty=9 where GoodsId=1"));
    prompter.clear();
    EXPECT_EQ(save(), cashier::SaveResult::Failed);
    EXPECT_EQ(prompter.texts(),
              QStringList{cashier::kSaveFailedPrefix + QStringLiteral("货品Q1的可促销量已不足，请删除该行后重新输入。")});
    EXPECT_DOUBLE_EQ(makeQty(store, 1), 9);
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), 1);
    EXPECT_EQ(lineCount(), 1) << "the bill stays open";
}

// An SPDiscount promotion keeps the list price 10 and sets the line discount to 80, so the amount
// is 8, without a memo or name tag, yet the line still counts as a promotion sale.
TEST_F(PricingTest, DiscountPromotionLowPriceAndTypedPrice)
{
    addGoods(1, QStringLiteral("D1"), QStringLiteral("6950000000001"), QStringLiteral("洗衣粉"), 10,
             {{QStringLiteral("SPQuantity"), 100.0}, {QStringLiteral("SPPrice"), 5.0}, {QStringLiteral("SPDiscount"), 80}});
    ASSERT_EQ(scan(QStringLiteral("D1")), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(0).price, 10);
    EXPECT_EQ(line(0).discount, Money::fromDouble(80));
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 8);
    EXPECT_TRUE(line(0).memo.isEmpty());
    EXPECT_EQ(line(0).name, QStringLiteral("洗衣粉"));
    EXPECT_TRUE(line(0).promotionSale) << "a discount promotion counts too";

    // A zero low price falls back to list price.
    addGoods(2, QStringLiteral("L0"), QStringLiteral("6950000000002"), QStringLiteral("米"), 9,
             {{QStringLiteral("IsLowPrice"), 1}, {QStringLiteral("LowPrice"), 0.0}});
    ASSERT_EQ(scan(QStringLiteral("L0")), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(1).price, 9);
    EXPECT_TRUE(line(1).memo.isEmpty());

    // A typed price skips pricing: no promotion, Discount 0 (no discount), nothing counted.
    ASSERT_EQ(scan(QStringLiteral("D1"), 2, 3.3), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(2).price, 3.3);
    EXPECT_EQ(line(2).discount, Money());
    EXPECT_DOUBLE_EQ(line(2).amount.toDouble(), 6.6);
    EXPECT_FALSE(line(2).promotionSale);

    // The goods discount limits the discount field.
    addGoods(3, QStringLiteral("G1"), QStringLiteral("6950000000003"), QStringLiteral("油"), 20,
             {{QStringLiteral("GoodsDiscount"), 95}});
    ASSERT_EQ(scan(QStringLiteral("G1"), 1, 0, 90), EntryResult::Added);
    EXPECT_EQ(line(3).discount, Money::fromDouble(90));
    ASSERT_EQ(scan(QStringLiteral("G1"), 1, 0, 100), EntryResult::Added);
    EXPECT_EQ(line(4).discount, Money::fromDouble(95));
}

// The member's PriceLevel picks the price: level 2 takes SPrice2, level 3 SPrice3 and level 0
// InSiderPrice.
TEST_F(PricingTest, MemberPriceLevels)
{
    const hv::Params prices{{QStringLiteral("SPrice2"), 9.0}, {QStringLiteral("SPrice3"), 8.0},
                            {QStringLiteral("SPrice4"), 7.0}, {QStringLiteral("InSiderPrice"), 6.0}};
    addGoods(1, QStringLiteral("M1"), QStringLiteral("6960000000001"), QStringLiteral("牛奶"), 10, prices);
    hv::Params noInsider = prices;
    // Entry 3 of the list is InSiderPrice, so M2 has no price for level 0.
    noInsider[3].second = 0.0;
    addGoods(2, QStringLiteral("M2"), QStringLiteral("6960000000002"), QStringLiteral("豆浆"), 10, noInsider);
    struct Card { const char* no; int level; };
    // Card ids are level + 1 so each inserted card gets its own id.
    for (const Card& c : {Card{"V3", 3}, Card{"V0", 0}, Card{"V'2", 2}})
        store.exec(QStringLiteral("insert into B_VIPCards(CardId,CardNo,PriceLevel) values(:Id,:No,:Level)"),
                   {{QStringLiteral("Id"), c.level + 1}, {QStringLiteral("No"), QString::fromUtf8(c.no)},
                    {QStringLiteral("Level"), c.level}});
    // Shorthands of the two discount modes used in the table below.
    constexpr auto MP = cashier::MemberDiscount::MemberPrice;
    constexpr auto BS = cashier::MemberDiscount::BySpending;
    struct Case { const char* card; cashier::MemberDiscount mode; const char* goods; double price; bool memberPrice; };
    // A card number with no card row is treated as level 0 and gets 6; a zero member price gives
    // list price; BySpending mode and an empty card give no member price. The discount stays 100
    // in every case.
    const Case cases[] = {
        {"V3", MP, "M1", 8, true},    {"V0", MP, "M1", 6, true},  {"V'2", MP, "M1", 9, true},
        {"NOCARD", MP, "M1", 6, true}, // no such card: level 0
        {"V0", MP, "M2", 10, false},  // a zero member price falls back to list price
        {"V3", BS, "M1", 10, false},  // only discount mode 1 means member prices
        {"", MP, "M1", 10, false},    // no member on the bill
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        engine->clearLines();
        // Both the bill header and the current member carry the card number for each case.
        engine->bill().header().insiderCode = QString::fromUtf8(c.card);
        engine->member().cardNo = QString::fromUtf8(c.card);
        engine->member().discountMode = c.mode;
        ASSERT_EQ(scan(QString::fromUtf8(c.goods)), EntryResult::Added);
        EXPECT_DOUBLE_EQ(line(0).price, c.price);
        EXPECT_EQ(line(0).memo, c.memberPrice ? QStringLiteral("会员价") : QString());
        EXPECT_EQ(line(0).discount, Money::fromDouble(100));
    }
}

TEST_F(PricingTest, MemberRepricesEveryLineAndItsRateMayCoverTheBill)
{
    addGoods(1, QStringLiteral("0001"), QStringLiteral("6901"), QStringLiteral("可乐"), 3.5);
    addGoods(2, QStringLiteral("0002"), QStringLiteral("6902"), QStringLiteral("面包"), 10,
             {{QStringLiteral("GoodsDiscount"), 85}});
    scan(QStringLiteral("6901"));
    scan(QStringLiteral("6902"));
    cashier::CurrentMember& m = engine->member();
    m.cardNo = QStringLiteral("80000030");
    m.holderName = QStringLiteral("赵六");
    m.discountMode = cashier::MemberDiscount::CardDiscount;
    m.rate = Money::fromDouble(90);
    EXPECT_TRUE(engine->applyMember());
    EXPECT_EQ(engine->bill().header().insiderCode, QStringLiteral("80000030"));
    EXPECT_EQ(engine->discountState(), cashier::DiscountState::WholeBill);
    EXPECT_EQ(line(0).discount, Money::fromDouble(90));
    EXPECT_EQ(line(1).discount, Money::fromDouble(85)); // limited by the goods discount
    EXPECT_DOUBLE_EQ(line(1).amount.toDouble(), 8.5);

    // Points are set first so dropMember can be seen clearing them along with the card number and
    // name.
    m.points = Money::fromDouble(5);
    engine->dropMember();
    EXPECT_EQ(m.cardNo, QString());
    EXPECT_EQ(m.holderName, QString());
    EXPECT_EQ(m.points, Money());
}

// Each case rings up two lines, applies one discount and then tries a second whole-bill discount
// of 50, which is taken only if the first left the bill at full price.
TEST_F(PricingTest, ADiscountBelowFullPriceIsTakenOncePerBill)
{
    using cashier::DiscountMode;
    using cashier::DiscountState;
    addGoods(1, QStringLiteral("0001"), QStringLiteral("6901"), QStringLiteral("可乐"), 3.5);
    addGoods(3, QStringLiteral("0003"), QStringLiteral("6903"), QStringLiteral("牛奶"), 20);
    struct Case {
        DiscountMode mode;
        double percent;
        bool linesChanged;
        DiscountState state;
        double lineDiscount;
        bool secondTaken; // a whole-bill discount of 50 afterwards
    };
    const Case cases[] = {
        {DiscountMode::WholeBill, 80, true, DiscountState::WholeBill, 80, false},
        {DiscountMode::SingleLine, 80, false, DiscountState::SingleLine, 100, false}, // waits for the next goods
        {DiscountMode::WholeBill, 100, false, DiscountState::None, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        engine->clearLines();
        // Clearing the discount state between cases keeps one case's state from refusing the next
        // case's discount.
        engine->clearDiscountState();
        scan(QStringLiteral("6901"));
        scan(QStringLiteral("6903"));
        EXPECT_EQ(engine->applyDiscount(c.mode, Money::fromDouble(c.percent)), c.linesChanged);
        EXPECT_EQ(engine->discountState(), c.state);
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(line(row).discount, Money::fromDouble(c.lineDiscount)) << row;
        EXPECT_EQ(engine->applyDiscount(DiscountMode::WholeBill, Money::fromDouble(50)), c.secondTaken);
    }
}

// Goods 10 is a combination whose components are stored in B_GoodsCombine: one of goods 11 and two
// of goods 12 per unit.
TEST_F(PricingTest, CombinationComponentsFollowTheirParent)
{
    addGoods(10, QStringLiteral("C10"), QStringLiteral("6970000000010"), QStringLiteral("礼盒"), 50,
             {{QStringLiteral("IsCombine"), 1}, {QStringLiteral("IsStock"), 0}});
    addGoods(11, QStringLiteral("C11"), QStringLiteral("6970000000011"), QStringLiteral("茶叶"), 30);
    addGoods(12, QStringLiteral("C12"), QStringLiteral("6970000000012"), QStringLiteral("茶杯"), 10);
    for (auto [c, q] : {std::pair{11, 1.0}, std::pair{12, 2.0}})
        store.exec(QStringLiteral("insert into B_GoodsCombine(GoodsId,CGoodsId,Quantity) values(10,:C,:Q)"),
                   {{QStringLiteral("C"), c}, {QStringLiteral("Q"), q}});
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 1);

    ASSERT_EQ(scan(QStringLiteral("A1")), EntryResult::Added);
    // After A1 (order id 1) the parent gets order id 2 and its components follow as rows 2 and 3
    // with order ids 3 and 4, priced 0 at full discount, pointing back to parent 2; the counter
    // ends at 5.
    ASSERT_EQ(scan(QStringLiteral("C10")), EntryResult::Added);
    ASSERT_EQ(lineCount(), 4);
    EXPECT_EQ(engine->lineCounter(), 5);
    for (int r : {2, 3}) {
        EXPECT_EQ(line(r).pOrderId.value_or(0), 2);
        EXPECT_DOUBLE_EQ(line(r).price, 0);
        EXPECT_EQ(line(r).discount, Money::fromDouble(100));
        EXPECT_EQ(line(r).orderId, r + 1);
    }
    EXPECT_DOUBLE_EQ(line(2).quantity, 1);
    EXPECT_DOUBLE_EQ(line(3).quantity, 2);
    EXPECT_EQ(line(3).name, QStringLiteral("茶杯"));

    // Posting the parent rescales its components (halves to the even neighbour).
    auto& bill = engine->bill();
    // Posting the parent at 2.5 multiplies each component's per-unit quantity: 1 x 2.5 rounds half
    // to even to 2, 2 x 2.5 gives 5. The parent's memo is copied to its components, and the
    // current row stays on the parent.
    bill.setQuantity(1, 2.5);
    bill.mutableLine(1).memo = QStringLiteral("赠送");
    ASSERT_TRUE(bill.post());
    EXPECT_DOUBLE_EQ(line(2).quantity, 2);
    EXPECT_DOUBLE_EQ(line(3).quantity, 5);
    EXPECT_EQ(line(2).memo, QStringLiteral("赠送"));
    EXPECT_EQ(bill.currentRow(), 1);

    // F12 deletes only the line; "." deletes the line and its components.
    EXPECT_FALSE(engine->deleteLineWithComponents(99));
    bill.setCurrentRow(0);
    // Deleting the current row removes A1 alone, leaving the parent and its two components.
    engine->deleteCurrentLine();
    ASSERT_EQ(lineCount(), 3);
    // Deleting by the parent's order id 2 takes its components with it, so the bill is empty.
    EXPECT_TRUE(engine->deleteLineWithComponents(2));
    EXPECT_EQ(lineCount(), 0);

    ASSERT_EQ(scan(QStringLiteral("C10")), EntryResult::Added);
    bill.setCurrentRow(0);
    // Deleting the current line when it is the parent removes only that line, leaving both
    // components.
    engine->deleteCurrentLine();
    EXPECT_EQ(lineCount(), 2); // the components stay
}
