/*
 * Tests the bytes BuildReceiptText and BuildShiftSummaryText produce, comparing whole receipts or
 * slices of them with GBK-encoded expectations. G() writes the expected text in UTF-8 and encodes
 * it as GBK, and show() decodes failures back for reading. entries() cuts out the rows between the
 * two dash rules, so the layout tests see only the item rows. Further tests cover header and
 * footer centring, optional blocks, tender labels, reading ReceiptSettings from POS.ini, and the
 * reprint mark.
 */
#include "Gbk.h"
#include "IniFile.h"
#include "Receipt.h"
#include "SampleReceipt.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

// Encodes as GBK, the receipt's byte encoding, so Chinese text takes two bytes per character in
// every width count below.
QByteArray G(const char* utf8) { return hv::ToGbk(QString::fromUtf8(utf8)); }

std::string show(const QByteArray& bytes)
{
    // Failures print the receipt readable, with the line ends visible.
    QString text = hv::FromGbk(bytes).value_or(QString::fromLatin1(bytes.toHex()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("⏎\n"));
    return text.toStdString();
}

// Both arguments are evaluated again when a failure message is built, so they should be plain
// values or calls without side effects.
#define EXPECT_BYTES(expected, actual) EXPECT_EQ(expected, actual) << "expected:\n" << show(expected) << "\nactual:\n" << show(actual)

ReceiptBill sampleBill()
{
    // Sampled at 09:07:33; receipts print the time to the minute.
    return sample::Bill(QStringLiteral("0012403050001"), QDateTime(QDate(2024, 3, 5), QTime(9, 7, 33)), 7, 10);
}

ReceiptContext sampleContext() { return sample::Context(QStringLiteral("001"), 2); }

ReceiptLine cola()
{
    return sample::Line(QStringLiteral("可口可乐"), QStringLiteral("6901"), QStringLiteral("6901234567890"), 2, 3.5, 4);
}

// The lines of the entries, between the two rules.
QByteArray entries(const QByteArray& receipt, int width)
{
    // The dash rule is exactly width dashes plus CRLF, so the width given must match the one the
    // receipt was built with.
    const QByteArray rule = QByteArray(width, '-') + "\r\n";
    // Starts just after the first rule and stops at the second; both rules must be present.
    const qsizetype from = receipt.indexOf(rule) + rule.size();
    const qsizetype to = receipt.indexOf(rule, from);
    return receipt.mid(from, to - from);
}

} // namespace

TEST(ReceiptText, PlainReceiptAtThirtyTwoColumns)
{
    ReceiptSettings s;
    s.header1 = QStringLiteral("天沃超市");
    s.footer1 = QStringLiteral("@谢谢惠顾");
    s.footer2 = QStringLiteral("欢迎再来");
    s.footerNum = 2;
    // Header1 is centred at 32 columns: 8 GBK bytes leave (32 - 8) / 2 = 12 blanks. The "@" on
    // Footer1 centres it the same way, Footer2 without "@" starts at the margin, and FooterNum 2
    // adds the final two empty lines.
    const QByteArray expected = G("            天沃超市\r\n"
                                  "\r\n"
                                  "收银员:001 时间:2024-03-05 09:07\r\n"
                                  "\r\n"
                                  "品名     数量  单价 金额\r\n"
                                  "--------------------------------\r\n"
                                  "可口可乐    2   3.5      7\r\n"
                                  "--------------------------------\r\n"
                                  "总 数 量：    2 应收金额：    7\r\n"
                                  "客付金额：   10 找零金额：    3\r\n"
                                  "\r\n"
                                  "现    金：   10\r\n"
                                  "\r\n"
                                  "            谢谢惠顾\r\n"
                                  "欢迎再来\r\n"
                                  "\r\n\r\n");
    EXPECT_BYTES(expected, BuildReceiptText(sampleBill(), {cola()}, sampleContext(), s, 32));
}

