#pragma once
#include "PayType.h"
#include "Money.h"
#include "TakingsTotals.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace devices {

using hv::PayType;

// The header fields of a saved bill (PosBill) that the receipt prints.
struct ReceiptBill {
    QString billNo;
    QDateTime billDate;
    std::optional<QString> teamNo; // set only when the bill record has the field
    hv::Money realAmount;          // amount due
    hv::Money changeAmount;
    hv::Money cashAmount;
    hv::Money cardAmount1; // the tender named by payType
    hv::Money cardAmount2; // coupons
    hv::Money cardAmount3; // stored-value card
    PayType payType = PayType::None;
};

// One bill line joined with its goods record, in line order.
struct ReceiptLine {
    QString name;
    QString code;
    QString barcode;
    double quantity = 0;
    double price = 0;   // unit price charged
    double sprice1 = 0; // retail list price, the "原价" column
    hv::Money discount = hv::kFullPercent; // percent
    hv::Money amount;
    // Printed by report receipts only.
    QString unit1;
    QString model;
};

// Till-state values printed besides the bill.
struct ReceiptContext {
    QString cashierCode;
    // Printed by the report receipt only.
    QString cashierName;
    QString machineCode;
    QString machineName;
    QString shiftCode;
    QString shiftName;
    QString storeCode;
    QString storeName;

    int priceDigits = 2;  // the till's Digit: prices print rounded to it
    double totalQuantity = 0;
    hv::Money discountAmount; // sum over lines of SPrice1 x Quantity - Amount
    QString memberCardNo;      // empty when the bill has no member
    bool isStoredValueCard = false;
    hv::Money cardBalance;
    hv::Money memberPoints;
    // Report receipt only.
    hv::Money accumulatedSpend;
    QString holderName;
    QString holderPhone;
    QString holderAddress;

    QString salesmanCode;
    QString salesmanName;

    // A stored bill printed again: the receipt carries "重印" under its header,
    // so that a copy cannot pass for a second sale.
    bool reprint = false;
};

inline const QString kReprintMark = QStringLiteral("重印");

// POS.ini [Options] keys of receipt printing, read afresh for every print.
struct ReceiptSettings {
    bool printReceipts = false; // Printer "有": the callers print only then
    QString printerName;
    QString paperSize;
    int charNum = 30; // line width; below 30 or not a number gives 30
    int billNum = 1;  // copies; not a number gives 1, 0 or less prints nothing
    QString printMode;
    QString printPort; // a port name or device path; a path starting with "." is made absolute from the program folder
    QString header1;
    QString header2;
    QString footer1;
    QString footer2;
    int footerNum = 8; // line feeds after the receipt; not a number gives 8
    bool discountCol = false;
    bool goodsOneLine = false;
    bool printBillNo = false;
    bool printVipCard = false;
    bool printExeMan = false;
    bool printPoint = false;
    bool printDisAmount = false;
    bool printGoodsCode = false;
    bool printBarcode = false;
    bool printOPrice = false;

    static ReceiptSettings read(const QString& iniPath);
};

// Whether the till prints receipts (POS.ini Options Printer "有"): every
// printed receipt of a sale asks this, and nothing else.
bool PrintsReceipts(const QString& iniPath);

inline const QString kWholeSheetMode = QStringLiteral("整张快速打印");
inline const QString kLineByLineMode = QStringLiteral("逐条快速打印");
inline const QString kReportReceiptMode = QStringLiteral("自定义小票打印");

// The receipt as GBK bytes, lines ending with CR LF, for a line width of
// `width` columns (one column per GBK byte).
QByteArray BuildReceiptText(const ReceiptBill& bill, const std::vector<ReceiptLine>& lines,
                            const ReceiptContext& context, const ReceiptSettings& settings, int width);

// The shift summary receipt as GBK bytes.
QByteArray BuildShiftSummaryText(const hv::TakingsTotals& totals, const QDateTime& start, const QDateTime& end,
                                 const QString& cashierCode, int footerNum);

} // namespace devices
