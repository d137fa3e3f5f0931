#pragma once
#include "OfficeBase.h"

#include <QList>
#include <optional>

// Goods of the back office as the tills download them (B_Goods, B_BarCode,
// B_StorePrice): the list, the goods form and price changes.
namespace office {

struct GoodsRow {
    int goodsId = 0;
    QString code, barCode, name, model, unit;
    hv::Money price, memberPrice, lowPrice;
    bool lowPriceOn = false;
};

struct GoodsPage {
    QList<GoodsRow> rows;
    int nextAfter = 0; // GoodsId to continue after; 0 on the last page
};

// Goods whose code, barcode, search code, model or name holds the text (any
// part, blind to case) or whose extra barcode is the text, in GoodsId order
// after afterId; all goods for an empty text.
GoodsPage SearchGoods(const hv::Db& db, const QString& text, int afterId, int pageSize);

// The goods form as typed: every figure is text until checked.
struct GoodsDraft {
    QString code, barCode, findCode, name, model, unit;
    QString price, memberPrice, lowPrice;
    bool lowPriceOn = false;
    bool scale = false;           // sold by a scale label: the code is the label's five digits
    QStringList extraBarcodes;    // further barcodes of the same goods
};

struct GoodsRecord {
    int goodsId = 0;
    GoodsDraft draft; // the stored values as the form shows them
};
std::optional<GoodsRecord> LoadGoods(const hv::Db& db, int goodsId);

// Units a goods may have: the common ones and every unit already in use.
QStringList KnownUnits(const hv::Db& db);

// Every reason the draft cannot be saved (empty when it can); goodsId 0 for new goods.
QStringList CheckGoods(const hv::Db& db, const GoodsDraft& draft, int goodsId);

// Creates (goodsId 0) or updates goods with their extra barcodes; logged.
// Returns the GoodsId. Refused with every reason when the draft is bad.
int SaveGoods(const hv::Db& db, const Actor& by, int goodsId, const GoodsDraft& draft);

// A new list price (and member price, when given) for one store (B_StorePrice)
// or for all (storeId 0: B_Goods, the stores' own list prices withdrawn); logged.
void ChangePrice(const hv::Db& db, const Actor& by, int goodsId, int storeId, const QString& price, const QString& memberPrice);

struct StoreRow {
    int storeId = 0;
    QString code, name;
};
QList<StoreRow> ListStores(const hv::Db& db);

// The list price of the goods in a store, its own or the goods' one.
hv::Money StorePrice(const hv::Db& db, int goodsId, int storeId);

} // namespace office
