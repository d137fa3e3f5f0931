/*
 * Turns a saved bill into a printed receipt through a text template. SetReceiptVariables and
 * ReceiptRows build the two inputs EvaluateReport takes: named values and column rows.
 * PrintReportReceipt picks a print queue, then for each copy loads the template file, evaluates it
 * against those inputs, renders the result to PDF and sends it as its own job. Every problem it
 * detects, or any std::exception it catches, ends in a message through the prompter instead of
 * propagating.
 */
#include "ReportReceipt.h"

#include "Db.h"
#include "ReportPainter.h"
#include "Utils.h"

#include <QGuiApplication>

#include <exception>

namespace devices {

ReportVariables SetReceiptVariables(const QString& iniPath, const ReceiptBill& bill, const ReceiptContext& context)
{
    // The ini file is read again on every call, so each copy picks up the header and footer texts
    // as they stand at that moment.
    const ReceiptSettings s = ReceiptSettings::read(iniPath);
    // The customer's payment is rebuilt as due plus change, so 18.5 due with 1.5 change gives 20.
    // Only a reprint sets the 重印 mark, so a template line guarded by "?重印" prints on reprints
    // alone.
    return {
        {QStringLiteral("小票标题1"), s.header1},
        {QStringLiteral("小票标题2"), s.header2},
        {QStringLiteral("小票尾注1"), s.footer1},
        {QStringLiteral("小票尾注2"), s.footer2},
        {QStringLiteral("单号"), bill.billNo},
        {QStringLiteral("开单时间"), bill.billDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("应收金额"), bill.realAmount.toShortText()},
        {QStringLiteral("客付金额"), (bill.realAmount + bill.changeAmount).toShortText()},
        {QStringLiteral("找零金额"), bill.changeAmount.toShortText()},
        {QStringLiteral("收银员代码"), context.cashierCode},
        {QStringLiteral("收银员名称"), context.cashierName},
        {QStringLiteral("收银机号"), context.machineCode},
        {QStringLiteral("收银机名"), context.machineName},
        {QStringLiteral("班次代码"), context.shiftCode},
        {QStringLiteral("班次名称"), context.shiftName},
        {QStringLiteral("仓库代码"), context.storeCode},
        {QStringLiteral("仓库名称"), context.storeName},
        {QStringLiteral("会员卡号"), context.memberCardNo},
        {QStringLiteral("持卡人"), context.holderName},
        {QStringLiteral("会员电话"), context.holderPhone},
        {QStringLiteral("会员地址"), context.holderAddress},
        {QStringLiteral("会员积分"), context.memberPoints.toShortText()},
        {QStringLiteral("累计消费金额"), context.accumulatedSpend.toShortText()},
        {QStringLiteral("卡内余额"), context.cardBalance.toShortText()},
        {QStringLiteral("优惠金额"), context.discountAmount.toShortText()},
        {QStringLiteral("业务员代码"), context.salesmanCode},
        {QStringLiteral("业务员名称"), context.salesmanName},
        {kReprintVariable, context.reprint ? kReprintMark : QString()},
    };
}

ReportRows ReceiptRows(const std::vector<ReceiptLine>& lines)
{
    ReportRows rows;
    // Field references in the template find these names without regard to case, and each row below
    // lists its texts in this same order, so the two lists must change together.
    rows.columns = {QStringLiteral("Name"),  QStringLiteral("Code"),     QStringLiteral("BarCode"),
                    QStringLiteral("Unit1"), QStringLiteral("Model"),    QStringLiteral("Quantity"),
                    QStringLiteral("Price"), QStringLiteral("SPrice1"),  QStringLiteral("Discount"),
                    QStringLiteral("Amount")};
    // Quantity and prices go through hv::GeneralText while discount and amount use the money short
    // form; an empty line list gives the columns with no data rows.
    for (const ReceiptLine& l : lines)
        rows.rows.push_back({l.name, l.code, l.barcode, l.unit1, l.model, hv::GeneralText(l.quantity),
                             hv::GeneralText(l.price), hv::GeneralText(l.sprice1), l.discount.toShortText(),
                             l.amount.toShortText()});
    return rows;
}

namespace {

// PrinterName when a queue has that name (without regard to case), else the
// default queue, else the first one.
QString chosenPrinter(const QStringList& installed, const QString& wanted, RawPrinter& printer)
{
    // An empty wanted name never matches, so an unset PrinterName falls straight through to the
    // default queue.
    for (const QString& name : installed)
        if (!wanted.isEmpty() && name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    const QString fallback = printer.defaultPrinterName();
    // When the reported default is not among the installed queues, the first queue is used;
    // front() relies on the caller having already refused an empty list.
    return installed.contains(fallback) ? fallback : installed.front();
}

} // namespace

void PrintReportReceipt(const QString& programFolder, const ReceiptBill& bill, const std::vector<ReceiptLine>& lines,
                        const ReceiptContext& context, RawPrinter& printer, hv::Prompter& prompter)
{
    try {
        // A list that could not be obtained and an empty one get the same message.
        const std::optional<QStringList> installed = printer.printerNames();
        if (!installed || installed->isEmpty()) {
            prompter.message(QStringLiteral("没有找到打印机！"), QString(), hv::Icon::Information);
            return;
        }
        const QString iniPath = hv::WithSlash(programFolder) + QStringLiteral("POS.ini");
        // Settings are read once here for the queue and the copy count; a BillNum of 0 or less
        // runs the loop zero times and shows nothing.
        const ReceiptSettings settings = ReceiptSettings::read(iniPath);
        const QString target = chosenPrinter(*installed, settings.printerName, printer);
        // The rows do not depend on the template, so they are built once and shared by all copies.
        const ReportRows rows = ReceiptRows(lines);
        for (int copy = 0; copy < settings.billNum; ++copy) {
            // Every copy is laid out anew from the file, as it stands at that moment.
            const LoadedTemplate loaded = LoadReportTemplate(hv::WithSlash(programFolder) + kReceiptTemplateFile);
            // A missing template leaves error empty, so ok() would pass; missing must be tested
            // first. Returning on a failing copy leaves any copies already sent in the queue.
            if (loaded.missing)
                return;
            if (!loaded.ok()) {
                prompter.message(loaded.error + QStringLiteral("\n小票没有打印。"), hv::kTitleWarning, hv::Icon::Warning);
                return;
            }
            const EvaluatedReport report =
                EvaluateReport(loaded.report, rows, SetReceiptVariables(iniPath, bill, context));
            if (report.error) {
                prompter.message(QStringLiteral("打印格式文件%1有错：%2\n小票没有打印。")
                                     .arg(kReceiptTemplateFile, report.error->text()),
                                 hv::kTitleWarning, hv::Icon::Warning);
                return;
            }
            // Fonts and painting need the graphical side of Qt, which both tills run.
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                prompter.message(QStringLiteral("自定义小票打印需要在图形界面中运行，小票没有打印。"),
                                 hv::kTitleWarning, hv::Icon::Warning);
                return;
            }
            const QString title = QStringLiteral("小票 %1").arg(bill.billNo);
            // The same title names both the job and the PDF document.
            const RawJobResult sent = printer.sendPdf(target, title, RenderReportPdf(report, title));
            // A rejected job only shows its error number; the loop goes on to the next copy.
            if (!sent.submitted)
                prompter.message(QStringLiteral("错误： %1").arg(sent.errorNumber), hv::kTitleInfo, hv::Icon::None);
        }
    } catch (const std::exception& e) {
        // Any std::exception raised while loading, evaluating, rendering or sending is reported
        // once here, and no further copies are attempted.
        prompter.message(QStringLiteral("打印小票失败：%1").arg(hv::ErrorText(e)), hv::kTitleError, hv::Icon::Error);
    }
}

} // namespace devices
