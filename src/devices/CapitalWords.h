#pragma once
#include "Money.h"

#include <QString>

namespace devices {

// An amount written in Chinese capital numerals, or why it cannot be.
struct CapitalWords {
    QString words;
    QString error; // empty when words holds the amount
    bool ok() const { return error.isEmpty(); }
};

// The amount in capital numerals as written on a receipt or an invoice:
// 12.05 gives "拾贰元零伍分", 20 "贰拾元整", -12.5 "负拾贰元伍角".
// The amount is exact decimal text: an optional sign, digits, an optional
// point with digits ("1234.567", "-0.5"); more than two decimals round to the
// fen, halves away from zero (99.999 gives "壹佰元整"). Text of any other shape
// (an exponent, "nan", thousands separators) and amounts of 10^15 yuan or more
// give an error instead of words. An amount that rounds to zero has no sign.
CapitalWords DToCC(const QString& amountText);
CapitalWords DToCC(hv::Money amount);

} // namespace devices
