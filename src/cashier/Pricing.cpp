/*
 * Prices goods for the open bill and keeps each line's price, discount and amount consistent as
 * fields change. priceGoods reads the goods record from the back office when online or from the
 * local B_Goods table when offline, then picks a promotion, low, member or list price. recalcLine
 * and amountEdited are the field-change handlers, and computeBillTotals sums the lines and their
 * points onto the header. Combination goods expand into zero-price component lines tied by
 * pOrderId to the parent's OrderId, which rescaleComponents and deleteLineWithComponents follow.
 * The discount state lets a single-line discount and a whole-bill discount each bar the other.
 */
#include "SaleEngine.h"

#include "BackOfficeContract.h"
#include "Prompter.h"
#include "Utils.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cashier {

namespace {

// Columns priceGoods selects from the local B_Goods table when the link is offline.
const QString kPricingFields = QStringLiteral(
    "GoodsId,GoodsDiscount,SPrice1,SPrice2,SPrice3,SPrice4,SPBeginDate,SPEndDate,SPQuantity,SPMakeQty,SPPrice,"
    "SPDiscount,SPBillQty,SPQuantityTo, InSiderPrice,LowPrice,IsLowPrice");

// The day a time-of-day value carries.
const QDate kZeroDate(1899, 12, 30);

} // namespace

// Works on the decimal text of |value|. Example: 2.345 with 2 decimals prints as
// 2.34500000000000e+00, giving digits 234500000000000 and exponent 0. keep is 3 and the kept
// digits are 234; the next digit is 5, so this becomes 235, read back as 235e-2 = 2.35.
double FormatRound(double value, int decimals)
{
    // Zero, infinities and nan all give 0.
    if (value == 0 || !std::isfinite(value))
        return 0;
    // The value's 15 significant digits, as a decimal text shows them.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    QByteArray digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.append(*p);
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    const int keep = exponent + 1 + decimals; // digits before the rounding position
    // The value has no significant digit at or past the rounding position, so it is already exact.
    if (keep >= digits.size())
        return value;
    // The first significant digit lies beyond the next position, e.g. 0.0004 with 2 decimals
    // (exponent -4, keep -1), so it rounds to 0.
    if (keep < 0)
        return 0;
    QByteArray kept = digits.left(keep);
    // keep 0 leaves nothing kept, e.g. 0.005 with 2 decimals; the round-up below then yields 1e-2
    // = 0.01.
    qint64 whole = kept.isEmpty() ? 0 : kept.toLongLong();
    // Rounding the magnitude and restoring the sign afterwards makes halves go away from zero.
    if (digits.at(keep) >= '5')
        ++whole;
    // Parsing "235e-2" gives the double nearest the decimal result, instead of dividing by a power
    // of ten.
    const double magnitude = QByteArray::number(whole).append('e').append(QByteArray::number(-decimals)).toDouble();
    return value < 0 ? -magnitude : magnitude;
}

