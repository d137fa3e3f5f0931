/*
 * Tests the customer display and cash drawer code against pseudo-terminals and recording fakes. A
 * Till writes POS.ini options and a Ports map from COM names to device paths; SerialDisplayPort is
 * given that file, so a test points a COM name at a PtyPair's slave and reads back what was
 * written, along with the line's speed and framing. CallLog records DisplayPort calls with no
 * device behind them, NoPrinter fails the test on any raw job, and ScriptedPrompter keeps each
 * message the user would see. Tests call InitCustomerDisplay before ShowOnCustomerDisplay, and
 * call it again to reopen a port that was lost.
 */
#include "CustomerDisplay.h"
#include "Gbk.h"
#include "IniFile.h"
#include "PtyPair.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace devices;

namespace {

// Each value is cast to char, so values above 127 such as 250 keep their byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// A till folder whose POS.ini maps COM ports to pseudo-terminals.
class Till {
public:
    QString folder() const { return dir_.path(); }
    QString ini() const { return dir_.file(QStringLiteral("POS.ini")); }
    // Writes one key of the Options section; a failed write fails the test but does not stop it.
    void option(const char* key, const QString& value) const
    {
        EXPECT_TRUE(hv::WriteSetting(ini(), QStringLiteral("Options"), QString::fromLatin1(key), value));
    }
    // Maps a COM name to a device path in the Ports section, which is how the tests put a
    // pseudo-terminal behind a COM port.
    void port(const char* name, const QString& device) const
    {
        EXPECT_TRUE(hv::WriteSetting(ini(), QStringLiteral("Ports"), QString::fromLatin1(name), device));
    }
    // Switches the display on and sets its model and port in one step.
    void display(const QString& type, const QString& port) const
    {
        option("ClientDisplay", QStringLiteral("有"));
        option("DispType", type);
        option("DispPort", port);
    }

private:
    testenv::ProgramFolder dir_;
};

// Fails the test when a raw job is sent: these tests never reach the printer.
class NoPrinter : public RawPrinter {
public:
    // Records a failure and still returns a default result, so the code under test carries on.
    RawJobResult sendRaw(const QString& name, const QString&, const QByteArray&) override
    {
        ADD_FAILURE() << "unexpected raw job to " << name.toStdString();
        return {};
    }
    // An empty list, not an absent one, so it reads as a reachable printer with no queues.
    std::optional<QStringList> printerNames() override { return QStringList(); }
};

// Keeps the calls made to the display driver.
class CallLog : public DisplayPort {
public:
    QStringList calls;
    void rest() override { calls << QStringLiteral("rest"); }
    // Returning nullopt means no error text, so the code under test takes the port as opened.
    std::optional<QString> init(int port, int baud) override
    {
        calls << QStringLiteral("init %1 %2").arg(port).arg(baud);
        return std::nullopt;
    }
    // Always open, so no call is skipped for a closed port.
    bool isOpen() const override { return true; }
    std::optional<QString> send(const QByteArray& b) override
    {
        calls << QStringLiteral("send ") + QString::fromLatin1(b.toHex());
        return std::nullopt;
    }
    // Logs the port, rate and hex bytes of a write that opens and closes the line itself.
    std::optional<QString> writeOnce(int port, int baud, const QByteArray& b) override
    {
        calls << QStringLiteral("once %1 %2 ").arg(port).arg(baud) + QString::fromLatin1(b.toHex());
        return std::nullopt;
    }
};

// The output speed comes back as a termios constant such as B9600 or B2400, the form the cases
// compare against.
speed_t speedOf(const PtyPair& pty)
{
    const termios t = pty.lineSettings();
    return cfgetospeed(&t);
}

// True only for 8 data bits, no parity and one stop bit.
bool is8N1(const PtyPair& pty)
{
    const termios t = pty.lineSettings();
    return (t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & PARENB) && !(t.c_cflag & CSTOPB);
}

// A message as the drawer tells it: under the title "提示".
QString told(const char* text, hv::Icon icon)
{
    // Builds the same title|text|icon form that SettingsThatStopIt builds from each prompt, so the
    // two lists compare directly.
    return QStringLiteral("提示|%1|%2").arg(QString::fromUtf8(text)).arg(int(icon));
}

} // namespace

