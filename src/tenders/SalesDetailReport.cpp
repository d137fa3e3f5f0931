/*
 * Turns sales detail rows into a report with named columns, plus the start, end and shift values,
 * for a report template to read. SalesDetailTemplate passes both to the opener it was built with,
 * together with the template path under the program folder. Preview and design build exactly the
 * same data and differ only in which opener they call, so a change to the columns or the variables
 * shows up in both.
 */
#include "SalesDetailReport.h"

#include "ReportReceipt.h"
#include "Utils.h"

namespace tenders {

devices::ReportRows SalesDetailReportRows(const std::vector<cashier::SalesDetailRow>& rows)
{
    devices::ReportRows report;
    // These names are the fields the template's data band refers to. Each row pushed below must
    // list its values in this same order.
    report.columns = {QStringLiteral("GoodsCode"), QStringLiteral("Barcode"),  QStringLiteral("GoodsName"),
                      QStringLiteral("Unit1"),     QStringLiteral("Model"),    QStringLiteral("Quantity"),
                      QStringLiteral("Price"),     QStringLiteral("Discount"), QStringLiteral("Amount")};
    // Each sales detail row becomes one report row. An empty vector still gives the column list,
    // with no rows.
    for (const cashier::SalesDetailRow& r : rows)
        report.rows.push_back({r.goodsCode, r.barcode, r.goodsName, r.unit1, r.model, hv::GeneralText(r.quantity),
                               r.price.toShortText(), r.discount.toShortText(), r.amount.toShortText()});
    return report;
}

devices::ReportVariables SalesDetailReportVariables(const QString& startDate, const QString& endDate,
                                                    const QString& shiftText)
{
    return {{QStringLiteral("开始时间"), startDate},
            {QStringLiteral("结束时间"), endDate},
            {QStringLiteral("班次"), shiftText}};
}

SalesDetailTemplate::SalesDetailTemplate(QString programFolder, ReportOpener previewer, ReportOpener designer)
    : programFolder_(std::move(programFolder)), previewer_(std::move(previewer)), designer_(std::move(designer))
{
}

QString SalesDetailTemplate::templatePath() const
{
    return hv::WithSlash(programFolder_) + devices::kSalesDetailTemplateFile;
}

void SalesDetailTemplate::preview(const std::vector<cashier::SalesDetailRow>& rows, const QString& startDate,
                                  const QString& endDate, const QString& shiftText)
{
    previewer_(templatePath(), SalesDetailReportRows(rows), SalesDetailReportVariables(startDate, endDate, shiftText));
}

void SalesDetailTemplate::design(const std::vector<cashier::SalesDetailRow>& rows, const QString& startDate,
                                 const QString& endDate, const QString& shiftText)
{
    designer_(templatePath(), SalesDetailReportRows(rows), SalesDetailReportVariables(startDate, endDate, shiftText));
}

} // namespace tenders
