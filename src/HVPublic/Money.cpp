#include "Money.h"
#include <cmath>

namespace hv {

Money Money::fromDouble(double value)
{
    const double scaled = value * 10000.0;
    // Out of range and NaN saturate, so that range checks downstream refuse them.
    constexpr double kLimit = 9.2e18;
    if (!(scaled > -kLimit))
        return fromRaw(std::isnan(scaled) ? max().raw_ : min().raw_);
    if (!(scaled < kLimit))
        return max();
    return fromRaw(static_cast<std::int64_t>(scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5)));
}

std::optional<Money> Money::parse(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (t[0] == u'-' || t[0] == u'+') {
        negative = t[0] == u'-';
        ++i;
    }
    std::int64_t whole = 0;
    std::int64_t frac = 0;
    int fracDigits = 0;
    bool anyDigit = false;
    bool roundUp = false;
    for (; i < t.size() && t[i].isDigit(); ++i) {
        whole = whole * 10 + t[i].digitValue();
        anyDigit = true;
        if (whole > 900000000000000LL)
            return std::nullopt;
    }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        for (; i < t.size() && t[i].isDigit(); ++i) {
            anyDigit = true;
            if (fracDigits < 4) {
                frac = frac * 10 + t[i].digitValue();
                ++fracDigits;
            } else if (fracDigits == 4) {
                roundUp = t[i].digitValue() >= 5;
                ++fracDigits;
            }
        }
    }
    if (!anyDigit || i != t.size())
        return std::nullopt;
    for (int k = std::min(fracDigits, 4); k < 4; ++k)
        frac *= 10;
    std::int64_t raw = whole * 10000 + frac + (roundUp ? 1 : 0);
    return fromRaw(negative ? -raw : raw);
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
        return fromDouble(v.toDouble());
    }
}

QString Money::toText() const
{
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
    // Half away from zero at the second decimal.
    const std::int64_t a = raw_ < 0 ? -raw_ : raw_;
    const std::int64_t cents = (a + 50) / 100;
    return QStringLiteral("%1%2.%3").arg(raw_ < 0 && cents != 0 ? "-" : "").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

} // namespace hv
