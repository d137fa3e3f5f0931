// The receipt template designer: "18/" in the till window, and the designer itself.
#include "BackOffice.h"
#include "DemoData.h"
#include "GuiHelpers.h"
#include "PrivateCups.h"
#include "RawJobListener.h"
#include "ReportFixtures.h"
#include "TenderSteps.h"
#include "IniFile.h"
#include "ReportDesigner.h"
#include "ReportReceipt.h"
#include "TestEnv.h"
#include "TillShell.h"
#include "TillStart.h"

#include <QDir>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cups/cups.h>
#include <gtest/gtest.h>

namespace {

// Reads the shipped receipt template from the source tree. A failed open records a test failure
// but still returns empty text, so the later comparisons fail instead of the test stopping.
QString defaultTemplate()
{
    QFile f(QStringLiteral(TAVMO_SOURCE_DIR "/src/devices/templates/POS.frf"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// Returns a marker text instead of an empty string when the file cannot be opened, so a missing
// file is not taken for a saved empty template.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(unreadable)");
}

// All laid-out text of the designer's preview, one string per line.
QStringList previewTexts(const ui::ReportDesigner& designer)
{
    QStringList out;
    for (const devices::ReportLine& line : designer.laidOut().lines) {
        QStringList cells;
        for (const devices::ReportCell& c : line.cells)
            cells << c.text;
        // Cells of one line are joined with a single space, so a left name cell and a right amount
        // cell read as "面包 拾贰元零伍分".
        out << cells.join(u' ');
    }
    return out;
}

// The detail data has columns Name and Amount. Amount holds "12.05" and "3", so the
// amount-in-words conversion meets both a value with fractions and a whole one.
devices::ReportRows twoGoods()
{
    devices::ReportRows rows;
    rows.columns = {QStringLiteral("Name"), QStringLiteral("Amount")};
    rows.rows = {{QStringLiteral("面包"), QStringLiteral("12.05")}, {QStringLiteral("牛奶"), QStringLiteral("3")}};
    return rows;
}

TEST(ReportDesigner, PreviewFollowsTheTextAndSavesWhole)
{
    testenv::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("PosDetail.frf"));
    // The last argument holds the named values the template may reference in brackets; the header
    // line uses the shop name given here.
    ui::ReportDesigner designer(path, twoGoods(), {{QStringLiteral("店名"), QStringLiteral("天沃'超市")}});
    guitest::expectChineseButtons(&designer);
    EXPECT_TRUE(designer.editor()->toPlainText().isEmpty()); // a missing file opens empty
    EXPECT_TRUE(designer.problem().isEmpty());

    // Typing re-lays the report after a short pause.
    designer.editor()->setPlainText(QStringLiteral("%页眉\n中 [店名]\n%明细\n左 [行.Name] | 右 [DToCC(行.Amount)]\n"));
    // Layout is redone only after a pause, so the test waits up to five seconds for the three
    // lines (one header, two detail rows) instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewTexts(designer).size() == 3; }, 5000));
    // Traced through the template: the header centres the shop name, and each detail row puts Name
    // on the left and DToCC of Amount on the right, so 12.05 becomes 拾贰元零伍分 and 3 becomes 叁元整.
    EXPECT_EQ((QStringList{QStringLiteral("天沃'超市"), QStringLiteral("面包 拾贰元零伍分"), QStringLiteral("牛奶 叁元整")}),
              previewTexts(designer));
    EXPECT_FALSE(designer.preview().isNull());

    // A mistake is shown with its line; the last good layout stays.
    designer.editor()->appendPlainText(QStringLiteral("左 [行.Price"));
    // refreshNow lays out at once, without the pause, so the problem text can be checked right
    // after the edit.
    designer.refreshNow();
    EXPECT_EQ(QStringLiteral("第6行：“[”没有配对的“]”"), designer.problem());
    // The failed layout keeps the previous three lines in the preview.
    EXPECT_EQ(3, previewTexts(designer).size());
    designer.editor()->setPlainText(QStringLiteral("%页脚\n左 [没有]\n"));
    designer.refreshNow();
    // A name that is not among the given values is reported at its own line, the second of the new
    // text.
    EXPECT_EQ(QStringLiteral("第2行：没有变量“没有”"), designer.problem());

    const QString good = QStringLiteral("%页脚\n左 合计\n");
    // Selecting everything first makes the insertion replace the whole text rather than add to it.
    designer.editor()->selectAll();
    designer.editor()->insertPlainText(good); // as typed: the text counts as changed
    designer.refreshNow();
    EXPECT_TRUE(designer.problem().isEmpty());
    EXPECT_TRUE(designer.modified());
    ASSERT_TRUE(designer.save());
    EXPECT_FALSE(designer.modified());
    // The file holds exactly the editor text, with no extra header or trailing bytes.
    EXPECT_EQ(good, readFile(path));
    // The folder holds only the template after saving, so no backup or temporary file matching
    // *.frf* is left behind.
    EXPECT_EQ(QStringList{QStringLiteral("PosDetail.frf")}, QDir(folder.path()).entryList({QStringLiteral("*.frf*")}));
}

// A template file that cannot be read is told in the designer until it is saved.
TEST(ReportDesigner, UnreadableTemplateIsTold)
{
    testenv::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("POS.frf"));
    // A directory at the template path makes the path exist but fail to open as a file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("POS.frf")));
    ui::ReportDesigner designer(path, twoGoods(), {});
    EXPECT_TRUE(designer.problem().startsWith(QStringLiteral("无法读取打印格式文件POS.frf"))) << designer.problem().toStdString();
    designer.editor()->insertPlainText(QStringLiteral("%页脚\n左 合计\n"));
    designer.refreshNow();
    // Text that lays out without error does not clear the read problem.
    EXPECT_TRUE(designer.problem().startsWith(QStringLiteral("无法读取打印格式文件POS.frf")));
}

// The print preview lays out the template with the given data; a broken
// template is told and shows no preview.
TEST(ReportPreview, ShowsTheReportOrSaysWhatIsWrong)
{
    testenv::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("PosDetail.frf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The detail row names a Price field that the two-row data does not have.
    f.write("%明细\n左 [行.Name] | 右 [行.Price]\n");
    f.close();

    QString told;
    // The watcher closes whatever modal appears from a zero-delay timer, so previewReport's own
    // dialog loop starts before the close and the call can return.
    auto broken = guitest::onNextModal([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            told = box->text();
        QTimer::singleShot(0, w, &QWidget::close);
    });
    ui::previewReport(path, twoGoods(), {});
    // The message names the file, the line, and the columns the data does offer, in the data's
    // column order.
    EXPECT_EQ(QStringLiteral("打印格式文件PosDetail.frf有错：第2行：数据中没有字段“Price”（可用：Name、Amount）"), told);

    // Truncate empties the file before the corrected template is written.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("%明细\n左 [行.Name] | 右 [行.Amount]\n");
    f.close();
    bool previewShown = false;
    auto good = guitest::onNextModal([&](QWidget* w) {
        // Only a print preview dialog as the first modal counts; a message box here leaves the
        // flag false.
        previewShown = qobject_cast<QPrintPreviewDialog*>(w) != nullptr;
        QTimer::singleShot(0, w, &QWidget::close);
    });
    ui::previewReport(path, twoGoods(), {});
    EXPECT_TRUE(previewShown);
}

// "18/" opens POS.frf in the designer, filled with the open bill.
class TillReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // target is what goods uses to open the shop's account database.
        target = tilltest::PutDemoShop(folder);
        // Header1 in the Options section is the shop title that the designer test later expects to
        // find in the preview.
        EXPECT_TRUE(hv::WriteSetting(folder.file(QStringLiteral("POS.ini")), QStringLiteral("Options"),
                                     QStringLiteral("Header1"), QStringLiteral("天沃超市")));
    }
    // Reads one column of the B_Goods row with the given id. The column name is formatted into the
    // query text while the id is bound as a parameter, and the connection is closed before
    // returning.
    QString goods(const char* column, int goodsId) const
    {
        hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        const QString value = db.scalar(QStringLiteral("select %1 from B_Goods where GoodsId=:Id").arg(QLatin1String(column)),
                                        {{QStringLiteral("Id"), goodsId}})
                                  .toString();
        db.close();
        return value;
    }

