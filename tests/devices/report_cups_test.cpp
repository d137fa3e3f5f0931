/*
 * Tests the report receipt mode end to end against a private CUPS server whose raw queues forward
 * each job to a RawJobListener. SetUp points libcups at the private server's socket, selects the
 * report mode and copies the POS.frf template into the program folder. print() runs PrintBill with
 * a fixed bill through a CupsPrinter, and each test then checks the jobs the listener received and
 * the prompter's messages.
 */
#include "IniFile.h"
#include "PrivateCups.h"
#include "RawJobListener.h"
#include "ReceiptPrinting.h"
#include "ReportFixtures.h"
#include "ReportReceipt.h"
#include "SampleReceipt.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"

#include <QFile>

#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace devices;

namespace {

// A till printing report receipts to a queue of a private print server that
// passes documents through to a listener keeping every job.
class ReportReceiptOverCups : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_CUPS(cups);
        ASSERT_TRUE(listener.ok());
        // cupsSetServer(nullptr) makes libcups choose its server again, now from CUPS_SERVER, so
        // every later call goes to the private server.
        qputenv("CUPS_SERVER", cups.socketPath().toLocal8Bit());
        cupsSetServer(nullptr);
        option("PrintMode", QStringLiteral("自定义小票打印"));
        option("Header1", QStringLiteral("天沃超市"));
        // Without the template the report mode prints nothing, so SetUp fails if the copy fails.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TAVMO_SOURCE_DIR "/src/devices/templates/POS.frf"),
                                folder.file(kReceiptTemplateFile)));
    }
    void option(const char* key, const QString& value)
    {
        EXPECT_TRUE(hv::WriteSetting(folder.file(QStringLiteral("POS.ini")), QStringLiteral("Options"),
                                     QString::fromLatin1(key), value));
    }
    void print()
    {
        // The bill total of 10.5 is the figure written in words on the receipt.
        const ReceiptBill bill =
            sample::Bill(QStringLiteral("B77"), QDateTime(QDate(2024, 5, 1), QTime(12, 0)), 10.5, 20);
        const std::vector<ReceiptLine> lines = {
            sample::Line(QStringLiteral("全麦面包"), QStringLiteral("01"), QString(), 2, 5.25, 6)};
        PrintBill(folder.path(), bill, lines, sample::Context(QStringLiteral("007"), 2), printer, prompter);
    }

    RawJobListener listener;
    PrivateCups cups;
    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    // No queue is named here; the queue comes from PrinterName in the ini.
    CupsPrinter printer{QString(), 5000};
};

// BillNum 2: two jobs, each a whole receipt of its own.
TEST_F(ReportReceiptOverCups, EachCopyIsItsOwnJob)
{
    ASSERT_TRUE(cups.addRawQueue(QStringLiteral("Receipt_58"), listener.port()));
    // The queue was added as Receipt_58, so the lower-case name must still find it.
    option("PrinterName", QStringLiteral("receipt_58")); // matched without case
    option("BillNum", QStringLiteral("2"));
    print();
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();
    const std::vector<QByteArray> jobs = listener.waitForJobs(2);
    ASSERT_EQ(2u, jobs.size());
    for (const QByteArray& job : jobs) {
        // The report mode sends each copy as a separate PDF, whose text is checked for the bill
        // number, the total in words and the item.
        EXPECT_TRUE(job.startsWith("%PDF"));
        const QString text = PdfText(job);
        EXPECT_TRUE(text.contains(QStringLiteral("B77"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("拾元伍角"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("全麦面包"))) << text.toStdString();
    }
}

TEST_F(ReportReceiptOverCups, WithoutAnyQueueNothingIsFound)
{
    option("PrinterName", QStringLiteral("Receipt_58"));
    print();
    EXPECT_EQ(QStringList{QStringLiteral("没有找到打印机！")}, prompter.texts());
    // Waits 500 ms and expects no job to arrive in that time.
    EXPECT_TRUE(listener.waitForJobs(1, 500).empty());
}

// A PrinterName that no queue has prints on the default queue.
TEST_F(ReportReceiptOverCups, UnknownNameGoesToTheDefaultQueue)
{
    RawJobListener other;
    ASSERT_TRUE(other.ok());
    // aaa_first sorts ahead of counter, so a job landing on counter shows the default queue was
    // used, not the first one listed.
    ASSERT_TRUE(cups.addRawQueue(QStringLiteral("aaa_first"), other.port()));
    ASSERT_TRUE(cups.addRawQueue(QStringLiteral("counter"), listener.port()));
    // Makes counter the server's default queue.
    ASSERT_TRUE(cups.tool(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("counter")}));
    option("PrinterName", QStringLiteral("gone"));
    print();
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();
    EXPECT_EQ(1u, listener.waitForJobs(1).size());
    EXPECT_TRUE(other.jobs().empty());
}

} // namespace