TEST(ReceiptText, EveryOptionalBlockInItsPlace)
{
    ReceiptSettings s;
    // Turns on the bill number, member card, points, salesman, discount amount and list price
    // blocks together.
    s.printBillNo = s.printVipCard = s.printPoint = s.printExeMan = s.printDisAmount = s.printOPrice = true;
    s.header2 = QStringLiteral("@abc");
    s.footerNum = 0;
    ReceiptBill b = sampleBill();
    b.teamNo = QStringLiteral("T01");
    // A zero cash tender, so no cash line appears; the three card amounts each print under their
    // own label.
    b.cashAmount = hv::Money();
    b.cardAmount1 = hv::Money::fromDouble(4);
    b.cardAmount2 = hv::Money::fromDouble(5);
    b.cardAmount3 = hv::Money::fromDouble(1);
    b.payType = PayType::Alipay;
    ReceiptContext c = sampleContext();
    c.memberCardNo = QStringLiteral("8001");
    c.isStoredValueCard = true;
    c.cardBalance = hv::Money::fromDouble(123.4);
    c.memberPoints = hv::Money::fromDouble(56.5);
    c.salesmanCode = QStringLiteral("S9");
    c.salesmanName = QStringLiteral("张三");
    c.discountAmount = hv::Money::fromDouble(1.5);
    // With Header1 empty, the first line is 32 / 2 = 16 blanks. Header2 "@abc" is centred as (32 -
    // 3) / 2 = 14 blanks. The card balance and discount amount print with two decimals, while
    // points print as 56.5.
    const QByteArray expected = G("                \r\n"
                                  "              abc\r\n"
                                  "收银员:001 时间:2024-03-05 09:07\r\n"
                                  "单号:0012403050001\r\n"
                                  "会员卡号:8001 \r\n"
                                  "卡内余额:123.40 \r\n"
                                  "会员积分:56.5\r\n"
                                  "团号:T01\r\n"
                                  "销售员:张三\r\n"
                                  "\r\n"
                                  "品名     数量  原价  单价 金额\r\n"
                                  "--------------------------------\r\n"
                                  "可口可乐    2     4   3.5      7\r\n"
                                  "--------------------------------\r\n"
                                  "总 数 量：    2 应收金额：    7\r\n"
                                  "客付金额：   10 找零金额：    3\r\n"
                                  "\r\n"
                                  "支 付 宝：    4\r\n"
                                  "购 物 券：    5\r\n"
                                  "储 值 卡：    1\r\n"
                                  "优惠金额： 1.50\r\n"
                                  "\r\n"
                                  "\r\n"
                                  "\r\n");
    EXPECT_BYTES(expected, BuildReceiptText(b, {cola()}, c, s, 32));
}