// Returns price 0 with the quantity unchanged when the goods has no record. Otherwise it returns
// the chosen price and kind, the discount percent, and the quantity, possibly lowered to a
// promotion limit.
PriceResult SaleEngine::priceGoods(int goodsId, double q)
{
    PriceResult r;
    r.quantity = q;
    const hv::Db& db = env_.current();
    std::optional<QSqlRecord> rec;
    // Online reads go through the back office's goods query for this store; offline reads use the
    // local table.
    if (env_.link.isOnline()) {
        rec = hv::SelectGoodsC(db, env_.till.storeId, goodsId);
    } else {
        QSqlQuery query = db.exec(QStringLiteral("select %1 from B_Goods where GoodsId=:GoodsId").arg(kPricingFields),
                                  {{QStringLiteral("GoodsId"), goodsId}});
        if (query.next())
            rec = query.record();
    }
    if (!rec)
        return r;
    auto value = [&](const char* name) { return hv::field(*rec, QLatin1String(name)); };
    auto number = [&](const char* name) { return value(name).toDouble(); };

    hv::Money g = hv::Money::fromDouble(number("GoodsDiscount"));
    // A GoodsDiscount of 0 means no discount, i.e. the full percent.
    if (g.isZero())
        g = kFullPercent;

    QDateTime now = env_.link.businessTime();
    const QDateTime begin = hv::toDateTime(value("SPBeginDate"));
    const QDateTime end = hv::toDateTime(value("SPEndDate"));
    const bool bothSet = begin.isValid() && end.isValid();
    const bool noneSet = !begin.isValid() && !end.isValid();
    // A begin on the zero date makes the window a time of day. now moves to that day, so a 09:00
    // to 11:00 window contains 10:00 on any day.
    if (bothSet && begin.date() == kZeroDate)
        now.setDate(kZeroDate);
    const double spQuantity = number("SPQuantity");
    const double spBillQty = number("SPBillQty");
    // What this bill already sells at the promotion counts as sold: the save adds it to SPMakeQty.
    double soldAtPromotion = 0;
    double sold = 0;
    // sold counts every line of this goods on the bill; soldAtPromotion counts only the lines sold
    // at the promotion.
    for (const BillLine& l : bill_.lines())
        if (l.goodsId == goodsId) {
            sold += l.quantity;
            if (l.promotionSale)
                soldAtPromotion += l.quantity;
        }
    const double spMakeQty = number("SPMakeQty") + soldAtPromotion;
    const bool inWindow = bothSet && begin <= now && now <= end;
    // Promotion applies inside the window with no total limit, or inside the window with quantity
    // left, or with no dates at all and quantity left. Example: SPQuantity 100, SPMakeQty 95 and 3
    // already on this bill gives 98 < 100, so promotion applies.
    bool promotion = (inWindow && spQuantity == 0) || (inWindow && spQuantity > spMakeQty) || (noneSet && spQuantity > spMakeQty);

    double price = 0;
    int kind = kListPrice;
    bool chosen = false;
    if (promotion) {
        // Per-bill limit. Example: SPBillQty 5, sold 3, q 4 exceeds it by 2, so q becomes 2.
        if (spBillQty > 0 && spBillQty > sold && sold + q > spBillQty) {
            hv::ShowMessageBox(env_.prompter,
                               QStringLiteral("该货品的当前销量超出每单限量(超出数量") + hv::GeneralText(sold + q - spBillQty) +
                                   QStringLiteral(")\r\n超出限量的货品请另外输入。"),
                               hv::MessageKind::Information);
            q = spBillQty - sold;
        }
        // Remaining promotion total. Example: SPQuantity 100, effective SPMakeQty 98, q 5 exceeds
        // it by 3, so q becomes 2.
        if (spQuantity > 0 && spMakeQty < spQuantity && spQuantity - spMakeQty < q) {
            hv::ShowMessageBox(env_.prompter,
                               QStringLiteral("该货品的当前销量超出可促销量(超出数量") +
                                   hv::GeneralText(q - (spQuantity - spMakeQty)) +
                                   QStringLiteral(")\r\n超出限量的货品请另外输入。"),
                               hv::MessageKind::Information);
            q = spQuantity - spMakeQty;
        }
        // A bill that already reached its per-bill limit gets no promotion and falls through to
        // the low, member or list price.
        if (spBillQty != 0 && spBillQty <= sold) {
            promotion = false;
        } else {
            r.promotion = true;
            price = number("SPPrice");
            // A discount promotion sets price to 0, so the fallback below gives SPrice1 with kind
            // list price. r.promotion stays true and the promotion's percent carries the saving.
            if (number("SPDiscount") > 0) {
                g = hv::Money::fromDouble(number("SPDiscount"));
                price = 0;
            }
            kind = kPromotionPrice;
            chosen = true;
        }
    }
    if (!promotion) {
        // Only IsLowPrice exactly 1 selects the low price.
        if (value("IsLowPrice").toInt() == 1) {
            price = number("LowPrice");
            kind = kLowPrice;
            chosen = true;
        } else if (bill_.hasHeader() && !bill_.header().insiderCode.isEmpty() && member_.discountMode == MemberDiscount::MemberPrice) {
            const QVariant level = db.scalar(QStringLiteral("select PriceLevel from B_VIPCards where CardNo=:CardNo"),
                                             {{QStringLiteral("CardNo"), bill_.header().insiderCode}});
            // Card levels 1 to 4 pick SPrice1 to SPrice4. Any other level, including 0 when the
            // card has no row, takes InSiderPrice.
            switch (level.toInt()) {
            case 1: price = number("SPrice1"); break;
            case 2: price = number("SPrice2"); break;
            case 3: price = number("SPrice3"); break;
            case 4: price = number("SPrice4"); break;
            default: price = number("InSiderPrice"); break;
            }
            kind = kMemberPrice;
            chosen = true;
        }
    }
    // No price chosen, or a chosen price of 0, falls back to list price SPrice1.
    if (!chosen || price == 0) {
        price = number("SPrice1");
        kind = kListPrice;
    }
    r.price = price;
    r.kind = kind;
    r.goodsDiscount = g;
    r.quantity = q;
    return r;
}

