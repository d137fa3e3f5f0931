// The completion sequence and the settings dialog's test buttons on real
// counter devices: the pole display and its drawer on a pseudo-terminal, the
// receipt printer on a private print server.
#include "InputLine.h"
#include "OptionsSession.h"
#include "TillCommands.h"
#include "PrivateCups.h"
#include "PtyPair.h"
#include "RawJobListener.h"
#include "TenderFixture.h"
#include "Gbk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cups/cups.h>

namespace {

// Builds one frame as the LED11 display gets it: eleven spaces, a fixed escape prefix, the amount
// and a carriage return. Callers pass the amount as eight characters, right-aligned, such as "
// 110.00", so the bytes line up with what the till sends.
QByteArray led11(const char* amount8)
{
    return QByteArray(11, ' ') + "\x1bQA" + amount8 + "\r";
}

} // namespace

// Puts the pole display and its drawer on a pseudo-terminal; each test reads back from pty the
// bytes the till wrote to the display.
class TenderDevices : public TenderFixture {
protected:
    void SetUp() override
    {
        // The base setup runs first because it creates link and the option() helper that the
        // following lines use.
        TenderFixture::SetUp();
        // Without a working pseudo-terminal nothing the till writes could be read back, so the
        // test stops here.
        ASSERT_TRUE(pty.ok());
        // Maps COM1 in the Ports section to the slave path, so the display port setting "COM1"
        // opens the pseudo-terminal and not a serial port.
        EXPECT_TRUE(hv::WriteSetting(link->iniPath(), QStringLiteral("Ports"), QStringLiteral("COM1"), pty.slavePath()));
        option(QStringLiteral("ClientDisplay"), hv::kPresent);
        option(QStringLiteral("DispType"), QStringLiteral("LED11"));
        option(QStringLiteral("DispPort"), QStringLiteral("COM1"));
        option(QStringLiteral("MoneyBox"), hv::kPresent);
        option(QStringLiteral("MoneyBoxConn"), QStringLiteral("接客户显示屏"));
        // The drawer hangs on the display, so its open code goes out on the same COM1 stream,
        // between display frames. The code "2-77" shows up as the two bytes 2 and 77 in the
        // expected output below.
        option(QStringLiteral("OpenMoneyBox"), QStringLiteral("2-77"));
    }
    PtyPair pty;
};

TEST_F(TenderDevices, PaidDrawerAndChangeInOrderAfterTheSave)
{
    devices::InitCustomerDisplay(folder.path(), display, prompter);
    ringUp(100);
    auto s = charge();
    s->paidText = QStringLiteral("110");
    ASSERT_TRUE(s->settle());
    // 110 is paid against 100 due. The expected order is the paid frame, then the drawer's two
    // bytes, then the change frame with 110 − 100 = 10.00.
    const QByteArray expected = led11("  110.00") + QByteArray("\x02\x4d") + led11("   10.00");
    // Reads exactly as many bytes as expected, so a missing, extra or reordered byte breaks the
    // comparison.
    EXPECT_EQ(expected, pty.read(expected.size()));
    // The pause hook records exactly one wait of 500 ms, and no message is shown.
    EXPECT_EQ(std::vector<int>{500}, pauses);
    EXPECT_TRUE(prompter.shown().empty());
}

// A coupon worth more than the due, change in cash: the display shows what
// the customer handed over and the change the cashier hands out.
TEST_F(TenderDevices, CouponChangeInCashIsDisplayed)
{
    devices::InitCustomerDisplay(folder.path(), display, prompter);
    addCoupon(store, QStringLiteral("Q1"), 120, 0);
    ringUp(100);
    payWithCoupons(QStringLiteral("Q1"), {}, 1);
    auto s = charge();
    ASSERT_TRUE(s->coupons());
    // The coupon's 120 counts as what was handed over: 120 − 100 due gives 20.00 in change, with
    // the drawer bytes between the two frames.
    const QByteArray expected = led11("  120.00") + QByteArray("\x02\x4d") + led11("   20.00");
    EXPECT_EQ(expected, pty.read(expected.size()));
}

