#include "CapitalWords.h"

#include <gtest/gtest.h>

using devices::DToCC;

namespace {

struct AmountWords {
    const char* amount;
    const char* words;
};

// Amounts as receipts and invoices write them in capital numerals.
const AmountWords kAmounts[] = {
    {"0", "零元整"},
    {"0.5", "伍角"},
    {"0.05", "伍分"},
    {"12.05", "拾贰元零伍分"},
    {"100.1", "壹佰元壹角"},
    {"3000.04", "叁仟元零肆分"},
    {"-12.5", "负拾贰元伍角"},
    {"10", "拾元整"},
    {"11", "拾壹元整"},
    {"20", "贰拾元整"},
    {"101", "壹佰零壹元整"},
    {"110", "壹佰壹拾元整"},
    {"1010", "壹仟零壹拾元整"},
    {"1100", "壹仟壹佰元整"},
    {"10100", "壹万零壹佰元整"},
    {"11000", "壹万壹仟元整"},
    {"12345.67", "壹万贰仟叁佰肆拾伍元陆角柒分"},
    {"1000000", "壹佰万元整"},
    {"100000000", "壹亿元整"},
    {"100001000", "壹亿零壹仟元整"},
    {"110000000", "壹亿壹仟万元整"},
    {"100011000", "壹亿零壹万壹仟元整"},
    {"120000005", "壹亿贰仟万零伍元整"},
    {"1234.567", "壹仟贰佰叁拾肆元伍角柒分"},
    {"99.999", "壹佰元整"},
    {"0.001", "零元整"},
    // Edges: tens inside a larger number, whole yuan written with zeros,
    // jiao without fen, fen without jiao, zeros inside, the largest amounts.
    {"10010", "壹万零拾元整"},
    {"1234500000000", "壹万贰仟叁佰肆拾伍亿元整"},
    {"25.00", "贰拾伍元整"},
    {"7.30", "柒元叁角"},
    {"7.03", "柒元零叁分"},
    {"1001", "壹仟零壹元整"},
    {"100100", "拾万零壹佰元整"},
    {"-0.004", "零元整"},
    {"-0.005", "负壹分"},
    {"0.995", "壹元整"},
    {"+8", "捌元整"},
    {"007.5", "柒元伍角"},
    {"999999999999999", "玖佰玖拾玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元整"},
    {"999999999999999.99", "玖佰玖拾玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
};

TEST(CapitalWords, WritesEveryAmountOfTheTable)
{
    for (const AmountWords& c : kAmounts) {
        const devices::CapitalWords w = DToCC(QString::fromUtf8(c.amount));
        EXPECT_TRUE(w.ok()) << c.amount << ": " << w.error.toStdString();
        EXPECT_EQ(w.words.toStdString(), c.words) << c.amount;
    }
}

TEST(CapitalWords, TakesMoneyExactly)
{
    EXPECT_EQ(DToCC(hv::Money::fromRaw(999990)).words, QStringLiteral("壹佰元整")); // 99.999
    EXPECT_EQ(DToCC(hv::Money::fromRaw(12345670)).words, QStringLiteral("壹仟贰佰叁拾肆元伍角柒分"));
    EXPECT_EQ(DToCC(-hv::Money::fromRaw(125000)).words, QStringLiteral("负拾贰元伍角"));
    EXPECT_EQ(DToCC(hv::Money::max()).ok(), true); // the largest money still has words
}

// Amounts of 10^15 or more, and text that is not plain decimal, give a reason
// instead of words.
TEST(CapitalWords, RefusesWhatItCannotWrite)
{
    const char* refused[] = {"1000000000000000", "999999999999999.995", "-1000000000000000", "1e15", "1.5E3",
                             "1e-7", "nan", "inf", "", "  ", "1,000", "12.", ".5", "0x10", "１２", "--1", "壹"};
    for (const char* text : refused) {
        const devices::CapitalWords w = DToCC(QString::fromUtf8(text));
        EXPECT_FALSE(w.ok()) << text << " gave " << w.words.toStdString();
        EXPECT_TRUE(w.words.isEmpty()) << text;
    }
    EXPECT_TRUE(DToCC(QStringLiteral("1000000000000000")).error.contains(QStringLiteral("一千万亿")));
    EXPECT_TRUE(DToCC(QStringLiteral("1e15")).error.contains(QStringLiteral("不是金额")));
}

} // namespace
