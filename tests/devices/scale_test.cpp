// The scale on a pseudo-terminal: what a weighing takes from the scale's
// output, and how the port is opened and given up.
#include "IniFile.h"
#include "PtyPair.h"
#include "Scale.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>
#include <optional>

using devices::ScaleReader;

namespace {

// Frames end with \n followed by \r. The \r\n inside the noise is the other order.
const QByteArray kPair("\n\r");
// What a scale sends before the first pair: the tail of an earlier frame.
const QByteArray kNoise("ST,GS,+0001.250kg\r\n\x02 status 17 \xff");

// The scale's output: noise, then each frame closed by a pair.
QByteArray scaleOutput(std::initializer_list<const char*> frames)
{
    QByteArray out = kNoise + kPair;
    for (const char* f : frames)
        out += QByteArray(f) + kPair;
    return out;
}

// One chosen frame followed by four 1250 kg frames. The cases show that only the first complete
// frame is judged: when it gives no weight, the later 1250 kg frames do not produce one either.
QByteArray steady(const char* first)
{
    return scaleOutput({first, "1250 kg", "1250 kg", "1250 kg", "1250 kg"});
}

// The last piece is shorter when size does not divide the length.
std::vector<QByteArray> chunksOf(const QByteArray& bytes, int size)
{
    std::vector<QByteArray> out;
    for (qsizetype i = 0; i < bytes.size(); i += size)
        out.push_back(bytes.mid(i, size));
    return out;
}

// Runs the event loop until done() or the time is up.
bool pumpUntil(const std::function<bool()>& done, int ms)
{
    // Polls instead of blocking, so the reader's events are handled on this thread. The final
    // done() lets a condition met on the last pass still count.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// The pseudo-terminal's slave path is written as COM2 under Ports, and ScalePort is set to 2 with
// a 0.5 s wait bound. open() gives the reader a callback that collects every weight it delivers.
class ScaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        port("COM2", pty.slavePath());
        option("ScalePort", QStringLiteral("2"));
        option("ScaleWaitSeconds", QStringLiteral("0.5"));
    }
    void option(const char* key, const QString& value)
    {
        ASSERT_TRUE(hv::WriteSetting(folder.file(QStringLiteral("POS.ini")), QStringLiteral("Options"),
                                     QString::fromLatin1(key), value));
    }
    void port(const char* name, const QString& device)
    {
        ASSERT_TRUE(hv::WriteSetting(folder.file(QStringLiteral("POS.ini")), QStringLiteral("Ports"),
                                     QString::fromLatin1(name), device));
    }
    bool open()
    {
        return reader.open([this](const hv::CheckedNumber& w) { readings.push_back(w); });
    }
    // Follows each write with 40 ms of event processing before the caller writes again.
    void send(const QByteArray& bytes)
    {
        ASSERT_TRUE(pty.write(bytes));
        pumpFor(40);
    }

    testenv::ProgramFolder folder;
    PtyPair pty;
    ScriptedPrompter prompter;
    // Declared after folder and prompter, because members are built in declaration order and the
    // reader takes both.
    ScaleReader reader{folder.path(), prompter};
    std::vector<hv::CheckedNumber> readings;
};

// Taken: a weight arrives. Refused: a reading arrives carrying a number error. Waits: nothing
// arrives before the wait bound closes the port.
enum class Outcome { Taken, Refused, Waits };

struct FrameCase {
    const char* name;
    std::vector<QByteArray> chunks;
    Outcome outcome;
    const char* weight = "";                    // Taken: the quantity
    hv::NumberError error = hv::NumberError::None; // Refused: why
};