TEST(ReceiptText, EntryLayoutsOfGoodsOneLineCodeAndBarcode)
{
    // A name of 19 bytes.
    const ReceiptLine water = sample::Line(QStringLiteral("农夫山泉矿泉水550ml"), QStringLiteral("100234"),
                                           QStringLiteral("6921168509256"), 1, 2, 2.5);
    // The four figure columns with the list price shown: quantity in 4, list price in 6, price in
    // 6 and amount in 7, 23 bytes in all, which at 32 columns leaves a 9-byte name column.
    const QByteArray figures = "   1   2.5     2      2"; // 4 + 6 + 6 + 7
    // N = 9 at 32 columns: the name column cuts "矿" after its first byte.
    const QByteArray nameIn9 = G("农夫山泉") + G("矿").left(1);
    // 17 bytes of the name, so that with a blank and the 13-digit barcode the row holds 31 bytes.
    const QByteArray nameIn17 = G("农夫山泉矿泉水550");
    // The whole 19-byte name padded with 12 blanks to 31 bytes when no barcode shares its row.
    const QByteArray nameIn31 = G("农夫山泉矿泉水550ml") + QByteArray(12, ' ');
    struct Case {
        bool oneLine, code, barcode;
        QByteArray expected;
    } cases[] = {
        {true, true, true, nameIn17 + " 6921168509256\r\n" + "100234   " + figures + "\r\n"},
        {true, false, true, nameIn17 + " 6921168509256\r\n" + "         " + figures + "\r\n"},
        {true, true, false, nameIn31 + "\r\n" + "100234  " + figures + "\r\n"},
        {true, false, false, nameIn31 + "\r\n" + "        " + figures + "\r\n"},
        {false, true, true, "100234            6921168509256\r\n" + nameIn9 + figures + "\r\n"},
        {false, true, false, "100234\r\n" + nameIn9 + figures + "\r\n"},
        {false, false, true, "                 6921168509256\r\n" + nameIn9 + figures + "\r\n"},
        {false, false, false, nameIn9 + figures + "\r\n"},
    };
    // One-line mode puts the name on the first row and code plus figures on the second; otherwise
    // code and barcode share the first row and the cut name leads the figures.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "GoodsOneLine " << c.oneLine << " code " << c.code << " barcode " << c.barcode);
        ReceiptSettings s;
        s.goodsOneLine = c.oneLine;
        s.printGoodsCode = c.code;
        s.printBarcode = c.barcode;
        s.printOPrice = true;
        // Only the item rows are compared, so the header and totals of each layout do not matter.
        EXPECT_BYTES(c.expected, entries(BuildReceiptText(sampleBill(), {water}, sampleContext(), s, 32), 32));
    }
}

TEST(ReceiptText, DiscountColumnAndFigureWidths)
{
    ReceiptSettings s;
    s.discountCol = true;
    // A line at price 6 whose discount and amount are set directly, so the test controls exactly
    // what each column prints.
    auto line = [](double quantity, double discount, double amount) {
        ReceiptLine l = sample::Line(QStringLiteral("苹果"), QString(), QString(), quantity, 6, 0);
        l.discount = hv::Money::fromDouble(discount);
        l.amount = hv::Money::fromDouble(amount);
        return l;
    };
    // C = 41 with the discount column: N = 41 - 23 - 4 = 14.
    const QByteArray text = BuildReceiptText(sampleBill(), {line(2, 100, 12), line(1.5, 95, 8.55), line(12345, 95, 70366.5)},
                                             sampleContext(), s, 41);
    EXPECT_TRUE(text.contains(G("品名          数量  单价 折扣  金额\r\n") + QByteArray(41, '-') + "\r\n"))
        << show(text);
    // "苹果" is 4 GBK bytes, padded with 10 blanks to the 14-byte name column.
    const QByteArray apple = G("苹果") + QByteArray(10, ' ');
    EXPECT_BYTES(apple + "   2     6         12\r\n"        // 100 leaves the discount column blank
                     + apple + " 1.5     6  95   8.55\r\n"  // 95 right-aligned in four
                     + apple + "12345     6  95 70366.5\r\n", // a wide value pushes the row right, one blank kept
                 entries(text, 41));
}

