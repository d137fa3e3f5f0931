#pragma once
#include "BackOffice.h"

#include <QDateTime>

// The demo shop: hand-made rows that exercise every rule of the tills, plus
// generated goods, barcodes and members. Names and numbers come from a fixed
// seed, so every creation gives the same shop; promotion windows lie around
// the day of creation.
namespace bo::demo {

// Stores: the till sells from kPosStore.
constexpr int kPosStore = 1;
constexpr int kBranchStore = 2;
constexpr int kWarehouse = 3;

// Hand-made goods (GoodsId).
constexpr int kPlainGoods = 1;          // member price levels SPrice2..4, InSiderPrice; two extra barcodes
constexpr int kDatePromoGoods = 2;      // promotion window around today
constexpr int kTimePromoGoods = 3;      // promotion 08:00-10:00 every day (dates 1899-12-30)
constexpr int kBillLimitGoods = 4;      // promotion with SPBillQty 2
constexpr int kTotalLimitGoods = 5;     // promotion without dates, SPQuantity 10, SPMakeQty 9
constexpr int kDiscountPromoGoods = 6;  // SPDiscount 80, SPPrice 5, SPrice1 10
constexpr int kSecondTierGoods = 7;     // SPQuantityTo 6, SPPrice 8, SPrice1 10
constexpr int kLowPriceGoods = 8;       // IsLowPrice 1
constexpr int kPackageGoods = 9;        // PKBarCode, UnitRate 12, PKPrice 30
constexpr int kCombineGoods = 10;       // IsCombine 1, IsStock 0: kPlainGoods x1 + kBreadGoods x2
constexpr int kUnusedGoods = 11;        // IsUsed 0
constexpr int kBreadGoods = 12;
constexpr int kNoPointGoods = 13;       // PointFlag 1
constexpr int kPointRateGoods = 14;     // PointRate 10
constexpr int kGoodsDiscountGoods = 15; // GoodsDiscount 90
constexpr int kZeroPriceGoods = 16;     // SPrice1 0
constexpr int kScaleGoods = 21;         // Code "00123", 5.00 per kilogram; scale goods are 21..25
constexpr int kLastScaleGoods = 25;
constexpr int kFirstGeneratedGoods = 101;

// Member cards (CardNo).
inline const char* const kLevelCards[5] = {"80000010", "80000011", "80000012", "80000013", "80000014"}; // 会员价消费, PriceLevel 0..4
inline const char* const kSpendingCard = "80000020";      // 累计消费折扣, TotalAmount 5000 (band 95)
inline const char* const kFixedDiscountCard = "80000030"; // fixed discount 90
inline const char* const kStoredCard = "80000040";        // 储值卡, password "123456", balance 500
inline const char* const kStoredNoPwdCard = "80000041";   // 储值卡 without password, balance 30
inline const char* const kBlockedCard = "80000050";       // CardState 无效
inline const char* const kExpiredCard = "80000051";       // ValidDate yesterday
inline const char* const kBirthdayCard = "80000060";      // birthday today

// The shop's rows for options.goodsCount generated goods and the other counts.
void FillDemoData(const hv::Db& db, const DemoOptions& options, const QDateTime& now);

} // namespace bo::demo

namespace bo {
using demo::FillDemoData;
}
