// "打印(&P)" and "修改打印格式" of the sales detail open PosDetail.frf of the
// program folder with the window's rows and its three variables.
#include "ReportReceipt.h"
#include "SalesDetailReport.h"

#include <gtest/gtest.h>

namespace {

// Records one call of a preview or design callback: the template path, the rows and the variables
// it was handed.
struct Opened {
    QString path;
    devices::ReportRows rows;
    devices::ReportVariables variables;
};

TEST(SalesDetailReport, OpensTheProgramFoldersTemplateWithRowsTheDefaultLayoutReads)
{
    std::vector<Opened> previews, designs;
    // The two lambdas take the place of opening the report preview and the designer, and each only
    // appends what it receives, so the test sees exactly one call of each.
    tenders::SalesDetailTemplate templates(
        QStringLiteral("/shop/till"),
        [&](const QString& p, const devices::ReportRows& r, const devices::ReportVariables& v) {
            previews.push_back({p, r, v});
        },
        [&](const QString& p, const devices::ReportRows& r, const devices::ReportVariables& v) {
            designs.push_back({p, r, v});
        });
    // Money is given in fen, so 525, 9500 and 5985 must come out as "5.25", "95" and "59.85" in
    // the row text, with no trailing zeros kept.
    cashier::SalesDetailRow bread{QStringLiteral("01"), QStringLiteral("6900000000017"), QStringLiteral("全麦面包"),
                                  QStringLiteral("个"), QStringLiteral("400g"), 12, hv::Money::fromFen(525),
                                  hv::Money::fromFen(9500), hv::Money::fromFen(5985)};
    templates.preview({bread}, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-13"), QStringLiteral("全部"));
    templates.design({bread}, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-13"), QStringLiteral("A1"));

    ASSERT_EQ(1u, previews.size());
    ASSERT_EQ(1u, designs.size());
    EXPECT_EQ(QStringLiteral("/shop/till/PosDetail.frf"), previews[0].path);
    // The third variable carries the last argument of the call, here the "A1" passed to design.
    EXPECT_EQ(QStringLiteral("A1"), designs[0].variables[2].second);
    EXPECT_EQ((QStringList{"01", "6900000000017", "全麦面包", "个", "400g", "12", "5.25", "95", "59.85"}),
              previews[0].rows.rows.at(0));

    // Loads the layout from the source tree and evaluates it with the preview's rows and
    // variables, so an error means the rows or variables lack something the default layout reads.
    const devices::LoadedTemplate layout = devices::LoadReportTemplate(
        QStringLiteral(TAVMO_SOURCE_DIR "/src/devices/templates/") + devices::kSalesDetailTemplateFile);
    ASSERT_TRUE(layout.ok()) << layout.error.toStdString();
    const devices::EvaluatedReport report =
        devices::EvaluateReport(layout.report, previews[0].rows, previews[0].variables);
    ASSERT_FALSE(report.error) << report.error->text().toStdString();
}

} // namespace