TEST(ReceiptText, ScaleLabelPriceWithTheTillsDigitsAndABlankBetweenColumns)
{
    // An 18-digit scale label: 0.75 kg whose unit price comes from dividing the amount.
    ReceiptLine weighed = sample::Line(QStringLiteral("散装苹果称重"), QStringLiteral("200001"),
                                       QStringLiteral("210000100750012340"), 0.75, 16.4533333333333, 16.4533333333333);
    weighed.discount = hv::Money::fromDouble(95);
    const struct {
        int digits;
        QByteArray price;
    } digitCases[] = {{0, "16"}, {2, "16.45"}, {4, "16.4533"}};
    for (const auto& d : digitCases)
        for (int layout = 0; layout < 32; ++layout) {
            ReceiptSettings s;
            s.goodsOneLine = layout & 1;
            s.printGoodsCode = layout & 2;
            s.printBarcode = layout & 4;
            s.printOPrice = layout & 8;
            s.discountCol = layout & 16;
            SCOPED_TRACE(testing::Message() << "Digit " << d.digits << " GoodsOneLine " << s.goodsOneLine << " code "
                                            << s.printGoodsCode << " barcode " << s.printBarcode << " list price "
                                            << s.printOPrice << " discount " << s.discountCol);
            ReceiptContext context = sampleContext();
            context.priceDigits = d.digits;
            const QByteArray text = BuildReceiptText(sampleBill(), {weighed}, context, s, 32);
            // The last row of entries holds the figures in every layout, so only that row is
            // taken.
            QList<QByteArray> rows = entries(text, 32).split('\n');
            rows.removeLast(); // after the last line end
            // Splitting on blanks and dropping empty pieces leaves the row's words; a cut or whole
            // name may come before the figures.
            const QList<QByteArray> words = rows.last().trimmed().split(' ');
            QList<QByteArray> figures;
            for (const QByteArray& w : words)
                if (!w.isEmpty())
                    figures << w;
            QList<QByteArray> expected{"0.75"};
            if (s.printOPrice)
                expected << d.price;
            expected << d.price;
            if (s.discountCol)
                expected << "95";
            // The amount 12.34 is 0.75 times the unit price 16.4533..., whatever digits the unit
            // price is shown with.
            expected << "12.34";
            ASSERT_GE(figures.size(), expected.size()) << show(text);
            // Only the trailing figures are compared, so the name and code words in front of them
            // are ignored.
            EXPECT_EQ(expected, figures.mid(figures.size() - expected.size())) << show(text);
        }
}

TEST(ReceiptText, HeadersAndFootersCentring)
{
    struct Case {
        const char* header1;
        const char* header2;
        const char* footer1;
        QByteArray expectedTop;
        QByteArray expectedFooter;
    } cases[] = {
        // An empty Header1 still gives C div 2 blanks; an empty Header2 an empty line.
        {"", "", "@", QByteArray(16, ' ') + "\r\n\r\n", QByteArray(16, ' ') + "\r\n"},
        // A header wider than the line is printed whole, without blanks.
        {"0123456789012345678901234567890123456789", "@ab", "plain",
         "0123456789012345678901234567890123456789\r\n" + QByteArray(15, ' ') + "ab\r\n", "plain\r\n"},
        // Odd remainders truncate; "@" only centres Header2 and the footers.
        {"abc", "no @ centring", "@店", QByteArray(14, ' ') + "abc\r\nno @ centring\r\n", QByteArray(15, ' ') + G("店") + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header1);
        ReceiptSettings s;
        s.header1 = QString::fromUtf8(c.header1);
        s.header2 = QString::fromUtf8(c.header2);
        s.footer1 = QString::fromUtf8(c.footer1);
        // No feed lines, so the receipt's end is exactly the two footer lines.
        s.footerNum = 0;
        const QByteArray text = BuildReceiptText(sampleBill(), {cola()}, sampleContext(), s, 32);
        EXPECT_TRUE(text.startsWith(c.expectedTop)) << show(text);
        // The receipt ends with Footer1 then an empty Footer2 line.
        EXPECT_TRUE(text.endsWith("\r\n\r\n" + c.expectedFooter + "\r\n")) << show(text);
    }
}

TEST(ReceiptText, MemberBlockWithAndWithoutMember)
{
    ReceiptSettings s;
    s.printVipCard = true;
    s.printPoint = true;
    ReceiptContext none = sampleContext();
    // Without a card number the card line still prints, with points 0, and no balance line
    // appears.
    none.isStoredValueCard = true; // no card number: still no balance line
    none.cardBalance = hv::Money::fromDouble(9);
    EXPECT_TRUE(BuildReceiptText(sampleBill(), {}, none, s, 32)
                    .contains(G("09:07\r\n会员卡号: \r\n会员积分:0\r\n\r\n品名")));

    ReceiptContext ordinary = sampleContext();
    ordinary.memberCardNo = QStringLiteral("8001");
    // Not a stored-value card, so the balance of 9 is not printed.
    ordinary.cardBalance = hv::Money::fromDouble(9);
    ordinary.memberPoints = hv::Money::fromDouble(1234.5);
    EXPECT_TRUE(BuildReceiptText(sampleBill(), {}, ordinary, s, 32)
                    .contains(G("09:07\r\n会员卡号:8001 \r\n会员积分:1234.5\r\n\r\n品名")));

    s.printVipCard = false; // the points belong to the member block
    EXPECT_TRUE(BuildReceiptText(sampleBill(), {}, ordinary, s, 32).contains(G("09:07\r\n\r\n品名")));
}

