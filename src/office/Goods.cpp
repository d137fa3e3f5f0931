/*
 * Checks, searches, loads, saves and imports goods kept in B_Goods, with their extra barcodes in
 * B_BarCode and per-store list prices in B_StorePrice. One validator, check, serves three callers:
 * the form's CheckGoods, writeGoods before any write, and the CSV preview. It gathers every field
 * error first and queries the database for code and barcode clashes only when there are none.
 * writeGoods runs inside the caller's transaction, throws Refused on errors and logs each save
 * through WriteLog. SaveGoods, ChangePrice and ImportGoods each open their own hv::Transaction and
 * commit only after every write has succeeded.
 */
#include "Goods.h"

#include "ChangeLog.h"
#include "LocalStore.h"

#include <QRegularExpression>
#include <QSet>

namespace office {

namespace {

const hv::Money kHighestPrice = hv::Money::fromRaw(1'000'000LL * 10000);
constexpr int kLongestCode = 20;
constexpr int kLongestBarcode = 32;
constexpr int kLongestName = 60;
constexpr int kMostExtraBarcodes = 20;

// Units that are always accepted; KnownUnits adds any unit already used by stored goods.
const char* const kCommonUnits[] = {"个", "件", "瓶", "包", "盒", "袋", "箱", "罐", "听", "支", "条", "只", "双", "套",
                                    "本", "张", "桶", "卷", "块", "千克", "克", "斤", "升", "毫升", "米"};

// readRow reads these columns by position, so the order here must match its indexes 0 to 9.
const QString kGoodsColumns = QStringLiteral("GoodsId, Code, BarCode, Name, Model, Unit1, SPrice1, InSiderPrice, LowPrice, IsLowPrice");

GoodsRow readRow(const QSqlQuery& q)
{
    return {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
            q.value(5).toString(), hv::Money::fromVariant(q.value(6)), hv::Money::fromVariant(q.value(7)),
            hv::Money::fromVariant(q.value(8)), q.value(9).toInt() == 1};
}

// A NULL price loads as empty text rather than "0.00", so an unset member or low price stays
// distinguishable from zero in the draft.
QString priceText(const QVariant& v)
{
    return v.isNull() ? QString() : hv::Money::fromVariant(v).toFixed2();
}

// What the log shows of goods.
QString summary(const GoodsDraft& d)
{
    // Both the before and the after side of a goods log entry go through this text, so the two
    // values can be compared field by field.
    return QStringLiteral("条码=%1；名称=%2；规格=%3；单位=%4；售价=%5；会员价=%6；特价=%7%8；附加条码=%9")
        .arg(d.barCode, d.name, d.model, d.unit, d.price, d.memberPrice, d.lowPrice,
             d.lowPriceOn ? QStringLiteral("（启用）") : QString(), d.extraBarcodes.join(u','));
}

// True when the barcode names goods other than goodsId, as a till's scan would find them.
bool barcodeTaken(const hv::Db& db, const QString& barcode, int goodsId)
{
    // A barcode clashes with another item's main barcode, its goods code, its PKBarCode (empty
    // ones are ignored) or any of its extra barcodes; rows of goodsId itself are excluded, and a
    // new item passes 0.
    const hv::Params p{{QStringLiteral("BarCode"), barcode}, {QStringLiteral("GoodsId"), goodsId}};
    return db.scalar(QStringLiteral("select count(*) from B_Goods where GoodsId<>:GoodsId and (BarCode=:BarCode or Code=:BarCode or "
                                    "(PKBarCode<>'' and PKBarCode=:BarCode))"),
                     p)
               .toInt() > 0
        || db.scalar(QStringLiteral("select count(*) from B_BarCode where GoodsId<>:GoodsId and BarCode=:BarCode"), p).toInt() > 0;
}

// The money fields hold zero wherever their text failed to parse or was left empty; clean holds
// the checked texts that get stored and logged.
struct CheckedGoods {
    QStringList errors;
    GoodsDraft clean; // trimmed texts, figures in their stored form
    hv::Money price, memberPrice, lowPrice;
};

CheckedGoods check(const hv::Db& db, const GoodsDraft& d, int goodsId, const QStringList& units)
{
    CheckedGoods c;
    QStringList& e = c.errors;
    GoodsDraft& g = c.clean;
    g.code = CheckedCode(d.code, QStringLiteral("商品代码"), kLongestCode, true, e);
    g.barCode = CheckedCode(d.barCode, QStringLiteral("条形码"), kLongestBarcode, false, e);
    g.findCode = CheckedText(d.findCode, QStringLiteral("助记码"), kLongestCode, false, e);
    g.name = CheckedText(d.name, QStringLiteral("商品名称"), kLongestName, true, e);
    g.model = CheckedText(d.model, QStringLiteral("规格型号"), kLongestName, false, e);
    g.unit = CheckedText(d.unit, QStringLiteral("单位"), 10, true, e);
    g.lowPriceOn = d.lowPriceOn;
    g.scale = d.scale;
    // Only a non-empty unit is looked up, so a missing unit adds no second error on top of the
    // required-field check.
    if (!g.unit.isEmpty() && !units.contains(g.unit))
        e << QStringLiteral("单位“%1”不认识。").arg(g.unit);
    // Scale goods need a five-digit code; LoadGoods infers the scale flag from this same pattern,
    // so any five-digit code reloads as scale goods.
    static const QRegularExpression fiveDigits(QStringLiteral("^[0-9]{5}$"));
    if (g.scale && !g.code.isEmpty() && !fiveDigits.match(g.code).hasMatch())
        e << QStringLiteral("称重商品的商品代码必须是5位数字（条码秤标签中的商品号）。");

    const auto price = CheckedMoney(d.price, QStringLiteral("售价"), hv::Money(), kHighestPrice, true, e);
    const auto member = CheckedMoney(d.memberPrice, QStringLiteral("会员价"), hv::Money(), kHighestPrice, false, e);
    // The low price is required only while it is switched on.
    const auto low = CheckedMoney(d.lowPrice, QStringLiteral("特价"), hv::Money(), kHighestPrice, d.lowPriceOn, e);
    c.price = price.value_or(hv::Money());
    c.memberPrice = member.value_or(hv::Money());
    c.lowPrice = low.value_or(hv::Money());
    // The comparisons run only when both figures parsed; e.g. a member price of 5.00 against a
    // sale price of 4.50 is refused.
    if (price && member && *member > *price)
        e << QStringLiteral("会员价不能高于售价。");
    if (price && low && *low > *price)
        e << QStringLiteral("特价不能高于售价。");
    if (d.lowPriceOn && low && low->isZero())
        e << QStringLiteral("启用特价时特价不能为0。");
    // The sale price is always stored as two-decimal text (0.00 when it failed); the member and
    // low prices become empty text when absent or invalid.
    g.price = c.price.toFixed2();
    g.memberPrice = member ? c.memberPrice.toFixed2() : QString();
    g.lowPrice = low ? c.lowPrice.toFixed2() : QString();

    // Past the limit, the error is reported and only the first kMostExtraBarcodes are examined.
    if (d.extraBarcodes.size() > kMostExtraBarcodes)
        e << QStringLiteral("附加条码最多 %1 个。").arg(kMostExtraBarcodes);
    // Seeding with the main barcode makes an extra barcode equal to it count as a duplicate; the
    // set later becomes the list of barcodes checked against the database.
    QSet<QString> seen;
    if (!g.barCode.isEmpty())
        seen.insert(g.barCode);
    for (const QString& raw : d.extraBarcodes.mid(0, kMostExtraBarcodes)) {
        const QString b = CheckedCode(raw, QStringLiteral("附加条码"), kLongestBarcode, false, e);
        if (b.isEmpty())
            continue;
        if (seen.contains(b)) {
            e << QStringLiteral("条码 %1 重复。").arg(b);
            continue;
        }
        seen.insert(b);
        g.extraBarcodes << b;
    }
    // The database is queried only once every field has passed, so a malformed code or barcode is
    // never looked up.
    if (!e.isEmpty())
        return c;

    if (db.scalar(QStringLiteral("select count(*) from B_Goods where Code=:Code and GoodsId<>:GoodsId"),
                  {{QStringLiteral("Code"), g.code}, {QStringLiteral("GoodsId"), goodsId}})
            .toInt() > 0)
        e << QStringLiteral("商品代码 %1 已被其他商品使用。").arg(g.code);
    // Every distinct barcode is checked, the main one included.
    for (const QString& b : std::as_const(seen))
        if (barcodeTaken(db, b, goodsId))
            e << QStringLiteral("条码 %1 已被其他商品使用。").arg(b);
    return c;
}

QString storeName(const hv::Db& db, int storeId)
{
    // Store 0 stands for all stores; an unknown store id gives a null string, which ChangePrice
    // refuses.
    if (storeId == 0)
        return QStringLiteral("所有门店");
    const QVariant name = db.scalar(QStringLiteral("select Name from B_Store where StoreId=:StoreId"), {{QStringLiteral("StoreId"), storeId}});
    return name.isValid() ? name.toString() : QString();
}

} // namespace

// Keyset paging on GoodsId: the caller passes the previous page's nextAfter as afterId, starting
// from 0.
GoodsPage SearchGoods(const hv::Db& db, const QString& textIn, int afterId, int pageSize)
{
    const QString text = textIn.trimmed();
    GoodsPage page;
    // No stored text holds a NUL; SQLite would read the text only up to it.
    if (text.contains(QChar(u'\0')) || text.size() > kLongestText)
        return page;
    QString condition = QStringLiteral("GoodsId>:After");
    hv::Params params{{QStringLiteral("After"), afterId}};
    if (!text.isEmpty()) {
        // The escaped text is wrapped in % on both sides, so it matches anywhere in the code,
        // barcode, find code, model or name, with '!' as the escape character.
        const QString like = hv::store::CaseBlindLike(db) + QStringLiteral(":Pattern escape '!'");
        QString contains = QStringLiteral("(Code") + like + QStringLiteral(" or BarCode") + like + QStringLiteral(" or FindCode") + like +
                           QStringLiteral(" or Model") + like + QStringLiteral(" or Name") + like + u')';
        params.emplace_back(QStringLiteral("Pattern"), u'%' + hv::store::LikeLiteral(text) + u'%');
        // On SQLite the trigram index narrows the rows the like condition reads.
        const QString match = db.isSqlite() ? hv::store::GoodsSearchMatch(text) : QString();
        // The trigram condition is only added with "and" in front of the like test, so it narrows
        // the rows read without changing the result; when it gives no match expression, or the
        // search table is absent, the plain like scan runs alone.
        if (!match.isEmpty() && db.hasTable(hv::store::kGoodsSearchTable)) {
            contains = QStringLiteral("(GoodsId in (select rowid from B_GoodsSearch where B_GoodsSearch match :Trigrams) and ") + contains + u')';
            params.emplace_back(QStringLiteral("Trigrams"), match);
        }
        // Extra barcodes match only exactly, never as a substring.
        condition += QStringLiteral(" and (") + contains + QStringLiteral(" or GoodsId in (select GoodsId from B_BarCode where BarCode=:Text))");
        params.emplace_back(QStringLiteral("Text"), text);
    }
    // One row beyond the page size is fetched to learn whether more exist; e.g. pageSize 50
    // returning 51 rows drops the 51st and sets nextAfter to the 50th row's GoodsId, while 50 or
    // fewer rows leave nextAfter unset.
    params.emplace_back(QStringLiteral("Limit"), pageSize + 1);
    QSqlQuery q = db.exec(QStringLiteral("select ") + kGoodsColumns + QStringLiteral(" from B_Goods where ") + condition +
                              QStringLiteral(" order by GoodsId limit :Limit"),
                          params);
    while (q.next())
        page.rows.append(readRow(q));
    if (page.rows.size() > pageSize) {
        page.rows.removeLast();
        page.nextAfter = page.rows.back().goodsId;
    }
    return page;
}

// Returns the stored texts as a draft the form can edit, or nothing when the id is unknown.
std::optional<GoodsRecord> LoadGoods(const hv::Db& db, int goodsId)
{
    QSqlQuery q = db.exec(QStringLiteral("select Code, BarCode, FindCode, Name, Model, Unit1, SPrice1, InSiderPrice, LowPrice, IsLowPrice "
                                         "from B_Goods where GoodsId=:GoodsId"),
                          {{QStringLiteral("GoodsId"), goodsId}});
    if (!q.next())
        return std::nullopt;
    GoodsRecord r;
    r.goodsId = goodsId;
    GoodsDraft& d = r.draft;
    d.code = q.value(0).toString();
    d.barCode = q.value(1).toString();
    d.findCode = q.value(2).toString();
    d.name = q.value(3).toString();
    d.model = q.value(4).toString();
    d.unit = q.value(5).toString();
    d.price = priceText(q.value(6));
    d.memberPrice = priceText(q.value(7));
    d.lowPrice = priceText(q.value(8));
    d.lowPriceOn = q.value(9).toInt() == 1;
    // The scale flag is not stored; it is derived from the code so that check's five-digit rule
    // holds on reload.
    static const QRegularExpression fiveDigits(QStringLiteral("^[0-9]{5}$"));
    d.scale = fiveDigits.match(d.code).hasMatch();
    QSqlQuery b = db.exec(QStringLiteral("select BarCode from B_BarCode where GoodsId=:GoodsId order by BarCode"),
                          {{QStringLiteral("GoodsId"), goodsId}});
    while (b.next())
        d.extraBarcodes << b.value(0).toString();
    return r;
}

// The common units come first, in their listed order, followed by every other non-empty unit
// already in B_Goods, each appearing once.
QStringList KnownUnits(const hv::Db& db)
{
    QStringList units;
    for (const char* u : kCommonUnits)
        units << QString::fromUtf8(u);
    QSqlQuery q = db.exec(QStringLiteral("select distinct Unit1 from B_Goods where Unit1<>''"));
    while (q.next())
        if (!units.contains(q.value(0).toString()))
            units << q.value(0).toString();
    return units;
}

// Only reports errors and writes nothing; a save runs the same checks again.
QStringList CheckGoods(const hv::Db& db, const GoodsDraft& draft, int goodsId)
{
    return check(db, draft, goodsId, KnownUnits(db)).errors;
}

namespace {

// Writes checked goods inside the caller's transaction; logged.
int writeGoods(const hv::Db& db, const Actor& by, int goodsId, const GoodsDraft& draft, const QStringList& units)
{
    // Loading first refuses a deleted item and keeps its old state for the log entry.
    std::optional<GoodsRecord> before;
    if (goodsId != 0) {
        before = LoadGoods(db, goodsId);
        if (!before)
            throw Refused(QStringLiteral("没有这个商品（可能已被删除）。"));
    }
    // The checks run again here, inside the transaction, so the clash queries see the same data
    // the writes will change.
    const CheckedGoods c = check(db, draft, goodsId, units);
    if (!c.errors.isEmpty())
        throw Refused(c.errors.join(QStringLiteral(" ")));
    const GoodsDraft& g = c.clean;
    // An empty main barcode is stored as NULL rather than as an empty string.
    hv::Params p{{QStringLiteral("Code"), g.code},
                 {QStringLiteral("BarCode"), g.barCode.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(g.barCode)},
                 {QStringLiteral("FindCode"), g.findCode},
                 {QStringLiteral("Name"), g.name},
                 {QStringLiteral("Model"), g.model},
                 {QStringLiteral("Unit1"), g.unit},
                 {QStringLiteral("SPrice1"), c.price.toDouble()},
                 {QStringLiteral("InSiderPrice"), c.memberPrice.toDouble()},
                 {QStringLiteral("LowPrice"), c.lowPrice.toDouble()},
                 {QStringLiteral("IsLowPrice"), g.lowPriceOn ? 1 : 0}};
    if (goodsId == 0) {
        // The new id is one more than the highest in use, and 1 on an empty table.
        goodsId = db.scalar(QStringLiteral("select coalesce(max(GoodsId),0)+1 from B_Goods")).toInt();
        p.emplace_back(QStringLiteral("GoodsId"), goodsId);
        // A new item copies its sale price into SPrice2 to SPrice4 as well and takes fixed
        // defaults for every column the form does not edit.
        db.exec(QStringLiteral("insert into B_Goods (GoodsId, Code, BarCode, FindCode, Name, Model, Unit1, UnitRate, PKBarCode, PKPrice, "
                               "SPrice1, SPrice2, SPrice3, SPrice4, InSiderPrice, GoodsDiscount, SPPrice, SPDiscount, SPQuantity, "
                               "SPMakeQty, SPBillQty, SPQuantityTo, LowPrice, IsLowPrice, PointFlag, PointRate, IsAliPay, IsCombine, "
                               "IsStock, IsUsed) values (:GoodsId, :Code, :BarCode, :FindCode, :Name, :Model, :Unit1, 1, null, 0, "
                               ":SPrice1, :SPrice1, :SPrice1, :SPrice1, :InSiderPrice, 100, 0, 0, 0, 0, 0, 0, :LowPrice, :IsLowPrice, "
                               "0, 0, 1, 0, 1, 1)"),
                p);
    } else {
        p.emplace_back(QStringLiteral("GoodsId"), goodsId);
        db.exec(QStringLiteral("update B_Goods set Code=:Code, BarCode=:BarCode, FindCode=:FindCode, Name=:Name, Model=:Model, "
                               "Unit1=:Unit1, SPrice1=:SPrice1, InSiderPrice=:InSiderPrice, LowPrice=:LowPrice, IsLowPrice=:IsLowPrice "
                               "where GoodsId=:GoodsId"),
                p);
        // Extra barcodes are replaced wholesale: every old one is deleted and the checked list is
        // inserted below.
        db.exec(QStringLiteral("delete from B_BarCode where GoodsId=:GoodsId"), {{QStringLiteral("GoodsId"), goodsId}});
    }
    for (const QString& b : g.extraBarcodes)
        db.exec(QStringLiteral("insert into B_BarCode (BarCode, GoodsId) values (:BarCode, :GoodsId)"),
                {{QStringLiteral("BarCode"), b}, {QStringLiteral("GoodsId"), goodsId}});
    const QString subject = QStringLiteral("商品 %1 %2").arg(g.code, g.name);
    // Every save writes a goods entry; an existing item also gets a price entry when any of its
    // two-decimal price texts or its low-price switch changed, e.g. a sale price going from "5.00"
    // to "5.50".
    WriteLog(db, by, QStringLiteral("商品"), subject, before ? summary(before->draft) : QString(), summary(g));
    if (before && (before->draft.price != g.price || before->draft.memberPrice != g.memberPrice || before->draft.lowPrice != g.lowPrice ||
                   before->draft.lowPriceOn != g.lowPriceOn))
        WriteLog(db, by, QStringLiteral("价格"), subject + QStringLiteral("（所有门店）"),
                 QStringLiteral("售价=%1；会员价=%2；特价=%3").arg(before->draft.price, before->draft.memberPrice, before->draft.lowPrice),
                 QStringLiteral("售价=%1；会员价=%2；特价=%3").arg(g.price, g.memberPrice, g.lowPrice));
    return goodsId;
}

} // namespace


// The transaction commits only if writeGoods returns; a Refused throw leaves it uncommitted.
int SaveGoods(const hv::Db& db, const Actor& by, int goodsId, const GoodsDraft& draft)
{
    hv::Transaction tx(db);
    const int id = writeGoods(db, by, goodsId, draft, KnownUnits(db));
    tx.commit();
    return id;
}

// Both figures are checked before any transaction opens. Store 0 sets the goods-level price and
// clears each store's own price; any other store gets its own B_StorePrice row. An empty member
// price leaves the current member price as it is.
void ChangePrice(const hv::Db& db, const Actor& by, int goodsId, int storeId, const QString& priceIn, const QString& memberIn)
{
    QStringList e;
    const auto price = CheckedMoney(priceIn, QStringLiteral("售价"), hv::Money(), kHighestPrice, true, e);
    const auto member = CheckedMoney(memberIn, QStringLiteral("会员价"), hv::Money(), kHighestPrice, false, e);
    if (price && member && *member > *price)
        e << QStringLiteral("会员价不能高于售价。");
    if (!e.isEmpty())
        throw Refused(e.join(QStringLiteral(" ")));
    hv::Transaction tx(db);
    const std::optional<GoodsRecord> goods = LoadGoods(db, goodsId);
    if (!goods)
        throw Refused(QStringLiteral("没有这个商品（可能已被删除）。"));
    const QString store = storeName(db, storeId);
    if (store.isNull())
        throw Refused(QStringLiteral("没有这个门店。"));
    // The effective price for this store is read before the updates, so the log shows what the
    // store actually sold at.
    const hv::Money oldPrice = StorePrice(db, goodsId, storeId);
    const hv::Params goodsKey{{QStringLiteral("GoodsId"), goodsId}};
    const hv::Params storeKey{{QStringLiteral("StoreId"), storeId}, {QStringLiteral("GoodsId"), goodsId}};
    // Adds the price column to a copy of the key parameters, so goodsKey and storeKey stay
    // reusable.
    const auto with = [](hv::Params p, const char* column, const hv::Money& value) {
        p.emplace_back(QString::fromLatin1(column), value.toDouble());
        return p;
    };
    if (storeId == 0) {
        db.exec(QStringLiteral("update B_Goods set SPrice1=:SPrice1 where GoodsId=:GoodsId"), with(goodsKey, "SPrice1", *price));
        // Every store sells at the new price: their own list prices give way.
        db.exec(QStringLiteral("update B_StorePrice set SPrice1=null where GoodsId=:GoodsId"), goodsKey);
        if (member) {
            db.exec(QStringLiteral("update B_Goods set InSiderPrice=:InSiderPrice where GoodsId=:GoodsId"),
                    with(goodsKey, "InSiderPrice", *member));
            db.exec(QStringLiteral("update B_StorePrice set InSiderPrice=null where GoodsId=:GoodsId"), goodsKey);
        }
    } else {
        // The row is created with only its key when missing, so the update below always has a row
        // to set.
        if (db.scalar(QStringLiteral("select count(*) from B_StorePrice where StoreId=:StoreId and GoodsId=:GoodsId"), storeKey).toInt() == 0)
            db.exec(QStringLiteral("insert into B_StorePrice (StoreId, GoodsId) values (:StoreId, :GoodsId)"), storeKey);
        db.exec(QStringLiteral("update B_StorePrice set SPrice1=:SPrice1 where StoreId=:StoreId and GoodsId=:GoodsId"),
                with(storeKey, "SPrice1", *price));
        if (member)
            db.exec(QStringLiteral("update B_StorePrice set InSiderPrice=:InSiderPrice where StoreId=:StoreId and GoodsId=:GoodsId"),
                    with(storeKey, "InSiderPrice", *member));
    }
    // The old side logs only the sale price; the new side adds the member price when one was
    // given.
    WriteLog(db, by, QStringLiteral("价格"), QStringLiteral("商品 %1 %2（%3）").arg(goods->draft.code, goods->draft.name, store),
             QStringLiteral("售价=%1").arg(oldPrice.toFixed2()),
             QStringLiteral("售价=%1%2").arg(price->toFixed2(), member ? QStringLiteral("；会员价=") + member->toFixed2() : QString()));
    tx.commit();
}

QList<StoreRow> ListStores(const hv::Db& db)
{
    QSqlQuery q = db.exec(QStringLiteral("select StoreId, Code, Name from B_Store order by Code"));
    QList<StoreRow> out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return out;
}

// A store's own sale price wins; a NULL one, for example after an all-store change cleared it,
// falls back to the goods-level price.
hv::Money StorePrice(const hv::Db& db, int goodsId, int storeId)
{
    const QVariant v = db.scalar(QStringLiteral("select coalesce((select p.SPrice1 from B_StorePrice p where p.StoreId=:StoreId and "
                                                "p.GoodsId=g.GoodsId), g.SPrice1) from B_Goods g where g.GoodsId=:GoodsId"),
                                 {{QStringLiteral("StoreId"), storeId}, {QStringLiteral("GoodsId"), goodsId}});
    return hv::Money::fromVariant(v);
}

} // namespace office

