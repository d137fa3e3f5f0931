/*
 * Holds money as a 64-bit count of ten-thousandths and converts it to and from doubles, decimal
 * text and QVariant values. All text enters through one scanner shared by Money::parse,
 * ParseDecimal and ParseWhole, so the three accept and refuse the same strings; ParseDecimal adds
 * the field's range and ParseWhole the whole-number rule on top. The text formats work on the
 * magnitude and put the sign in front themselves.
 */
#include "Money.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace hv {

Money Money::fromDouble(double value)
{
    const double scaled = value * 10000.0;
    // Out of range and NaN saturate, so that range checks downstream refuse them.
    constexpr double kLimit = 9.2e18;
    // The comparison is negated so that NaN, for which every comparison is false, falls in here
    // and then maps to max(); negative infinity and anything at or below -9.2e18 map to min(). The
    // limit stays under the int64 range, so the cast below cannot overflow.
    if (!(scaled > -kLimit))
        return fromRaw(std::isnan(scaled) ? max().raw_ : min().raw_);
    if (!(scaled < kLimit))
        return max();
    // Rounds half away from zero on both sides: a scaled value of 0.5 becomes 1, and -0.5 becomes
    // -1.
    return fromRaw(static_cast<std::int64_t>(scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5)));
}

namespace {

enum class Scan { Ok, NotANumber, TooLarge };

// Plain decimal text into ten-thousandths; only ASCII digits count.
Scan scanDecimal(const QString& text, std::int64_t& raw)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    const auto digitAt = [&t](qsizetype at) { return at < t.size() && t[at] >= u'0' && t[at] <= u'9'; };
    std::int64_t whole = 0;
    std::int64_t frac = 0;
    int fracDigits = 0;
    bool anyDigit = false;
    bool roundUp = false;
    bool tooLarge = false;
    // Past 9e14 whole units the value is flagged and no longer accumulated, so it never overflows
    // and whole*10000 below always fits. Digits are still consumed, so trailing junk gives
    // NotANumber rather than TooLarge.
    for (; digitAt(i); ++i) {
        anyDigit = true;
        if (!tooLarge)
            whole = whole * 10 + (t[i].unicode() - u'0');
        if (whole > 900000000000000LL)
            tooLarge = true;
    }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        for (; digitAt(i); ++i) {
            anyDigit = true;
            const int d = t[i].unicode() - u'0';
            // Four decimals are kept, the fifth decides the rounding, and any further digits are
            // read but ignored: "0.00005" gives raw 1, and "0.00004999" gives 0.
            if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (fracDigits == 4) {
                roundUp = d >= 5;
                ++fracDigits;
            }
        }
    }
    // Text with no digits ("", "-", ".") or with anything left after the number is refused before
    // the size check.
    if (!anyDigit || i != t.size())
        return Scan::NotANumber;
    if (tooLarge)
        return Scan::TooLarge;
    // Short fractions are padded to four digits: "12.5" has frac 5 from one digit, which becomes
    // 5000, giving raw 125000.
    for (int k = std::min(fracDigits, 4); k < 4; ++k)
        frac *= 10;
    const std::int64_t magnitude = whole * 10000 + frac + (roundUp ? 1 : 0);
    raw = negative ? -magnitude : magnitude;
    return Scan::Ok;
}

} // namespace

std::optional<Money> Money::parse(const QString& text)
{
    std::int64_t raw = 0;
    if (scanDecimal(text, raw) != Scan::Ok)
        return std::nullopt;
    return fromRaw(raw);
}

QString CheckedNumber::errorText() const
{
    switch (error) {
    case NumberError::NotANumber: return QStringLiteral("输入的不是数值！");
    case NumberError::OutOfRange: return QStringLiteral("数值超出了允许范围！");
    case NumberError::None: break;
    }
    return {};
}

CheckedNumber ParseDecimal(const QString& text, Money lowest, Money highest)
{
    std::int64_t raw = 0;
    switch (scanDecimal(text, raw)) {
    case Scan::NotANumber: return {{}, NumberError::NotANumber};
    case Scan::TooLarge: return {{}, NumberError::OutOfRange};
    case Scan::Ok: break;
    }
    const Money value = Money::fromRaw(raw);
    if (value < lowest || value > highest)
        return {value, NumberError::OutOfRange};
    return {value, NumberError::None};
}

CheckedNumber ParseWhole(const QString& text, std::int64_t lowest, std::int64_t highest)
{
    CheckedNumber n = ParseDecimal(text, Money::fromRaw(std::numeric_limits<std::int64_t>::min()),
                                   Money::fromRaw(std::numeric_limits<std::int64_t>::max()));
    // The full int64 bounds leave only the scanner's own limit. "3.0" is accepted as 3, while
    // "3.5" is refused as NotANumber and keeps its value.
    if (n.ok() && n.value.raw() % 10000 != 0)
        return {n.value, NumberError::NotANumber};
    if (n.ok() && (n.whole() < lowest || n.whole() > highest))
        n.error = NumberError::OutOfRange;
    return n;
}

Money Money::fromVariant(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(v.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return fromRaw(v.toLongLong() * 10000);
    default:
        if (auto m = parse(v.toString()))
            return *m;
        // Text that the scanner refuses falls back to Qt's double reading of the variant.
        return fromDouble(v.toDouble());
    }
}

QString Money::toText() const
{
    // The sign and magnitude are written separately, so raw -5000 gives "-0.5000"; the fraction is
    // zero-padded to four places.
    const std::int64_t a = raw_ < 0 ? -raw_ : raw_;
    return QStringLiteral("%1%2.%3").arg(raw_ < 0 ? "-" : "").arg(a / 10000).arg(a % 10000, 4, 10, QLatin1Char('0'));
}

QString Money::toShortText() const
{
    QString s = toText();
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString Money::toFixed2() const
{
    const std::int64_t fen = toFen();
    const std::int64_t cents = fen < 0 ? -fen : fen;
    // The sign is dropped when the value rounds to 0 fen, so raw -40 gives "0.00", not "-0.00".
    return QStringLiteral("%1%2.%3").arg(raw_ < 0 && cents != 0 ? "-" : "").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

} // namespace hv
