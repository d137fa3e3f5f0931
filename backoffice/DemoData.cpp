/*
 * Fills a new account database with demo data: three stores, hand-made goods that each exercise
 * one pricing rule, goods generated from a brand × product × model catalogue, extra barcodes,
 * branch prices, stock, member cards, operators and their rights, till options, and one purchase
 * bill. Each table is written through its own RowWriter, and that writer is finished before the
 * next table or statement touches the connection. All random choices come from a splitmix64
 * generator with a fixed seed. Given the same options and the same date, the output is the same,
 * as long as the order and number of draws stay unchanged.
 */
#include "DemoData.h"

#include "BoSql.h"

#include <QDate>
#include <QTime>
#include <iterator>
#include <utility>
#include <vector>

namespace bo::demo {

namespace {

// splitmix64: the same sequence on every platform and library.
class Rng {
public:
    explicit Rng(quint64 seed) : state_(seed) {}
    // Each call advances the state by one fixed step and mixes the result, so a given seed always
    // yields the same sequence.
    quint64 next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces a draw modulo n to give 0..n-1; n must be positive.
    int below(int n) { return static_cast<int>(next() % static_cast<quint64>(n)); }
    // The top 53 bits of a draw divided by 2^53 give a fraction in [0, 1), which is then scaled
    // into [lo, hi).
    double between(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    quint64 state_;
};

// The catalogue shuffle and FillDemoData each build their own Rng from this seed, so the shuffle
// does not depend on how many draws the fill has made.
constexpr quint64 kSeed = 20240601;

// Rounds to whole cents, for example 6.00 × 0.98 = 5.88 and 6.00 × 0.92 = 5.52.
double money(double v)
{
    return qRound64(v * 100.0) / 100.0;
}

// The body followed by its GS1 check digit (EAN-13 for 12 digits, GTIN-14 for 13).
QString withCheckDigit(const QString& body)
{
    // Weights alternate 3, 1, 3, … starting from the rightmost digit. For body "12": 2×3 + 1×1 =
    // 7, and the check digit is (10 − 7) % 10 = 3, giving "123".
    int sum = 0;
    int weight = 3;
    for (qsizetype i = body.size() - 1; i >= 0; --i) {
        sum += body[i].digitValue() * weight;
        weight = 4 - weight;
    }
    return body + QString::number((10 - sum % 10) % 10);
}

QString ean13(qint64 number)
{
    // "69" plus the number padded with zeros to 10 digits makes a 12-digit body. For example,
    // 1200000001 gives "691200000001", whose weighted sum is 43, so the check digit is 7 and the
    // result is "6912000000017".
    return withCheckDigit(QStringLiteral("69") + QStringLiteral("%1").arg(number, 10, 10, QChar(u'0')));
}

// One B_Goods row. Defaults describe a plain stocked, active goods with no promotion, no low-price
// floor and a goods discount of 100.
struct Goods {
    int id = 0;
    QString code, barCode, findCode, name, model, unit;
    double unitRate = 1;
    QString pkBarCode;
    QVariant pkPrice;
    double sprice1 = 0, sprice2 = 0, sprice3 = 0, sprice4 = 0, insiderPrice = 0;
    int goodsDiscount = 100;
    QVariant spBegin, spEnd;
    double spPrice = 0;
    int spDiscount = 0;
    double spQuantity = 0, spMakeQty = 0, spBillQty = 0, spQuantityTo = 0;
    double lowPrice = 0;
    int isLowPrice = 0, pointFlag = 0;
    double pointRate = 0;
    int isAliPay = 1, isCombine = 0, isStock = 1, isUsed = 1;