// The import of goods lives here, beside the checks it shares with the form.
#include "Gbk.h"
#include "GoodsImport.h"

#include <QHash>
#include <algorithm>
#include <QStringDecoder>

namespace office {

namespace {

// RFC 4180 fields: quotes around a field, "" for a quote inside, line breaks
// inside quotes; CRLF or LF between records. Stops after limit records.
QList<QStringList> parseCsv(const QString& text, int limit, bool& tooMany)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool any = false;
    tooMany = false;
    // A blank line, meaning a single empty field with no quote or comma seen, is dropped, while a
    // line holding just "" is kept as one empty field.
    const auto endRecord = [&] {
        record << field;
        field.clear();
        if (any || record.size() > 1 || !record.front().isEmpty())
            records << record;
        record.clear();
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens quoting only at the start of a field; a quote in the middle of a field is
        // kept as a literal character.
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
            any = true;
        } else if (c == u',') {
            record << field;
            field.clear();
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            // CRLF counts as one break, and a lone CR also ends a record.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            endRecord();
            // Checked after each record, so parsing stops as soon as limit is passed instead of
            // reading the whole file.
            if (records.size() > limit) {
                tooMany = true;
                return records;
            }
        } else {
            field += c;
        }
    }
    // The last record is closed even when the file has no final line break.
    if (!field.isEmpty() || !record.isEmpty() || any)
        endRecord();
    tooMany = records.size() > limit;
    return records;
}