TEST(DisplayFrames, OneWritePerFrame)
{
    const QByteArray esc(1, 27);
    using Frames = std::vector<QByteArray>;
    // Each frame is a separate write: for DIY-PDLED8 a mode frame, then the amount with two
    // decimals.
    EXPECT_EQ((Frames{esc + "s4", esc + "QA5.50\r"}), DisplayFrames(QStringLiteral("DIY-PDLED8"), DisplayKind::Change, 5.5));
    EXPECT_EQ((Frames{QByteArray(11, ' '), esc + "QA   12.50\r"}), DisplayFrames(QStringLiteral("LED11"), DisplayKind::Total, 12.5));
    EXPECT_EQ((Frames{"Gathering: ", "Gathering: 100.00"}), DisplayFrames(QStringLiteral("IC-851B"), DisplayKind::Paid, 100));
    EXPECT_EQ((Frames{"", "8.00"}), DisplayFrames(QStringLiteral("IC-851B"), DisplayKind::Plain, 8)); // an empty caption frame
    // DIY-PDVFD8CV gives five frames: the four control groups and the amount seen in the serial
    // case for that model.
    EXPECT_EQ(5u, DisplayFrames(QStringLiteral("DIY-PDVFD8CV"), DisplayKind::Total, 1).size());
    // An unknown model gives no frames at all.
    EXPECT_TRUE(DisplayFrames(QStringLiteral("VFD-2000"), DisplayKind::Total, 1).empty());
}

TEST(CustomerDisplay, EveryModelAndKindThroughASerialLine)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Till till;
    till.port("COM1", pty.slavePath());
    ScriptedPrompter prompter;
    SerialDisplayPort display(till.ini());
    const QByteArray esc(1, 27);
    const QByteArray us(1, 31);
    struct Case {
        const char* model;
        speed_t speed;
        DisplayKind kind;
        double amount;
        QByteArray expected;
    } cases[] = {
        {"LED11", B9600, DisplayKind::Total, 12.5, "           " + esc + "QA   12.50\r"},
        {"LED11", B9600, DisplayKind::Change, 1234.56, "           " + esc + "QA 1234.56\r"},
        {"MBI-1828单行", B9600, DisplayKind::Total, 12.5, "~B~" + hv::ToGbk(QStringLiteral("~S合计 ")) + "   12.50~"},
        {"MBI-1828单行", B9600, DisplayKind::Paid, 100, "~B~" + hv::ToGbk(QStringLiteral("~S合计 ")) + "  100.00~"},
        {"DIY-PDLED8", B2400, DisplayKind::Total, 7, esc + "s2" + esc + "QA7.00\r"},
        {"DIY-PDLED8", B2400, DisplayKind::Paid, 20, esc + "s3" + esc + "QA20.00\r"},
        {"DIY-PDLED8", B2400, DisplayKind::Change, 5.5, esc + "s4" + esc + "QA5.50\r"},
        {"DIY-PDLED8", B2400, DisplayKind::Plain, 0, esc + "s0" + esc + "QA0.00\r"},
        {"DIY-PDVFD8CV", B2400, DisplayKind::Total, 12.5, esc + "s2" + us + "_22" + us + "s2" + us + "P1" + esc + "QA12.50\r"},
        {"DIY-PDVFD8CV", B2400, DisplayKind::Change, 0.5, esc + "s4" + us + "_22" + us + "s2" + us + "P1" + esc + "QA0.50\r"},
        {"IC-851A", B9600, DisplayKind::Total, 3, bytes({27, 12, 27, 's', 2, 1}) + esc + "QA3.00\r"},
        {"IC-851A", B9600, DisplayKind::Paid, 3, bytes({27, 12, 27, 's', 4, 1}) + esc + "QA3.00\r"},
        {"IC-851A", B9600, DisplayKind::Change, 3, bytes({27, 12, 27, 's', 5, 1}) + esc + "QA3.00\r"},
        {"IC-851A", B9600, DisplayKind::Plain, 3, bytes({27, 12, 27, 's', 2, 1}) + esc + "QA3.00\r"},
        {"IC-851B", B9600, DisplayKind::Total, 12.5, "TOTAL: TOTAL: 12.50"},
        {"IC-851B", B9600, DisplayKind::Paid, 100, "Gathering: Gathering: 100.00"},
        {"IC-851B", B9600, DisplayKind::Change, 0.8, "CHANGE: CHANGE: 0.80"},
        {"IC-851B", B9600, DisplayKind::Plain, 5, "5.00"},
    };
    // Each case re-initialises with its model, so the speed and 8N1 checks see the line as that
    // model sets it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " kind " << int(c.kind));
        till.display(QString::fromUtf8(c.model), QStringLiteral("COM1"));
        InitCustomerDisplay(till.folder(), display, prompter);
        ASSERT_TRUE(display.isOpen());
        EXPECT_EQ(c.speed, speedOf(pty));
        EXPECT_TRUE(is8N1(pty));
        ShowOnCustomerDisplay(till.folder(), display, prompter, c.kind, hv::Money::fromDouble(c.amount));
        // Reading exactly the expected length leaves nothing behind to spoil the next case.
        // IC-851B writes its caption twice because its two frames are the caption and then the
        // caption with the amount.
        EXPECT_EQ(c.expected, pty.read(c.expected.size()));
    }
    display.rest();
    EXPECT_TRUE(prompter.shown().empty());
}