TEST(ReceiptText, TenderLabelsByPayType)
{
    const std::pair<PayType, const char*> labels[] = {
        {PayType::BankCard, "银 行 卡："}, {PayType::WeChatPay, "微    信："}, {PayType::Alipay, "支 付 宝："},
        {PayType::Meituan, "美    团："},  {PayType::Eleme, "饿 了 么："},
        {PayType(9), "银 行 卡："}, // a pay type the till does not know
    };
    for (const auto& [payType, label] : labels) {
        SCOPED_TRACE(int(payType));
        ReceiptBill b = sampleBill();
        b.cashAmount = hv::Money(); // a zero tender prints no line
        b.cardAmount1 = hv::Money::fromDouble(12.5);
        b.payType = payType;
        const QByteArray text = BuildReceiptText(b, {cola()}, sampleContext(), ReceiptSettings(), 32);
        // The card amount is printed under the pay type's label straight after the change line,
        // then the receipt ends.
        EXPECT_TRUE(text.contains(G("找零金额：    3\r\n\r\n") + G(label) + " 12.5\r\n\r\n\r\n")) << show(text);
        EXPECT_FALSE(text.contains(G("现    金")));
    }
}

TEST(ReceiptText, TeamNumberOnlyWhenTheBillHasOne)
{
    ReceiptBill b = sampleBill();
    // The sample bill's default team number prints no team line, and neither does an empty one.
    EXPECT_FALSE(BuildReceiptText(b, {}, sampleContext(), ReceiptSettings(), 32).contains(G("团号")));
    b.teamNo = QString();
    EXPECT_FALSE(BuildReceiptText(b, {}, sampleContext(), ReceiptSettings(), 32).contains(G("团号")));
    b.teamNo = QStringLiteral("A7");
    EXPECT_TRUE(BuildReceiptText(b, {}, sampleContext(), ReceiptSettings(), 32).contains(G("09:07\r\n团号:A7\r\n\r\n")));
}

TEST(ReceiptSettingsFile, DefaultsAndBadNumbers)
{
    testenv::ProgramFolder folder;
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    auto set = [&](const char* key, const char* value) {
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QString::fromLatin1(key), QString::fromUtf8(value)));
    };

    // With no keys at all: 30 columns, one copy, 8 feed lines, and the goods code off.
    ReceiptSettings missing = ReceiptSettings::read(ini);
    EXPECT_EQ(30, missing.charNum);
    EXPECT_EQ(1, missing.billNum);
    EXPECT_EQ(8, missing.footerNum);
    EXPECT_FALSE(missing.printGoodsCode);

    struct Case {
        const char* charNum;
        const char* billNum;
        const char* footerNum;
        int width, copies, feeds;
    } cases[] = {
        {"20", "0", "0", 30, 0, 0},
        {"abc", "x", "x", 30, 1, 8},
        {"41", "2", "3", 41, 2, 3},
        {"32", "-1", "-2", 32, -1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charNum);
        set("CharNum", c.charNum);
        set("BillNum", c.billNum);
        set("FooterNum", c.footerNum);
        const ReceiptSettings s = ReceiptSettings::read(ini);
        EXPECT_EQ(c.width, s.charNum);
        EXPECT_EQ(c.copies, s.billNum);
        EXPECT_EQ(c.feeds, s.footerNum);
    }
    // Negative feed counts add no line feeds.
    ReceiptSettings negative = ReceiptSettings::read(ini);
    negative.footer2 = QStringLiteral("end");
    // The receipt ends right after Footer2, with no feed lines.
    EXPECT_TRUE(BuildReceiptText(sampleBill(), {}, sampleContext(), negative, 32).endsWith("\r\nend\r\n"));

    set("PrintGoodsCode", "是"); // as the settings dialog writes it
    set("DiscountCol", "yes");   // only "是" is yes
    set("Printer", "有");
    // PrintGoodsCode takes "是" as true and DiscountCol takes "yes" as false; Printer takes "有" as
    // true.
    const ReceiptSettings s = ReceiptSettings::read(ini);
    EXPECT_TRUE(s.printGoodsCode);
    EXPECT_FALSE(s.discountCol);
    EXPECT_TRUE(s.printReceipts);
}