    testenv::ProgramFolder folder;
    bo::Target target;
    // Filled by StartLoggedIn and kept for the whole test, so the till window stays alive between
    // steps.
    std::unique_ptr<ui::TillShell> shell;
};

TEST_F(TillReportTest, DesignerOpensWithTheOpenBill)
{
    // The shipped template is copied under the receipt template name, so the designer opens a
    // known text.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVMO_SOURCE_DIR "/src/devices/templates/POS.frf"),
                            folder.file(devices::kReceiptTemplateFile)));
    const QString barCode = goods("BarCode", bo::demo::kBreadGoods);
    const QString name = goods("Name", bo::demo::kBreadGoods);
    tilltest::StartLoggedIn(shell, folder.path());
    // StartLoggedIn reports its failures as assertions; this stops the test if the till could not
    // start and log in.
    ASSERT_FALSE(HasFatalFailure());
    // Scanning the barcode and pressing Enter puts one bread line on the open bill.
    guitest::playKeys(barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(1, shell->window().grid()->model()->rowCount());

    QStringList shown;
    QString text;
    QString problem;
    // The shipped template plus one line, so the saved file can be told apart from the copy.
    const QString edited = defaultTemplate() + QStringLiteral("左 已修改\n");
    auto watcher = guitest::onNextModal([&](QWidget* w) {
        // The designer is read and driven only once its own event loop runs, from a zero-delay
        // timer. A modal that is not the designer is just closed, so the key script can go on.
        QTimer::singleShot(0, w, [&, w] {
            auto* designer = qobject_cast<ui::ReportDesigner*>(w);
            if (!designer) {
                w->close();
                return;
            }
            text = designer->editor()->toPlainText();
            shown = previewTexts(*designer);
            problem = designer->problem();
            designer->editor()->setPlainText(edited);
            designer->refreshNow();
            designer->save();
            // Rejecting after saving checks that the saved file stays even when the designer is
            // left without accepting.
            designer->reject();
        });
    });
    // The watcher has to be installed before this command opens the designer, because it only
    // catches the next modal.
    guitest::playKeys(QStringLiteral("18/{Enter}"));
    ASSERT_TRUE(watcher->fired());
    EXPECT_EQ(defaultTemplate(), text);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QString all = shown.join(u'\n');
    // The header from POS.ini, the scanned goods' name and the logged-in cashier code must all
    // appear in the laid-out preview.
    for (const QString& expected : {QStringLiteral("天沃超市"), name, QStringLiteral("收银员：001")})
        EXPECT_TRUE(all.contains(expected)) << expected.toStdString() << " not in\n" << all.toStdString();
    EXPECT_EQ(edited, readFile(folder.file(devices::kReceiptTemplateFile)));
    // The bill is still open, as it was.
    EXPECT_EQ(1, shell->window().grid()->model()->rowCount());
}