// A UTF-8 byte-order mark is stripped, then strict UTF-8 is tried; any decoding error hands the
// bytes to hv::FromGbk, whose empty result means neither encoding fits.
std::optional<QString> decode(const QByteArray& file)
{
    QByteArray bytes = file;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return hv::FromGbk(bytes);
}

} // namespace

int ImportPreview::badRows() const
{
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const ImportRow& r) { return !r.errors.isEmpty(); }));
}

// File-level problems are checked in order and the first one found ends the preview with no rows;
// otherwise every data row is returned with its own errors.
ImportPreview PreviewGoodsCsv(const hv::Db& db, const QByteArray& file)
{
    ImportPreview p;
    if (file.size() > kLargestImportFile) {
        p.fileError = QStringLiteral("文件太大（最大 %1 MB）。").arg(kLargestImportFile / 1024 / 1024);
        return p;
    }
    const std::optional<QString> text = decode(file);
    if (!text) {
        p.fileError = QStringLiteral("文件既不是 UTF-8 也不是 GBK 编码的文本。");
        return p;
    }
    bool tooMany = false;
    // The limit counts the header line, so a file is refused only when it has more than
    // kMostImportRows data rows.
    const QList<QStringList> records = parseCsv(*text, kMostImportRows + 1, tooMany);
    if (tooMany) {
        p.fileError = QStringLiteral("文件超过 %1 行，请分批导入。").arg(kMostImportRows);
        return p;
    }
    // The file needs a header line and at least one goods line.
    if (records.size() < 2) {
        p.fileError = QStringLiteral("文件中没有商品行（第一行应是列名）。");
        return p;
    }
    QHash<QString, int> column;
    // Header names are trimmed; when a name repeats, the later column wins.
    for (int i = 0; i < records[0].size(); ++i)
        column.insert(records[0][i].trimmed(), i);
    QStringList missing;
    for (const char* needed : {"商品代码", "商品名称", "单位", "售价"})
        if (!column.contains(QString::fromUtf8(needed)))
            missing << QString::fromUtf8(needed);
    if (!missing.isEmpty()) {
        p.fileError = QStringLiteral("缺少列：%1。").arg(missing.join(QStringLiteral("、")));
        return p;
    }
    // A row shorter than the header yields empty text for the missing cells.
    const auto cell = [&](const QStringList& r, const char* name) {
        const int i = column.value(QString::fromUtf8(name), -1);
        return i >= 0 && i < r.size() ? r[i] : QString();
    };
    const QStringList units = KnownUnits(db);
    QHash<QString, int> codeLine, barcodeLine;
    for (int n = 1; n < records.size(); ++n) {
        const QStringList& r = records[n];
        ImportRow row;
        // Records are numbered with the header as 1, so the first goods row is 2.
        row.line = n + 1;
        const QString typedCode = cell(r, "商品代码").trimmed();
        const QVariant existing = db.scalar(QStringLiteral("select GoodsId from B_Goods where Code=:Code"), {{QStringLiteral("Code"), typedCode}});
        // An empty code never matches an existing item, so such a row counts as new goods and
        // fails the required-code check.
        row.goodsId = existing.isValid() && !typedCode.isEmpty() ? existing.toInt() : 0;
        // Goods already there keep what the file does not name (extra barcodes, the low price).
        if (row.goodsId != 0)
            row.draft = LoadGoods(db, row.goodsId)->draft;
        GoodsDraft& d = row.draft;
        // A cell is taken only when its column exists, so existing goods keep the values of absent
        // columns, and new goods keep the draft's defaults.
        const auto take = [&](QString& to, const char* name) {
            if (column.contains(QString::fromUtf8(name)))
                to = cell(r, name);
        };
        take(d.code, "商品代码");
        take(d.name, "商品名称");
        take(d.unit, "单位");
        take(d.price, "售价");
        take(d.barCode, "条形码");
        take(d.model, "规格型号");
        take(d.findCode, "助记码");
        take(d.memberPrice, "会员价");
        // The row's own GoodsId is passed so that its current code and barcodes do not count as
        // taken.
        row.errors = check(db, d, row.goodsId, units).errors;
        const QString code = d.code.trimmed();
        const QString barcode = d.barCode.trimmed();
        if (!code.isEmpty() && codeLine.contains(code))
            row.errors << QStringLiteral("商品代码 %1 与第 %2 行重复。").arg(code).arg(codeLine.value(code));
        if (!barcode.isEmpty() && barcodeLine.contains(barcode))
            row.errors << QStringLiteral("条码 %1 与第 %2 行重复。").arg(barcode).arg(barcodeLine.value(barcode));
        codeLine.insert(code, row.line);
        if (!barcode.isEmpty())
            barcodeLine.insert(barcode, row.line);
        p.rows << row;
    }
    return p;
}

// The preview is rebuilt inside the transaction, and any bad row refuses the whole file, listing
// at most 20 of the bad rows.
int ImportGoods(const hv::Db& db, const Actor& by, const QByteArray& file)
{
    hv::Transaction tx(db);
    const ImportPreview p = PreviewGoodsCsv(db, file);
    if (!p.fileError.isEmpty())
        throw Refused(p.fileError);
    if (!p.importable()) {
        QStringList reasons;
        for (const ImportRow& r : p.rows)
            if (!r.errors.isEmpty() && reasons.size() < 20)
                reasons << QStringLiteral("第 %1 行：%2").arg(r.line).arg(r.errors.join(QStringLiteral(" ")));
        throw Refused(QStringLiteral("有 %1 行不正确，没有导入任何商品。").arg(p.badRows()) + reasons.join(QStringLiteral("；")));
    }
    const QStringList units = KnownUnits(db);
    // Each row is written through the same checks and logging as a form save, and the count
    // returned is the number of goods lines in the file.
    for (const ImportRow& r : p.rows)
        writeGoods(db, by, r.goodsId, r.draft, units);
    tx.commit();
    return static_cast<int>(p.rows.size());
}

} // namespace office