TEST(CustomerDisplay, PortNumbersAndSwitches)
{
    // A port number outside the ones the code knows, or no port at all, falls back to 1.
    EXPECT_EQ(1, DisplayPortNumber(QStringLiteral("COM1")));
    EXPECT_EQ(4, DisplayPortNumber(QStringLiteral("COM4")));
    EXPECT_EQ(1, DisplayPortNumber(QStringLiteral("COM7")));
    EXPECT_EQ(1, DisplayPortNumber(QString()));

    Till till;
    ScriptedPrompter prompter;
    struct Case {
        const char* clientDisplay;
        const char* type;
        const char* port;
        QStringList calls;
    } cases[] = {
        {"无", "LED11", "COM2", {}},                                   // no display: not even initialised
        {"有", "LED11", "COM7", {"rest", "init 1 9600"}},             // any other port is port 1
        {"有", "DIY-PDVFD8CV", "COM3", {"rest", "init 3 2400"}},
        {"有", "VFD-2000", "COM2", {"rest"}},                          // unknown model stays closed
    };
    // A fresh CallLog for each case: with the display off nothing is called; otherwise rest comes
    // first, then init with the port number and the model's rate, and an unknown model gets no
    // init.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        till.option("ClientDisplay", QString::fromUtf8(c.clientDisplay));
        till.option("DispType", QString::fromUtf8(c.type));
        till.option("DispPort", QString::fromUtf8(c.port));
        CallLog log;
        InitCustomerDisplay(till.folder(), log, prompter);
        EXPECT_EQ(c.calls, log.calls);
    }

    // COM7 opens the device of COM1.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    till.port("COM1", pty.slavePath());
    till.display(QStringLiteral("IC-851B"), QStringLiteral("COM7"));
    SerialDisplayPort display(till.ini());
    InitCustomerDisplay(till.folder(), display, prompter);
    ShowOnCustomerDisplay(till.folder(), display, prompter, DisplayKind::Total, hv::Money::fromDouble(2));
    // The bytes arrive on the pty mapped to COM1, which shows that COM7 fell back to port 1.
    EXPECT_EQ(QByteArray("TOTAL: TOTAL: 2.00"), pty.read(18));
    EXPECT_TRUE(prompter.shown().empty());
}

TEST(CashDrawer, CommandTokens)
{
    EXPECT_EQ(bytes({27, 112, 0, 50, 250}), DrawerCommand(QStringLiteral("27-112-0-50-250")));
    // Leading zeros are accepted: 07 gives 7.
    EXPECT_EQ(bytes({27, 112, 7}), DrawerCommand(QStringLiteral("27-112-07")));
    // A token that is not a number goes out as its text, so p gives the byte of the letter p.
    EXPECT_EQ(bytes({27, 'p', 0}), DrawerCommand(QStringLiteral("27-p-0")));
    EXPECT_EQ(bytes({44, 0}), DrawerCommand(QStringLiteral("300-256"))); // modulo 256
    EXPECT_EQ(QByteArray("ab"), DrawerCommand(QStringLiteral("a--b")));   // an empty token adds nothing
}

