#pragma once
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace hv {

// A money value of four decimals, held as a count of ten-thousandths so that
// sums of amounts stay exact to the fen.
class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromRaw(std::int64_t tenThousandths) { Money m; m.raw_ = tenThousandths; return m; }
    static constexpr Money max() { return fromRaw(INT64_MAX); }
    static constexpr Money min() { return fromRaw(-INT64_MAX); }
    // Rounds half away from zero at the fourth decimal; values beyond the range
    // (infinities, NaN) become max() or min().
    static Money fromDouble(double value);
    // Parses decimal text such as "12.5", "-3", " 0.0001 "; nullopt when it is no number.
    static std::optional<Money> parse(const QString& text);
    static Money fromVariant(const QVariant& v);

    constexpr std::int64_t raw() const { return raw_; }
    double toDouble() const { return static_cast<double>(raw_) / 10000.0; }
    // "12.3400" style text with four decimals, as stored.
    QString toText() const;
    // Shortest decimal text: 2, 12.5, 0.35.
    QString toShortText() const;
    // Fixed two decimals without padding ("1234.50").
    QString toFixed2() const;

    friend constexpr Money operator+(Money a, Money b) { return fromRaw(a.raw_ + b.raw_); }
    friend constexpr Money operator-(Money a, Money b) { return fromRaw(a.raw_ - b.raw_); }
    constexpr Money operator-() const { return fromRaw(-raw_); }
    Money& operator+=(Money o) { raw_ += o.raw_; return *this; }
    Money& operator-=(Money o) { raw_ -= o.raw_; return *this; }
    friend constexpr auto operator<=>(Money a, Money b) = default;
    constexpr bool isZero() const { return raw_ == 0; }

private:
    std::int64_t raw_ = 0;
};

} // namespace hv
