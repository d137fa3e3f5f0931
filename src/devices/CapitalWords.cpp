/*
 * Writes a decimal amount in Chinese capital numerals. DToCC parses the text and rounds it to the
 * fen; wholeWords splits the integer part into groups of four digits joined by 万 and 亿; groupWords
 * spells each group; the jiao and fen are then appended. Digits stay as text throughout, and the
 * Money overload goes through toText.
 */
#include "CapitalWords.h"

#include <QRegularExpression>

namespace devices {

namespace {

const QString kDigitWords = QStringLiteral("零壹贰叁肆伍陆柒捌玖");

// Amounts below this many integer digits can be written (less than 10^15).
constexpr int kMaxIntegerDigits = 15;

QString digitWord(QChar digit) { return kDigitWords.at(digit.digitValue()); }

QString withoutLeadingZeros(const QString& digits)
{
    qsizetype i = 0;
    // Stops one short of the end so all-zero text keeps a single digit: "000" gives "0", which
    // wholeWords writes as 零.
    while (i + 1 < digits.size() && digits.at(i) == u'0')
        ++i;
    return digits.mid(i);
}

bool allZeros(const QString& digits)
{
    for (QChar c : digits)
        if (c != u'0')
            return false;
    return true;
}

int valueOf(const QString& digits) { return digits.toInt(); } // at most four digits here

// A group of at most four digits: thousands, hundreds, tens, units, with "零"
// between a non-zero place and a zero one; 10 to 19 read "拾", "拾壹" ... even
// inside a larger number.
QString groupWords(const QString& digits)
{
    // Padding to four places gives each flag a fixed place: "5" becomes "0005". Trace for "1005":
    // thousands 壹仟, hundreds 零 because the thousands are set, no tens, units 伍, giving 壹仟零伍.
    const QString g = digits.rightJustified(4, u'0');
    const bool g1 = g.at(0) != u'0', g2 = g.at(1) != u'0', g3 = g.at(2) != u'0', g4 = g.at(3) != u'0';
    const QString thousands = g1 ? digitWord(g.at(0)) + u'仟' : QString();
    QString hundreds = g2 ? digitWord(g.at(1)) + u'佰' : (g1 ? QStringLiteral("零") : QString());
    QString tens;
    if (g3)
        tens = (!g1 && !g2 && g.at(2) == u'1') ? QStringLiteral("拾") : digitWord(g.at(2)) + u'拾';
    else if (g2)
        tens = QStringLiteral("零");
    QString units = g4 ? digitWord(g.at(3)) : QString();
    // A group that is zero after a given place drops the 零 and 拾 fillers that follow it: "1000"
    // gives 壹仟 and "0100" gives 壹佰.
    if (!g2 && !g3 && !g4)
        hundreds.clear();
    if (!g3 && !g4) {
        tens.clear();
        units.clear();
    }
    return thousands + hundreds + tens + units;
}

// The words of a whole number without leading zeros, "万" and "亿" between its groups.
QString wholeWords(const QString& digits)
{
    const qsizetype length = digits.size();
    if (digits == QStringLiteral("0"))
        return QStringLiteral("零");
    if (length <= 4)
        return groupWords(digits);
    const QString units = digits.right(4);
    const int u = valueOf(units);
    // A low group under 1000 needs a leading 零 to mark the gap: "100005" gives 拾万 and 零伍, that is
    // 拾万零伍.
    const QString unitsPart = u == 0 ? QString() : (u < 1000 ? QStringLiteral("零") : QString()) + groupWords(units);
    if (length <= 8)
        return wholeWords(digits.left(length - 4)) + u'万' + unitsPart;
    const QString tenThousands = digits.mid(length - 8, 4);
    const int w = valueOf(tenThousands);
    QString middle;
    if (w != 0)
        middle = (w < 1000 ? QStringLiteral("零") : QString()) + groupWords(tenThousands) + u'万';
    else if (u >= 1000)
        middle = QStringLiteral("零");
    return wholeWords(digits.left(length - 8)) + u'亿' + middle + unitsPart;
}

// Adds one to a string of decimal digits: "099" gives "100", "99" gives "100".
QString plusOne(QString digits)
{
    // Carries from the right; only when every digit was 9 does the string grow by a leading 1.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits.at(i) != u'9') {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            return digits;
        }
        digits[i] = u'0';
    }
    return u'1' + digits;
}

} // namespace

CapitalWords DToCC(const QString& amountText)
{
    static const QRegularExpression shape(QStringLiteral("^([+-]?)([0-9]+)(?:\\.([0-9]+))?$"));
    const QString text = amountText.trimmed();
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return {{}, QStringLiteral("“%1”不是金额，无法写成大写").arg(amountText)};
    const bool negative = m.captured(1) == QStringLiteral("-");
    QString integer = withoutLeadingZeros(m.captured(2));
    QString fraction = m.captured(3);
    // Rounding runs on the joined digits so a carry can cross the point. Trace for "99.999":
    // "9999" plus one is "10000", so the integer is "100" and the fraction "00", giving 壹佰元整.
    if (fraction.size() > 2) {
        // To the fen, halves away from zero: the magnitude is rounded, the sign stays.
        const bool up = fraction.at(2) >= u'5';
        fraction = fraction.left(2);
        if (up) {
            const QString cents = plusOne(integer + fraction);
            integer = withoutLeadingZeros(cents.left(cents.size() - 2));
            fraction = cents.right(2);
        }
    }
    // Checked after rounding, because a carry can add an integer digit.
    if (integer.size() > kMaxIntegerDigits)
        return {{}, QStringLiteral("金额“%1”太大，大写只写得出一千万亿元以下的金额").arg(amountText)};
    if (allZeros(fraction))
        fraction.clear();
    // An amount that is zero after rounding has no sign: "-0.004" gives 零元整.
    const QString sign = negative && !(integer == QStringLiteral("0") && fraction.isEmpty()) ? QStringLiteral("负")
                                                                                            : QString();
    const QString whole = wholeWords(integer);
    if (fraction.isEmpty())
        return {sign + whole + QStringLiteral("元整"), {}};
    fraction = fraction.leftJustified(2, u'0');
    QString tenths;
    // With a zero jiao, 零 is written only when yuan come before it: "0.05" gives 伍分, but "3.05"
    // gives 叁元零伍分.
    if (fraction.at(0) != u'0')
        tenths = digitWord(fraction.at(0)) + u'角';
    else if (whole != QStringLiteral("零"))
        tenths = QStringLiteral("零");
    const QString hundredths = fraction.at(1) != u'0' ? digitWord(fraction.at(1)) + u'分' : QString();
    if (whole == QStringLiteral("零"))
        return {sign + tenths + hundredths, {}};
    return {sign + whole + u'元' + tenths + hundredths, {}};
}

CapitalWords DToCC(hv::Money amount) { return DToCC(amount.toText()); }

} // namespace devices