TEST(CashDrawer, ThroughTheDisplayPortAt2400Baud)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Till till;
    till.port("COM2", pty.slavePath());
    till.option("MoneyBoxConn", QStringLiteral("接客户显示屏"));
    till.option("DispPort", QStringLiteral("COM2"));
    ScriptedPrompter prompter;
    NoPrinter printer;
    SerialDisplayPort display(till.ini());
    const std::pair<const char*, QByteArray> commands[] = {
        {"2-77", bytes({2, 77})},
        {"27-112-0-50-250", bytes({27, 112, 0, 50, 250})},
        {"27-112-07", bytes({27, 112, 7})},
        {"27-p-0", bytes({27, 'p', 0})},
    };
    // Every command goes out on the DispPort device at 2400 baud, 8N1, and no model is set in this
    // test.
    for (const auto& [text, expected] : commands) {
        SCOPED_TRACE(text);
        till.option("OpenMoneyBox", QString::fromLatin1(text));
        OpenCashDrawer(till.folder(), display, printer, prompter);
        EXPECT_EQ(expected, pty.read(expected.size()));
        EXPECT_EQ(B2400, speedOf(pty));
        EXPECT_TRUE(is8N1(pty));
    }
    EXPECT_TRUE(prompter.shown().empty());
}

TEST(CashDrawer, SharesThePortTheDisplayHolds)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Till till;
    till.port("COM1", pty.slavePath());
    till.display(QStringLiteral("IC-851B"), QStringLiteral("COM1"));
    till.option("MoneyBoxConn", QStringLiteral("接客户显示屏"));
    till.option("OpenMoneyBox", QStringLiteral("2-77"));
    ScriptedPrompter prompter;
    NoPrinter printer;
    SerialDisplayPort display(till.ini());
    InitCustomerDisplay(till.folder(), display, prompter);
    // The drawer bytes go out on the device the display already holds at COM1.
    OpenCashDrawer(till.folder(), display, printer, prompter);
    EXPECT_EQ(bytes({2, 77}), pty.read(2));
    // The display has its line back, at its own rate.
    ASSERT_TRUE(display.isOpen());
    // Afterwards the line runs at 9600 again, the rate IC-851B uses in the serial cases.
    EXPECT_EQ(B9600, speedOf(pty));
    ShowOnCustomerDisplay(till.folder(), display, prompter, DisplayKind::Change, hv::Money::fromDouble(1));
    EXPECT_EQ(QByteArray("CHANGE: CHANGE: 1.00"), pty.read(20));
    EXPECT_TRUE(prompter.shown().empty());
}


TEST(CashDrawer, SettingsThatStopIt)
{
    Till till;
    NoPrinter printer;
    CallLog display;
    struct Case {
        const char* connection;
        const char* command;
        const char* dispPort;
        QStringList told; // each as "title|text|icon"
    } cases[] = {
        {"接打印机", "", "", {told("没有设置打开钱箱指令！", hv::Icon::Question)}},
        {"接客户显示屏", "2-77", "", {told("没有设置顾客显示屏连接端口！", hv::Icon::Information)}},
        {"接打印机", "27-112-07", "", {}}, // no PrinterName: nothing at all
        {"接钱箱卡", "Missing.com", "", {}}, // no such program: nothing
        {"抽屉", "27-112-07", "COM1", {}},   // unknown connection
    };
    // Each case gets its own prompter. An empty command on the printer connection asks a question,
    // a drawer on the display with no DispPort gives information, and a missing PrinterName, a
    // missing program or an unknown connection tell nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        till.option("MoneyBoxConn", QString::fromUtf8(c.connection));
        till.option("OpenMoneyBox", QString::fromUtf8(c.command));
        till.option("DispPort", QString::fromUtf8(c.dispPort));
        ScriptedPrompter prompter;
        OpenCashDrawer(till.folder(), display, printer, prompter);
        QStringList shown;
        for (const auto& m : prompter.shown())
            shown << QStringLiteral("%1|%2|%3").arg(m.title, m.text).arg(int(m.icon));
        EXPECT_EQ(c.told, shown);
    }
    // No case reaches the display, not even the last, which has a display port set.
    EXPECT_TRUE(display.calls.isEmpty());
}