TEST_F(TenderDevices, LostDisplayIsToldAndTheSaleStaysSaved)
{
    devices::InitCustomerDisplay(folder.path(), display, prompter);
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    // Unplugs the display before the completion, so the completion's writes to it fail.
    pty.unplug();
    auto s = charge();
    // Settling still succeeds. The lost display only adds a message, and the bill keeps its
    // RealAmount of 100.
    ASSERT_TRUE(s->settle());
    EXPECT_TRUE(s->saved());
    EXPECT_FALSE(prompter.shown().empty());
    EXPECT_DOUBLE_EQ(100, saved(QStringLiteral("RealAmount"), billNo).toDouble());
}

TEST_F(TenderDevices, SettingsTestButtonsSaveThenTryTheDevice)
{
    tenders::OptionsSession s(link->iniPath(), {});
    s.dispType.select(QStringLiteral("DIY-PDLED8"));
    // testDisplay stores DispType in the ini before it tries the device, as the read-back below
    // shows.
    s.testDisplay(display, prompter);
    EXPECT_EQ(QStringLiteral("DIY-PDLED8"),
              hv::ReadSetting(link->iniPath(), QStringLiteral("Options"), QStringLiteral("DispType")));
    // For this display type the test sends a prefix frame and the test amount 1234.56, without the
    // eleven-space lead that LED11 frames carry.
    const QByteArray frames = QByteArray("\x1bs2") + "\x1bQA1234.56\r";
    EXPECT_EQ(frames, pty.read(frames.size()));

    // The drawer code "27-p-0" is expected as the bytes 27, 'p' and 0.
    s.openMoneyBox = QStringLiteral("27-p-0");
    s.testDrawer(display, printer, prompter);
    // The size 3 is given because the expected bytes end in a zero byte, where a C-string
    // constructor would stop.
    EXPECT_EQ(QByteArray("\x1bp\x00", 3), pty.read(3));
    EXPECT_EQ(QStringLiteral("27-p-0"), hv::ReadSetting(link->iniPath(), QStringLiteral("Options"),
                                                        QStringLiteral("OpenMoneyBox")));
    EXPECT_TRUE(prompter.shown().empty());
}

// Receipts through a raw queue of a private print server.
class TenderPrinting : public TenderFixture {
protected:
    // Sends receipts to a raw queue that forwards to the listener's port, so each job arrives as
    // the exact bytes the till produced.
    void SetUp() override
    {
        TenderFixture::SetUp();
        REQUIRE_CUPS(cups);
        ASSERT_TRUE(listener.ok());
        // The queue name must match PrinterName below, or the till would print to a queue that
        // does not exist.
        ASSERT_TRUE(cups.addRawQueue(QStringLiteral("till_receipt"), listener.port()));
        option(QStringLiteral("Printer"), hv::kPresent);
        option(QStringLiteral("PrintMode"), QStringLiteral("整张快速打印"));
        option(QStringLiteral("PrinterName"), QStringLiteral("till_receipt"));
        option(QStringLiteral("PaperSize"), QStringLiteral("58mm"));
        // 32 characters per line is also the width passed to BuildReceiptText in the receipt test,
        // so the rebuilt text matches the job.
        option(QStringLiteral("CharNum"), QStringLiteral("32"));
    }
    RawJobListener listener;
    PrivateCups cups;
};

TEST_F(TenderPrinting, SavedSalePrintsItsReceipt)
{
    devices::CupsPrinter cupsPrinter(cups.socketPath());
    tenders::TillDevices devs{display, cupsPrinter, [this](int ms) { pauses.push_back(ms); }};
    ringUp(10.5);
    tenders::ChargeSession s(*engine, host, tenderDialogs, devs, QStringLiteral("1"));
    s.paidText = QStringLiteral("20");
    // 20 paid for 10.50 due gives 9.5 in change, which the receipt must contain.
    ASSERT_TRUE(s.settle());
    const auto jobs = listener.waitForJobs(1);
    ASSERT_EQ(1u, jobs.size());
    // Rebuilds the receipt from the saved bill with the same settings and width. Any difference in
    // layout therefore shows as a mismatch.
    const QByteArray expected =
        devices::BuildReceiptText(tenders::ReceiptBillOf(engine->bill().header()),
                                  tenders::ReceiptLinesOf(engine->bill().lines()), tenders::ReceiptContextOf(*engine),
                                  devices::ReceiptSettings::read(link->iniPath()), 32);
    EXPECT_EQ(expected, jobs[0]);
    EXPECT_TRUE(jobs[0].contains("9.5")); // the change
    // No display is set up in this fixture, so the completion asks for no pause.
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(prompter.shown().empty());
}

