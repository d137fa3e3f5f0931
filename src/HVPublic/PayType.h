#pragma once

namespace hv {

// What a bill's first card tender (CardAmount1) is, as its PayTypeId column
// holds it; a value the till does not know is taken for a bank card.
enum class PayType { None = 0, BankCard = 1, WeChatPay = 2, Alipay = 3, Meituan = 4, Eleme = 5 };

} // namespace hv
