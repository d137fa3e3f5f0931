/*
 * Tests the report template language from parsing to print. ParseReportTemplate turns template
 * text into page settings, variables and header, detail and footer bands. EvaluateReport fills
 * those bands from variables and data rows, giving laid-out lines whose cells have widths and
 * positions. RenderReportPdf, or PrintBill for receipts, turns the result into a PDF, and PdfText
 * reads that PDF back as text. Errors from the parser and from evaluation both carry a line
 * number, and the tests check that their messages start with it. The receipt fixture writes
 * POS.ini options and a POS.frf template into a fresh program folder, so each print reads the
 * settings written just before it.
 */
#include "IniFile.h"
#include "ReceiptPrinting.h"
#include "ReportFixtures.h"
#include "ReportPainter.h"
#include "ReportReceipt.h"
#include "ReportTemplate.h"
#include "SampleReceipt.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace devices;

namespace {

// Points at the templates kept in the source tree, so the default-template tests use the files the
// program carries. TAVMO_SOURCE_DIR has to expand to a string literal, since it is pasted next to
// one.
QString repositoryTemplate(const QString& name)
{
    return QStringLiteral(TAVMO_SOURCE_DIR "/src/devices/templates/") + name;
}

// The texts of the laid-out lines, cells joined by " | ".
QStringList lineTexts(const EvaluatedReport& report)
{
    QStringList out;
    for (const ReportLine& line : report.lines) {
        // A rule line becomes a fixed marker. Every other line, whatever its kind, is joined from
        // its cells as they are.
        if (line.kind == TemplateLine::Kind::Rule) {
            out << QStringLiteral("----");
            continue;
        }
        QStringList cells;
        for (const ReportCell& c : line.cells)
            cells << c.text;
        out << cells.join(QStringLiteral(" | "));
    }
    return out;
}

// The error text is streamed only when the check fails, so error is dereferenced only when it is
// set. A parse error fails the calling test, but evaluation still runs on whatever report the
// parser returned.
EvaluatedReport evaluate(const QString& text, const ReportRows& rows = {}, const ReportVariables& variables = {})
{
    const ParsedTemplate parsed = ParseReportTemplate(text);
    EXPECT_FALSE(parsed.error) << parsed.error->text().toStdString();
    return EvaluateReport(parsed.report, rows, variables);
}

// One bad template: its text, the line the error should name, and a piece of the expected message.
// The line is 0 when the error belongs to no single line, as for a margin too wide for the page.
struct BrokenTemplate {
    const char* text;
    int line;
    const char* says;
};

// Every mistake names its line and what is wrong there.
TEST(ReportTemplateParser, TellsTheLineOfEachMistake)
{
    const BrokenTemplate cases[] = {
        {"%页眉\n左 [单号", 2, "没有配对"},
        {"%页眉\n左 单号]", 2, "多余的“]”"},
        {"%页眉\n左 [[单号]", 2, "多余的“]”"},
        {"\n%页眉\n靠左 单号", 3, "对齐方式"},
        {"%页眉\n左:abc 单号", 2, "格宽须为"},
        {"%页眉\n左:0 单号", 2, "格宽须为"},
        {"%页眉\n左 [行.Name]", 2, "只能用在%明细中"},
        {"%页脚\n左 [DToCC(行.Amount)]", 2, "只能用在%明细中"},
        {"%页眉\n左 ['x' + 单号]", 2, "看不懂"},
        {"%页眉\n左 [DToCC(单号, 2)]", 2, "看不懂"},
        {"%页眉\n左 []", 2, "看不懂"},
        {"%页眉\n左 [单[号]]", 2, "不能再有"},
        {"左 单号", 1, "不在任何段中"},
        {"%页面\n宽度=abc", 2, "宽度须为"},
        {"%页面\n宽度=1e3", 2, "宽度须为"},
        {"%页面\n宽度=5000", 2, "宽度须为"},
        {"%页面\n高度=10", 2, "高度须为0"},
        {"%页面\n字号=nan", 2, "字号须为"},
        {"%页面\n颜色=红", 2, "没有设置项“颜色”"},
        {"%页面\n宽度", 2, "名称=值"},
        {"%页眉\n%表格", 2, "没有“%表格”这一段"},
        {"%页眉\n%页脚\n%页眉", 3, "已经写过了"},
        {"%页眉\n?单号", 2, "“?”后写"},
        {"%页面\n宽度=30\n边距=15", 0, "边距太宽"},
    };
    for (const BrokenTemplate& c : cases) {
        const ParsedTemplate parsed = ParseReportTemplate(QString::fromUtf8(c.text));
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_EQ(c.line, parsed.error->line) << c.text << ": " << parsed.error->text().toStdString();
        EXPECT_TRUE(parsed.error->message.contains(QString::fromUtf8(c.says)))
            << c.text << ": " << parsed.error->text().toStdString();
        if (c.line > 0)
            EXPECT_TRUE(parsed.error->text().startsWith(QStringLiteral("第%1行：").arg(c.line)));
    }
}

TEST(ReportTemplateParser, ReadsPageBandsAndCells)
{
    const ParsedTemplate parsed = ParseReportTemplate(QStringLiteral(
        "%% 注释\r\n%页面\r\n宽度=80\r\n高度=0\r\n边距=3\r\n字体=WenQuanYi Micro Hei\r\n字号=10.5\r\n"
        "%变量\r\n店名=天沃超市\r\n%页眉\r\n中:粗:大 [店名]\r\n线\r\n空\r\n"
        "%明细\r\n左 [行.Name] | 右:20 [DToCC(行.Amount)]\r\n%页脚\r\n?优惠金额 左 优惠：[优惠金额]\r\n"));
    ASSERT_FALSE(parsed.error) << parsed.error->text().toStdString();
    const ReportTemplate& t = parsed.report;
    EXPECT_EQ(80, t.page.widthMm);
    EXPECT_EQ(0, t.page.heightMm);
    EXPECT_EQ(3, t.page.marginMm);
    EXPECT_EQ(QStringLiteral("WenQuanYi Micro Hei"), t.page.fontFamily);
    EXPECT_EQ(10.5, t.page.fontPoints);
    ASSERT_EQ(1u, t.variables.size());
    // The header keeps three lines: a centred, bold, large cell, then a rule and a blank line,
    // each written as a bare keyword.
    ASSERT_EQ(3u, t.header.size());
    EXPECT_EQ(CellAlign::Center, t.header[0].cells[0].align);
    EXPECT_TRUE(t.header[0].cells[0].bold && t.header[0].cells[0].large);
    EXPECT_EQ(TemplateLine::Kind::Rule, t.header[1].kind);
    EXPECT_EQ(TemplateLine::Kind::Blank, t.header[2].kind);
    ASSERT_EQ(1u, t.detail.size());
    ASSERT_EQ(2u, t.detail[0].cells.size());
    EXPECT_EQ(20, t.detail[0].cells[1].widthMm);
    // DToCC(...) marks its field piece with capitalWords instead of making a piece of another
    // kind.
    EXPECT_TRUE(t.detail[0].cells[1].pieces[0].capitalWords);
    EXPECT_EQ(TemplatePiece::Kind::Field, t.detail[0].cells[1].pieces[0].kind);
    EXPECT_EQ(15, t.detail[0].lineNumber);
    // A leading ?name becomes the line's condition, which holds the bare variable name.
    ASSERT_TRUE(t.footer[0].condition);
    EXPECT_EQ(QStringLiteral("优惠金额"), t.footer[0].condition->text);
}

TEST(ReportTemplateEvaluation, RepeatsTheDataBandOverTheRows)
{
    ReportRows rows;
    rows.columns = {QStringLiteral("Name"), QStringLiteral("Amount")};
    rows.rows = {{QStringLiteral("面包"), QStringLiteral("12.05")}, {QStringLiteral("牛奶"), QStringLiteral("3")}};
    // The header line mixes literal text with a field, uses [[ and || as escapes for a single
    // bracket and a single bar, and uses a lone | to separate cells. The variable 店名 passed by the
    // caller overrides the template's own value. Row fields match whatever their case, as in
    // 行.name and 行.AMOUNT.
    const EvaluatedReport r = evaluate(
        QStringLiteral("%页眉\n左 单号 [单号] [[副本]] a||b | 右 [店名]\n%变量\n店名=旧名\n尾=谢谢\n"
                       "%明细\n左 [行.name] | 右:20 [行.AMOUNT] [DToCC(行.Amount)]\n"
                       "%页脚\n?找零 左 找零[找零]\n?尾 中 [尾]\n左 [DToCC(应收)]\n"),
        rows,
        {{QStringLiteral("单号"), QStringLiteral("B1")}, {QStringLiteral("店名"), QStringLiteral("新名")},
         {QStringLiteral("找零"), QStringLiteral("0")}, {QStringLiteral("应收"), QStringLiteral("15.05")}});
    ASSERT_FALSE(r.error) << r.error->text().toStdString();
    // The 找零 footer line is absent because its variable holds "0", and a line conditioned on it is
    // left out. The 尾 line, whose variable has text, is printed.
    EXPECT_EQ((QStringList{QStringLiteral("单号 B1 [副本] a|b | 新名"),
                           QStringLiteral("面包 | 12.05 拾贰元零伍分"), QStringLiteral("牛奶 | 3 叁元整"),
                           QStringLiteral("谢谢"), QStringLiteral("拾伍元零伍分")}),
              lineTexts(r));
    // Cells without a width share what the fixed ones leave: 58 - 2 x 2 - 20.
    EXPECT_DOUBLE_EQ(34, r.lines[1].cells[0].widthMm);
    // The second cell starts where the first one ends: 34, not 36. So xMm is measured from inside
    // the 2 mm margin, not from the edge of the paper.
    EXPECT_DOUBLE_EQ(34, r.lines[1].cells[1].xMm);
}

// A value is printed, never read as template text: a quote, brackets or a
// bar in a header or a holder's name come out as written.
TEST(ReportTemplateEvaluation, ValuesPrintAsWritten)
{
    // Holds quotes, brackets, a bar and a DToCC call, so any re-reading of a substituted value as
    // template text would change the output.
    const QString awkward = QStringLiteral("O'Brien's \"店\" [单号] | DToCC(1) ]]");
    const EvaluatedReport r = evaluate(QStringLiteral("%页眉\n左 [持卡人]\n中 '[小票标题1]'\n"), {},
                                       {{QStringLiteral("持卡人"), awkward}, {QStringLiteral("小票标题1"), QStringLiteral("'")}});
    ASSERT_FALSE(r.error);
    // A value of ' between the template's own quotes prints as three quotes, so quotes written in
    // the template are literal as well.
    EXPECT_EQ((QStringList{awkward, QStringLiteral("'''")}), lineTexts(r));
}

TEST(ReportTemplateEvaluation, UnknownNamesAndBadAmountsAreToldWithTheirLine)
{
    ReportRows rows;
    // The rows have columns but no data. The missing Price field is still reported, so the check
    // is made against the column names even when the detail band repeats zero times.
    rows.columns = {QStringLiteral("Name")};
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"%页眉\n\n左 [没有的变量]", "第3行：没有变量“没有的变量”"},
        {"%明细\n左 [行.Price]", "第2行：数据中没有字段“Price”"},
        {"%页眉\n左 [DToCC(名字)]", "第2行：DToCC(名字)：“张三”不是金额"},
        {"%页眉\n左 [DToCC(大数)]", "第2行：DToCC(大数)：“1e15”不是金额"},
        {"%页眉\n左 [DToCC(巨额)]", "第2行：DToCC(巨额)：金额“1000000000000000”太大"},
    };
    for (const Case& c : cases) {
        const EvaluatedReport r = evaluate(QString::fromUtf8(c.text), rows,
                                           {{QStringLiteral("名字"), QStringLiteral("张三")},
                                            {QStringLiteral("大数"), QStringLiteral("1e15")},
                                            {QStringLiteral("巨额"), QStringLiteral("1000000000000000")}});
        ASSERT_TRUE(r.error) << c.text;
        // An evaluation error leaves the line list empty, so no partial report is returned along
        // with the error.
        EXPECT_TRUE(r.lines.empty());
        EXPECT_TRUE(r.error->text().startsWith(QString::fromUtf8(c.says))) << r.error->text().toStdString();
    }
}

