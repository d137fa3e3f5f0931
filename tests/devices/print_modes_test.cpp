/*
 * Tests how PrintBill turns the Options in the program folder's POS.ini into print jobs: the
 * whole-sheet mode goes to a raw printer queue, the line-by-line mode goes to a port device or
 * file, and the report mode needs a template file. KeptJobs stands in for the queue and keeps each
 * job it accepts, and ScriptedPrompter collects every message shown. Each PrintModes test writes
 * settings with option(), calls print(), and then checks the kept jobs, the port bytes or the
 * messages. Expected receipt bytes come from BuildReceiptText with settings read from the same
 * ini, so they follow whatever the test wrote. PortDevicePath and the shift summary job are tested
 * at the end.
 */
#include "IniFile.h"
#include "Ports.h"
#include "PtyPair.h"
#include "ReceiptPrinting.h"
#include "SampleReceipt.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace devices;

namespace {

ReceiptBill sampleBill()
{
    // A bill numbered B1 at noon, with the two amounts passed through to sample::Bill as given.
    return sample::Bill(QStringLiteral("B1"), QDateTime(QDate(2024, 5, 1), QTime(12, 0)), 10, 10);
}

ReceiptLine sampleLine() { return sample::Line(QStringLiteral("面包"), QStringLiteral("01"), QString(), 2, 5, 5); }

ReceiptContext sampleContext() { return sample::Context(QStringLiteral("007"), 2); }

// A printer queue that keeps the jobs it is given, or refuses them like a
// queue that does not exist.
class KeptJobs : public RawPrinter {
public:
    // One accepted job, kept as sendRaw received it.
    struct Job {
        QString printer;
        QString document;
        QByteArray bytes;
    };
    std::vector<Job> jobs;
    // When nonzero, sendRaw refuses every job with this error number and keeps nothing.
    int refuseWith = 0;

    // A refused job returns with only errorNumber set, so submitted keeps its default; an accepted
    // job is appended to jobs and marked submitted.
    RawJobResult sendRaw(const QString& printer, const QString& document, const QByteArray& bytes) override
    {
        RawJobResult r;
        if (refuseWith) {
            r.errorNumber = refuseWith;
            return r;
        }
        jobs.push_back({printer, document, bytes});
        r.submitted = true;
        return r;
    }
    // Always lists the single queue that the tests name in PrinterName.
    std::optional<QStringList> printerNames() override { return QStringList{QStringLiteral("receipts")}; }
};

class PrintModes : public testing::Test {
protected:
    // Writes into the Options section of POS.ini, expecting the write to succeed; later writes to
    // the same key replace the value, so a loop's cases carry earlier settings forward unless they
    // rewrite them.
    void option(const char* key, const QString& value)
    {
        EXPECT_TRUE(hv::WriteSetting(ini(), QStringLiteral("Options"), QString::fromLatin1(key), value));
    }
    QString ini() const { return folder.file(QStringLiteral("POS.ini")); }
    // The four settings the whole-sheet mode needs, with 32 columns on 58mm paper.
    void wholeSheet()
    {
        option("PrintMode", QStringLiteral("整张快速打印"));
        option("PrinterName", QStringLiteral("receipts"));
        option("PaperSize", QStringLiteral("58mm"));
        option("CharNum", QStringLiteral("32"));
    }
    // Prints the fixture's one-line bill from the program folder, so relative paths and the ini
    // are looked up there.
    void print() { PrintBill(folder.path(), bill, lines, context, printer, prompter); }
    QByteArray expectedText(int width) const
    {
        // Reads the settings back from the ini, so the expected bytes use the same header, footer
        // and flag options that print() sees.
        return BuildReceiptText(bill, lines, context, ReceiptSettings::read(ini()), width);
    }
    QStringList messages() const { return prompter.texts(); }

    testenv::ProgramFolder folder;
    ReceiptBill bill = sampleBill();
    std::vector<ReceiptLine> lines{sampleLine()};
    ReceiptContext context = sampleContext();
    KeptJobs printer;
    ScriptedPrompter prompter;
};

} // namespace

