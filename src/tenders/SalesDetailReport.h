#pragma once
#include "ReportTemplate.h"
#include "SalesDetail.h"

#include <functional>

namespace tenders {

// Opens a report template with these rows and variables (a preview or the designer).
using ReportOpener = std::function<void(const QString& templatePath, const devices::ReportRows& rows,
                                        const devices::ReportVariables& variables)>;

// The sales detail's rows as the data band of PosDetail.frf sees them.
devices::ReportRows SalesDetailReportRows(const std::vector<cashier::SalesDetailRow>& rows);
// "开始时间", "结束时间" and "班次", as plain values.
devices::ReportVariables SalesDetailReportVariables(const QString& startDate, const QString& endDate,
                                                    const QString& shiftText);

// "打印(&P)" previews and "修改打印格式" designs PosDetail.frf of the program folder.
class SalesDetailTemplate : public cashier::SalesDetailReports {
public:
    SalesDetailTemplate(QString programFolder, ReportOpener previewer, ReportOpener designer);
    void preview(const std::vector<cashier::SalesDetailRow>& rows, const QString& startDate, const QString& endDate,
                 const QString& shiftText) override;
    void design(const std::vector<cashier::SalesDetailRow>& rows, const QString& startDate, const QString& endDate,
                const QString& shiftText) override;

private:
    QString templatePath() const;
    QString programFolder_;
    ReportOpener previewer_, designer_;
};

} // namespace tenders