// Example: SPQuantityTo 10 with SPPrice 8 gives 8 for a quantity of 12 and, with no matching row,
// 0 for a quantity of 9.
double SaleEngine::quantityBreakPrice(int goodsId, double quantity)
{
    const QVariant v = env_.current().scalar(
        QStringLiteral("select SPPrice from B_Goods where SPQuantityTo>0 and SPPrice>0   and GoodsId=:GoodsId"
                       "  and SPQuantityTo<=:Quantity"),
        {{QStringLiteral("GoodsId"), goodsId}, {QStringLiteral("Quantity"), hv::Money::fromDouble(quantity).toDouble()}});
    return v.isValid() ? v.toDouble() : 0;
}

void SaleEngine::recalcLine(int row, LineField changed)
{
    // The Detach guard is held over the four fields this handler writes, for its whole run.
    OpenBill::Detach detached(bill_, {LineField::Quantity, LineField::Price, LineField::Discount, LineField::Amount});
    const BillLine& l = bill_.line(row);
    // Gift lines are recognised by the name suffix makeCurrentLineGift appends, and keep price 0.
    if (changed == LineField::Quantity && l.goodsId != 0 && !l.name.endsWith(QStringLiteral("[赠送]"))) {
        const double b = quantityBreakPrice(l.goodsId, l.quantity);
        if (b > 0) {
            bill_.setPrice(row, b);
            bill_.mutableLine(row).memo = kMemoSecondTier;
        } else if (l.memo == kMemoSecondTier) {
            bill_.setPrice(row, l.sprice1);
            bill_.mutableLine(row).memo = QString();
        }
    }
    // The line is read again because setPrice above may have changed it.
    const BillLine& now = bill_.line(row);
    // A discount that rounds to 0 counts as no discount. Example: price 10, quantity 3, discount
    // 90 gives amount 27, rounded to the till's digits.
    const double f = hv::RoundHalfEven(now.discount.toDouble()) == 0 ? 1.0 : now.discount.toDouble() / kFullPercent.toDouble();
    bill_.setAmount(row, hv::Money::fromDouble(hv::RoundAmount(env_.till.digit, now.price * now.quantity * f)));
}

void SaleEngine::amountEdited(int row)
{
    const BillLine& l = bill_.line(row);
    // A typed amount becomes the discount percent. Example: quantity 2, price 10, amount 18 gives
    // 90.
    const double qp = l.quantity * l.price;
    if (qp != 0) {
        OpenBill::Detach detached(bill_, {LineField::Discount});
        bill_.setDiscount(row, hv::Money::fromDouble(l.amount.toDouble() / qp * kFullPercent.toDouble()));
    } else {
        // With quantity or price 0 no percent can be derived, so the amount is reset to zero.
        OpenBill::Detach detached(bill_, {LineField::Amount});
        bill_.setAmount(row, hv::Money());
    }
}

BillTotals SaleEngine::computeBillTotals()
{
    // An edit still open is posted first so its row counts in the totals.
    if (bill_.isEditing())
        bill_.post();
    const int remembered = bill_.currentRow();
    BillTotals t;
    double points = 0;
    // A till point rate of 0 is treated as 1.
    const double tillRate = env_.till.pointRate == 0 ? 1.0 : env_.till.pointRate;
    for (const BillLine& l : bill_.lines()) {
        t.amount += l.amount;
        // The saving per line is its list price times quantity, minus its amount.
        t.discountAmount += hv::Money::fromDouble(l.sprice1 * l.quantity) - l.amount;
        t.quantity += l.quantity;
        // A line earns no points when pointFlag is 1, or when its memo is a price kind that the
        // till excludes from points.
        const bool earns = l.pointFlag != 1 && !(l.memo == kMemoPromotion && env_.till.notPointSP) &&
                           !(l.memo == kMemoLowPrice && env_.till.notPointLP) &&
                           !(l.memo == kMemoMemberPrice && env_.till.notPointIP);
        if (!earns)
            continue;
        // A positive line point rate overrides the till's rate.
        const double rate = l.pointRate > hv::Money() ? l.pointRate.toDouble() : tillRate;
        // Each line's points are rounded to 2 decimals and the bill total to whole points.
        // Example: amount 57.5 at rate 10 earns 5.75.
        points += FormatRound(l.amount.toDouble() / rate, 2);
    }
    bill_.setCurrentRow(remembered);
    if (bill_.hasHeader()) {
        BillHeader& h = bill_.header();
        h.amount = t.amount;
        h.realAmount = t.amount;
        h.points = hv::Money::fromDouble(FormatRound(points, 0));
    }
    totalQuantity_ = t.quantity;
    discountAmount_ = t.discountAmount;
    return t;
}