TEST_F(PrintModes, MissingSettingsAreToldAndNothingPrints)
{
    struct Case {
        const char* mode;
        const char* printerName;
        const char* paperSize;
        const char* printPort;
        const char* message;
    } cases[] = {
        {"", "receipts", "58mm", "", "没有设置小票打印方式！"},
        {"整张快速打印", "", "58mm", "", "没有设置打印机，请在前台设置中进行设置！"},
        {"整张快速打印", "receipts", "", "", "没有设置打印纸大小！"},
        {"逐条快速打印", "receipts", "58mm", "", "没有设置打印机所接端口！"},
        {"逐条快速打印", "receipts", "", "COM1", "没有设置打印纸大小！"},
    };
    // Every case rewrites all four keys, so no case inherits a value from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        option("PrintMode", QString::fromUtf8(c.mode));
        option("PrinterName", QString::fromUtf8(c.printerName));
        option("PaperSize", QString::fromUtf8(c.paperSize));
        option("PrintPort", QString::fromUtf8(c.printPort));
        // Clears the prompts so each case counts only its own message.
        prompter.clear();
        print();
        // Exactly one prompt per missing setting: the first missing one in the order mode, printer
        // name, paper size, port stops the print before any other check.
        ASSERT_EQ(1u, prompter.shown().size());
        EXPECT_EQ(QString::fromUtf8(c.message), prompter.shown()[0].text);
        EXPECT_EQ(QStringLiteral("提示"), prompter.shown()[0].title);
    }
    // Checked once after all cases, so no case may have sent a job.
    EXPECT_TRUE(printer.jobs.empty());
}

