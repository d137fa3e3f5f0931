#pragma once
#include "RawPrinter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace devices {

// One goods of the stock printout.
struct StockPrintLine {
    QString code, barcode, name;
    double quantity = 0;
};

// The stock printout "商品库存" as GBK bytes, lines ending with CR LF, for a
// line width of `width` bytes (a Chinese character takes two): the code
// column is 9 wide, the quantity column 5, the name column width − 14 lowered
// to even. A name longer than its column less two is cut to that many bytes,
// one byte fewer when the cut would split a character. `footerNum` empty
// lines follow.
QByteArray BuildStockPrintoutText(const std::vector<StockPrintLine>& lines, int width, const QString& cashierCode,
                                  const QDateTime& time, int footerNum);

// Sends the printout as one raw document named "商品库存"; a refusal of the
// print system is told. True when the job was submitted.
bool PrintStockList(RawPrinter& printer, hv::Prompter& prompter, const QString& printerName,
                    const std::vector<StockPrintLine>& lines, int width, const QString& cashierCode,
                    const QDateTime& time, int footerNum);

} // namespace devices