    // Member price levels below the list price.
    void levels()
    {
        // Derived from sprice1 by fixed ratios, so any code that sets its own level prices must do
        // so after this call; the first hand-made goods does exactly that.
        sprice2 = money(sprice1 * 0.98);
        sprice3 = money(sprice1 * 0.95);
        sprice4 = money(sprice1 * 0.92);
        insiderPrice = money(sprice1 * 0.95);
    }
    // The 32 values here line up with kGoodsColumns by position, so a column added to one list
    // must be added to the other at the same place.
    QVariantList row() const
    {
        // Empty barcodes are written as NULL instead of empty text, so goods without their own
        // barcode or package barcode leave those columns NULL.
        const auto text = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
        return {id, code, text(barCode), findCode, name, model, unit, unitRate, text(pkBarCode), pkPrice,
                sprice1, sprice2, sprice3, sprice4, insiderPrice, goodsDiscount, spBegin, spEnd, spPrice, spDiscount,
                spQuantity, spMakeQty, spBillQty, spQuantityTo, lowPrice, isLowPrice, pointFlag, pointRate,
                isAliPay, isCombine, isStock, isUsed};
    }
};

const QStringList kGoodsColumns = {
    QStringLiteral("GoodsId"), QStringLiteral("Code"), QStringLiteral("BarCode"), QStringLiteral("FindCode"),
    QStringLiteral("Name"), QStringLiteral("Model"), QStringLiteral("Unit1"), QStringLiteral("UnitRate"),
    QStringLiteral("PKBarCode"), QStringLiteral("PKPrice"), QStringLiteral("SPrice1"), QStringLiteral("SPrice2"),
    QStringLiteral("SPrice3"), QStringLiteral("SPrice4"), QStringLiteral("InSiderPrice"), QStringLiteral("GoodsDiscount"),
    QStringLiteral("SPBeginDate"), QStringLiteral("SPEndDate"), QStringLiteral("SPPrice"), QStringLiteral("SPDiscount"),
    QStringLiteral("SPQuantity"), QStringLiteral("SPMakeQty"), QStringLiteral("SPBillQty"), QStringLiteral("SPQuantityTo"),
    QStringLiteral("LowPrice"), QStringLiteral("IsLowPrice"), QStringLiteral("PointFlag"), QStringLiteral("PointRate"),
    QStringLiteral("IsAliPay"), QStringLiteral("IsCombine"), QStringLiteral("IsStock"), QStringLiteral("IsUsed")};

// Builds one goods at its list price with levels() applied. A barcode number of 0 means the goods
// has no barcode of its own.
Goods handMade(int id, const char* code, qint64 barcodeNumber, const char* findCode, const char* name, const char* model,
               const char* unit, double price)
{
    Goods g;
    g.id = id;
    g.code = QString::fromUtf8(code);
    g.barCode = barcodeNumber ? ean13(barcodeNumber) : QString();
    g.findCode = QString::fromUtf8(findCode);
    g.name = QString::fromUtf8(name);
    g.model = QString::fromUtf8(model);
    g.unit = QString::fromUtf8(unit);
    g.sprice1 = price;
    g.levels();
    return g;
}

// Each goods here has a fixed id, code and barcode and switches on one rule. The list depends only
// on today, so FillDemoData builds it twice, once for B_Goods and once for the purchase bill, and
// gets the same goods both times.
std::vector<Goods> handMadeGoods(const QDate& today)
{
    // The promotion window runs from midnight three days ago to 23:59:59 seven days ahead, so the
    // promotion is active on the day the data is made.
    const QDateTime windowBegin(today.addDays(-3), QTime(0, 0));
    const QDateTime windowEnd(today.addDays(7), QTime(23, 59, 59));
    const QDate timeOfDay(1899, 12, 30); // a time-of-day value carries this date
    std::vector<Goods> list;

    list.push_back(handMade(kPlainGoods, "010001", 1200000001, "CJS", "纯净水", "550ml", "瓶", 2.00));
    // Hand-set level prices replace the ones levels() derived from 2.00.
    list.back().sprice2 = 1.90, list.back().sprice3 = 1.80, list.back().sprice4 = 1.70, list.back().insiderPrice = 1.85;

    Goods g = handMade(kDatePromoGoods, "010002", 1200000002, "XNN", "鲜牛奶", "250ml", "盒", 3.50);
    g.spBegin = windowBegin, g.spEnd = windowEnd, g.spPrice = 2.99;
    list.push_back(g);

    g = handMade(kTimePromoGoods, "010003", 1200000003, "ZCMB", "早餐面包", "100g", "个", 6.00);
    // Both ends carry only the hour on the time-of-day date, so this promotion is limited to
    // 08:00–10:00 and not to a date range.
    g.spBegin = QDateTime(timeOfDay, QTime(8, 0)), g.spEnd = QDateTime(timeOfDay, QTime(10, 0)), g.spPrice = 4.50;
    list.push_back(g);

    g = handMade(kBillLimitGoods, "010004", 1200000004, "XJD", "鲜鸡蛋", "10枚", "盒", 12.80);
    g.spBegin = windowBegin, g.spEnd = windowEnd, g.spPrice = 9.90, g.spBillQty = 2;
    list.push_back(g);

    g = handMade(kTotalLimitGoods, "010005", 1200000005, "DBDM", "东北大米", "5kg", "袋", 39.90);
    // No begin or end date is set, so SPBeginDate and SPEndDate stay NULL for this total-quantity
    // promotion.
    g.spPrice = 29.90, g.spQuantity = 10, g.spMakeQty = 9;
    list.push_back(g);

    g = handMade(kDiscountPromoGoods, "010006", 1200000006, "XYY", "洗衣液", "2kg", "瓶", 10.00);
    g.spBegin = windowBegin, g.spEnd = windowEnd, g.spPrice = 5.00, g.spDiscount = 80;
    list.push_back(g);

    g = handMade(kSecondTierGoods, "010007", 1200000007, "PJ", "啤酒", "500ml", "罐", 10.00);
    g.spPrice = 8.00, g.spQuantityTo = 6;
    list.push_back(g);

    g = handMade(kLowPriceGoods, "010008", 1200000008, "HSY", "花生油", "5L", "桶", 69.90);
    g.isLowPrice = 1, g.lowPrice = 59.90;
    list.push_back(g);

    g = handMade(kPackageGoods, "010009", 1200000009, "KL", "可乐", "330ml", "罐", 3.00);
    // The package barcode is "1" followed by the first 12 digits of the unit barcode, which makes
    // a 13-digit body and therefore a 14-digit code once the check digit is added.
    g.unitRate = 12, g.pkBarCode = withCheckDigit(QStringLiteral("1") + g.barCode.left(12)), g.pkPrice = 30.00;
    list.push_back(g);

    g = handMade(kCombineGoods, "010010", 1200000010, "ZCTC", "早餐套餐", "纯净水+全麦面包×2", "套", 8.00);
    // Marked as not stocked, so this combination gets no D_Stock rows and is left out of the
    // purchase bill; its parts are listed in B_GoodsCombine.
    g.isCombine = 1, g.isStock = 0;
    list.push_back(g);

    g = handMade(kUnusedGoods, "010011", 1200000011, "JKMJ", "旧款毛巾", "70×140cm", "条", 15.00);
    g.isUsed = 0;
    list.push_back(g);

    list.push_back(handMade(kBreadGoods, "010012", 1200000012, "QMMB", "全麦面包", "250g", "袋", 8.50));

    g = handMade(kNoPointGoods, "010013", 1200000013, "XY", "香烟", "软盒20支", "包", 20.00);
    g.pointFlag = 1, g.isAliPay = 0;
    list.push_back(g);

    g = handMade(kPointRateGoods, "010014", 1200000014, "JGLH", "坚果礼盒", "750g", "盒", 25.00);
    g.pointRate = 10;
    list.push_back(g);

    g = handMade(kGoodsDiscountGoods, "010015", 1200000015, "JKQKL", "进口巧克力", "200g", "盒", 50.00);
    g.goodsDiscount = 90;
    list.push_back(g);

    g = handMade(kZeroPriceGoods, "010016", 1200000016, "ZPGWD", "赠品购物袋", "中号", "个", 0.00);
    // Every price stays 0; money() of 0 is already 0, and this line states it outright.
    g.sprice2 = g.sprice3 = g.sprice4 = g.insiderPrice = 0;
    list.push_back(g);

    // Scale goods: five-character codes, priced by the kilogram, no barcode of their own.
    struct Scale {
        const char* code;
        const char* findCode;
        const char* name;
        double price;
    };
    const Scale scale[] = {{"00123", "SZPG", "散装苹果", 5.00}, {"00124", "XJ", "香蕉", 6.80}, {"00125", "WHR", "五花肉", 28.00},
                           {"00126", "SZDM", "散装大米", 4.20}, {"00127", "DBC", "大白菜", 2.50}};
    // Scale goods take consecutive ids starting at kScaleGoods, in the order of the array.
    int id = kScaleGoods;
    for (const Scale& s : scale) {
        // A barcode number of 0 leaves BarCode NULL.
        g = handMade(id++, s.code, 0, s.findCode, s.name, "散装", "千克", s.price);
        g.isAliPay = 0;
        list.push_back(g);
    }
    return list;
}

// The catalogue behind the generated goods: brand x product x model.
struct Product {
    const char* name;
    const char* findCode;
    const char* unit;
    double price;
    std::vector<const char*> models;
};

// Built once on first call and kept for the life of the process. catalogue() and generatedGoods()
// index into it by position, so reordering the entries changes every generated goods.
const std::vector<Product>& products()
{
    static const std::vector<Product> list = {
        {"纯牛奶", "CNN", "盒", 3.5, {"250ml", "200ml", "1L"}},
        {"酸奶", "SN", "杯", 4.5, {"100g", "200g原味", "200g草莓"}},
        {"矿泉水", "KQS", "瓶", 2.0, {"550ml", "1.5L", "350ml"}},
        {"绿茶饮料", "LCYL", "瓶", 3.0, {"500ml", "1L"}},
        {"橙汁", "CZ", "瓶", 5.5, {"300ml", "1L"}},
        {"汽水", "QS", "罐", 3.0, {"330ml", "500ml瓶装"}},
        {"咖啡饮料", "KFYL", "瓶", 6.0, {"268ml", "280ml拿铁"}},
        {"红烧牛肉面", "HSNRM", "袋", 4.5, {"单包", "五连包", "桶装"}},
        {"挂面", "GM", "包", 6.8, {"500g", "1kg", "鸡蛋面500g"}},
        {"大米", "DM", "袋", 35.0, {"5kg", "10kg", "2.5kg"}},
        {"面粉", "MF", "袋", 18.0, {"2.5kg", "5kg"}},
        {"花生油", "HSY", "桶", 45.0, {"1.8L", "5L"}},
        {"生抽酱油", "SCJY", "瓶", 9.9, {"500ml", "1.9L"}},
        {"香醋", "XC", "瓶", 6.5, {"500ml"}},
        {"食盐", "SY", "袋", 2.5, {"400g", "350g低钠"}},
        {"白砂糖", "BST", "袋", 6.0, {"500g", "1kg"}},
        {"鸡精", "JJ", "袋", 8.5, {"200g", "454g"}},
        {"火腿肠", "HTC", "袋", 9.8, {"10支装", "240g"}},
        {"薯片", "SP", "袋", 7.5, {"原味70g", "番茄味70g", "烧烤味104g"}},
        {"饼干", "BG", "盒", 8.0, {"夹心97g", "苏打400g", "消化饼300g"}},
        {"巧克力", "QKL", "条", 9.9, {"43g", "牛奶味80g"}},
        {"瓜子", "GZ", "袋", 10.5, {"焦糖200g", "原味260g"}},
        {"坚果", "JG", "袋", 12.0, {"每日坚果25g", "混合坚果500g"}},
        {"切片面包", "QPMB", "袋", 8.5, {"400g", "全麦250g"}},
        {"速冻水饺", "SDSJ", "袋", 15.9, {"猪肉白菜500g", "三鲜1kg"}},
        {"汤圆", "TY", "袋", 9.9, {"黑芝麻400g", "花生400g"}},
        {"啤酒", "PJ", "罐", 4.5, {"330ml", "500ml", "清爽型500ml"}},
        {"白酒", "BJ", "瓶", 68.0, {"42度500ml", "52度500ml"}},
        {"黄酒", "HJ", "瓶", 15.0, {"三年陈500ml"}},
        {"洗发水", "XFS", "瓶", 39.9, {"去屑400ml", "柔顺750ml"}},
        {"沐浴露", "MYL", "瓶", 35.0, {"720ml", "1L"}},
        {"牙膏", "YG", "支", 12.9, {"120g", "美白180g"}},
        {"牙刷", "YS", "支", 9.9, {"软毛", "双支装"}},
        {"香皂", "XZ", "块", 5.5, {"125g", "三块装"}},
        {"洗衣液", "XYY", "瓶", 32.0, {"2kg", "3kg"}},
        {"洗洁精", "XJJ", "瓶", 11.9, {"1.29kg"}},
        {"抽纸", "CZ", "提", 19.9, {"3层130抽×6包", "3层100抽×10包"}},
        {"卷纸", "JZ", "提", 25.9, {"4层140g×10卷"}},
        {"湿巾", "SJ", "包", 9.9, {"80片", "10片×6包"}},
        {"中性笔", "ZXB", "支", 2.0, {"0.5mm黑色", "0.38mm蓝色"}},
        {"笔记本", "BJB", "本", 5.0, {"A5 60页", "B5 80页"}},
        {"电池", "DC", "板", 12.0, {"5号4粒", "7号4粒"}},
        {"保鲜袋", "BXD", "卷", 8.8, {"中号100只"}},
        {"垃圾袋", "LJD", "卷", 6.5, {"45×50cm 30只"}},
    };
    return list;
}

struct Brand {
    const char* name;
    const char* findCode;
    double factor;
};
// factor scales each product's base price for that brand, for example 0.90 for 10% cheaper and
// 1.20 for 20% dearer.
const Brand kBrands[] = {{"金穗", "JS", 1.00}, {"绿源", "LY", 0.95}, {"福满园", "FMY", 1.10}, {"山泉", "SQ", 0.90},
                         {"康乐", "KL", 1.05}, {"丰收", "FS", 0.85}, {"鲜之源", "XZY", 1.20}, {"好日子", "HRZ", 1.00},
                         {"佳禾", "JH", 0.92}, {"瑞丰", "RF", 1.08}, {"百味", "BW", 0.97}, {"美滋", "MZ", 1.15}};

struct Combo {
    int brand;
    int product;
    int model;
};

// Every brand x product x model in a fixed shuffled order.
std::vector<Combo> catalogue()
{
    // All combinations are listed product by product, then model, then brand, before shuffling.
    std::vector<Combo> list;
    const int brands = static_cast<int>(std::size(kBrands));
    for (int p = 0; p < static_cast<int>(products().size()); ++p)
        for (int m = 0; m < static_cast<int>(products()[p].models.size()); ++m)
            for (int b = 0; b < brands; ++b)
                list.push_back({b, p, m});
    // A Fisher–Yates shuffle driven by its own Rng, so the order is fixed from run to run and
    // generated goods do not repeat a combination until the list runs out.
    Rng rng(kSeed);
    for (size_t i = list.size() - 1; i > 0; --i)
        std::swap(list[i], list[static_cast<size_t>(rng.below(static_cast<int>(i + 1)))]);
    return list;
}

Goods generatedGoods(int index, const std::vector<Combo>& combos, Rng& rng)
{
    // Indexes past the end wrap around. For example, with N combinations, index N + 5 reuses
    // combination 5 in round 1, and its model gets the suffix "-2" so the name still differs.
    const Combo& c = combos[static_cast<size_t>(index) % combos.size()];
    const int round = index / static_cast<int>(combos.size());
    const Product& p = products()[static_cast<size_t>(c.product)];
    const Brand& b = kBrands[c.brand];
    Goods g;
    g.id = kFirstGeneratedGoods + index;
    g.code = QString::number(200001 + index);
    // Barcode numbers step by 37 from 3000000000, so each index gets its own barcode.
    g.barCode = ean13(3000000000LL + static_cast<qint64>(index) * 37);
    g.findCode = QString::fromUtf8(b.findCode) + QString::fromUtf8(p.findCode);
    g.name = QString::fromUtf8(b.name) + QString::fromUtf8(p.name);
    g.model = QString::fromUtf8(p.models[static_cast<size_t>(c.model)]);
    if (round > 0)
        g.model += QStringLiteral("-%1").arg(round + 1);
    g.unit = QString::fromUtf8(p.unit);
    // Prices end in .x0 or .x9 as shelf prices do.
    double price = p.price * b.factor * (1.0 + 0.35 * c.model) * rng.between(0.9, 1.1);
    // Rounds to tenths. Then one time in three (below(3) == 0), a price above 1 loses a cent. For
    // example 3.5 × 1.10 × 1.35 × 1.0 = 5.1975, which becomes 5.2 and may become 5.19; the result
    // never goes below 0.5.
    price = qRound64(price * 10.0) / 10.0;
    if (rng.below(3) == 0 && price > 1)
        price = money(price - 0.01);
    g.sprice1 = qMax(0.5, price);
    g.levels();
    // About one goods in ten is marked as not payable by Alipay; this is the last draw this
    // function takes per goods.
    g.isAliPay = rng.below(10) == 0 ? 0 : 1;
    return g;
}

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "何", "林", "罗", "高"};
const char* const kGivenNames[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明", "超", "秀兰", "霞", "平", "刚", "桂英", "晓东"};
const char* const kStreets[] = {"人民路", "解放路", "中山路", "建设路", "和平路", "新华路", "胜利路", "文化路"};

// Two draws per name, surname first, from the fixed lists.
QString personName(Rng& rng)
{
    return QString::fromUtf8(kSurnames[rng.below(static_cast<int>(std::size(kSurnames)))])
        + QString::fromUtf8(kGivenNames[rng.below(static_cast<int>(std::size(kGivenNames)))]);
}

// cardRow() fills these 18 columns by position, in this order.
const QStringList kCardColumns = {
    QStringLiteral("CardId"), QStringLiteral("CardNo"), QStringLiteral("CardType"), QStringLiteral("DiscountType"),
    QStringLiteral("Discount"), QStringLiteral("PriceLevel"), QStringLiteral("Password"), QStringLiteral("HolderName"),
    QStringLiteral("HolderTel"), QStringLiteral("HolderAddr"), QStringLiteral("HolderID"), QStringLiteral("Birthday"),
    QStringLiteral("HandOutDate"), QStringLiteral("ValidDate"), QStringLiteral("Amount"), QStringLiteral("TotalAmount"),
    QStringLiteral("UsedCount"), QStringLiteral("CardState")};

// One member card before it becomes a row. Fields left at their defaults become a discount of 100,
// price level 0, no password, no valid-until date and the normal state.
struct Card {
    Card(int cardId, QString no, QString cardType, QString mode)
        : id(cardId), cardNo(std::move(no)), type(std::move(cardType)), discountType(std::move(mode)) {}
    int id;
    QString cardNo, type, discountType;
    double discount = 100;
    int priceLevel = 0;
    // A null QVariant writes a NULL password, which is not the same as the empty string set for
    // one card below.
    QVariant password;
    QString holder, tel;
    QVariant birthday, validDate;
    double amount = 0, total = 0, points = 0;
    QString state = QStringLiteral("正常");
};

QDate toDate(const QVariant& birthday, Rng& rng)
{
    // When no birthday is set, one is drawn (three draws); otherwise the stored birthday's date is
    // used. Generated members have no birthday, so each of their rows uses these extra draws.
    return birthday.isNull() ? QDate(1960 + rng.below(40), 1 + rng.below(12), 1 + rng.below(28)) : birthday.toDateTime().date();
}

// Draws the address, the ID's birth date when needed, the ID suffix and the issue date, in that
// order. The holder ID is a fixed prefix, the birth date as yyyyMMdd, and four random digits from
// 1000 to 9999.
QVariantList cardRow(const Card& c, Rng& rng, const QDate& today)
{
    const QString addr = QStringLiteral("%1%2号").arg(QString::fromUtf8(kStreets[rng.below(static_cast<int>(std::size(kStreets)))])).arg(1 + rng.below(300));
    const QDate born = toDate(c.birthday, rng);
    const QString holderId = QStringLiteral("440106%1%2").arg(born.toString(QStringLiteral("yyyyMMdd"))).arg(1000 + rng.below(9000));
    // The issue date falls 30 to 729 days before today, at 10:00.
    return {c.id, c.cardNo, c.type, c.discountType, c.discount, c.priceLevel, c.password, c.holder, c.tel, addr, holderId,
            c.birthday, QDateTime(today.addDays(-30 - rng.below(700)), QTime(10, 0)), c.validDate, c.amount, c.total, c.points, c.state};
}

// Opens, fills and finishes one writer in turn, so the connection is free again when this returns.
void writeRows(const hv::Db& db, const QString& table, const QStringList& columns, const std::vector<QVariantList>& rows)
{
    sql::RowWriter w(db, table, columns);
    for (const auto& r : rows)
        w.add(r);
    w.finish();
}

// Column names are Latin-1 literals.
QStringList cols(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromLatin1(n);
    return out;
}

} // namespace

// Every writer is finished before the next one opens, and the Rng is shared across steps. Goods
// generation, stock quantities and cards draw in that order, so changing goodsCount also changes
// stock quantities and member details.
void FillDemoData(const hv::Db& db, const DemoOptions& options, const QDateTime& now)
{
    const QDate today = now.date();
    Rng rng(kSeed);

    writeRows(db, QStringLiteral("B_Store"), cols({"StoreId", "Code", "Name", "IsPos", "AlipayStoreId"}),
              {{kPosStore, "01", QStringLiteral("中心店"), 1, "TM0001"},
               {kBranchStore, "02", QStringLiteral("东门分店"), 0, "TM0002"},
               {kWarehouse, "03", QStringLiteral("配送仓库"), 0, QVariant()}});

    // Goods: the hand-made ones, then the generated catalogue.
    std::vector<int> stocked;
    {
        // The writer stays open across both loops, so hand-made and generated goods go into
        // B_Goods in one pass; catalogue() uses no database, so it can run while the writer is
        // open.
        sql::RowWriter w(db, QStringLiteral("B_Goods"), kGoodsColumns);
        for (const Goods& g : handMadeGoods(today)) {
            w.add(g.row());
            // Only stocked hand-made goods get stock rows and purchase lines, which leaves out the
            // combination goods.
            if (g.isStock == 1)
                stocked.push_back(g.id);
        }
        const auto combos = catalogue();
        for (int i = 0; i < options.goodsCount; ++i) {
            const Goods g = generatedGoods(i, combos, rng);
            w.add(g.row());
            stocked.push_back(g.id);
        }
        w.finish();
    }

    // The combination is made of one plain water and two whole-wheat breads, as its model text
    // says.
    writeRows(db, QStringLiteral("B_GoodsCombine"), cols({"GoodsId", "CGoodsId", "Quantity"}),
              {{kCombineGoods, kPlainGoods, 1.0}, {kCombineGoods, kBreadGoods, 2.0}});

    {
        sql::RowWriter w(db, QStringLiteral("B_BarCode"), cols({"BarCode", "GoodsId"}));
        w.add({ean13(1200000101), kPlainGoods});
        w.add({ean13(1200000102), kPlainGoods});
        w.add({ean13(1200000109), kPackageGoods});
        // Up to 30 extra barcodes come with the generated goods, plus the requested extraBarcodes.
        const int demoExtras = qMin(options.goodsCount, 30);
        for (int j = 0; j < demoExtras + options.extraBarcodes; ++j) {
            // Extra barcodes are spread over the generated goods by steps of 7. For example, with
            // 10 goods, j = 3 maps to kFirstGeneratedGoods + 1. With no generated goods, every
            // extra barcode belongs to the plain water.
            const int goods = options.goodsCount > 0 ? kFirstGeneratedGoods + (j * 7) % options.goodsCount : kPlainGoods;
            w.add({ean13(5000000000LL + static_cast<qint64>(j) * 41), goods});
        }
        w.finish();
    }

    // Prices of the branch store that differ from the shop's.
    writeRows(db, QStringLiteral("B_StorePrice"), cols({"StoreId", "GoodsId", "SPrice1", "PKPrice", "SPPrice"}),
              {{kBranchStore, kPlainGoods, 2.20, QVariant(), QVariant()},
               {kBranchStore, kPackageGoods, QVariant(), 28.00, QVariant()},
               {kBranchStore, kDatePromoGoods, QVariant(), QVariant(), 2.79}});

    {
        sql::RowWriter w(db, QStringLiteral("D_Stock"), cols({"StoreId", "GoodsId", "Quantity"}));
        for (int store : {kPosStore, kBranchStore, kWarehouse})
            for (int goods : stocked)
                w.add({store, goods, static_cast<double>(store == kWarehouse ? 200 + rng.below(800) : 10 + rng.below(190))});
        w.finish();
    }

    // Members: every card kind and discount mode, then the generated ones.
    {
        // The named cards, one per member case the tills handle, get ids from 1 upward. Generated
        // members start at 1001, so the two id ranges do not collide.
        std::vector<Card> cards;
        int id = 1;
        // Each call takes the next id and draws a name, birthday and spending total. The phone
        // number ends in the id padded to four digits, and points start equal to the total.
        const auto card = [&](const char* no, const char* type, const char* mode) {
            Card c(id++, QString::fromLatin1(no), QString::fromUtf8(type), QString::fromUtf8(mode));
            c.holder = personName(rng);
            c.tel = QStringLiteral("1380013%1").arg(c.id, 4, 10, QChar(u'0'));
            c.birthday = QDateTime(QDate(1970 + rng.below(30), 1 + rng.below(12), 1 + rng.below(28)), QTime(0, 0));
            c.total = 100 * (1 + rng.below(30));
            c.points = c.total;
            return c;
        };
        // Five member-price cards, one for each price level 0 to 4.
        for (int level = 0; level < 5; ++level) {
            Card c = card(kLevelCards[level], "普通卡", "会员价消费");
            c.priceLevel = level;
            cards.push_back(c);
        }
        // The same local c is reused for each named card; every call to card() builds a new one
        // and overwrites it.
        Card c = card(kSpendingCard, "普通卡", "累计消费折扣");
        c.total = 5000;
        cards.push_back(c);
        c = card(kFixedDiscountCard, "普通卡", "折扣卡");
        c.discount = 90;
        cards.push_back(c);
        c = card(kStoredCard, "储值卡", "会员价消费");
        c.password = QStringLiteral("123456"), c.amount = 500, c.priceLevel = 2;
        cards.push_back(c);
        c = card(kStoredNoPwdCard, "储值卡", "折扣卡");
        // An empty password, not an absent one: a card without any password is refused.
        c.password = QStringLiteral(""), c.amount = 30, c.discount = 95;
        cards.push_back(c);
        c = card(kBlockedCard, "普通卡", "会员价消费");
        c.state = QStringLiteral("无效");
        cards.push_back(c);
        c = card(kExpiredCard, "普通卡", "会员价消费");
        c.validDate = QDateTime(today.addDays(-1), QTime(0, 0));
        cards.push_back(c);
        c = card(kBirthdayCard, "普通卡", "会员价消费");
        // A birthday on today's month and day in 1985. 29 February becomes the 28th because 1985
        // has no 29 February, and QDate would be invalid otherwise.
        c.birthday = QDateTime(QDate(1985, today.month(), today.month() == 2 && today.day() == 29 ? 28 : today.day()), QTime(0, 0));
        c.validDate = QDateTime(today.addYears(2), QTime(0, 0));
        cards.push_back(c);

        // The named cards are written first, so their rows draw from the Rng before any generated
        // member does.
        sql::RowWriter w(db, QStringLiteral("B_VIPCards"), kCardColumns);
        for (const Card& k : cards)
            w.add(cardRow(k, rng, today));
        const char* const kinds[] = {"普通卡", "普通卡", "储值卡"};
        const char* const modes[] = {"会员价消费", "累计消费折扣", "折扣卡"};
        for (int j = 0; j < options.members; ++j) {
            // The kind cycles normal, normal, stored with j, and the mode changes every three
            // members. For example j = 5 gives a stored-value card with the cumulative-spending
            // discount.
            Card g(1001 + j, QString::number(81000000 + j), QString::fromUtf8(kinds[j % 3]), QString::fromUtf8(modes[(j / 3) % 3]));
            g.holder = personName(rng);
            g.tel = QStringLiteral("139%1").arg(10000000 + j, 8, 10, QChar(u'0'));
            g.priceLevel = j % 5;
            // Only discount-card members get 95; everyone else keeps 100.
            g.discount = g.discountType == QStringLiteral("折扣卡") ? 95 : 100;
            // Only stored-value members get a balance, drawn as 50 to 1000 in steps of 50.
            g.amount = g.type == QStringLiteral("储值卡") ? 50 * (1 + rng.below(20)) : 0;
            g.total = 10 * rng.below(1000);
            g.points = g.total;
            w.add(cardRow(g, rng, today));
        }
        w.finish();
    }

    // Each row gives a lower and upper spending bound and the discount percentage for spending in
    // that range.
    writeRows(db, QStringLiteral("B_AutoDiscount"), cols({"DownAmount", "UpAmount", "Discount"}),
              {{0, 1000, 98.0}, {1000, 10000, 95.0}, {10000, 1000000, 90.0}});

    writeRows(db, QStringLiteral("PosOperator"), cols({"OperatorId", "Code", "Name", "Password", "SysManager"}),
              {{1, "001", QStringLiteral("张丽"), "1", 0}, {2, "002", QStringLiteral("陈刚"), "2", 0}, {3, "999", QStringLiteral("店长"), "9", 1}});
    {
        sql::RowWriter w(db, QStringLiteral("PosOperatorRight"), cols({"OperatorId", "RightId"}));
        // Operator 3 gets all 17 rights and operator 1 gets 13 of them. Operator 2 gets none.
        for (int right = 1; right <= 17; ++right) {
            // The cashier lacks deleting a bill, the write-off, member deductions and deleting all held bills.
            if (right != 5 && right != 8 && right != 10 && right != 15)
                w.add({1, right});
            w.add({3, right});
        }
        w.finish();
    }

    writeRows(db, QStringLiteral("B_Employ"), cols({"EmployId", "Code", "Name", "IsExeMan"}),
              {{1, "01", QStringLiteral("王芳"), 1}, {2, "02", QStringLiteral("李强"), 1}, {3, "03", QStringLiteral("赵敏"), 0}});
    writeRows(db, QStringLiteral("PosClassNo"), cols({"ClassId", "ClassCode", "ClassName"}),
              {{1, "01", QStringLiteral("早班")}, {2, "02", QStringLiteral("中班")}, {3, "03", QStringLiteral("晚班")}});
    writeRows(db, QStringLiteral("PosMachine"), cols({"MachineId", "MachineCode", "MachineName", "IsRegister"}),
              {{1, "01", QStringLiteral("1号收银机"), 1}, {2, "02", QStringLiteral("2号收银机"), 0}, {3, "03", QStringLiteral("3号收银机"), 0}});

    {
        // Name and value pairs written as text into PosOptions. Names are ASCII, and values are
        // read as UTF-8 because some are Chinese.
        const std::pair<const char*, const char*> rows[] = {
            {"Header1", "欢迎光临"}, {"Header2", "中心店"}, {"Footer1", "谢谢惠顾，欢迎再来！"}, {"Footer2", "请保留小票作为退换凭证"},
            {"FooterNum", "3"}, {"Digit", "2"}, {"PointRate", "1"}, {"NotPointSP", "否"}, {"NotPointLP", "否"},
            {"NotPointIP", "否"}, {"NegStock", "是"}, {"DiscountCol", "否"}, {"PrintVIPCard", "是"}, {"PrintExeMan", "否"},
            {"PrintBillNo", "是"}, {"PrintPoint", "是"}, {"PrintDisAmount", "是"}, {"GoodsOneLine", "否"},
            {"ICDeviceType", "明华RF系列"}, {"ICCardType", "M1"}, {"ICPort", "-1"}, {"ICPassword", ""},
            {"ScaleBarcodePrefix", "24"}};
        sql::RowWriter w(db, QStringLiteral("PosOptions"), cols({"OptionName", "OptionValue"}));
        for (const auto& [name, value] : rows)
            w.add({QString::fromLatin1(name), QString::fromUtf8(value)});
        w.finish();
    }

    // Six numbered vouchers with their amounts; the last two are written with IsEnd set to 1.
    writeRows(db, QStringLiteral("B_GoodsTicket"), cols({"TicketNo", "Amount", "IsEnd"}),
              {{"QJ0001", 10.0, 0}, {"QJ0002", 20.0, 0}, {"QJ0003", 50.0, 0}, {"QJ0004", 100.0, 0}, {"QJ0005", 20.0, 1}, {"QJ0006", 50.0, 1}});

    writeRows(db, QStringLiteral("B_Bus"), cols({"BusId", "BusNo"}), {{1, QStringLiteral("粤A12345")}, {2, QStringLiteral("粤B67890")}});
    // The team numbers embed the date as yyyyMMdd, so two teams are dated today and one yesterday,
    // each with its own number.
    const QString day = today.toString(QStringLiteral("yyyyMMdd"));
    writeRows(db, QStringLiteral("O_TourTeam"), cols({"TeamNo", "TeamDate", "BusId", "Guide"}),
              {{QStringLiteral("TD%1-01").arg(day), QDateTime(today, QTime(9, 0)), 1, QStringLiteral("刘导")},
               {QStringLiteral("TD%1-02").arg(day), QDateTime(today, QTime(14, 30)), 2, QStringLiteral("周导")},
               {QStringLiteral("TD%1-01").arg(today.addDays(-1).toString(QStringLiteral("yyyyMMdd"))),
                QDateTime(today.addDays(-1), QTime(9, 0)), 1, QStringLiteral("刘导")}});

    // One purchase bill of the hand-made goods.
    {
        // The bill's Amount starts as NULL and is filled in from the detail lines below.
        writeRows(db, QStringLiteral("I_Buy"), cols({"BillNo", "BillDate", "StoreId", "Supplier", "Amount"}),
                  {{"JH0001", QDateTime(today.addDays(-10), QTime(10, 0)), kPosStore, QStringLiteral("城东食品批发部"), QVariant()}});
        sql::RowWriter w(db, QStringLiteral("I_BuyDetail"), cols({"BillNo", "OrderId", "GoodsId", "Quantity", "Price", "PPrice"}));
        int order = 1;
        // Only stocked hand-made goods with a price above zero appear on the bill. Each gets 50
        // units at 70% of the list price, with 72% written as PPrice, and line numbers follow the
        // list order.
        for (const Goods& g : handMadeGoods(today))
            if (g.isStock == 1 && g.sprice1 > 0)
                w.add({"JH0001", order++, g.id, 50.0, money(g.sprice1 * 0.70), money(g.sprice1 * 0.72)});
        w.finish();
        // This runs only after the detail writer has finished, so the connection is free. It sets
        // each bill's Amount to the sum of Quantity × Price; for example the water line adds 50 ×
        // 1.40 = 70.
        db.exec(QStringLiteral("update I_Buy set Amount=(select sum(Quantity*Price) from I_BuyDetail where I_BuyDetail.BillNo=I_Buy.BillNo)"));
    }
}

} // namespace bo::demo