// SetUp writes the receipt options into POS.ini in a fresh program folder and builds a two-line
// sample bill. Each test then places a template and calls print. It reads back the jobs kept by
// printer and the messages collected by prompter.
class ReportReceipt : public testing::Test {
protected:
    void SetUp() override
    {
        // Header1 starts with @, and the variables test expects it passed through unchanged.
        option("Header1", QStringLiteral("@天沃超市"));
        option("Header2", QStringLiteral("欢迎光临"));
        option("Footer1", QStringLiteral("谢谢惠顾"));
        option("PrintMode", QStringLiteral("自定义小票打印"));
        // Written in lower case while the queue that gets the job is named Receipts; the
        // default-template test relies on this to show matching without case.
        option("PrinterName", QStringLiteral("receipts"));
        // 18.5 due and 20 paid, which the variables test expects as 应收金额 and 客付金额.
        bill = sample::Bill(QStringLiteral("0001202405010001"), QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7)), 18.5, 20);
        // The first line's 2 x 5.25 gives the 10.5 that the default-template test looks for. The
        // second line has no barcode.
        lines = {sample::Line(QStringLiteral("全麦面包"), QStringLiteral("01"), QStringLiteral("6900000000017"), 2, 5.25, 6),
                 sample::Line(QStringLiteral("鲜牛奶"), QStringLiteral("02"), QString(), 1, 8, 8)};
        lines[0].unit1 = QStringLiteral("个");
        context = sample::Context(QStringLiteral("007"), 3);
        context.cashierName = QStringLiteral("王芳");
        context.machineCode = QStringLiteral("01");
    }
    void option(const char* key, const QString& value)
    {
        // Writes into the Options section. EXPECT keeps a failed write visible without stopping
        // SetUp or the test.
        EXPECT_TRUE(hv::WriteSetting(ini(), QStringLiteral("Options"), QString::fromLatin1(key), value));
    }
    QString ini() const { return folder.file(QStringLiteral("POS.ini")); }
    void putTemplate(const QString& text)
    {
        QFile f(folder.file(kReceiptTemplateFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    void putDefaultTemplate()
    {
        // QFile::copy does not overwrite an existing file, so this has to run before any other
        // template is written into the same folder.
        ASSERT_TRUE(QFile::copy(repositoryTemplate(kReceiptTemplateFile), folder.file(kReceiptTemplateFile)));
    }
    void print() { PrintBill(folder.path(), bill, lines, context, printer, prompter); }

    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    KeptDocuments printer;
    ReceiptBill bill;
    std::vector<ReceiptLine> lines;
    ReceiptContext context;
};

TEST_F(ReportReceipt, VariablesInTheirOrderAndForm)
{
    bill.realAmount = hv::Money::fromDouble(18.5);
    bill.changeAmount = hv::Money::fromDouble(1.5);
    context.memberPoints = hv::Money::fromDouble(120);
    context.cardBalance = hv::Money::fromDouble(30.25);
    context.discountAmount = hv::Money::fromDouble(1.5);
    context.holderName = QStringLiteral("O'Neil");
    context.salesmanCode = QStringLiteral("S1");
    // The titles and notes come from the Options in the ini; the other values come from bill and
    // context.
    const ReportVariables v = SetReceiptVariables(ini(), bill, context);
    const QStringList names = {"小票标题1", "小票标题2", "小票尾注1", "小票尾注2", "单号",     "开单时间",
                               "应收金额",  "客付金额",  "找零金额",  "收银员代码", "收银员名称", "收银机号",
                               "收银机名",  "班次代码",  "班次名称",  "仓库代码",  "仓库名称",   "会员卡号",
                               "持卡人",    "会员电话",  "会员地址",  "会员积分",  "累计消费金额", "卡内余额",
                               "优惠金额",  "业务员代码", "业务员名称", "重印"};
    // The whole list is checked, order included: all 28 names are present even when their values
    // are empty.
    ASSERT_EQ(static_cast<size_t>(names.size()), v.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], v[i].first) << i;
    // Returns "(none)" for a name it cannot find, so a missing variable cannot pass as an empty
    // one.
    auto value = [&](const char* name) {
        for (const auto& [n, val] : v)
            if (n == QString::fromUtf8(name))
                return val;
        return QStringLiteral("(none)");
    };
    // Money prints without trailing zeros (18.5, 20, 120), and an unset total prints as 0. The
    // time uses yyyy-MM-dd hh:mm:ss. An unset note and a first print both give empty text. The
    // quote in the holder's name is kept.
    const std::pair<const char*, QString> expected[] = {
        {"小票标题1", QStringLiteral("@天沃超市")}, {"小票尾注2", QString()},
        {"开单时间", QStringLiteral("2024-05-01 09:05:07")},
        {"应收金额", QStringLiteral("18.5")},     {"客付金额", QStringLiteral("20")},
        {"找零金额", QStringLiteral("1.5")},      {"收银员代码", QStringLiteral("007")},
        {"会员积分", QStringLiteral("120")},      {"卡内余额", QStringLiteral("30.25")},
        {"累计消费金额", QStringLiteral("0")},    {"持卡人", QStringLiteral("O'Neil")},
        {"业务员代码", QStringLiteral("S1")},     {"重印", QString()},
    };
    for (const auto& [name, text] : expected)
        EXPECT_EQ(text, value(name)) << name;
    context.reprint = true;
    // The reprint mark is the last variable, and it carries the word 重印 once context.reprint is
    // set.
    EXPECT_EQ(QStringLiteral("重印"), SetReceiptVariables(ini(), bill, context).back().second);
}

// The report mode lays the bill out through POS.frf of the program folder.
TEST_F(ReportReceipt, DefaultTemplatePrintsTheBill)
{
    putDefaultTemplate();
    option("Header1", QStringLiteral("天沃超市"));
    option("BillNum", QStringLiteral("x")); // not a number: one copy
    context.memberCardNo = QStringLiteral("80000041");
    context.holderName = QStringLiteral("李'四");
    print();
    // The prompter's texts are joined into the failure output, so any warning raised during
    // printing shows up there.
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();
    ASSERT_EQ(1u, printer.jobs.size());
    EXPECT_EQ(QStringLiteral("Receipts"), printer.jobs[0].printer); // PrinterName matched without case
    EXPECT_TRUE(printer.jobs[0].pdf.startsWith("%PDF"));
    // An empty result means pdftotext could not read the PDF. That is reported apart from the
    // missing-word checks below.
    const QString text = PdfText(printer.jobs[0].pdf);
    ASSERT_FALSE(text.isEmpty()) << "pdftotext could not read the receipt";
    // 10.5 is the first line's 2 x 5.25, and 拾捌元伍角 is 18.5 written in capital words.
    for (const char* expected : {"天沃超市", "欢迎光临", "0001202405010001", "2024-05-01 09:05:07", "全麦面包", "鲜牛奶",
                                 "10.5", "18.5", "拾捌元伍角", "80000041", "李'四", "谢谢惠顾", "王芳"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " missing from:\n" << text.toStdString();
    // This is a first print, so the reprint mark must not appear.
    EXPECT_FALSE(text.contains(QStringLiteral("重印")));
}

TEST_F(ReportReceipt, ReprintIsMarkedOnThePaper)
{
    putDefaultTemplate();
    context.reprint = true;
    print();
    ASSERT_EQ(1u, printer.jobs.size());
    EXPECT_TRUE(PdfText(printer.jobs[0].pdf).contains(QStringLiteral("重印")));
}

TEST_F(ReportReceipt, CopiesAreSeparateJobsToTheDefaultQueue)
{
    putDefaultTemplate();
    // A PrinterName that matches no queue falls back to the default queue, here the one named
    // office. Each copy then goes there as its own job.
    option("PrinterName", QStringLiteral("nowhere"));
    option("BillNum", QStringLiteral("2"));
    print();
    ASSERT_EQ(2u, printer.jobs.size());
    EXPECT_EQ(QStringLiteral("office"), printer.jobs[0].printer);
    EXPECT_EQ(QStringLiteral("office"), printer.jobs[1].printer);
    // A copy count of zero or below prints nothing and, unlike a missing printer, raises no
    // message.
    for (const char* billNum : {"0", "-3"}) {
        printer.jobs.clear();
        option("BillNum", QString::fromUtf8(billNum));
        print();
        EXPECT_TRUE(printer.jobs.empty()) << billNum;
    }
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(ReportReceipt, NoPrinterInstalled)
{
    putDefaultTemplate();
    // With no queues there is nowhere to fall back to, so one message without a title is shown and
    // nothing is printed.
    printer.queues.clear();
    print();
    EXPECT_EQ(QStringList{QStringLiteral("没有找到打印机！")}, prompter.texts());
    EXPECT_TRUE(prompter.shown()[0].title.isEmpty());
    EXPECT_TRUE(printer.jobs.empty());
}

// A template that is there but cannot be read or laid out prints nothing and says why.
TEST_F(ReportReceipt, BrokenTemplatePrintsNothingAndSaysWhy)
{
    // The cases are a bracket without its pair, a variable the receipt does not supply, and bytes
    // that are not UTF-8. Each message names the problem and ends by saying that no receipt was
    // printed.
    struct Case {
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"%页眉\n左 [单号]\n左 [持卡人\n", "POS.frf有错：第3行：“[”没有配对的“]”"},
        {"%页眉\n左 [店铺电话]\n", "POS.frf有错：第2行：没有变量“店铺电话”"},
        {"\xff\xfe\x00%\x00", "不是UTF-8文本"},
    };
    for (const Case& c : cases) {
        QFile f(folder.file(kReceiptTemplateFile));
        // Truncate, so a shorter case does not keep the tail of the one before it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // Cleared for each case, so exactly one message can be counted per print.
        prompter.clear();
        print();
        EXPECT_TRUE(printer.jobs.empty()) << c.says;
        ASSERT_EQ(1, prompter.texts().size()) << c.says;
        EXPECT_TRUE(prompter.texts()[0].contains(QString::fromUtf8(c.says))) << prompter.texts()[0].toStdString();
        EXPECT_TRUE(prompter.texts()[0].endsWith(QStringLiteral("小票没有打印。")));
    }
    // A folder in the template's place cannot be read.
    ASSERT_TRUE(QFile::remove(folder.file(kReceiptTemplateFile)));
    // The file is removed first because mkdir fails when the name is taken. A directory under the
    // template's name exists but cannot be read as a file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(kReceiptTemplateFile));
    prompter.clear();
    print();
    EXPECT_TRUE(printer.jobs.empty());
    ASSERT_EQ(1, prompter.texts().size());
    EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("无法读取打印格式文件POS.frf")));
}

TEST(DefaultTemplates, LayOutTheirData)
{
    // ok() is false when loading fails, and error then holds the reason.
    const LoadedTemplate detail = LoadReportTemplate(repositoryTemplate(kSalesDetailTemplateFile));
    ASSERT_TRUE(detail.ok()) << detail.error.toStdString();
    ReportRows rows;
    // The columns are the fields the sales detail template uses; a field it uses that these rows
    // lack would make evaluation fail.
    rows.columns = {"GoodsCode", "Barcode", "GoodsName", "Unit1", "Model", "Quantity", "Price", "Discount", "Amount"};
    rows.rows = {{"01", "6900000000017", "全麦面包", "个", "400g", "12", "5.25", "100", "63"}};
    const EvaluatedReport r = EvaluateReport(detail.report, rows,
                                             {{"开始时间", "2024-05-01"}, {"结束时间", "2024-05-02"}, {"班次", "全部"}});
    ASSERT_FALSE(r.error) << r.error->text().toStdString();
    const QString text = PdfText(RenderReportPdf(r, QStringLiteral("班次销售明细表")));
    for (const char* expected : {"班次销售明细表", "2024-05-01", "全部", "全麦面包", "6900000000017", "5.25"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " missing from:\n" << text.toStdString();
}

// A report taller than its page goes on over further pages.
TEST(ReportPainter, LongReportsTurnThePage)
{
    ReportRows rows;
    rows.columns = {QStringLiteral("N")};
    // 120 rows on a 100 mm page. At least three form feeds in the pdftotext output mean the rows
    // ran over several pages.
    for (int i = 0; i < 120; ++i)
        rows.rows.push_back({QString::number(i)});
    const EvaluatedReport r = evaluate(QStringLiteral("%页面\n宽度=100\n高度=100\n%明细\n左 第[行.N]行\n"), rows);
    const QString text = PdfText(RenderReportPdf(r, QStringLiteral("t")));
    EXPECT_TRUE(text.contains(QStringLiteral("第0行")));
    EXPECT_TRUE(text.contains(QStringLiteral("第119行")));
    EXPECT_GE(text.count(u'\f'), 3) << "pages";
    // A receipt roll is one page as long as its lines.
    const EvaluatedReport roll = evaluate(QStringLiteral("%明细\n左 [行.N]\n"), rows);
    EXPECT_GT(ReportPageSizeMm(roll).height(), 120 * 3.0);
    EXPECT_EQ(58, ReportPageSizeMm(roll).width());
}

} // namespace
