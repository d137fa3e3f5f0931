// The catalogue of the benchmarks: 200 000 goods and 300 000 extra barcodes
// in a till's local store (scaled by TAVMO_BENCH_SCALE), as a full download
// would leave them.
#pragma once
#include "BenchTill.h"
#include "Db.h"

#include <QSqlQuery>
#include <QString>

namespace benchtill {

inline const int kGoods = benchtill::Scaled(200000);
inline const int kExtraBarcodes = benchtill::Scaled(300000);
// The first kScaleGoods goods (i below this count) take five-digit codes from scaleCode instead of
// the "G" codes.
inline const int kScaleGoods = benchtill::Scaled(2000); // goods with five-digit codes, sold by scale label

// Pads the number to twelve digits and appends the check digit, weighting digits 1 and 3
// alternately from the left; for 690000000000 the sum is 6*1 + 9*3 = 33, so the check digit is (10
// - 3) % 10 = 7, giving "6900000000007".
inline QString ean13(qint64 twelveDigits)
{
    const QString body = QStringLiteral("%1").arg(twelveDigits, 12, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += body.at(i).digitValue() * (i % 2 ? 3 : 1);
    return body + QString::number((10 - sum % 10) % 10);
}

// Good i gets barcode 690000000000 + i, so each good's barcode differs and stays apart from the
// extra barcodes, which start at 500000000000.
inline QString localBarcode(int i) { return ean13(690000000000LL + i); }
inline QString scaleCode(int i) { return QStringLiteral("%1").arg(10000 + i, 5, 10, QLatin1Char('0')); }

// Fills the local store as a full download would, in one transaction.
inline void generateLocalCatalogue(const hv::Db& store)
{
    // All inserts of both tables share one transaction, committed only after the last row.
    hv::Transaction t(store);
    // SPQuantity, SPMakeQty, PointRate and IsCombine are written as 0 and IsStock and IsUsed as 1
    // for every good, so only the bound columns vary.
    QSqlQuery g = store.prepare(QStringLiteral(
        "insert into B_Goods(GoodsId,Code,BarCode,FindCode,Name,Model,Unit1,UnitRate,PKBarCode,PKPrice,SPrice1,SPQuantity,"
        "SPMakeQty,PointRate,IsCombine,IsStock,IsUsed) values(:GoodsId,:Code,:BarCode,:FindCode,:Name,:Model,:Unit1,"
        ":UnitRate,:PKBarCode,:PKPrice,:SPrice1,0,0,0,0,1,1)"));
    const char* const names[] = {"矿泉水", "方便面", "牛奶", "饼干", "洗衣粉", "牙膏", "毛巾", "酱油", "大米", "苹果"};
    for (int i = 0; i < kGoods; ++i) {
        // Every tenth good is a package of twelve whose package price is eleven unit prices: for i
        // = 10 the price is 1 + 10 / 10.0 = 2.0 and PKPrice is 22.0.
        const bool packaged = i % 10 == 0;
        // Prices cycle through 1.0 to 50.9 in steps of 0.1 every 500 goods.
        const double price = 1 + (i % 500) / 10.0;
        hv::Db::bind(g, QStringLiteral("GoodsId"), i + 1, store.kind());
        // Scale goods get codes such as "10000"; the rest get "G" and six digits, e.g. "G002000".
        hv::Db::bind(g, QStringLiteral("Code"), i < kScaleGoods ? scaleCode(i) : QStringLiteral("G%1").arg(i, 6, 10, QLatin1Char('0')), store.kind());
        hv::Db::bind(g, QStringLiteral("BarCode"), localBarcode(i), store.kind());
        hv::Db::bind(g, QStringLiteral("FindCode"), QStringLiteral("PY%1").arg(i), store.kind());
        hv::Db::bind(g, QStringLiteral("Name"), QString::fromUtf8(names[i % 10]) + QString::number(i), store.kind());
        hv::Db::bind(g, QStringLiteral("Model"), QStringLiteral("%1g").arg(100 + i % 900), store.kind());
        hv::Db::bind(g, QStringLiteral("Unit1"), QStringLiteral("个"), store.kind());
        hv::Db::bind(g, QStringLiteral("UnitRate"), packaged ? 12.0 : 1.0, store.kind());
        // The package barcode is "1" before the good's own barcode, so it cannot equal any unit
        // barcode.
        hv::Db::bind(g, QStringLiteral("PKBarCode"), packaged ? QStringLiteral("1") + localBarcode(i) : QString(), store.kind());
        hv::Db::bind(g, QStringLiteral("PKPrice"), packaged ? price * 11 : 0.0, store.kind());
        hv::Db::bind(g, QStringLiteral("SPrice1"), price, store.kind());
        store.execPrepared(g);
    }
    QSqlQuery b = store.prepare(QStringLiteral("insert into B_BarCode(BarCode,GoodsId) values(:BarCode,:GoodsId)"));
    for (int j = 0; j < kExtraBarcodes; ++j) {
        hv::Db::bind(b, QStringLiteral("BarCode"), ean13(500000000000LL + j * 41LL), store.kind());
        // Extra barcode j goes to good 1 + 7j modulo kGoods: j = 0 to good 1, j = 1 to good 8, so
        // most goods end up with more than one extra barcode.
        hv::Db::bind(b, QStringLiteral("GoodsId"), 1 + (j * 7) % kGoods, store.kind());
        store.execPrepared(b);
    }
    t.commit();
    // Runs after the commit so the statistics cover all the new rows.
    store.exec(QStringLiteral("analyze"));
}

} // namespace benchtill
