/*
 * Runs the till's printing paths against a private CUPS server whose one raw queue forwards each
 * job to a local listener, so the bytes the till builds can be compared with the bytes that
 * arrive. The fixture writes POS.ini options, then each test calls a print entry point (bill,
 * drawer, shift summary, stock list or a raw send) with a CupsPrinter, and checks the jobs the
 * listener got, the prompts the scripted prompter kept and the job titles the spooler reports. The
 * failure cases remove, reject, disable or freeze the queue or server, and expect the failure to
 * be told through the prompter, or the job to wait, rather than an exception or a hang.
 */
#include "CustomerDisplay.h"
#include "IniFile.h"
#include "PrivateCups.h"
#include "RawJobListener.h"
#include "ReceiptPrinting.h"
#include "SampleReceipt.h"
#include "StockPrintout.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QThread>

#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace devices;

namespace {

ReceiptBill sampleBill()
{
    // 10.5 due and 20 paid in cash, so sample::Bill sets the change to 9.5.
    return sample::Bill(QStringLiteral("B1"), QDateTime(QDate(2024, 5, 1), QTime(12, 0)), 10.5, 20);
}

ReceiptLine sampleLine()
{
    // Two at 5.25 against a list price of 6: the line amount is 10.5, equal to the bill's due
    // amount.
    return sample::Line(QStringLiteral("全麦面包"), QStringLiteral("01"), QStringLiteral("6900000000017"), 2, 5.25, 6);
}

// The total quantity of 2 equals the quantity of the single line.
ReceiptContext sampleContext() { return sample::Context(QStringLiteral("007"), 2); }

// Name of the raw queue SetUp creates; tests reach it through the PrinterName option or by passing
// it directly.
const QString kQueue = QStringLiteral("tavmo_test");

// A till whose receipt queue is a raw CUPS queue on a private server, ending
// in a listener that keeps every job.
class CupsPrinting : public testing::Test {
protected:
    // An ASSERT failing here stops the test before its body runs. The listener must be up before
    // the queue is added, because the queue is given the listener's port.
    void SetUp() override
    {
        REQUIRE_CUPS(cups);
        ASSERT_TRUE(listener.ok());
        ASSERT_TRUE(cups.addRawQueue(kQueue, listener.port()));
        // Also for any CUPS call that names no server.
        qputenv("CUPS_SERVER", cups.socketPath().toLocal8Bit());
        // Without this reset libcups could keep a server cached from earlier; the
        // default-constructed CupsPrinter in DrawerKickAndShiftSummaryAsRawDocuments relies on
        // reaching this test's server.
        cupsSetServer(nullptr); // forget a server an earlier test of this process used
        // These options are the receipt settings: print mode, target queue, 58mm paper at 32
        // characters a line and a first header line. ReceiptSettings::read(ini()) reads the same
        // file later, so an expected receipt uses the settings PrintBill uses.
        option("PrintMode", QStringLiteral("整张快速打印"));
        option("PrinterName", kQueue);
        option("PaperSize", QStringLiteral("58mm"));
        option("CharNum", QStringLiteral("32"));
        option("Header1", QStringLiteral("天沃超市"));
    }
    // Writes one key of the Options section of the folder's POS.ini; a failed write fails the test
    // without stopping it.
    void option(const char* key, const QString& value)
    {
        EXPECT_TRUE(hv::WriteSetting(ini(), QStringLiteral("Options"), QString::fromLatin1(key), value));
    }
    QString ini() const { return folder.file(QStringLiteral("POS.ini")); }