class ScaleFrames : public ScaleTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ScaleFrames, WeighsTheFirstCompleteFrame)
{
    const FrameCase& c = GetParam();
    // A frame that completes is taken however slowly its chunks arrive (a
    // loaded or instrumented build); only a frame that never completes meets the bound.
    if (c.outcome != Outcome::Waits)
        option("ScaleWaitSeconds", QStringLiteral("10"));
    ASSERT_TRUE(open());
    EXPECT_TRUE(reader.isOpen());
    for (const QByteArray& chunk : c.chunks)
        send(chunk);
    if (c.outcome == Outcome::Waits) {
        // 200 ms is well inside the 0.5 s bound, so at this point the port must still be open and
        // silent.
        pumpFor(200);
        EXPECT_TRUE(readings.empty());
        EXPECT_TRUE(reader.isOpen());
        EXPECT_TRUE(prompter.shown().empty());
        // The bound ends the weighing and says so.
        ASSERT_TRUE(pumpUntil([&] { return !reader.isOpen(); }, 3000));
        EXPECT_EQ(QStringList{ScaleReader::kNoWeight}, prompter.texts());
        EXPECT_TRUE(readings.empty());
        return;
    }
    ASSERT_TRUE(pumpUntil([&] { return !readings.empty(); }, 3000));
    ASSERT_EQ(1u, readings.size());
    EXPECT_FALSE(reader.isOpen()); // closed before the weight is used
    if (c.outcome == Outcome::Taken) {
        EXPECT_TRUE(readings[0].ok());
        EXPECT_EQ(QString::fromLatin1(c.weight), readings[0].value.toText());
    } else {
        EXPECT_EQ(c.error, readings[0].error);
    }
    // Later output belongs to no weighing.
    send(steady("2000 kg"));
    pumpFor(700); // time for a reading to arrive, were the port still open
    EXPECT_EQ(1u, readings.size());
    EXPECT_TRUE(prompter.shown().empty());
}

// Readings in kg and g both come out divided by 1000, to four decimals: 1250 kg gives 1.2500, 5 g
// gives 0.0050, and 1250.5 kg gives 1.2505. A zero, a missing space, a leading space or an empty
// frame gives nothing, and the reader keeps waiting. Unreadable digits, exponents, nan and values
// over the limit are delivered as errors.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleFrames,
    ::testing::Values(
        FrameCase{"AfterNoise", {steady("1250 kg")}, Outcome::Taken, "1.2500"},
        FrameCase{"SplitInSmallChunks", chunksOf(steady("1250 kg"), 5), Outcome::Taken, "1.2500"},
        FrameCase{"PairSplitBetweenChunks", {kNoise + QByteArray(40, 'x') + "\n", "\r1250 kg\n", "\r"}, Outcome::Taken,
                  "1.2500"},
        // 55 bytes are there, but the frame's closing pair is not: "12" of "1250 kg" is no weight.
        FrameCase{"FrameStillArriving", {kNoise + QByteArray(40, 'x') + "\n\r12 "}, Outcome::Waits},
        FrameCase{"FrameCompletedLater", {kNoise + QByteArray(40, 'x') + "\n\r12", "50 kg\n\r"}, Outcome::Taken, "1.2500"},
        FrameCase{"FewerThan55Bytes", {"\n\r1250 kg\n\r1250 kg\n\r"}, Outcome::Waits},
        FrameCase{"Grams", {steady("5 g")}, Outcome::Taken, "0.0050"},
        FrameCase{"Fraction", {steady("1250.5 kg")}, Outcome::Taken, "1.2505"},
        FrameCase{"Negative", {steady("-250 kg")}, Outcome::Taken, "-0.2500"},
        FrameCase{"ZeroBlocksLaterWeights", {steady("0 kg")}, Outcome::Waits},
        FrameCase{"NoSpace", {steady("1250kg")}, Outcome::Waits},
        FrameCase{"BeginsWithSpace", {steady(" 1250 kg")}, Outcome::Waits},
        FrameCase{"EmptyFrame", {steady("")}, Outcome::Waits},
        FrameCase{"Unreadable", {steady("12a0 kg")}, Outcome::Refused, "", hv::NumberError::NotANumber},
        FrameCase{"Exponent", {steady("1e5 kg")}, Outcome::Refused, "", hv::NumberError::NotANumber},
        FrameCase{"NotANumberText", {steady("nan kg")}, Outcome::Refused, "", hv::NumberError::NotANumber},
        FrameCase{"OverTheLimit", {steady("10000000000001 kg")}, Outcome::Refused, "", hv::NumberError::OutOfRange},
        FrameCase{"Silence", {}, Outcome::Waits},
        FrameCase{"NoPairEver", {QByteArray(6000, '7')}, Outcome::Waits}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(ScaleTest, LineSettingsOfTheScale)
{
    ASSERT_TRUE(open());
    // Reads the line settings back from the pty: 9600 baud, 8 data bits, no parity, one stop bit,
    // hardware flow control on, and XON/XOFF off.
    const termios t = pty.lineSettings();
    EXPECT_EQ(speed_t(B9600), cfgetispeed(&t));
    EXPECT_EQ(tcflag_t(CS8), t.c_cflag & CSIZE);
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
}

// "70/" again empties what was received: the half frame before it is no part of the weighing after it.
TEST_F(ScaleTest, OpeningAgainStartsOver)
{
    ASSERT_TRUE(open());
    send(kNoise + QByteArray(40, 'x') + "\n\r1250 k");
    // The second open drops the half frame that ends in "1250 k". Without that, its tail would
    // join the output that follows.
    ASSERT_TRUE(open());
    // The y bytes before the first pair are skipped like noise, so 999 kg is the first complete
    // frame and reads 0.9990.
    send(QByteArray(40, 'y') + "\n\r999 kg\n\r" + QByteArray(20, 'z') + "\n\r");
    ASSERT_TRUE(pumpUntil([&] { return !readings.empty(); }, 3000));
    ASSERT_EQ(1u, readings.size());
    EXPECT_EQ(QStringLiteral("0.9990"), readings[0].value.toText());
}

// A scale unplugged during the weighing is told at once, not after the bound.
TEST_F(ScaleTest, UnpluggedDuringTheWeighing)
{
    // A 30 s bound, set against the 3 s wait below, shows that the message comes from the read
    // failure and not from the bound.
    option("ScaleWaitSeconds", QStringLiteral("30"));
    ASSERT_TRUE(open());
    send(kNoise);
    pty.unplug();
    ASSERT_TRUE(pumpUntil([&] { return !reader.isOpen(); }, 3000));
    EXPECT_TRUE(readings.empty());
    ASSERT_EQ(1u, prompter.shown().size());
    EXPECT_TRUE(prompter.shown()[0].text.startsWith(ScaleReader::kReadFailed)) << prompter.shown()[0].text.toStdString();
    EXPECT_EQ(hv::kTitleError, prompter.shown()[0].title);
}

struct OpenCase {
    const char* name;
    const char* scalePort;   // nullptr: not in POS.ini
    const char* waitSeconds; // nullptr: not in POS.ini
    bool unplugged;
    const char* message;     // the start of the error box
};

class ScaleOpening : public ScaleTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ScaleOpening, RefusedWithItsMessage)
{
    const OpenCase& c = GetParam();
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    // Without a ScalePort the whole POS.ini is removed and only the port mapping is written back,
    // so the option is absent rather than empty.
    if (c.scalePort) {
        option("ScalePort", QString::fromUtf8(c.scalePort));
    } else {
        ASSERT_TRUE(QFile::remove(ini));
        port("COM2", pty.slavePath());
    }
    if (c.waitSeconds)
        option("ScaleWaitSeconds", QString::fromUtf8(c.waitSeconds));
    if (c.unplugged)
        pty.unplug();
    // Every refusal gives false, a closed reader and exactly one error box.
    EXPECT_FALSE(open());
    EXPECT_FALSE(reader.isOpen());
    ASSERT_EQ(1u, prompter.shown().size());
    EXPECT_TRUE(prompter.shown()[0].text.startsWith(QString::fromUtf8(c.message))) << prompter.shown()[0].text.toStdString();
    EXPECT_EQ(hv::kTitleError, prompter.shown()[0].title);
}