// In the report mode a settled sale prints its receipt through POS.frf, as a
// PDF job on the receipt queue.
TEST_F(TillReportTest, SettledSalePrintsThroughTheTemplate)
{
    PrivateCups cups;
    // Skips the test when the private CUPS server cannot run.
    REQUIRE_CUPS(cups);
    RawJobListener listener;
    ASSERT_TRUE(listener.ok());
    // The raw queue passes each job's bytes to the listener's port, so the test sees exactly what
    // the till sends.
    ASSERT_TRUE(cups.addRawQueue(QStringLiteral("till_receipt"), listener.port()));
    qputenv("CUPS_SERVER", cups.socketPath().toLocal8Bit());
    // With CUPS_SERVER set, cupsSetServer(nullptr) makes the CUPS library take the server from the
    // environment again, so this process talks to the private server.
    cupsSetServer(nullptr);
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    // These settings turn the printer on, choose the template print mode and name the receipt
    // printer.
    for (const auto& [key, value] : {std::pair{"Printer", QStringLiteral("有")},
                                     std::pair{"PrintMode", QStringLiteral("自定义小票打印")},
                                     std::pair{"PrinterName", QStringLiteral("TILL_RECEIPT")}})
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QString::fromLatin1(key), value));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVMO_SOURCE_DIR "/src/devices/templates/POS.frf"),
                            folder.file(devices::kReceiptTemplateFile)));
    const QString barCode = goods("BarCode", bo::demo::kBreadGoods);
    const QString name = goods("Name", bo::demo::kBreadGoods);
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    guitest::playKeys(barCode + QStringLiteral("{Enter}"));
    // The bill number is read from the window before settling, so it can be looked for in the
    // printed text.
    const QString billNo = shell->window().shownValue(QStringLiteral("单号:"));
    ASSERT_FALSE(billNo.isEmpty());

    // Installed before the "+" key, so the polling timer finds the settlement dialog when it
    // opens; 100 is typed as paid and Escape closes the dialog.
    guitest::payInNextChargeDialog(QStringLiteral("100"), nullptr);
    guitest::playKeys(QStringLiteral("+{Enter}"));
    QApplication::processEvents();

    // Exactly one PDF job is expected; PdfText pulls its text out for the checks below.
    const std::vector<QByteArray> jobs = listener.waitForJobs(1);
    ASSERT_EQ(1u, jobs.size());
    const QString text = PdfText(jobs[0]);
    for (const QString& expected : {billNo, name, QStringLiteral("客付金额"), QStringLiteral("100")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in\n" << text.toStdString();
}

} // namespace