// A coupon worth more than the due, change in cash: the receipt prints what
// the customer handed over and the change the cashier hands out.
TEST_F(TenderPrinting, CouponChangeInCashIsPrinted)
{
    devices::CupsPrinter cupsPrinter(cups.socketPath());
    tenders::TillDevices devs{display, cupsPrinter, [this](int ms) { pauses.push_back(ms); }};
    addCoupon(store, QStringLiteral("Q1"), 120, 0);
    ringUp(100);
    payWithCoupons(QStringLiteral("Q1"), {}, 1);
    tenders::ChargeSession s(*engine, host, tenderDialogs, devs, QStringLiteral("1"));
    ASSERT_TRUE(s.coupons());
    const auto jobs = listener.waitForJobs(1);
    ASSERT_EQ(1u, jobs.size());
    // The receipt is encoded as GBK, so the labels are converted before the search. Each label is
    // followed by its amount right-aligned: 120 handed over, 20 in change.
    EXPECT_TRUE(jobs[0].contains(hv::ToGbk(QStringLiteral("客付金额：")) + "  120"));
    EXPECT_TRUE(jobs[0].contains(hv::ToGbk(QStringLiteral("找零金额：")) + "   20"));
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(TenderPrinting, MissingOrRefusingQueueIsToldAndTheSaleStaysSaved)
{
    devices::CupsPrinter cupsPrinter(cups.socketPath());
    tenders::TillDevices devs{display, cupsPrinter, [this](int ms) { pauses.push_back(ms); }};
    // Covers two ways to fail: a queue name the server does not have, and the real queue set to
    // reject jobs.
    const struct {
        const char* queue;
        bool reject;
    } cases[] = {{"no_such_queue", false}, {"till_receipt", true}};
    int goods = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        option(QStringLiteral("PrinterName"), QString::fromLatin1(c.queue));
        // Rejection is switched on only in the second case, after the first case has run against
        // the missing queue.
        if (c.reject) {
            ASSERT_TRUE(cups.tool(QStringLiteral("cupsreject"), {QStringLiteral("till_receipt")}));
        }
        // Each case rings up a fresh bill, so the bill number and the saved RealAmount belong to
        // that case alone.
        engine->newBill();
        engine->clearLines();
        ringUp(10, goods++);
        const QString billNo = engine->bill().header().billNo;
        // Clearing here means only this case's messages are counted below.
        prompter.clear();
        tenders::ChargeSession s(*engine, host, tenderDialogs, devs, QStringLiteral("1"));
        QElapsedTimer elapsed;
        elapsed.start();
        ASSERT_TRUE(s.settle());
        // The failure must come back within 20 seconds and must not hang the completion.
        EXPECT_LT(elapsed.elapsed(), 20000);
        ASSERT_EQ(1, prompter.texts().size());
        EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("错误： "))) << prompter.texts()[0].toStdString();
        EXPECT_TRUE(s.saved());
        EXPECT_DOUBLE_EQ(10, saved(QStringLiteral("RealAmount"), billNo).toDouble());
    }
    // Neither case delivered a job: the first queue does not exist and the second one refuses
    // jobs.
    EXPECT_TRUE(listener.jobs().empty());
}

// Refuses every tender dialog: the scale needs none.
class NoSettlementDialogs : public tenders::SettlementDialogs {
public:
    // Each override calls unexpected(), so any dialog the scale command opens fails the test.
    bool showCreditCard(tenders::CreditCardSession&) override { return unexpected(); }
    bool showTicketPay(tenders::TicketPaySession&) override { return unexpected(); }
    void showCharge(tenders::ChargeSession&) override { unexpected(); }
    void showOtherPay(tenders::OtherPaySession&) override { unexpected(); }
    bool showOptions(tenders::OptionsSession&) override { return unexpected(); }

private:
    // Records a failure that does not stop the test and returns false as a refusal, so the run
    // goes on and reports each dialog that was opened.
    bool unexpected()
    {
        ADD_FAILURE() << "unexpected dialog";
        return false;
    }
};