    // Titles of the jobs of the queue in the given state, oldest first.
    QStringList jobTitles(int whichJobs)
    {
        // Opens its own connection to the private server's socket, so the query does not depend on
        // libcups' default server; when that fails an empty list comes back, and the polling loops
        // read it as no jobs yet.
        http_t* http = httpConnect2(cups.socketPath().toLocal8Bit().constData(), ippPort(), nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
        QStringList titles;
        if (!http)
            return titles;
        cups_job_t* jobs = nullptr;
        // With 0 as the fourth argument the jobs of every user on the queue are listed; if n is
        // not positive the loop adds nothing.
        const int n = cupsGetJobs2(http, &jobs, kQueue.toUtf8().constData(), 0, whichJobs);
        for (int i = 0; i < n; ++i)
            titles << QString::fromUtf8(jobs[i].title);
        cupsFreeJobs(n, jobs);
        httpClose(http);
        return titles;
    }
    QStringList completedTitles() { return jobTitles(CUPS_WHICHJOBS_COMPLETED); }

    // Each test gets a fresh listener, server, folder and prompter. Members are built in this
    // order and destroyed in reverse, so the server goes away before the listener it forwards to.
    RawJobListener listener;
    PrivateCups cups;
    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    // The same bill, lines and context go to PrintBill and to the Build*Text functions, so the
    // expected bytes are built apart from the print path.
    ReceiptBill bill = sampleBill();
    std::vector<ReceiptLine> lines{sampleLine()};
    ReceiptContext context = sampleContext();
};

} // namespace

TEST_F(CupsPrinting, ReceiptCopiesArriveByteForByte)
{
    CupsPrinter printer(cups.socketPath());
    // Width 32 matches CharNum, and the settings come from the same file PrintBill reads, so the
    // two byte arrays must be equal.
    const QByteArray expected = BuildReceiptText(bill, lines, context, ReceiptSettings::read(ini()), 32);

    // No BillNum is set yet, and exactly one job is expected.
    PrintBill(folder.path(), bill, lines, context, printer, prompter);
    auto jobs = listener.waitForJobs(1);
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ(expected, jobs[0]);

    // With BillNum 2 the second call sends two copies; waitForJobs counts every job received so
    // far, so three are now expected.
    option("BillNum", QStringLiteral("2"));
    PrintBill(folder.path(), bill, lines, context, printer, prompter);
    jobs = listener.waitForJobs(3);
    ASSERT_EQ(3u, jobs.size());
    EXPECT_EQ(expected, jobs[1]);
    EXPECT_EQ(expected, jobs[2]);
    EXPECT_TRUE(prompter.shown().empty());

    // printerNames lists the queues of the server the printer was built for, and the private
    // server holds only the fixture's queue.
    const auto names = printer.printerNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(QStringList{kQueue}, *names);
}

TEST_F(CupsPrinting, DrawerKickAndShiftSummaryAsRawDocuments)
{
    CupsPrinter printer; // the server CUPS_SERVER names
    // With the drawer connected to the printer, OpenCashDrawer turns the OpenMoneyBox tokens into
    // bytes and sends them as a raw job; the five tokens become the five bytes checked below.
    option("MoneyBoxConn", QStringLiteral("接打印机"));
    option("OpenMoneyBox", QStringLiteral("27-112-0-50-250"));
    SerialDisplayPort display(ini());
    OpenCashDrawer(folder.path(), display, printer, prompter);
    auto jobs = listener.waitForJobs(1);
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ(QByteArray("\x1bp\x00\x32\xfa", 5), jobs[0]);

    hv::TakingsTotals totals;
    // 8800 fen is a real amount of 88.00.
    totals.realAmount = hv::Money::fromFen(8800);
    const QDateTime start(QDate(2024, 5, 1), QTime(8, 0));
    const QDateTime end(QDate(2024, 5, 1), QTime(20, 0));
    PrintShiftSummary(printer, prompter, kQueue, totals, start, end, QStringLiteral("007"), 8);
    jobs = listener.waitForJobs(2);
    ASSERT_EQ(2u, jobs.size());
    EXPECT_EQ(BuildShiftSummaryText(totals, start, end, QStringLiteral("007"), 8), jobs[1]);
    EXPECT_TRUE(prompter.shown().empty());
    // The spooler marks a job completed once its backend has finished.
    QStringList titles;
    // Polls every 50 ms, for at most 200 tries (about ten seconds), until both jobs show as
    // completed; titles come back oldest first, the drawer job before the summary.
    for (int i = 0; i < 200 && titles.size() < 2; ++i) {
        QThread::msleep(50);
        titles = completedTitles();
    }
    EXPECT_EQ((QStringList{QStringLiteral("开钱箱"), QStringLiteral("汇总小票")}), titles);
}

TEST_F(CupsPrinting, TheStockPrintoutIsOneRawDocument)
{
    CupsPrinter printer(cups.socketPath());
    const std::vector<StockPrintLine> goods = {
        {QStringLiteral("A001"), QStringLiteral("6901"), QStringLiteral("特级有机全麦切片面包礼盒装"), 12}};
    const QDateTime at(QDate(2024, 5, 1), QTime(12, 0));
    // The 33 and 6 passed here are passed again to BuildStockPrintoutText, so the expected
    // document is built from the same arguments.
    EXPECT_TRUE(PrintStockList(printer, prompter, kQueue, goods, 33, QStringLiteral("007"), at, 6));
    const auto jobs = listener.waitForJobs(1);
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ(BuildStockPrintoutText(goods, 33, QStringLiteral("007"), at, 6), jobs[0]);
    EXPECT_TRUE(prompter.shown().empty());
    QStringList titles;
    // The same bounded polling as in the drawer test, waiting for the single stock job to
    // complete.
    for (int i = 0; i < 200 && titles.isEmpty(); ++i) {
        QThread::msleep(50);
        titles = completedTitles();
    }
    EXPECT_EQ(QStringList{QStringLiteral("商品库存")}, titles);

    // A queue that does not exist is told, and nothing more is printed.
    EXPECT_FALSE(PrintStockList(printer, prompter, QStringLiteral("no_such_queue"), goods, 33, QStringLiteral("007"),
                                at, 6));
    // Only one prompt, for the missing queue, and the listener still holds only the first
    // document.
    EXPECT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(listener.jobs().size(), 1u);
}

TEST_F(CupsPrinting, QueueThatCannotTakeTheJobIsTold)
{
    CupsPrinter printer(cups.socketPath());
    option("PrinterName", QStringLiteral("no_such_queue"));
    option("BillNum", QStringLiteral("2"));
    EXPECT_NO_THROW(PrintBill(folder.path(), bill, lines, context, printer, prompter));
    // Every error prompt is the same prefix followed by the IPP status number; a queue that does
    // not exist gives IPP_STATUS_ERROR_NOT_FOUND.
    const QString notFound = QStringLiteral("错误： %1").arg(int(IPP_STATUS_ERROR_NOT_FOUND));
    EXPECT_EQ((QStringList{notFound, notFound}), prompter.texts()); // each copy is tried

    // A queue that rejects jobs.
    ASSERT_TRUE(cups.tool(QStringLiteral("cupsreject"), {kQueue}));
    // Clear first, so only the prompt from the raw send below is counted.
    prompter.clear();
    // A rejecting queue fails with a status other than not-found, so the prompt keeps the prefix
    // but differs from notFound.
    EXPECT_FALSE(SendRawToPrinter(printer, prompter, kQueue, QString(), "x"));
    ASSERT_EQ(1, prompter.texts().size());
    EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("错误： ")));
    EXPECT_NE(notFound, prompter.texts()[0]);
    EXPECT_TRUE(listener.jobs().empty());
}

