#pragma once
#include "Money.h"

namespace hv {

// One cashier's takings over a time range, by tender, as the cashier library
// totals them and the shift summary prints them; the card slot (CardAmount1)
// is split by its pay type.
struct TakingsTotals {
    Money realAmount;
    Money cashAmount;
    Money cardAmount2; // coupons
    Money cardAmount3; // stored-value card
    Money cardAmount4; // bank card
    Money cardAmount5; // WeChat Pay
    Money cardAmount6; // Alipay
    Money cardAmount7; // Meituan
    Money cardAmount8; // Ele.me
};

} // namespace hv