// -1 counts as unset, the same as an absent key. A port of 5 or a port given as text is refused as
// wrong. A wait of zero or a wait given as text is refused. An unplugged device fails at open.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleOpening,
    ::testing::Values(OpenCase{"NotSet", "-1", nullptr, false, "没有设置电子秤连接端口！"},
                      OpenCase{"Absent", nullptr, nullptr, false, "没有设置电子秤连接端口！"},
                      OpenCase{"PortFive", "5", nullptr, false, "电子秤连接端口设置不正确"},
                      OpenCase{"PortText", "COM2", nullptr, false, "电子秤连接端口设置不正确"},
                      OpenCase{"WaitZero", "2", "0", false, "电子秤等待时间设置不正确"},
                      OpenCase{"WaitText", "2", "5s", false, "电子秤等待时间设置不正确"},
                      OpenCase{"DeviceGone", "2", nullptr, true, "打开串口失败！"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {
// The 2000 kg output sent after the first weighing is not delivered. After the reader opens again,
// the 500 kg frame is taken as the second reading.
TEST_F(ScaleTest, SecondWeighingAfterTheFirst)
{
    ASSERT_TRUE(open());
    send(steady("1250 kg"));
    ASSERT_TRUE(pumpUntil([&] { return readings.size() == 1; }, 3000));
    send(steady("2000 kg"));
    ASSERT_TRUE(open());
    send(steady("500 kg"));
    ASSERT_TRUE(pumpUntil([&] { return readings.size() == 2; }, 3000)) << prompter.texts().join(u' ').toStdString();
    EXPECT_EQ(QStringLiteral("0.5000"), readings[1].value.toText());
}
} // namespace