int SaleEngine::appendGoodsLine(int goodsId, const QString& code, const QString& barCode, const QString& name,
                                const QString& unit1)
{
    // The line takes lineCounter_ as its OrderId without advancing it. The caller advances it once
    // the post succeeds.
    const int row = bill_.appendLine();
    BillLine& l = bill_.mutableLine(row);
    l.billNo = bill_.hasHeader() ? bill_.header().billNo : QString();
    l.orderId = lineCounter_;
    l.goodsId = goodsId;
    l.code = code;
    l.barCode = barCode;
    l.name = name;
    l.unit1 = unit1;
    return row;
}

void SaleEngine::expandCombination(int goodsId, int parentOrderId)
{
    struct Component {
        double quantity;
        int goodsId;
        QString code, barCode, name, unit1;
    };
    // All component rows are read before any line is appended or posted.
    std::vector<Component> components;
    // Components exist only for a parent marked IsCombine=1 and IsStock=0; other goods add no
    // lines.
    QSqlQuery q = env_.current().exec(
        QStringLiteral("select a.Quantity,a.CGoodsId,b.Code,b.Barcode,b.Name,b.Unit1 from ((B_GoodsCombine a   left join "
                       "B_Goods b on a.CGoodsId=b.GoodsId)   left join B_Goods c on a.GoodsId=c.GoodsId) where  "
                       "a.GoodsId=:GoodsId and  c.IsCombine=1 and c.IsStock=0 "),
        {{QStringLiteral("GoodsId"), goodsId}});
    while (q.next())
        components.push_back({q.value(0).toDouble(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                              q.value(4).toString(), q.value(5).toString()});
    for (const Component& c : components) {
        const int row = appendGoodsLine(c.goodsId, c.code, c.barCode, c.name, c.unit1);
        // Each component starts at its per-combination quantity, free, at 100 %. rescaleComponents
        // later scales it by the parent's quantity.
        bill_.setQuantity(row, c.quantity);
        bill_.setPrice(row, 0);
        bill_.setDiscount(row, kFullPercent);
        bill_.mutableLine(row).pOrderId = parentOrderId;
        // The counter advances only when the post is accepted, so a refused component does not use
        // up an OrderId.
        if (bill_.post())
            ++lineCounter_;
    }
}

void SaleEngine::rescaleComponents(int row)
{
    // The parent is copied so its values stay fixed while child rows are set and posted.
    const BillLine parent = bill_.line(row);
    std::vector<int> children;
    for (int i = 0; i < bill_.lineCount(); ++i)
        if (bill_.line(i).pOrderId && *bill_.line(i).pOrderId == parent.orderId)
            children.push_back(i);
    if (children.empty())
        return;
    QHash<int, double> perCombination;
    QSqlQuery q = env_.current().exec(QStringLiteral("select CGoodsId,Quantity from B_GoodsCombine where GoodsId=:GoodsId"),
                                      {{QStringLiteral("GoodsId"), parent.goodsId}});
    while (q.next())
        if (!perCombination.contains(q.value(0).toInt()))
            perCombination.insert(q.value(0).toInt(), q.value(1).toDouble());
    for (int child : children) {
        const auto it = perCombination.constFind(bill_.line(child).goodsId);
        // A child whose goods is no longer in the combination keeps its quantity.
        if (it == perCombination.constEnd())
            continue;
        // Example: 2 per combination with a parent quantity of 3 gives 6. These posts reach
        // afterPost while rescaling_ is set, so they do not rescale again.
        bill_.setQuantity(child, hv::RoundHalfEven(it.value() * parent.quantity));
        bill_.mutableLine(child).memo = parent.memo;
        bill_.post();
    }
    bill_.setCurrentRow(row);
}

bool SaleEngine::deleteLineWithComponents(int orderId)
{
    int parent = -1;
    for (int i = 0; i < bill_.lineCount(); ++i)
        if (bill_.line(i).orderId == orderId) {
            parent = i;
            break;
        }
    if (parent < 0)
        return false;
    if (bill_.isEditing())
        bill_.post();
    // Rows are removed from the end so that each removal leaves the indices still to visit
    // unchanged.
    for (int i = bill_.lineCount() - 1; i >= 0; --i) {
        const BillLine& l = bill_.line(i);
        if (l.orderId == orderId || (l.pOrderId && *l.pOrderId == orderId))
            bill_.removeLine(i);
    }
    return true;
}

void SaleEngine::deleteCurrentLine()
{
    const int row = bill_.currentRow();
    // Without a current row (-1) nothing is removed.
    if (row >= 0)
        bill_.removeLine(row);
}

// --- discounts, member, line changes -------------------------------------------

QString SaleEngine::discountRefusal(DiscountMode mode) const
{
    if (mode == DiscountMode::SingleLine && discountState_ == DiscountState::WholeBill)
        return QStringLiteral("现在是整单折扣状态，不能进行单个货品折扣！");
    if (mode == DiscountMode::WholeBill && discountState_ != DiscountState::None)
        return QStringLiteral("现在是单个货品折扣状态，不能进行整单折扣！");
    return {};
}

bool SaleEngine::applyDiscount(DiscountMode mode, hv::Money percent)
{
    // Refused once any discount is taken, and for 100 % or more.
    if (discountState_ != DiscountState::None || percent >= kFullPercent)
        return false;
    if (mode == DiscountMode::SingleLine) {
        discountState_ = DiscountState::SingleLine; // the value stays in the field for the next goods
        return false;
    }
    // Each line is posted, so every line runs the line checks and the post handlers.
    for (int row = 0; row < bill_.lineCount(); ++row) {
        bill_.setDiscount(row, percent);
        bill_.post();
    }
    discountState_ = DiscountState::WholeBill;
    wholeBillDiscount_ = percent;
    return true;
}

bool SaleEngine::applyMember()
{
    bill_.header().insiderCode = member_.cardNo;
    // Two member modes make the member rate the whole bill's discount.
    const bool rateForBill = member_.discountMode == MemberDiscount::BySpending || member_.discountMode == MemberDiscount::CardDiscount;
    if (rateForBill) {
        discountState_ = DiscountState::WholeBill;
        wholeBillDiscount_ = member_.rate;
    }
    for (int row = 0; row < bill_.lineCount(); ++row) {
        const BillLine line = bill_.line(row);
        // Each line is repriced for its quantity. The price only ever goes down, and a result of 0
        // (goods not found) leaves it as it is.
        const PriceResult priced = priceGoods(line.goodsId, line.quantity);
        if (priced.price > 0 && priced.price < line.price)
            bill_.setPrice(row, priced.price);
        if (priced.kind == kPromotionPrice || priced.kind == kLowPrice || priced.kind == kMemberPrice)
            bill_.setDiscount(row, kFullPercent);
        else
            bill_.setDiscount(row, std::min(priced.goodsDiscount, member_.rate));
        bill_.post();
    }
    return rateForBill;
}

void SaleEngine::dropMember()
{
    // Only the card number, holder name, spending and points are cleared.
    member_.cardNo.clear();
    member_.holderName.clear();
    member_.spending = hv::Money();
    member_.points = hv::Money();
}

void SaleEngine::makeCurrentLineGift()
{
    const int row = bill_.currentRow();
    bill_.edit(row);
    // The suffix is what marks the line as a gift for recalcLine.
    bill_.mutableLine(row).name = bill_.line(row).name.trimmed() + QStringLiteral(" [赠送]");
    bill_.setPrice(row, 0);
    bill_.mutableLine(row).memo = kMemoGift;
    bill_.post();
}

void SaleEngine::changeCurrentQuantity(double quantity)
{
    const int row = bill_.currentRow();
    bill_.setQuantity(row, quantity);
    // The post runs checkLine, which refuses a quantity of 0.
    bill_.post();
}

hv::Money SaleEngine::listPriceTotal() const
{
    double total = 0;
    for (const BillLine& l : bill_.lines())
        total += l.sprice1 * l.quantity;
    return hv::Money::fromDouble(total);
}

} // namespace cashier
