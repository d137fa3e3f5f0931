// The stock printout "商品库存": widths counted in GBK bytes, the name column
// from the line width, long names cut without splitting a character.
#include "Gbk.h"
#include "StockPrintout.h"

#include <gtest/gtest.h>

using devices::BuildStockPrintoutText;
using devices::StockPrintLine;

namespace {

QString sp(int n) { return QString(n, u' '); }

// Each line is converted to GBK and ends in CRLF, followed by footerNum empty lines.
QByteArray Lines(const QStringList& lines, int footerNum)
{
    QByteArray text;
    for (const QString& l : lines)
        text += hv::ToGbk(l) + "\r\n";
    for (int i = 0; i < footerNum; ++i)
        text += "\r\n";
    return text;
}

// LONGCODE123 has 11 characters and overruns the 9-byte code column, so its name follows with no
// space between.
const std::vector<StockPrintLine> kGoods = {
    {QStringLiteral("A001"), QStringLiteral("6901"), QStringLiteral("面包"), 100},
    // 13 Chinese characters: 26 bytes.
    {QStringLiteral("A002"), QStringLiteral("6902"), QStringLiteral("特级有机全麦切片面包礼盒装"), -3},
    // One ASCII letter first: the cut would fall inside a character.
    {QStringLiteral("A003"), QStringLiteral("6903"), QStringLiteral("X特级有机全麦切片面包"), 2.5},
    {QStringLiteral("LONGCODE123"), QStringLiteral("6904"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0},
};

} // namespace

TEST(StockPrintout, WidthsFollowTheLineWidthInGbkBytes)
{
    struct Case {
        int width, footerNum;
        QStringList lines;
    };
    const QString rule30(30, u'-'), rule33(33, u'-');
    const Case cases[] = {
        // Name column 16: names cut to 14 bytes, padded to 17.
        {30, 6,
         {sp(11) + QStringLiteral("商品库存"), QString(), QStringLiteral("收银员:007"),
          QStringLiteral("时间:2024-03-05 09:00"), QString(),
          QStringLiteral("货号") + sp(5) + QStringLiteral("品名") + sp(12) + QStringLiteral("数量"), rule30,
          QStringLiteral("A001") + sp(5) + QStringLiteral("面包") + sp(13),
          QStringLiteral("6901") + sp(21) + QStringLiteral("100"),
          QStringLiteral("A002") + sp(5) + QStringLiteral("特级有机全麦切") + sp(3),
          QStringLiteral("6902") + sp(21) + QStringLiteral("-3"),
          QStringLiteral("A003") + sp(5) + QStringLiteral("X特级有机全麦") + sp(4),
          QStringLiteral("6903") + sp(21) + QStringLiteral("2.5"),
          QStringLiteral("LONGCODE123") + QStringLiteral("ABCDEFGHIJKLMN") + sp(3),
          QStringLiteral("6904") + sp(21) + QStringLiteral("0"), rule30}},
        // 33 - 14 = 19, lowered to 18: names cut to 16 bytes, padded to 19.
        {33, 0,
         {sp(12) + QStringLiteral("商品库存"), QString(), QStringLiteral("收银员:007"),
          QStringLiteral("时间:2024-03-05 09:00"), QString(),
          QStringLiteral("货号") + sp(5) + QStringLiteral("品名") + sp(14) + QStringLiteral("数量"), rule33,
          QStringLiteral("A001") + sp(5) + QStringLiteral("面包") + sp(15),
          QStringLiteral("6901") + sp(24) + QStringLiteral("100"),
          QStringLiteral("A002") + sp(5) + QStringLiteral("特级有机全麦切片") + sp(3),
          QStringLiteral("6902") + sp(24) + QStringLiteral("-3"),
          QStringLiteral("A003") + sp(5) + QStringLiteral("X特级有机全麦切") + sp(4),
          QStringLiteral("6903") + sp(24) + QStringLiteral("2.5"),
          QStringLiteral("LONGCODE123") + QStringLiteral("ABCDEFGHIJKLMNOP") + sp(3),
          QStringLiteral("6904") + sp(24) + QStringLiteral("0"), rule33}},
    };
    // The header prints the time as 09:00, without the seconds.
    const QDateTime at(QDate(2024, 3, 5), QTime(9, 0, 41));
    for (const Case& c : cases) {
        // A cut name keeps at most the column width less 2 bytes, and less again when a character
        // would split. At width 30, "X" plus six characters is 13 bytes, padded with four spaces.
        const QByteArray text = BuildStockPrintoutText(kGoods, c.width, QStringLiteral("007"), at, c.footerNum);
        const QByteArray expected = Lines(c.lines, c.footerNum);
        EXPECT_EQ(text, expected) << "width " << c.width << "\n" << text.toStdString();
        // Every goods line is exactly as wide as its columns.
        const QList<QByteArray> lines = text.split('\n');
        // Each goods line is 9 bytes of code, the name column and one padding space, plus the CR
        // left after splitting on \n. At width 30: 9 + 16 + 1 + 1 = 27.
        const int nameWidth = c.width == 30 ? 16 : 18;
        EXPECT_EQ(lines[7].size(), 9 + nameWidth + 1 + 1) << c.width; // with the "\r"
    }
}

TEST(StockPrintout, AnEmptyListHasItsHeaderAndRules)
{
    // With no goods, the header and both rules remain, followed by the two empty footer lines.
    const QByteArray text = BuildStockPrintoutText({}, 30, QStringLiteral("007"),
                                                   QDateTime(QDate(2024, 3, 5), QTime(9, 0)), 2);
    EXPECT_TRUE(text.endsWith(QByteArray(30, '-') + "\r\n" + QByteArray(30, '-') + "\r\n\r\n\r\n"));
}
