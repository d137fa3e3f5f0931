#pragma once
#include "OpenBill.h"
#include "Prompter.h"

namespace cashier {

// The numbers a cashier types for a line: in the side fields, the general
// input box ("9/") and the grid. Each refusal leaves the line as it was.
inline const hv::NumberField kQuantityField{-hv::kNumberLimit, hv::kNumberLimit,
                                            QStringLiteral("您输入的数量不是数值！")};
inline const hv::NumberField kPriceField{-hv::kNumberLimit, hv::kNumberLimit, QStringLiteral("您输入的单价不是数值！"),
                                         QStringLiteral("数值超出了允许范围！"), hv::Icon::Question};
inline const hv::NumberField kDiscountField{hv::Money::fromRaw(10000), kFullPercent,
                                            QStringLiteral("您输入的折扣不是整数！"),
                                            QStringLiteral("折扣必须在1-100之间 ！"), hv::Icon::Question};
// A weight from the scale, checked as a typed quantity.
inline const hv::NumberField kScaleWeight{-hv::kNumberLimit, hv::kNumberLimit, QStringLiteral("电子秤送来的重量不是数值！")};
inline const hv::NumberField kAmountField{-hv::kNumberLimit, hv::kNumberLimit, QStringLiteral("您输入的金额不是数值！")};

} // namespace cashier
