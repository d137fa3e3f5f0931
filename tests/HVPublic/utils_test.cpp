#include "Money.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace hv;

TEST(RoundAmount, HalvesGoAwayFromZeroAfterTheNudge)
{
    struct Case { int d; double x; double want; } cases[] = {
        {2, 1.005, 1.01}, {2, -1.005, -1.01}, {0, 2.5, 3}, {2, 2.675, 2.68}, {2, 2.345, 2.35},
        {2, -2.345, -2.35}, {1, 3 * 1.15, 3.5}, {2, 0, 0}, {2, 12.3449, 12.34}, {4, 0.00005, 0.0001},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundAmount(c.d, c.x), c.want) << c.d << " " << c.x;
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(2.6), 3);
}

TEST(GeneralText, ShortestDecimalForm)
{
    EXPECT_EQ(GeneralText(2), "2");
    EXPECT_EQ(GeneralText(12.5), "12.5");
    EXPECT_EQ(GeneralText(0.35), "0.35");
    EXPECT_EQ(GeneralText(-3.1), "-3.1");
    EXPECT_EQ(GeneralText(12345), "12345");
    EXPECT_EQ(GeneralText(2.468), "2.468");
}

TEST(Scramble, RoundTripsEveryByteWithAnyKey)
{
    QByteArray all;
    for (int c = 1; c <= 254; ++c)
        all.append(static_cast<char>(c));
    for (const QByteArray key : {QByteArray(), QByteArray("k"), QByteArray("a longer key!")}) {
        for (const QByteArray text : {QByteArray("123456"), all, QByteArray("\xC3\xFB\xBB\xAA")}) {
            const QString s = ScramblePassword(text, key);
            EXPECT_EQ(s.size(), 2 * (text.size() + 6));
            EXPECT_EQ(s, s.toUpper());
            EXPECT_EQ(UnscramblePassword(s, key), text);
        }
    }
}

TEST(Scramble, EmptyTextAndRandomFirstByte)
{
    const QString s = ScramblePassword(QByteArray());
    EXPECT_EQ(s.size(), 12);
    EXPECT_EQ(UnscramblePassword(s), QByteArray());
    EXPECT_EQ(UnscramblePassword(QString()), QByteArray());
    // Two scramblings of one text differ (the first byte is random) most of the time.
    bool differed = false;
    for (int i = 0; i < 10 && !differed; ++i)
        differed = ScramblePassword("abc") != ScramblePassword("abc");
    EXPECT_TRUE(differed);
}

TEST(HexToBytes, UpperCaseDigitPairsAndOddTail)
{
    EXPECT_EQ(HexToBytes("0A1BFF"), QByteArray("\x0A\x1B\xFF", 3));
    EXPECT_EQ(HexToBytes("414"), QByteArray("A"));
    EXPECT_EQ(HexToBytes(""), QByteArray());
}

TEST(CompareVersions, PartByPartWithEqualPartCounts)
{
    struct Case { const char* a; const char* b; int want; } cases[] = {
        {"1.2.10.0", "1.2.9.0", 1}, {"1.2", "1.2.0.0", 0}, {"2.1.0.5", "2.1.0.4", 1}, {"2.1.0", "2.1.0.4", 0},
        {"1.0.0.0", "1.0.0.0", 0}, {"1.0.x.0", "1.0.0.0", -1}, {"0.9", "1.0", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(FileVersionText, ReadsTheStampAndDefaultsToZeros)
{
    QTemporaryDir dir;
    const QString stamped = dir.filePath("prog");
    QFile f(stamped);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Built at run time so that this test program carries no stamp of its own.
    const QByteArray prefix = QByteArray("TAVMO") + "-FILE-VERSION:";
    f.write("\x7f" "ELF junk " + prefix + QByteArray(1, '\0') + " more " + prefix + "3.2.1.7" + QByteArray(1, '\0') + "tail");
    f.close();
    EXPECT_EQ(FileVersionText(stamped), "3.2.1.7");
    EXPECT_EQ(FileVersionText(dir.filePath("missing")), "0.0.0.0");
    EXPECT_EQ(FileVersionText(QCoreApplication::applicationFilePath()), "0.0.0.0");
    EXPECT_EQ(FileVersionText(TAVMO_BIN_DIR "/TavmoPOS"), TAVMO_FILE_VERSION_TEXT);
}

TEST(IsProcessRunning, FindsByNameWithoutCaseOrExe)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("TillSync");
    ASSERT_TRUE(QFile::copy("/bin/sleep", copy));
    QFile::setPermissions(copy, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    EXPECT_FALSE(IsProcessRunning("TillSync.exe"));
    QProcess p;
    p.start(copy, {"5"});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_TRUE(IsProcessRunning("tillsync.exe"));
    EXPECT_TRUE(IsProcessRunning("TillSync"));
    p.kill();
    p.waitForFinished();
    EXPECT_FALSE(IsProcessRunning("TillSync.exe"));
}

TEST(AppendErrorLog, AppendsTimeStampedLines)
{
    QTemporaryDir dir;
    AppendErrorLog(dir.path(), "first");
    AppendErrorLog(dir.path(), "第二行");
    QFile f(dir.filePath("ErrorLog.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" first"));
    EXPECT_EQ(lines[0].size(), 19 + 1 + 5);
    EXPECT_TRUE(lines[1].endsWith(" 第二行"));
}

TEST(Money, ParsesAndFormatsExactly)
{
    EXPECT_EQ(Money::parse("12.34")->raw(), 123400);
    EXPECT_EQ(Money::parse("-0.5")->raw(), -5000);
    EXPECT_EQ(Money::parse(" 3 ")->raw(), 30000);
    EXPECT_EQ(Money::parse("0.00005")->raw(), 1);
    EXPECT_FALSE(Money::parse("abc"));
    EXPECT_FALSE(Money::parse("1.2.3"));
    EXPECT_FALSE(Money::parse(""));
    EXPECT_EQ(Money::fromDouble(0.1 + 0.2).toShortText(), "0.3");
    EXPECT_EQ(Money::fromRaw(123450).toFixed2(), "12.35");
    EXPECT_EQ(Money::fromRaw(-123450).toFixed2(), "-12.35");
    EXPECT_EQ(Money::fromRaw(5000).toText(), "0.5000");
}