// "70/" on the input line weighs on a scale at COM3 into the line under the
// cursor; the port is closed after the weight and a second "70/" weighs again.
TEST_F(TenderDevices, ScaleCommandWeighsIntoTheCurrentLine)
{
    // A second pseudo-terminal plays the scale on COM3.
    PtyPair scale;
    ASSERT_TRUE(scale.ok());
    EXPECT_TRUE(hv::WriteSetting(link->iniPath(), QStringLiteral("Ports"), QStringLiteral("COM3"), scale.slavePath()));
    // The display is switched off, so nothing is written to the COM1 pseudo-terminal during
    // weighing.
    option(QStringLiteral("ClientDisplay"), hv::kAbsent);
    // ScalePort "3" together with the COM3 mapping above makes the scale open the second
    // pseudo-terminal.
    option(QStringLiteral("ScalePort"), QStringLiteral("3"));
    // G1 costs 8 and G2 costs 5; these prices set the amounts checked below.
    addGoods(1, QStringLiteral("G1"), QStringLiteral("6900000001"), QStringLiteral("苹果"), 8);
    addGoods(2, QStringLiteral("G2"), QStringLiteral("6900000002"), QStringLiteral("面包"), 5);
    NoSettlementDialogs dialogs;
    till::TillCommands commands(*engine, host, dialogs, tillDevices);
    cashier::InputLine inputLine(*engine, host, commands);
    inputLine.showStart();
    inputLine.run(QStringLiteral("G1"));
    inputLine.run(QStringLiteral("G2"));
    // Row 0 is current, so the first weight goes into G1's line.
    inputLine.setCurrentRow(0);
    int redrawn = 0;
    // Counts redraws; weigh waits for one redraw per weighing.
    inputLine.setScreenChanged([&] { ++redrawn; });

    const auto weigh = [&](const QByteArray& frame) {
        inputLine.run(QStringLiteral("70/"));
        // The loop adds whole frames until there are at least 60 bytes, so a full frame follows
        // the partial one at the start.
        QByteArray output("0 kg\n\r"); // the tail of a frame sent before
        while (output.size() < 60)
            output += frame + "\n\r";
        // Writes in 7-byte pieces, so frames arrive split across several reads, as from a serial
        // line.
        for (qsizetype i = 0; i < output.size(); i += 7)
            ASSERT_TRUE(scale.write(output.mid(i, 7)));
        QElapsedTimer t;
        t.start();
        const int before = redrawn;
        // Pumps events for up to 3 seconds until the screen redraws. Without this the serial data
        // would never be handled.
        while (redrawn == before && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    weigh("1250 kg");
    // "1250 kg" becomes a quantity of 1.25, so the partial "0 kg" line was not taken; G2's
    // quantity is untouched.
    EXPECT_DOUBLE_EQ(1.25, line(0).quantity);
    EXPECT_DOUBLE_EQ(1, line(1).quantity);
    // The amount is 1.25 × 8 + 1 × 5 = 15.00 and the total quantity is 1.25 + 1 = 2.25.
    EXPECT_EQ(QStringLiteral("  15.00"), inputLine.screen().amount);
    EXPECT_EQ(QStringLiteral("2.25"), inputLine.screen().totalQuantity);
    // The port is closed: more output weighs nothing.
    ASSERT_TRUE(scale.write("\n\r2000 kg\n\r2000 kg\n\r2000 kg\n\r2000 kg\n\r2000 kg\n\r2000 kg\n\r2000 kg\n\r"));
    QElapsedTimer t;
    t.start();
    // Gives the closed port 200 ms of events in which to show any reaction.
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Still one redraw, so the extra frames changed nothing.
    EXPECT_EQ(1, redrawn);

    inputLine.setCurrentRow(1);
    // Row 1 now takes 500 → 0.5, so the amount is 1.25 × 8 + 0.5 × 5 = 12.50.
    weigh("500 kg");
    EXPECT_DOUBLE_EQ(1.25, line(0).quantity);
    EXPECT_DOUBLE_EQ(0.5, line(1).quantity);
    EXPECT_EQ(QStringLiteral("  12.50"), inputLine.screen().amount);
    EXPECT_TRUE(prompter.shown().empty()) << prompter.texts().join(u'\n').toStdString();
}