TEST(ShiftSummaryText, AllNineAmountsWithTwoDecimalsRoundedHalfAwayFromZero)
{
    hv::TakingsTotals t;
    // Money::parse results are dereferenced without a check, since each of these strings is
    // expected to parse.
    t.realAmount = *hv::Money::parse(QStringLiteral("1234.5"));
    t.cashAmount = *hv::Money::parse(QStringLiteral("1000"));
    t.cardAmount5 = *hv::Money::parse(QStringLiteral("234.5"));
    // As a double, 1.005 lies below the half fen and printed as 1.00.
    t.cardAmount2 = *hv::Money::parse(QStringLiteral("1.005"));
    // Rounds to 0.00, printed without a minus sign.
    t.cardAmount3 = *hv::Money::parse(QStringLiteral("-0.0049"));
    const QByteArray expected = G("收银员:001 \r\n"
                                  "上班时间:2024-03-05 08:00\r\n"
                                  "下班时间:2024-03-05 17:30\r\n"
                                  "\r\n"
                                  "总金额:1234.50 \r\n"
                                  "现  金:1000.00 \r\n"
                                  "贮值卡:0.00 \r\n"
                                  "购物券:1.01 \r\n"
                                  "银行卡:0.00 \r\n"
                                  "微  信:234.50 \r\n"
                                  "支付宝:0.00 \r\n"
                                  "美  团:0.00 \r\n"
                                  "饿了么:0.00 \r\n"
                                  "\r\n\r\n\r\n");
    // The start time is 08:00:59 and prints as 08:00, so seconds are dropped, not rounded.
    EXPECT_BYTES(expected, BuildShiftSummaryText(t, QDateTime(QDate(2024, 3, 5), QTime(8, 0, 59)),
                                                 QDateTime(QDate(2024, 3, 5), QTime(17, 30)), QStringLiteral("001"), 3));
}

TEST(ReceiptText, AReprintCarriesTheCopyMarkUnderTheHeader)
{
    ReceiptSettings s;
    s.header1 = QStringLiteral("天沃超市");
    s.header2 = QStringLiteral("@中心店");
    ReceiptContext c = sampleContext();
    const QByteArray original = BuildReceiptText(sampleBill(), {cola()}, c, s, 32);
    EXPECT_FALSE(original.contains(G("重印")));
    c.reprint = true;
    const QByteArray copy = BuildReceiptText(sampleBill(), {cola()}, c, s, 32);
    // Each header line is centred on its GBK bytes: 8 bytes leave 12 blanks, 6 leave 13, and the
    // 4-byte mark leaves 14.
    EXPECT_TRUE(copy.startsWith(G("            天沃超市\r\n"
                                  "             中心店\r\n"
                                  "              重印\r\n"
                                  "收银员:001 时间:2024-03-05 09:07\r\n")))
        << show(copy);
    // Nothing else changes.
    QByteArray withoutMark = copy;
    // Removing only the centred mark line must give back the original receipt byte for byte.
    withoutMark.replace(G("              重印\r\n"), QByteArray());
    EXPECT_BYTES(original, withoutMark);
}