TEST_F(CupsPrinting, DocumentRefusedAfterTheJobWasCreatedIsToldAndTheJobCancelled)
{
    CupsPrinter printer(cups.socketPath());
    // After this call the queue still creates jobs but refuses their documents.
    ASSERT_TRUE(cups.refuseDocuments(kQueue));

    // sendRaw reports the refusal as not submitted, with the IPP status number and a non-empty
    // text.
    const RawJobResult r = printer.sendRaw(kQueue, QStringLiteral("小票"), "x");
    EXPECT_FALSE(r.submitted);
    EXPECT_EQ(int(IPP_STATUS_ERROR_NOT_AUTHENTICATED), r.errorNumber);
    EXPECT_FALSE(r.errorText.isEmpty());
    EXPECT_TRUE(jobTitles(CUPS_WHICHJOBS_ACTIVE).isEmpty()); // no empty job left waiting

    // PrintBill reports the same status once for its one copy, and again no job stays active and
    // nothing reaches the listener.
    EXPECT_NO_THROW(PrintBill(folder.path(), bill, lines, context, printer, prompter));
    EXPECT_EQ(QStringList{QStringLiteral("错误： %1").arg(int(IPP_STATUS_ERROR_NOT_AUTHENTICATED))}, prompter.texts());
    EXPECT_TRUE(jobTitles(CUPS_WHICHJOBS_ACTIVE).isEmpty());
    EXPECT_TRUE(listener.jobs().empty());
}

TEST_F(CupsPrinting, StoppedQueueKeepsTheJobWithoutHoldingTheTill)
{
    CupsPrinter printer(cups.socketPath());
    // A disabled queue still accepts jobs, so the submit succeeds, nothing is prompted and nothing
    // reaches the listener.
    ASSERT_TRUE(cups.tool(QStringLiteral("cupsdisable"), {kQueue}));
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_NO_THROW(PrintBill(folder.path(), bill, lines, context, printer, prompter));
    // Under five seconds: PrintBill returns once the job is queued instead of waiting for it to
    // print.
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_TRUE(prompter.shown().empty());
    EXPECT_TRUE(listener.jobs().empty());
    // The job waits in the spooler and prints once the queue runs again.
    ASSERT_TRUE(cups.tool(QStringLiteral("cupsenable"), {kQueue}));
    // Enabling the queue releases the held job, which must still carry the exact receipt bytes.
    const auto jobs = listener.waitForJobs(1);
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ(BuildReceiptText(bill, lines, context, ReceiptSettings::read(ini()), 32), jobs[0]);
}

TEST_F(CupsPrinting, UnreachableOrFrozenServerGivesUp)
{
    // No server at all behind the socket.
    CupsPrinter nowhere(folder.file(QStringLiteral("no-cups.sock")), 2000);
    // No server is listening on this socket: the prompt carries
    // IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, and printerNames gives no list at all rather than an
    // empty one.
    EXPECT_NO_THROW(PrintBill(folder.path(), bill, lines, context, nowhere, prompter));
    EXPECT_EQ(QStringList{QStringLiteral("错误： %1").arg(int(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE))}, prompter.texts());
    EXPECT_FALSE(nowhere.printerNames().has_value());

    // A server that accepts the connection and then never answers.
    CupsPrinter frozen(cups.socketPath(), 2000);
    // The freeze is lifted right after the call, before any ASSERT below could end the test with
    // the server still frozen.
    cups.freeze(true);
    prompter.clear();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_NO_THROW(PrintBill(folder.path(), bill, lines, context, frozen, prompter));
    cups.freeze(false);
    EXPECT_LT(elapsed.elapsed(), 30000); // bounded by the time-out, not by the server
    ASSERT_EQ(1, prompter.texts().size());
    EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("错误： ")));
}