TEST_F(PrintModes, WholeSheetCopies)
{
    wholeSheet();
    struct Case {
        const char* billNum;
        size_t jobs;
    } cases[] = {{"0", 0}, {"-1", 0}, {"x", 1}, {"2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.billNum);
        option("BillNum", QString::fromLatin1(c.billNum));
        // Jobs are cleared per case so the count is that case's copies alone.
        printer.jobs.clear();
        print();
        ASSERT_EQ(c.jobs, printer.jobs.size());
        for (const auto& job : printer.jobs) {
            EXPECT_EQ(QStringLiteral("receipts"), job.printer);
            // Whole-sheet jobs are sent with an empty document name.
            EXPECT_TRUE(job.document.isEmpty());
            // Every copy holds the full receipt at the 32 columns from CharNum.
            EXPECT_EQ(expectedText(32), job.bytes);
        }
    }
    // CharNum below 30 prints 30 columns wide.
    option("CharNum", QStringLiteral("20"));
    // One copy, so jobs[0] is the only job to check.
    option("BillNum", QStringLiteral("1"));
    printer.jobs.clear();
    print();
    ASSERT_EQ(1u, printer.jobs.size());
    EXPECT_EQ(expectedText(30), printer.jobs[0].bytes);
    // The rule line is 30 dashes plus CRLF, which confirms the width was raised from 20 to 30.
    EXPECT_TRUE(printer.jobs[0].bytes.contains(QByteArray(30, '-') + "\r\n"));
    // The fixture's prompter has not been cleared, so this also shows that no earlier case in this
    // test showed a message.
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(PrintModes, RefusedQueueIsToldForEachCopy)
{
    wholeSheet();
    option("BillNum", QStringLiteral("2"));
    // Every job is refused, so each of the two copies is tried and fails on its own.
    printer.refuseWith = 1030;
    EXPECT_NO_THROW(print());
    // One error message per copy, each carrying the refused error number, and PrintBill must not
    // throw.
    EXPECT_EQ((QStringList{QStringLiteral("错误： 1030"), QStringLiteral("错误： 1030")}), messages());
}

// The report mode prints through POS.frf; a till without that file prints
// nothing and shows nothing.
TEST_F(PrintModes, ReportReceiptWithoutTemplatePrintsNothingQuietly)
{
    // The report mode with a printer name set, but no template file copied into the program
    // folder.
    option("PrintMode", QStringLiteral("自定义小票打印"));
    option("PrinterName", QStringLiteral("receipts"));
    print();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
    EXPECT_TRUE(printer.jobs.empty());
}

TEST_F(PrintModes, LineByLineToThePortDevice)
{
    // A pseudo-terminal pair: the receipt is written to the slave path and read back from the
    // master side.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Maps the port name COM3 to the pty device through the Ports section.
    EXPECT_TRUE(hv::WriteSetting(ini(), QStringLiteral("Ports"), QStringLiteral("COM3"), pty.slavePath()));
    option("PrintMode", QStringLiteral("逐条快速打印"));
    option("PaperSize", QStringLiteral("75mm"));
    option("CharNum", QStringLiteral("41"));
    option("BillNum", QStringLiteral("2"));
    // Two copies of this 41-column receipt are expected on each pass.
    const QByteArray receipt = expectedText(41);
    // A port name through the port map, and a device path as it stands.
    for (const QString& port : {QStringLiteral("COM3"), pty.slavePath()}) {
        SCOPED_TRACE(port.toStdString());
        option("PrintPort", port);
        print();
        // Both copies arrive back to back on the device, with nothing between them.
        EXPECT_EQ(receipt + receipt, pty.read(2 * receipt.size()));
    }
    EXPECT_TRUE(messages().isEmpty());
    // The line-by-line mode never uses the raw queue.
    EXPECT_TRUE(printer.jobs.empty());
}

TEST_F(PrintModes, RelativePrintPortIsInTheProgramFolder)
{
    option("PrintMode", QStringLiteral("逐条快速打印"));
    option("PaperSize", QStringLiteral("58mm"));
    option("CharNum", QStringLiteral("32"));
    const QString receiptFile = folder.file(QStringLiteral("receipt.prn"));
    // The till runs from another folder than its program folder.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    // folder.path() ends with a separator, so chopped(1) drops it before fileName() takes the
    // program folder's own name.
    const QString programFolderName = QFileInfo(folder.path().chopped(1)).fileName();
    // Both ports are relative, one directly in the program folder and one that leaves it and comes
    // back by its name; each must resolve to the same file.
    for (const QString& port : {QStringLiteral("./receipt.prn"), QStringLiteral("../%1/receipt.prn").arg(programFolderName)}) {
        SCOPED_TRACE(port.toStdString());
        option("PrintPort", port);
        // The settings resolve a relative PrintPort against the program folder, not the current
        // directory, and clean the path.
        EXPECT_EQ(QDir::cleanPath(receiptFile), ReceiptSettings::read(ini()).printPort);
        QFile file(receiptFile);
        // Truncating the file first means that what is read back is only this print's output.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)); // a port file exists before printing
        file.close();
        prompter.clear();
        // BillNum is not set here, so the default single copy is written.
        print();
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(expectedText(32), file.readAll());
    }
    // Puts the working directory back for the tests that follow.
    QDir::setCurrent(before);
}

TEST_F(PrintModes, LineByLinePortFaults)
{
    option("PrintMode", QStringLiteral("逐条快速打印"));
    option("PaperSize", QStringLiteral("58mm"));
    // One port name with no device mapped to it, and one device path that does not exist; each
    // gives its own message.
    const std::pair<const char*, const char*> cases[] = {
        {"USB9", "打印机端口“USB9”没有对应的设备"},
        {"/dev/tavmo-no-such-printer", "打印机端口打印失败！"},
    };
    for (const auto& [port, message] : cases) {
        SCOPED_TRACE(port);
        option("PrintPort", QString::fromLatin1(port));
        prompter.clear();
        EXPECT_NO_THROW(print());
        ASSERT_EQ(1, messages().size());
        // Only the start of the message is fixed, so any detail that follows it does not matter.
        EXPECT_TRUE(messages()[0].startsWith(QString::fromUtf8(message))) << messages()[0].toStdString();
    }
}

TEST(PortNames, MapDefaultsAndPaths)
{
    testenv::ProgramFolder folder;
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    // An explicit mapping for COM1 in the Ports section.
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Ports"), QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0")));
    EXPECT_EQ(QStringLiteral("/dev/ttyUSB0"), PortDevicePath(ini, QStringLiteral("COM1")));
    // Port names are looked up without regard to case.
    EXPECT_EQ(QStringLiteral("/dev/ttyUSB0"), PortDevicePath(ini, QStringLiteral("com1")));
    // COM ports with no mapping fall back to a serial device one lower than the port number, and
    // LPT1 falls back to the first parallel device.
    EXPECT_EQ(QStringLiteral("/dev/ttyS3"), PortDevicePath(ini, QStringLiteral("COM4")));
    EXPECT_EQ(QStringLiteral("/dev/lp0"), PortDevicePath(ini, QStringLiteral("LPT1")));
    // A device path is returned as it stands.
    EXPECT_EQ(QStringLiteral("/dev/usb/lp0"), PortDevicePath(ini, QStringLiteral("/dev/usb/lp0")));
    // COM0 has no fallback device, and an unknown name such as USB9 maps to nothing.
    EXPECT_TRUE(PortDevicePath(ini, QStringLiteral("COM0")).isEmpty());
    EXPECT_TRUE(PortDevicePath(ini, QStringLiteral("USB9")).isEmpty());
}

TEST(ShiftSummaryPrint, SentRawUnderItsDocumentName)
{
    KeptJobs printer;
    ScriptedPrompter prompter;
    hv::TakingsTotals totals;
    totals.realAmount = hv::Money::fromFen(500);
    const QDateTime start(QDate(2024, 5, 1), QTime(8, 0));
    const QDateTime end(QDate(2024, 5, 1), QTime(20, 0));
    PrintShiftSummary(printer, prompter, QStringLiteral("receipts"), totals, start, end, QStringLiteral("007"), 8);
    ASSERT_EQ(1u, printer.jobs.size());
    // Unlike receipts, the shift summary job carries a document name.
    EXPECT_EQ(QStringLiteral("汇总小票"), printer.jobs[0].document);
    EXPECT_EQ(BuildShiftSummaryText(totals, start, end, QStringLiteral("007"), 8), printer.jobs[0].bytes);
}
