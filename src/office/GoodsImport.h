#pragma once
#include "Goods.h"

#include <QByteArray>

// Goods from a CSV file (UTF-8, with or without its mark, or GBK): a preview
// that names every row's errors, then the import of the whole file in one
// transaction, written only when no row has an error. A row whose code is
// already in the catalogue updates those goods.
namespace office {

inline constexpr int kMostImportRows = 50'000;
inline constexpr qsizetype kLargestImportFile = 20 * 1024 * 1024;

struct ImportRow {
    int line = 0;          // line of the file, the header being line 1
    int goodsId = 0;       // goods of the same code, updated; 0 for new goods
    GoodsDraft draft;
    QStringList errors;
};

struct ImportPreview {
    QString fileError;     // the whole file is refused (encoding, size, columns)
    QList<ImportRow> rows;
    int badRows() const;
    bool importable() const { return fileError.isEmpty() && !rows.isEmpty() && badRows() == 0; }
};

// Columns by their header: 商品代码, 商品名称, 单位 and 售价 are needed;
// 条形码, 规格型号, 助记码, 会员价 may be there.
ImportPreview PreviewGoodsCsv(const hv::Db& db, const QByteArray& file);

// Checks every row again and writes them all, or nothing (Refused with the
// rows' errors). Returns the number of goods written; each is logged.
int ImportGoods(const hv::Db& db, const Actor& by, const QByteArray& file);

} // namespace office
