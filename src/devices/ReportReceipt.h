#pragma once
#include "Prompter.h"
#include "RawPrinter.h"
#include "Receipt.h"
#include "ReportTemplate.h"

#include <QString>
#include <vector>

namespace devices {

// Template files in the program folder, read afresh at every use.
inline const QString kReceiptTemplateFile = QStringLiteral("POS.frf");
inline const QString kSalesDetailTemplateFile = QStringLiteral("PosDetail.frf");

// The variable set for a reprint: "重印" on a reprinted receipt, empty otherwise.
inline const QString kReprintVariable = QStringLiteral("重印");

// The receipt's variables, in this order: 小票标题1, 小票标题2, 小票尾注1,
// 小票尾注2 (as stored in POS.ini [Options], a leading "@" kept), 单号, 开单时间,
// 应收金额, 客付金额, 找零金额, 收银员代码, 收银员名称, 收银机号, 收银机名, 班次代码,
// 班次名称, 仓库代码, 仓库名称, 会员卡号, 持卡人, 会员电话, 会员地址, 会员积分,
// 累计消费金额, 卡内余额, 优惠金额, 业务员代码, 业务员名称; then 重印. Amounts are in
// their shortest decimal form (18.5, 20, 0.35).
ReportVariables SetReceiptVariables(const QString& iniPath, const ReceiptBill& bill, const ReceiptContext& context);

// The bill's lines as the receipt's data rows: Name, Code, BarCode, Unit1,
// Model, Quantity, Price, SPrice1, Discount, Amount.
ReportRows ReceiptRows(const std::vector<ReceiptLine>& lines);

// Prints a saved bill through POS.frf of the program folder, BillNum copies,
// each prepared anew from the file and sent as its own job to PrinterName
// (matched without case), else to the default printer. A missing template
// prints nothing and says nothing; a template that cannot be read or laid out
// prints nothing and says why. Nothing is thrown.
void PrintReportReceipt(const QString& programFolder, const ReceiptBill& bill, const std::vector<ReceiptLine>& lines,
                        const ReceiptContext& context, RawPrinter& printer, hv::Prompter& prompter);

} // namespace devices
