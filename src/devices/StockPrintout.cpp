/*
 * Lays out the stock list as fixed-width GBK text, measuring every column in bytes, then sends it
 * to a raw printer. Any exception while building or sending becomes a message to the cashier and a
 * false result.
 */
#include "StockPrintout.h"

#include "Db.h"
#include "Gbk.h"
#include "Utils.h"

namespace devices {

namespace {

// A negative count gives no padding, so padRight never shortens a text that is already too long.
QByteArray spaces(qsizetype n) { return n > 0 ? QByteArray(n, ' ') : QByteArray(); }
QByteArray padRight(const QByteArray& s, qsizetype width) { return s + spaces(width - s.size()); }

// The first n bytes of a GBK text, ending before a double-byte character that
// would be split.
QByteArray cutWhole(const QByteArray& gbk, qsizetype n)
{
    qsizetype end = 0;
    while (end < gbk.size()) {
        // A byte of 0x81 or more starts a two-byte character. With n 5, "ab" followed by two such
        // characters stops at 4 bytes, since the second character would end at 6.
        const qsizetype next = end + (static_cast<unsigned char>(gbk[end]) >= 0x81 ? 2 : 1);
        if (next > n)
            break;
        end = next;
    }
    return gbk.left(end);
}

} // namespace

QByteArray BuildStockPrintoutText(const std::vector<StockPrintLine>& lines, int width, const QString& cashierCode,
                                  const QDateTime& time, int footerNum)
{
    // Width 32 gives 18; width 33 gives 19, lowered to 18.
    const int nameWidth = (width - 14) - ((width - 14) % 2);
    QByteArray text;
    auto line = [&text](const QByteArray& s) { text += s + "\r\n"; };
    const QByteArray title = hv::ToGbk(QStringLiteral("商品库存"));
    // The title is 8 GBK bytes, so a width of 32 puts 12 spaces before it.
    line(spaces((width - title.size()) / 2) + title);
    line({});
    line(hv::ToGbk(QStringLiteral("收银员:%1").arg(cashierCode)));
    line(hv::ToGbk(QStringLiteral("时间:%1").arg(time.toString(QStringLiteral("yyyy-MM-dd hh:mm")))));
    line({});
    // Each heading is 4 bytes: 4 plus 5 spaces fills the 9-byte code column, and 4 plus nameWidth
    // − 4 fills the name column.
    line(hv::ToGbk(QStringLiteral("货号")) + spaces(5) + hv::ToGbk(QStringLiteral("品名")) + spaces(nameWidth - 4) +
         hv::ToGbk(QStringLiteral("数量")));
    const QByteArray rule(width, '-');
    line(rule);
    for (const StockPrintLine& l : lines) {
        QByteArray name = hv::ToGbk(l.name);
        if (name.size() > nameWidth - 2)
            name = cutWhole(name, nameWidth - 2);
        line(padRight(hv::ToGbk(l.code), 9) + padRight(name, nameWidth + 1));
        const QByteArray barcode = hv::ToGbk(l.barcode);
        // Each goods takes two lines: code and name, then the barcode, with the quantity starting
        // 5 bytes before the end of the line.
        line(barcode + spaces(width - 5 - barcode.size()) + hv::GeneralText(l.quantity).toLatin1());
    }
    line(rule);
    for (int i = 0; i < footerNum; ++i)
        text += "\r\n";
    return text;
}

bool PrintStockList(RawPrinter& printer, hv::Prompter& prompter, const QString& printerName,
                    const std::vector<StockPrintLine>& lines, int width, const QString& cashierCode,
                    const QDateTime& time, int footerNum)
{
    // Building the text is inside the try as well, so its exceptions are reported too.
    try {
        return SendRawToPrinter(printer, prompter, printerName, QStringLiteral("商品库存"),
                                BuildStockPrintoutText(lines, width, cashierCode, time, footerNum));
    } catch (const std::exception& e) {
        prompter.message(QStringLiteral("打印库存失败：%1").arg(hv::ErrorText(e)), hv::kTitleError, hv::Icon::Error);
        return false;
    }
}

} // namespace devices
