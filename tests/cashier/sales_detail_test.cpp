// "50/" on the till's own store: the time rules, the grouping, the export to
// an .xlsx workbook read back from its sheet XML, and the report hand-over.
#include "SaleFixture.h"
#include "SalesSample.h"
#include "SpreadsheetExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using cashier::SalesDetail;

namespace {

// One member of the workbook (a zip), as unzip prints it.
QByteArray ZipMember(const QString& path, const QString& member)
{
    // The workbook is read with the external unzip tool, whose -p option writes one member to
    // standard output. If it has not finished within 10 seconds or exits with an error, the result
    // is empty and ReadSheet finds no cells.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, member});
    if (!unzip.waitForFinished(10000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

// isText marks a cell whose value came from the shared strings; numbers keep their written text in
// value.
struct Cell {
    bool isText = false;
    QString value;
};

// The cells of the first sheet by reference ("A1"), shared strings resolved.
std::map<QString, Cell> ReadSheet(const QString& path)
{
    // Shared strings are collected in document order, so a cell's index points into this list.
    QStringList shared;
    QXmlStreamReader strings(ZipMember(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd())
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t")
            shared << strings.readElementText();
    std::map<QString, Cell> cells;
    QXmlStreamReader sheet(ZipMember(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref, type;
    while (!sheet.atEnd()) {
        if (sheet.readNext() != QXmlStreamReader::StartElement)
            continue;
        // A c element only records its reference and type. The v element inside it then stores the
        // cell, so a cell with no v is never entered in the map.
        if (sheet.name() == u"c") {
            ref = sheet.attributes().value(QStringLiteral("r")).toString();
            type = sheet.attributes().value(QStringLiteral("t")).toString();
        } else if (sheet.name() == u"v") {
            const QString v = sheet.readElementText();
            // For type "s" the value is an index into the shared strings; QStringList::value gives
            // an empty string for an index out of range.
            cells[ref] = type == u"s" ? Cell{true, shared.value(v.toInt())} : Cell{false, v};
        }
    }
    return cells;
}

// Records each preview or design hand-over with the number of rows and the start, end and shift
// texts it was given, so the test can check what a report would receive.
class RecordingReports : public cashier::SalesDetailReports {
public:
    void preview(const std::vector<cashier::SalesDetailRow>& rows, const QString& start, const QString& end,
                 const QString& shift) override
    {
        calls.push_back({QStringLiteral("preview"), rows.size(), start, end, shift});
    }
    void design(const std::vector<cashier::SalesDetailRow>& rows, const QString& start, const QString& end,
                const QString& shift) override
    {
        calls.push_back({QStringLiteral("design"), rows.size(), start, end, shift});
    }
    struct Call {
        QString kind;
        size_t rows;
        QString start, end, shift;
    };
    std::vector<Call> calls;
};

class SalesDetailTest : public SaleFixture {
protected:
    void SetUp() override
    {
        SaleFixture::SetUp();
        // The sample bills are loaded into the till's own store, so every search here runs
        // offline.
        AddSalesSample(store);
    }
};

} // namespace

TEST_F(SalesDetailTest, TheStoresBillsAreGroupedByGoodsPriceAndDiscountOffline)
{
    SalesDetail detail(*env);
    detail.showStart();
    EXPECT_EQ(detail.startText, QStringLiteral("2024-03-05 00:00:00"));
    EXPECT_EQ(detail.endText, QStringLiteral("2024-03-05 09:00:00"));
    EXPECT_EQ(detail.tillCode, QStringLiteral("01"));
    ExpectSalesRows(detail.rows(), {{"A001", 8, 100, 1, 8}, {"A001", 10, 100, 3, 30}, {"B002", 5, 100, 1, 5}},
                    "on showing");
    // The filter cases are the same ones the back office test runs.
    ExpectSalesFilterCases(detail);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();
}

TEST_F(SalesDetailTest, TimesWithoutHoursTakeTheWholeDayAndBadTimesAreTold)
{
    struct Case {
        QString start, end;
        SalesDetail::BadField bad;
        double amount; // of the rows found
    };
    // A start or end with no hours typed takes the whole day, and both spellings of it find the
    // same 63. A day that does not exist, hour 25, a partly typed time and an empty date mask each
    // name the field that is wrong.
    const Case cases[] = {
        // The masked field leaves blanks where no hour was typed.
        {QStringLiteral("2024-03-04   :  :  "), QStringLiteral("2024-03-05 09:00:00"), SalesDetail::BadField::None, 63},
        {QStringLiteral("2024-03-04 ::"), QStringLiteral("2024-03-05"), SalesDetail::BadField::None, 63},
        {QStringLiteral("2024-03-05 08:30:00"), QStringLiteral("2024-03-05 08:40:00"), SalesDetail::BadField::None, 18},
        {QStringLiteral("2024-02-30 00:00:00"), QStringLiteral("2024-03-05 09:00:00"), SalesDetail::BadField::Start, 0},
        {QStringLiteral("2024-03-05 00:00:00"), QStringLiteral("2024-03-05 25:00:00"), SalesDetail::BadField::End, 0},
        {QStringLiteral("2024-03-05 08:  :  "), QStringLiteral("2024-03-05 09:00:00"), SalesDetail::BadField::Start, 0},
        {QStringLiteral("    -  -     :  :  "), QStringLiteral("2024-03-05 09:00:00"), SalesDetail::BadField::Start, 0},
    };
    SalesDetail detail(*env);
    // The till code is set by hand, because showStart is not called here.
    detail.tillCode = QStringLiteral("01");
    for (const Case& c : cases) {
        // The messages are cleared for each case, so each count below covers that case alone.
        prompter.clear();
        detail.startText = c.start;
        detail.endText = c.end;
        EXPECT_EQ(detail.search(), c.bad) << c.start.toStdString() << " " << c.end.toStdString();
        if (c.bad == SalesDetail::BadField::None) {
            EXPECT_TRUE(prompter.shown().empty());
            EXPECT_EQ(detail.totals().amount, hv::Money::fromDouble(c.amount)) << c.start.toStdString();
            continue;
        }
        // A bad field gives exactly one message with an empty title: the text as typed, followed
        // by a fixed suffix.
        ASSERT_EQ(prompter.shown().size(), 1u);
        const QString& badText = c.bad == SalesDetail::BadField::Start ? c.start : c.end;
        EXPECT_EQ(prompter.shown()[0].text, badText + QStringLiteral(" 不是一个有效的时间！"));
        EXPECT_EQ(prompter.shown()[0].title, QString());
    }
}

TEST_F(SalesDetailTest, TheExportIsAWorkbookWithTextNumbersAndTheTotal)
{
    SalesDetail detail(*env);
    detail.showStart();
    // The till code is cleared before the search, and the sheet below expects a total of 70 from
    // the rows that search finds.
    detail.tillCode.clear();
    ASSERT_EQ(detail.search(), SalesDetail::BadField::None);
    QTemporaryDir dir;
    // The name is given without a suffix, and the returned path is the written file with .xlsx
    // added.
    const std::optional<QString> written = detail.exportTo(dir.filePath(QStringLiteral("班次明细")));
    ASSERT_TRUE(written.has_value()) << prompter.texts().join(u'\n').toStdString();
    EXPECT_EQ(*written, dir.filePath(QStringLiteral("班次明细.xlsx")));

    const std::map<QString, Cell> cells = ReadSheet(*written);
    // Row 1 holds the headings, data starts at row 2 and the total row is row 6. Codes, barcodes
    // and names are text cells, while quantity, price and amounts are numbers; row 3, for example,
    // has price 90 and amount 27.
    const std::pair<const char*, Cell> expected[] = {
        {"A1", {true, QStringLiteral("代码")}},     {"C1", {true, QStringLiteral("货品名称")}},
        {"F1", {true, QStringLiteral("数量")}},     {"I1", {true, QStringLiteral("金额")}},
        {"A2", {true, QStringLiteral("A001")}},     {"B2", {true, QStringLiteral("6901")}},
        {"C2", {true, QStringLiteral("面包")}},     {"D2", {true, QStringLiteral("大号")}},
        {"E2", {true, QStringLiteral("个")}},       {"F2", {false, QStringLiteral("1")}},
        {"G2", {false, QStringLiteral("100")}},     {"H2", {false, QStringLiteral("8")}},
        {"I2", {false, QStringLiteral("8")}},       {"G3", {false, QStringLiteral("90")}},
        {"I3", {false, QStringLiteral("27")}},      {"C5", {true, QStringLiteral("牛奶")}},
        {"A6", {true, QStringLiteral("合计")}},     {"F6", {false, QStringLiteral("8")}},
        {"I6", {false, QStringLiteral("70")}},
    };
    for (const auto& [ref, cell] : expected) {
        const auto found = cells.find(QString::fromLatin1(ref));
        ASSERT_NE(found, cells.end()) << ref;
        EXPECT_EQ(found->second.isText, cell.isText) << ref;
        EXPECT_EQ(found->second.value, cell.value) << ref;
    }
    // Row 5's goods have no model, so column D has no value element and does not appear in the
    // map.
    EXPECT_EQ(cells.count(QStringLiteral("D5")), 0u); // no model: an empty cell
    // Nothing is written below the total row.
    EXPECT_EQ(cells.count(QStringLiteral("A7")), 0u);
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(SalesDetailTest, TheXlsxSuffixIsAddedOnceInAnyCase)
{
    // .xlsx in any letter case is kept as it is; any other suffix, even .xls, gets .xlsx appended
    // after it.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/a", "/tmp/a.xlsx"},         {"/tmp/a.xlsx", "/tmp/a.xlsx"}, {"/tmp/a.XLSX", "/tmp/a.XLSX"},
        {"/tmp/a.Xlsx", "/tmp/a.Xlsx"},    {"/tmp/a.xls", "/tmp/a.xls.xlsx"}, {"/tmp/销售.txt", "/tmp/销售.txt.xlsx"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(cashier::WithXlsxSuffix(QString::fromUtf8(name)), QString::fromUtf8(path)) << name;
}

TEST_F(SalesDetailTest, AFailedExportIsToldAndLeavesWhatWasThereWhole)
{
    SalesDetail detail(*env);
    detail.showStart();
    QTemporaryDir dir;

    // The name of a folder: the finished workbook cannot take its place.
    const QString folderPath = dir.filePath(QStringLiteral("taken.xlsx"));
    // A folder with something inside it takes the workbook's name, so the finished file cannot be
    // put in its place.
    ASSERT_TRUE(QDir().mkpath(folderPath + QStringLiteral("/inside")));
    EXPECT_FALSE(detail.exportTo(folderPath).has_value());
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_TRUE(prompter.shown()[0].text.startsWith(QStringLiteral("导出文件失败：")))
        << prompter.shown()[0].text.toStdString();
    EXPECT_TRUE(QDir(folderPath + QStringLiteral("/inside")).exists());
    // Only the folder is left, and no temporary or partly written file sits beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("taken.xlsx")}); // no half-written file beside it

    // A folder that does not exist.
    prompter.clear();
    // A folder that does not exist gives no path and one message.
    EXPECT_FALSE(detail.exportTo(dir.filePath(QStringLiteral("missing/x"))).has_value());
    EXPECT_EQ(prompter.shown().size(), 1u);

    // A folder the till may not write to keeps its old workbook.
    if (geteuid() == 0)
        return; // root writes anywhere
    prompter.clear();
    const QString path = dir.filePath(QStringLiteral("old.xlsx"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old workbook");
    }
    // Mode 0500 lets the folder be read but lets no file be created or replaced in it. It is set
    // back to 0700 before any assertion, so the temporary folder can still be removed when a check
    // fails.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    const std::optional<QString> written = detail.exportTo(path);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_FALSE(written.has_value());
    EXPECT_EQ(prompter.shown().size(), 1u);
    // The earlier file still holds exactly its old bytes.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old workbook"));
}

TEST_F(SalesDetailTest, ThePrintedReportGetsTheRowsDatesAndShift)
{
    SalesDetail detail(*env);
    detail.showStart();
    detail.print(); // no report templates in this build
    // With no reports object set, print shows one message and hands nothing over.
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, QStringLiteral("该功能尚未提供"));

    RecordingReports reports;
    detail.reports = &reports;
    detail.print();
    // The shift code is trimmed before it is handed over. With no shift code, as in the preview,
    // the report gets a fixed label instead.
    detail.shiftCode = QStringLiteral(" C2 ");
    detail.designPrint();
    ASSERT_EQ(reports.calls.size(), 2u);
    EXPECT_EQ(reports.calls[0].kind, QStringLiteral("preview"));
    // The preview gets the three rows of showStart. Its start and end come as dates only, with the
    // time dropped from both fields.
    EXPECT_EQ(reports.calls[0].rows, 3u);
    EXPECT_EQ(reports.calls[0].start, QStringLiteral("2024-03-05"));
    EXPECT_EQ(reports.calls[0].end, QStringLiteral("2024-03-05"));
    EXPECT_EQ(reports.calls[0].shift, QStringLiteral("全部"));
    EXPECT_EQ(reports.calls[1].kind, QStringLiteral("design"));
    EXPECT_EQ(reports.calls[1].shift, QStringLiteral("C2"));
}
