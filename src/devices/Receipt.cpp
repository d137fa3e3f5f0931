/*
 * Builds the receipt bytes of a sale and of a cashier's shift summary, and reads the [Options]
 * keys that steer them. ReceiptSettings::read turns POS.ini text into typed settings with
 * fallbacks. BuildReceiptText then lays out the header, column heads, goods rows, totals, tenders
 * and footers, converting each piece to GBK before measuring so widths count printer columns.
 * BuildShiftSummaryText assembles plain text and converts it once at the end.
 */
#include "Receipt.h"

#include "Gbk.h"
#include "IniFile.h"
#include "Utils.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace devices {

namespace {

const QByteArray kCrLf("\r\n");

// Widths count GBK bytes, so every piece is converted before it is measured.
QByteArray gbk(const QString& text) { return hv::ToGbk(text); }
QByteArray general(double value) { return hv::GeneralText(value).toLatin1(); }
QByteArray general(hv::Money value) { return general(value.toDouble()); }

// Negative counts give nothing, so a value wider than its column just pushes the rest of the row
// to the right.
QByteArray spaces(qsizetype n) { return n > 0 ? QByteArray(n, ' ') : QByteArray(); }
// The first n bytes, even when that splits a double-byte character.
QByteArray cut(const QByteArray& s, qsizetype n) { return n > 0 ? s.left(n) : QByteArray(); }
QByteArray padRight(const QByteArray& s, qsizetype width) { return s + spaces(width - s.size()); }
// Right-aligned like "%5s": a longer value is kept whole.
QByteArray padLeft(const QByteArray& s, qsizetype width) { return spaces(width - s.size()) + s; }

// Appends a right-aligned column of at least `width` bytes, with at least one
// blank between it and what precedes, so a wide value never runs into its
// neighbour.
void appendColumn(QByteArray& row, const QByteArray& value, qsizetype width)
{
    QByteArray cell = padLeft(value, width);
    // Example: row "ab", value "12345678", width 7: padLeft adds no blanks, so one is put in
    // front, giving "ab 12345678".
    if (!row.isEmpty() && !row.endsWith(' ') && !cell.startsWith(' '))
        cell.prepend(' ');
    row += cell;
}

// Integer division truncates toward zero, so a text wider than the line gets no blanks.
QByteArray centred(const QByteArray& s, int width) { return spaces((width - s.size()) / 2) + s; }

// Header2, Footer1 and Footer2 are centred when they start with "@".
QByteArray atCentred(const QString& text, int width)
{
    if (text.startsWith(u'@'))
        return centred(gbk(text.mid(1)), width);
    return gbk(text);
}

int intSetting(const QString& text, int fallback)
{
    bool ok = false;
    // Surrounding blanks are ignored; any other text, an empty value included, gives the fallback.
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

QByteArray tenderLabel(PayType payType)
{
    switch (payType) {
    case PayType::WeChatPay: return gbk(QStringLiteral("微    信："));
    case PayType::Alipay: return gbk(QStringLiteral("支 付 宝："));
    case PayType::Meituan: return gbk(QStringLiteral("美    团："));
    case PayType::Eleme: return gbk(QStringLiteral("饿 了 么："));
    case PayType::None:
    // None, BankCard and any value outside the listed cases get the bank-card label below.
    case PayType::BankCard: break;
    }
    return gbk(QStringLiteral("银 行 卡："));
}

// A port starting with "." is a file relative to the program folder (where
// POS.ini is), not to the folder the till was started from, so a copied
// program folder prints into its own file.
QString portInProgramFolder(const QString& iniPath, const QString& port)
{
    const QString name = port.trimmed();
    if (!name.startsWith(u'.'))
        return port;
    // Example: iniPath "/pos/POS.ini" and port "./out.txt" give "/pos/out.txt"; other ports are
    // returned untrimmed.
    return QDir::cleanPath(QFileInfo(iniPath).absoluteDir().absoluteFilePath(name));
}

} // namespace

ReceiptSettings ReceiptSettings::read(const QString& iniPath)
{
    const QString section = QStringLiteral("Options");
    auto text = [&](const char* key, const QString& fallback = {}) {
        return hv::ReadSetting(iniPath, section, QString::fromLatin1(key), fallback);
    };
    // A flag is on only when its text equals hv::kYes exactly; a missing key reads as empty and so
    // is off.
    auto yes = [&](const char* key) { return text(key) == hv::kYes; };

    ReceiptSettings s;
    s.printReceipts = text("Printer") == hv::kPresent;
    s.printerName = text("PrinterName");
    s.paperSize = text("PaperSize");
    // Values below 30 and non-numbers both give 30.
    s.charNum = std::max(30, intSetting(text("CharNum"), 30));
    // BillNum gets no lower bound here: 0 or a negative count makes the callers' copy loops print
    // nothing.
    s.billNum = intSetting(text("BillNum", QStringLiteral("1")), 1);
    s.printMode = text("PrintMode");
    s.printPort = portInProgramFolder(iniPath, text("PrintPort"));
    s.header1 = text("Header1");
    s.header2 = text("Header2");
    s.footer1 = text("Footer1");
    s.footer2 = text("Footer2");
    s.footerNum = intSetting(text("FooterNum", QStringLiteral("8")), 8);
    s.discountCol = yes("DiscountCol");
    s.goodsOneLine = yes("GoodsOneLine");
    s.printBillNo = yes("PrintBillNo");
    s.printVipCard = yes("PrintVIPCard");
    s.printExeMan = yes("PrintExeMan");
    s.printPoint = yes("PrintPoint");
    s.printDisAmount = yes("PrintDisAmount");
    s.printGoodsCode = yes("PrintGoodscode"); // the settings dialog writes "PrintGoodsCode": one key
    s.printBarcode = yes("PrintBarcode");
    s.printOPrice = yes("PrintOPrice");
    return s;
}

QByteArray BuildReceiptText(const ReceiptBill& bill, const std::vector<ReceiptLine>& lines,
                            const ReceiptContext& context, const ReceiptSettings& settings, int width)
{
    const int c = width;
    // Example: width 32 with the discount column gives d 4 and a name column n of 32 - 23 - 4 = 5
    // bytes.
    const int d = settings.discountCol ? 4 : 0;
    // The 23 columns of quantity, list price, price and amount are kept even
    // when the list price is not printed.
    const int n = c - 23 - d;

    QByteArray out;
    auto line = [&](const QByteArray& text) { out += text + kCrLf; };

    line(centred(gbk(settings.header1), c));
    line(atCentred(settings.header2, c));
    if (context.reprint)
        line(centred(gbk(kReprintMark), c));
    line(gbk(QStringLiteral("收银员:%1 时间:%2")
                 .arg(context.cashierCode, bill.billDate.toString(QStringLiteral("yyyy-MM-dd hh:mm")))));
    if (settings.printBillNo)
        line(gbk(QStringLiteral("单号:%1").arg(bill.billNo)));
    if (settings.printVipCard) {
        line(gbk(QStringLiteral("会员卡号:%1 ").arg(context.memberCardNo)));
        if (!context.memberCardNo.isEmpty() && context.isStoredValueCard)
            line(gbk(QStringLiteral("卡内余额:%1 ").arg(context.cardBalance.toFixed2())));
        if (settings.printPoint)
            line(gbk(QStringLiteral("会员积分:")) + general(context.memberPoints.toDouble()));
    }
    if (bill.teamNo && !bill.teamNo->isEmpty())
        line(gbk(QStringLiteral("团号:") + *bill.teamNo));
    if (settings.printExeMan)
        line(gbk(QStringLiteral("销售员:%1").arg(context.salesmanName)));
    line({});

    // 品名 takes 4 GBK bytes, so n - 4 blanks bring 数量 over the first figure column.
    QByteArray heads = gbk(QStringLiteral("品名")) + spaces(n - 4) + gbk(QStringLiteral("数量")) + spaces(2);
    if (settings.printOPrice)
        heads += gbk(QStringLiteral("原价")) + spaces(2);
    heads += gbk(QStringLiteral("单价")) + spaces(1);
    if (settings.discountCol)
        heads += gbk(QStringLiteral("折扣")) + spaces(2);
    heads += gbk(QStringLiteral("金额"));
    line(heads);
    const QByteArray rule(c, '-');
    line(rule);

    for (const ReceiptLine& l : lines) {
        const QByteArray name = gbk(l.name);
        const QByteArray k = gbk(l.code);
        const QByteArray b = gbk(l.barcode);
        const bool withCode = settings.printGoodsCode;
        const bool withBarcode = settings.printBarcode;
        QByteArray first;
        QByteArray second; // the name or code column, then the figures
        // With GoodsOneLine the first row holds the name, with the barcode at its right end, and
        // the second row holds the code or blanks. Otherwise the first row holds code and barcode,
        // and the second holds the name cut to n bytes.
        if (settings.goodsOneLine) {
            if (withBarcode) {
                // w leaves room for the barcode and one blank; a barcode wider than the line makes
                // w negative, so the name drops out and only " " plus the barcode remains.
                const qsizetype w = c - b.size() - 2;
                first = padRight(cut(name, w), w) + ' ' + b;
                second = withCode ? cut(k, n - 1) + spaces(n - k.size()) : spaces(n);
            } else {
                first = padRight(cut(name, c - 1), c - 1);
                second = withCode ? padRight(cut(k, n - 1), n - 1) : spaces(n - 1);
            }
        } else {
            if (withCode && withBarcode)
                first = k + spaces(c - k.size() - b.size() - 1) + b;
            else if (withCode)
                first = k;
            else if (withBarcode)
                first = spaces(c - b.size() - 2) + b;
            second = padRight(cut(name, n), n);
        }
        // Prices print with the till's price digits; the line keeps the full price.
        auto price = [&](double value) { return general(hv::RoundAmount(context.priceDigits, value)); };
        appendColumn(second, general(l.quantity), 4);
        if (settings.printOPrice)
            appendColumn(second, price(l.sprice1), 6);
        appendColumn(second, price(l.price), 6);
        if (settings.discountCol)
            appendColumn(second, l.discount == hv::kFullPercent ? QByteArray() : general(l.discount), 4);
        appendColumn(second, general(l.amount), 7);
        // Without goodsOneLine, code or barcode, first stays empty; printing only the figures row
        // avoids a blank row above it.
        const bool oneRow = !settings.goodsOneLine && !withCode && !withBarcode;
        line(oneRow ? second : first + kCrLf + second);
    }
    line(rule);

    auto right5 = [](auto v) { return padLeft(general(v), 5); };
    line(gbk(QStringLiteral("总 数 量：")) + right5(context.totalQuantity) + gbk(QStringLiteral(" 应收金额："))
         + right5(bill.realAmount));
    // The customer's payment is not stored but derived: 95 due plus 5 change gives 100 paid.
    line(gbk(QStringLiteral("客付金额：")) + right5(bill.realAmount + bill.changeAmount)
         + gbk(QStringLiteral(" 找零金额：")) + right5(bill.changeAmount));
    line({});

    // Only tenders with a non-zero amount get a row.
    if (!bill.cashAmount.isZero())
        line(gbk(QStringLiteral("现    金：")) + right5(bill.cashAmount));
    if (!bill.cardAmount1.isZero())
        line(tenderLabel(bill.payType) + right5(bill.cardAmount1));
    if (!bill.cardAmount2.isZero())
        line(gbk(QStringLiteral("购 物 券：")) + right5(bill.cardAmount2));
    if (!bill.cardAmount3.isZero())
        line(gbk(QStringLiteral("储 值 卡：")) + right5(bill.cardAmount3));
    // The discount prints with two fixed decimals, whereas the other totals use the general
    // format.
    if (settings.printDisAmount)
        line(gbk(QStringLiteral("优惠金额：")) + padLeft(context.discountAmount.toFixed2().toLatin1(), 5));
    line({});

    line(atCentred(settings.footer1, c));
    line(atCentred(settings.footer2, c));
    // FooterNum bare line feeds follow the footers to advance the paper; zero or less adds none.
    for (int i = 0; i < settings.footerNum; ++i)
        out += kCrLf;
    return out;
}

QByteArray BuildShiftSummaryText(const hv::TakingsTotals& totals, const QDateTime& start, const QDateTime& end,
                                 const QString& cashierCode, int footerNum)
{
    const QString timeFormat = QStringLiteral("yyyy-MM-dd hh:mm");
    QString text;
    auto line = [&](const QString& s) { text += s + QStringLiteral("\r\n"); };
    line(QStringLiteral("收银员:%1 ").arg(cashierCode));
    line(QStringLiteral("上班时间:%1").arg(start.toString(timeFormat)));
    line(QStringLiteral("下班时间:%1").arg(end.toString(timeFormat)));
    line({});
    // Labels and totals in print order; each label carries its own %1 slot and a trailing blank.
    const std::pair<const char16_t*, hv::Money> amounts[] = {
        {u"总金额:%1 ", totals.realAmount},  {u"现  金:%1 ", totals.cashAmount},
        {u"贮值卡:%1 ", totals.cardAmount3}, {u"购物券:%1 ", totals.cardAmount2},
        {u"银行卡:%1 ", totals.cardAmount4}, {u"微  信:%1 ", totals.cardAmount5},
        {u"支付宝:%1 ", totals.cardAmount6}, {u"美  团:%1 ", totals.cardAmount7},
        {u"饿了么:%1 ", totals.cardAmount8},
    };
    for (const auto& [format, value] : amounts)
        line(QString::fromUtf16(format).arg(value.toFixed2()));
    for (int i = 0; i < footerNum; ++i)
        text += QStringLiteral("\r\n");
    // The summary needs no width measuring, so it is built as a QString and converted to GBK once.
    return gbk(text);
}

bool PrintsReceipts(const QString& iniPath)
{
    // Reads every Options key, though only Printer decides the answer.
    return ReceiptSettings::read(iniPath).printReceipts;
}

} // namespace devices