TEST(CashDrawer, DrawerCardProgramRuns)
{
    Till till;
    const QString marker = till.folder() + QStringLiteral("/kicked");
    // Under this connection OpenMoneyBox names a program in the till folder; here it is a shell
    // script that leaves a marker file.
    QFile program(till.folder() + QStringLiteral("/Open1.com"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    program.close();
    // Without owner execute permission the script could not be started.
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    till.option("MoneyBoxConn", QStringLiteral("接钱箱卡"));
    till.option("OpenMoneyBox", QStringLiteral("Open1.com"));
    ScriptedPrompter prompter;
    NoPrinter printer;
    CallLog display;
    OpenCashDrawer(till.folder(), display, printer, prompter);
    // The program runs on its own; wait for its mark.
    for (int i = 0; i < 100 && !QFileInfo::exists(marker); ++i)
        QThread::msleep(50);
    // Polling gives up after 100 tries of 50 ms, about five seconds.
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_TRUE(prompter.shown().empty());
}

TEST(CustomerDisplayFault, PortLostMidSaleIsToldAndRecoversAtNextInit)
{
    auto pty = std::make_unique<PtyPair>();
    ASSERT_TRUE(pty->ok());
    Till till;
    till.port("COM1", pty->slavePath());
    till.display(QStringLiteral("IC-851B"), QStringLiteral("COM1"));
    ScriptedPrompter prompter;
    SerialDisplayPort display(till.ini());
    InitCustomerDisplay(till.folder(), display, prompter);
    ShowOnCustomerDisplay(till.folder(), display, prompter, DisplayKind::Total, hv::Money::fromDouble(3));
    EXPECT_EQ(QByteArray("TOTAL: TOTAL: 3.00"), pty->read(18));

    // After unplug the next write to the line fails.
    pty->unplug();
    // The failed write is reported as a prompt, not an exception; the prompt begins with the
    // write-failure text and the display is left closed.
    EXPECT_NO_THROW(ShowOnCustomerDisplay(till.folder(), display, prompter, DisplayKind::Total, hv::Money::fromDouble(4)));
    ASSERT_EQ(1u, prompter.shown().size());
    EXPECT_TRUE(prompter.shown()[0].text.startsWith(QStringLiteral("顾客显示屏端口写入失败！")))
        << prompter.shown()[0].text.toStdString();
    EXPECT_FALSE(display.isOpen());
    // Told once: the rest of the sale goes on without the display.
    ShowOnCustomerDisplay(till.folder(), display, prompter, DisplayKind::Total, hv::Money::fromDouble(5));
    EXPECT_EQ(1u, prompter.shown().size());

    // Re-initialising while the device is away says so.
    InitCustomerDisplay(till.folder(), display, prompter);
    // The second prompt begins with the open-failure text.
    ASSERT_EQ(2u, prompter.shown().size());
    EXPECT_TRUE(prompter.shown()[1].text.startsWith(QStringLiteral("打开顾客显示屏端口失败！")));

    // The device is back (under a new name the port map points to).
    pty = std::make_unique<PtyPair>();
    ASSERT_TRUE(pty->ok());
    // The new pty has a different slave path, so the port map is rewritten before the next
    // InitCustomerDisplay reads it.
    till.port("COM1", pty->slavePath());
    InitCustomerDisplay(till.folder(), display, prompter);
    ShowOnCustomerDisplay(till.folder(), display, prompter, DisplayKind::Paid, hv::Money::fromDouble(6));
    EXPECT_EQ(QByteArray("Gathering: Gathering: 6.00"), pty->read(26));
    // Recovery adds no prompt.
    EXPECT_EQ(2u, prompter.shown().size());
}

TEST(CustomerDisplayFault, DrawerPortMissingIsTold)
{
    Till till;
    // COM2 is mapped to a path with no device behind it.
    till.port("COM2", QStringLiteral("/dev/tavmo-no-such-port"));
    till.option("MoneyBoxConn", QStringLiteral("接客户显示屏"));
    till.option("DispPort", QStringLiteral("COM2"));
    till.option("OpenMoneyBox", QStringLiteral("2-77"));
    ScriptedPrompter prompter;
    NoPrinter printer;
    SerialDisplayPort display(till.ini());
    EXPECT_NO_THROW(OpenCashDrawer(till.folder(), display, printer, prompter));
    ASSERT_EQ(1u, prompter.shown().size());
    // The prompt names the device path that could not be opened.
    EXPECT_TRUE(prompter.shown()[0].text.contains(QStringLiteral("/dev/tavmo-no-such-port")));
}
