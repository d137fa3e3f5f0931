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
    // A whole number of fen, as card readers and payment platforms count.
    static constexpr Money fromFen(std::int64_t fen) { return fromRaw(fen * 100); }
    static constexpr Money max() { return fromRaw(INT64_MAX); }
    static constexpr Money min() { return fromRaw(-INT64_MAX); }
    // Rounds half away from zero at the fourth decimal; values beyond the range
    // (infinities, NaN) become max() or min().
    static Money fromDouble(double value);
    // Parses plain decimal text such as "12.5", "-3", " 0.0001 " (see ParseDecimal);
    // nullopt when it is no number or too large to hold.
    static std::optional<Money> parse(const QString& text);
    static Money fromVariant(const QVariant& v);

    constexpr std::int64_t raw() const { return raw_; }
    double toDouble() const { return static_cast<double>(raw_) / 10000.0; }
    // Whole fen, halves away from zero (-0.0050 gives -1), exactly: through a
    // double, 1.0050 would give 100.
    constexpr std::int64_t toFen() const { return raw_ < 0 ? -((-raw_ + 50) / 100) : (raw_ + 50) / 100; }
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

// The largest magnitude a quantity, price, discount, line amount or tender
// amount may take.
// A discount of 100 %: the full price.
inline constexpr Money kFullPercent = Money::fromRaw(100 * 10000);
inline constexpr Money kNumberLimit = Money::fromRaw(10'000'000'000LL * 10000);

// Why a number typed by a person or read from outside was refused.
enum class NumberError { None, NotANumber, OutOfRange };

// A number checked against its field: its value, or why there is none.
struct CheckedNumber {
    Money value;
    NumberError error = NumberError::None;

    bool ok() const { return error == NumberError::None; }
    // The whole part, for fields that take whole numbers.
    std::int64_t whole() const { return value.raw() / 10000; }
    // A short message for fields without one of their own: "输入的不是数值！"
    // or "数值超出了允许范围！"; empty when the number is good.
    QString errorText() const;
};

// The one way a number typed by a person or read from outside enters the
// program. It takes plain decimal text only: an optional sign, digits, an
// optional point with digits, spaces around it ignored; digits beyond the
// fourth decimal round half away from zero. Anything else ("nan", "inf",
// "1e5", "0x10", "1,5", full-width digits, empty text) is NotANumber; a
// value outside [lowest, highest] is OutOfRange.
CheckedNumber ParseDecimal(const QString& text, Money lowest = -kNumberLimit, Money highest = kNumberLimit);
// The same for fields that take whole numbers: a fraction is NotANumber.
CheckedNumber ParseWhole(const QString& text, std::int64_t lowest, std::int64_t highest);

} // namespace hv
