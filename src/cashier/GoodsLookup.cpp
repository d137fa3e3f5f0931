/*
 * Resolves a typed goods text into a priced line of the open bill. findGoodsEntry tries an exact
 * bar code or code first, then a scale label, a package bar code, B_BarCode, and finally a like
 * search over several fields. It asks the cashier to pick when several goods match, then prices
 * the goods unless the entry fixed the price. enterGoods joins that search to addGoodsLine, which
 * snapshots the lines, the current row and the line counter so that any exception from
 * placeGoodsLine restores them before it is rethrown. placeGoodsLine either merges into the
 * current line or appends and posts a new one.
 */
#include "SaleEngine.h"
#include "ServerOptions.h"

#include "BackOfficeContract.h"
#include "LocalStore.h"
#include "Utils.h"

#include <optional>

namespace cashier {

namespace {

const QString kLookupFields = QStringLiteral(
    "GoodsId,Code,BarCode,Name,Model,Unit1,UnitRate,SPrice1,PKPrice,PointFlag,PointRate,IsAliPay,IsCombine,IsStock ");

// Finds sellable goods; the condition is this file's own text, every outside
// value is bound.
std::vector<FoundGoods> findGoods(const hv::Db& db, const QString& condition, const hv::Params& params)
{
    // Every condition is joined with IsUsed=1, so goods not in use never match; the value indexes
    // below must follow the column order of kLookupFields.
    QSqlQuery q = db.exec(QStringLiteral("select ") + kLookupFields + QStringLiteral("from B_Goods where ") + condition +
                              QStringLiteral(" and IsUsed=1"),
                          params);
    std::vector<FoundGoods> rows;
    while (q.next()) {
        FoundGoods g;
        g.goodsId = q.value(0).toInt();
        g.code = q.value(1).toString();
        g.barCode = q.value(2).toString();
        g.name = q.value(3).toString();
        g.model = q.value(4).toString();
        g.unit1 = q.value(5).toString();
        g.unitRate = q.value(6).toDouble();
        g.sprice1 = q.value(7).toDouble();
        g.pkPrice = q.value(8).toDouble();
        g.pointFlag = q.value(9).toInt();
        g.pointRate = hv::Money::fromVariant(q.value(10));
        g.isCombine = q.value(12).toInt();
        g.isStock = q.value(13).toInt();
        rows.push_back(std::move(g));
    }
    return rows;
}

// An empty text does not count as all digits.
bool allDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

} // namespace

QString SaleEngine::scaleBarcodePrefix() const
{
    const QString v = hv::OptionValue(env_.current(), QStringLiteral("ScaleBarcodePrefix")).trimmed();
    // An empty or missing option falls back to "24".
    return v.isEmpty() ? QStringLiteral("24") : v;
}

GoodsFind SaleEngine::findGoodsEntry(const QString& text, hv::Money d, double q, double p)
{
    const QString t = text.trimmed();
    const bool online = env_.link.isOnline();
    const hv::Db& db = env_.current();
    // A nonzero price passed in counts as given, and the pricing step below is then skipped.
    bool priceGiven = p != 0;
    bool package = false;
    bool scale = false;
    const hv::Params byText{{QStringLiteral("Text"), t}};
    const auto notFound = [this] {
        env_.prompter.notice(QStringLiteral("没有找到该商品！"));
        return EntryResult::NotFound;
    };

    // No stored goods text holds a NUL, so a text with one names no goods. It
    // never reaches a query: SQLite's like and match read a text only up to
    // its NUL (finding goods by the text before it, or failing on a cut
    // phrase) and PostgreSQL refuses the text outright.
    if (t.contains(QChar(u'\0')))
        return notFound();

    // An exact bar code wins over an exact code; each later step runs only while nothing has
    // matched.
    std::vector<FoundGoods> found = findGoods(db, QStringLiteral("BarCode=:Text"), byText);
    if (found.empty())
        found = findGoods(db, QStringLiteral("Code=:Text"), byText);

    // On a scale label the first two characters are the prefix, the next five the goods code and
    // the five after them the amount. For example "2412345012349" gives code "12345" and an amount
    // of 12 yuan 34 fen, from "012" and "34".
    if (found.empty() && (t.size() == 13 || t.size() == 18)) {
        const QString prefix = scaleBarcodePrefix();
        if (t.left(2) == prefix && allDigits(t.mid(7, t.size() == 13 ? 5 : 10))) {
            // Yuan and fen of the label, digits only (checked above).
            const hv::Money amount = hv::Money::fromFen(t.mid(7, 3).toInt() * 100LL + t.mid(10, 2).toInt());
            found = findGoods(db, QStringLiteral("Code=:Code"), {{QStringLiteral("Code"), t.mid(2, 5)}});
            if (!found.empty()) {
                scale = true;
                // A 13-character label carries only the amount, so the quantity is the amount
                // divided by the unit price, which comes from priceGoods online and from SPrice1
                // offline. For example 12.34 at 6.17 gives 2. A zero unit price stops the entry.
                if (t.size() == 13) {
                    // A label without an amount would make a line of nothing sold.
                    if (amount.isZero()) {
                        env_.prompter.notice(QStringLiteral("价格为0的商品不能销售！"));
                        return EntryResult::ZeroPrice;
                    }
                    if (online) {
                        const double unitPrice = priceGoods(found.front().goodsId, q).price;
                        if (unitPrice == 0)
                            return EntryResult::Stopped;
                        q = amount.toDouble() / unitPrice;
                    } else {
                        if (found.front().sprice1 == 0)
                            return EntryResult::Stopped;
                        q = amount.toDouble() / found.front().sprice1;
                    }
                } else {
                    // An 18-character label also carries a weight: two whole digits at position 12
                    // and three thousandths at 14. "01" and "500" give 1.5, so with 12.34 the unit
                    // price becomes about 8.23.
                    const double weight = t.mid(12, 2).toInt() + t.mid(14, 3).toInt() / 1000.0;
                    if (weight == 0)
                        return EntryResult::Stopped;
                    p = amount.toDouble() / weight;
                    q = weight;
                    priceGiven = true;
                }
            }
        }
    }

    if (found.empty()) {
        // The partial index on PKBarCode holds only goods that have one.
        found = findGoods(db, QStringLiteral("PKBarCode<>'' and PKBarCode=:Text"), byText);
        // A text longer than five characters also matches a package bar code that ends with it,
        // because the pattern has a leading % only.
        if (found.empty() && t.size() > 5)
            found = findGoods(db, QStringLiteral("PKBarCode<>'' and PKBarCode") + hv::store::CaseBlindLike(db) + QStringLiteral(":Pattern escape '!'"),
                              {{QStringLiteral("Pattern"), u'%' + hv::store::LikeLiteral(t)}});
        // Several package matches are neither scaled nor priced here; they go to the chooser below
        // like any other multiple match.
        if (found.size() == 1) {
            const FoundGoods& g = found.front();
            // A package line is sold in base units. For a package of 12 at 24.00 with quantity 1,
            // the line gets quantity 12 at 2.00. Online the package price comes from the store's
            // goods row instead, and it is 0 when that row is missing.
            q = g.unitRate * q;
            if (q != 0) {
                double pkPrice = g.pkPrice;
                if (online) {
                    const auto rec = hv::SelectGoodsC(db, env_.till.storeId, g.goodsId);
                    pkPrice = rec ? hv::field(*rec, QStringLiteral("PKPrice")).toDouble() : 0;
                }
                p = pkPrice / g.unitRate;
            }
            package = true;
            priceGiven = true;
        }
    }

    if (found.empty()) {
        // Only one GoodsId is taken from B_BarCode, even if several rows hold the text.
        const QVariant id = db.scalar(QStringLiteral("select top 1 GoodsId from B_BarCode where BarCode=:Text"), byText);
        if (id.isValid() && !id.isNull())
            found = findGoods(db, QStringLiteral("GoodsId=:GoodsId"), {{QStringLiteral("GoodsId"), id.toInt()}});
    }

    if (found.empty()) {
        const QString like = hv::store::CaseBlindLike(db) + QStringLiteral(":Pattern escape '!'");
        QString condition = QStringLiteral("(Code") + like + QStringLiteral(" or BarCode") + like + QStringLiteral(" or FindCode") + like;
        // The Model field is searched only online.
        if (online)
            condition += QStringLiteral(" or Model") + like;
        condition += QStringLiteral(" or Name") + like + u')';
        // The text is escaped by LikeLiteral and wrapped in %, so it matches anywhere in a field.
        hv::Params params{{QStringLiteral("Pattern"), u'%' + hv::store::LikeLiteral(t) + u'%'}};
        // On SQLite the trigram index narrows the rows the like condition reads
        // (PostgreSQL's trigram indexes serve the same condition unasked); the
        // goods come in GoodsId order either way, as a scan gives them.
        const QString match = db.isSqlite() ? hv::store::GoodsSearchMatch(t) : QString();
        // Without a trigram string or the search table, the like condition runs on its own.
        if (!match.isEmpty() && db.hasTable(hv::store::kGoodsSearchTable)) {
            condition = QStringLiteral("GoodsId in (select rowid from B_GoodsSearch where B_GoodsSearch match :Trigrams) and ") +
                        condition;
            params.emplace_back(QStringLiteral("Trigrams"), match);
        }
        found = findGoods(db, condition, params);
    }

    int chosen = 0;
    if (found.size() > 1 && !package) {
        std::vector<QStringList> rows;
        rows.reserve(found.size());
        for (const FoundGoods& g : found)
            rows.push_back({g.code, g.barCode, g.name, g.model, g.unit1, hv::Format("%.2f", g.sprice1)});
        chosen = env_.prompter.choose(QStringLiteral("选择商品"),
                                      {QStringLiteral("商品代码"), QStringLiteral("商品条形码"), QStringLiteral("商品名称"),
                                       QStringLiteral("型号规格"), QStringLiteral("单位"), QStringLiteral("单价")},
                                      rows);
        // A negative or too large choice falls back to the first goods.
        if (chosen < 0 || chosen >= static_cast<int>(found.size()))
            chosen = 0;
    }
    if (found.empty())
        return notFound();
    GoodsEntry entry;
    entry.goods = found.at(chosen);
    entry.priceGiven = priceGiven;
    entry.scale = scale;

    hv::Money g;
    if (!priceGiven) {
        const PriceResult pr = priceGoods(entry.goods.goodsId, q);
        p = pr.price;
        entry.kind = pr.kind;
        g = pr.goodsDiscount;
        q = pr.quantity;
        entry.promotionSale = pr.promotion;
    }
    // The discount passed in may not exceed the goods discount from pricing; when the price was
    // given, pricing is skipped and g keeps its default value.
    if (d > g)
        d = g;
    // A zero price refuses the entry, whether it was given, found, or came from a zero package
    // price.
    if (p == 0) {
        env_.prompter.notice(QStringLiteral("价格为0的商品不能销售！"));
        return EntryResult::ZeroPrice;
    }
    entry.quantity = q;
    entry.price = p;
    entry.discount = d;
    return entry;
}

EntryResult SaleEngine::enterGoods(const QString& text, hv::Money discount, double quantity, double price)
{
    const GoodsFind found = findGoodsEntry(text, discount, quantity, price);
    // A stop result from the search is returned unchanged, and nothing is added.
    if (const auto* stop = std::get_if<EntryResult>(&found))
        return *stop;
    return addGoodsLine(std::get<GoodsEntry>(found));
}

EntryResult SaleEngine::addGoodsLine(const GoodsEntry& entry)
{
    // A failure halfway (a query of the pricing, a lost connection) leaves the bill as it was.
    const std::vector<BillLine> before = bill_.lines();
    const int beforeRow = bill_.currentRow();
    const int beforeCounter = lineCounter_;
    try {
        return placeGoodsLine(entry);
    } catch (...) {
        if (bill_.isEditing())
            bill_.cancel();
        // The lines, the selection and the counter all return to the snapshot, so the next line
        // keeps its number; the exception still reaches the caller.
        bill_.loadLines(before);
        bill_.setCurrentRow(beforeRow);
        lineCounter_ = beforeCounter;
        throw;
    }
}

EntryResult SaleEngine::placeGoodsLine(const GoodsEntry& entry)
{
    const FoundGoods& goods = entry.goods;
    const double q = entry.quantity;
    const double p = entry.price;
    const hv::Money d = entry.discount;
    const int kind = entry.kind;
    const bool online = env_.link.isOnline();
    const int current = bill_.currentRow();
    // Scale entries always get a line of their own. Otherwise the same goods at the same price and
    // discount on the current line only add to its quantity.
    if (!entry.scale && current >= 0) {
        const BillLine& l = bill_.line(current);
        if (l.goodsId == goods.goodsId && l.price == p && l.discount == d) {
            bill_.setQuantity(current, l.quantity + q);
            // A merge never advances the line counter.
            return bill_.post() ? EntryResult::Merged : EntryResult::Refused;
        }
    }

    const int row = appendGoodsLine(goods.goodsId, goods.code, goods.barCode, goods.name, goods.unit1);
    bill_.mutableLine(row).model = goods.model;
    {
        // The quantity-break price is decided once the price is in place, below.
        OpenBill::Detach quiet(bill_, {LineField::Quantity});
        bill_.setQuantity(row, q);
    }
    // Promotion, low and member prices give their line kFullPercent as its discount in place of
    // the one entered.
    bill_.setDiscount(row, (kind == kPromotionPrice || kind == kLowPrice || kind == kMemberPrice) ? kFullPercent : d);
    bill_.setPrice(row, p);
    {
        BillLine& l = bill_.mutableLine(row);
        l.sprice1 = goods.sprice1;
        if (kind == kPromotionPrice) {
            l.name += QStringLiteral("[促销]");
            l.memo = kMemoPromotion;
        } else if (kind == kLowPrice) {
            l.name += QStringLiteral("[特价]");
            l.memo = kMemoLowPrice;
        } else if (kind == kMemberPrice) {
            l.memo = kMemoMemberPrice;
        }
        l.pointFlag = goods.pointFlag;
        l.pointRate = goods.pointRate;
        l.promotionSale = entry.promotionSale;
        if (online)
            l.deleteMark = QStringLiteral("删除");
    }
    // However the quantity was entered, a system-priced line gets the second-tier price it reaches.
    if (!entry.priceGiven && kind == kListPrice)
        recalcLine(row, LineField::Quantity);
    // The order number is taken before posting, and the counter advances only when the post
    // succeeds. Combination goods that are not stocked then have their components expanded under
    // that number.
    const int orderId = lineCounter_;
    if (!bill_.post())
        return EntryResult::Refused;
    ++lineCounter_;
    if (goods.isCombine == 1 && goods.isStock == 0)
        expandCombination(goods.goodsId, orderId);
    return EntryResult::Added;
}

} // namespace cashier
