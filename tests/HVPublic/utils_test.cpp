/*
 * Unit tests for the shared helpers: amount rounding, shortest number text, password scrambling
 * and hex decoding, version comparison and version stamps in files, finding running programs by
 * name, log appending, the fixed-point Money type and the checked number parsers. Each test stands
 * alone and needs no database. Temporary folders hold the files the tests write, and the process
 * test starts a renamed copy of /bin/sleep so it has a name of its own to look for. Money values
 * are read through raw(), which counts ten-thousandths, so "12.34" is 123400.
 */
#include "Money.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace hv;

// The cases sit where a double lands near a half: 1.005 must give 1.01 and -1.005 give -1.01, so a
// half is carried away from zero. 12.3449 must stay at 12.34, so a value truly below the half is
// not pushed up.
TEST(RoundAmount, HalvesGoAwayFromZeroAfterTheNudge)
{
    // d is the number of decimals kept, x the input and want the expected result; 3 * 1.15 is
    // computed in doubles rather than written as 3.45, so the rounding sees the product's binary
    // error.
    struct Case { int d; double x; double want; } cases[] = {
        {2, 1.005, 1.01}, {2, -1.005, -1.01}, {0, 2.5, 3}, {2, 2.675, 2.68}, {2, 2.345, 2.35},
        {2, -2.345, -2.35}, {1, 3 * 1.15, 3.5}, {2, 0, 0}, {2, 12.3449, 12.34}, {4, 0.00005, 0.0001},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundAmount(c.d, c.x), c.want) << c.d << " " << c.x;
}

// Only exact ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, while 2.6 is not
// a tie and gives 3.
TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(2.6), 3);
}

// Whole numbers print with no decimal point, other values with no trailing zeros, and 12345 stays
// in plain digits with no exponent.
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
    // Every byte value from 1 to 254, so each one is carried through a scramble and back.
    QByteArray all;
    for (int c = 1; c <= 254; ++c)
        all.append(static_cast<char>(c));
    // The keys are empty, one character and several characters, so the round trip holds whatever
    // the key's length.
    for (const QByteArray key : {QByteArray(), QByteArray("k"), QByteArray("a longer key!")}) {
        for (const QByteArray text : {QByteArray("123456"), all, QByteArray("\xC3\xFB\xBB\xAA")}) {
            const QString s = ScramblePassword(text, key);
            // The output has two characters for each of text.size() + 6 bytes; for example
            // "123456" gives 2 * 12 = 24 characters.
            EXPECT_EQ(s.size(), 2 * (text.size() + 6));
            // Hex output is upper case only, which this check shows by the text not changing under
            // toUpper().
            EXPECT_EQ(s, s.toUpper());
            EXPECT_EQ(UnscramblePassword(s, key), text);
        }
    }
}

TEST(Scramble, EmptyTextAndRandomFirstByte)
{
    // An empty text still gives 2 * (0 + 6) = 12 characters, and those unscramble to an empty
    // array.
    const QString s = ScramblePassword(QByteArray());
    EXPECT_EQ(s.size(), 12);
    EXPECT_EQ(UnscramblePassword(s), QByteArray());
    EXPECT_EQ(UnscramblePassword(QString()), QByteArray());
    // Two scramblings of one text differ (the first byte is random) most of the time.
    bool differed = false;
    // Up to ten tries, stopping at the first pair that differs, so a rare equal pair does not fail
    // the test.
    for (int i = 0; i < 10 && !differed; ++i)
        differed = ScramblePassword("abc") != ScramblePassword("abc");
    EXPECT_TRUE(differed);
}

TEST(HexToBytes, UpperCaseDigitPairsAndOddTail)
{
    EXPECT_EQ(HexToBytes("0A1BFF"), QByteArray("\x0A\x1B\xFF", 3));
    // An odd trailing digit is dropped: "41" becomes 'A' and the lone "4" is ignored.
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
    // Both macros come from the build, so the built till program must carry the version text that
    // the build gave it.
    EXPECT_EQ(FileVersionText(TAVMO_BIN_DIR "/TavmoPOS"), TAVMO_FILE_VERSION_TEXT);
}

TEST(IsProcessRunning, FindsByNameWithoutCaseOrExe)
{
    // A name of this test's own: other tests run programs named TillSync at the same time.
    const QString program = QStringLiteral("TvProbe%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir dir;
    const QString copy = dir.filePath(program);
    ASSERT_TRUE(QFile::copy("/bin/sleep", copy));
    // The copy needs owner execute permission so that QProcess can start it.
    QFile::setPermissions(copy, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    EXPECT_FALSE(IsProcessRunning(program + QStringLiteral(".exe")));
    QProcess p;
    // Five seconds of sleep leave time for the checks below, and kill() ends it sooner.
    p.start(copy, {"5"});
    ASSERT_TRUE(p.waitForStarted());
    // A lower-cased name with ".exe" added still finds the process, so the lookup ignores case and
    // a trailing ".exe".
    EXPECT_TRUE(IsProcessRunning(program.toLower() + QStringLiteral(".exe")));
    EXPECT_TRUE(IsProcessRunning(program));
    p.kill();
    // Waiting for the process to finish ensures it is gone before the last check looks for it.
    p.waitForFinished();
    EXPECT_FALSE(IsProcessRunning(program + QStringLiteral(".exe")));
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
    // A 19-character time stamp, one space, and the five characters of "first".
    EXPECT_EQ(lines[0].size(), 19 + 1 + 5);
    EXPECT_TRUE(lines[1].endsWith(" 第二行"));
}

TEST(AppendLogLine, LogsWithCardNumbersAreTheOwnersOnly)
{
    QTemporaryDir dir;
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // An older log that anyone could read is tightened at the next line.
    QFile old(dir.filePath("Pay.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older line\n");
    old.close();
    // The old log starts readable by group and others, so the check below shows that appending
    // takes those rights away.
    ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    AppendErrorLog(dir.path(), "card 6222020000000001");
    AppendLogLine(dir.filePath("SyncErrorLog.txt"), "card 6222020000000001");
    AppendLogLine(dir.filePath("Pay.txt"), "card 6222020000000001");
    for (const char* name : {"ErrorLog.txt", "SyncErrorLog.txt", "Pay.txt"}) {
        // None of the group or other read and write bits may remain on any of the three logs.
        EXPECT_EQ(QFile::permissions(dir.filePath(name)) & others, 0) << name;
        EXPECT_TRUE(QFile::permissions(dir.filePath(name)) & QFileDevice::ReadOwner) << name;
    }
    QFile pay(dir.filePath("Pay.txt"));
    ASSERT_TRUE(pay.open(QIODevice::ReadOnly));
    // The older line is kept ahead of the new one, so the log is appended to, not rewritten.
    EXPECT_EQ(pay.readAll(), QByteArray("older line\ncard 6222020000000001\n"));
}

TEST(Money, ParsesAndFormatsExactly)
{
    EXPECT_EQ(Money::parse("12.34")->raw(), 123400);
    EXPECT_EQ(Money::parse("-0.5")->raw(), -5000);
    EXPECT_EQ(Money::parse(" 3 ")->raw(), 30000);
    // Half a raw unit rounds up: 0.00005 becomes raw 1.
    EXPECT_EQ(Money::parse("0.00005")->raw(), 1);
    EXPECT_FALSE(Money::parse("abc"));
    EXPECT_FALSE(Money::parse("1.2.3"));
    EXPECT_FALSE(Money::parse(""));
    // Going through Money turns 0.1 + 0.2, which as a double is not exactly 0.3, into the text
    // "0.3".
    EXPECT_EQ(Money::fromDouble(0.1 + 0.2).toShortText(), "0.3");
    // Raw 123450 is 12.345; two decimals round the half away from zero, giving 12.35 and -12.35.
    EXPECT_EQ(Money::fromRaw(123450).toFixed2(), "12.35");
    EXPECT_EQ(Money::fromRaw(-123450).toFixed2(), "-12.35");
    EXPECT_EQ(Money::fromRaw(5000).toText(), "0.5000");
}

TEST(Money, WholeFenRoundHalfAwayFromZero)
{
    // Through a double, 1.005 * 100 is 100.49999…: llround gave 100.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1.005", 101}, {"-1.005", -101}, {"0.0049", 0}, {"-0.0049", 0}, {"-0.005", -1},
        {"12.3449", 1234}, {"-12.3450", -1235}, {"0", 0}, {"99999999.99", 9999999999},
    };
    for (const auto& [text, fen] : cases) {
        // toFen rounds the raw value to hundredths, half away from zero: "1.005" is raw 10050,
        // which is 100.5 fen and becomes 101, and "-0.005" is raw -50, which becomes -1. The
        // largest case exceeds 32 bits, so fen are 64-bit.
        EXPECT_EQ(Money::parse(text)->toFen(), fen) << text;
        EXPECT_EQ(Money::fromFen(fen).toFen(), fen) << text;
    }
    // A value that rounds to zero prints as "0.00" with no minus sign.
    EXPECT_EQ(Money::parse("-0.0049")->toFixed2(), "0.00");
    EXPECT_EQ(Money::parse("1.005")->toFixed2(), "1.01");
}

TEST(ParseDecimal, TakesPlainDecimalTextWithinTheFieldsRangeOnly)
{
    struct Case {
        const char* text;
        NumberError error;
        std::int64_t raw; // ten-thousandths, when taken
    };
    // The range is plus or minus 100 and both ends are included: "100" is accepted and "100.0001"
    // is out of range.
    const Money hundred = Money::fromRaw(100 * 10000);
    const Case cases[] = {
        {"12.5", NumberError::None, 125000},
        {" -3 ", NumberError::None, -30000},
        {"+7", NumberError::None, 70000},
        {".5", NumberError::None, 5000},
        {"5.", NumberError::None, 50000},
        {"0.00005", NumberError::None, 1},
        {"-0.00005", NumberError::None, -1},
        {"100", NumberError::None, 1000000},
        {"nan", NumberError::NotANumber, 0},
        {"-nan", NumberError::NotANumber, 0},
        {"NaN", NumberError::NotANumber, 0},
        {"inf", NumberError::NotANumber, 0},
        {"-inf", NumberError::NotANumber, 0},
        {"infinity", NumberError::NotANumber, 0},
        {"1e309", NumberError::NotANumber, 0},
        {"1e2", NumberError::NotANumber, 0},
        {"1E-2", NumberError::NotANumber, 0},
        {"0x10", NumberError::NotANumber, 0},
        {"1,5", NumberError::NotANumber, 0},
        {"1 000", NumberError::NotANumber, 0},
        {"１２", NumberError::NotANumber, 0}, // full-width digits
        {"٣", NumberError::NotANumber, 0},   // another script's digit
        {"", NumberError::NotANumber, 0},
        {"   ", NumberError::NotANumber, 0},
        {"-", NumberError::NotANumber, 0},
        {".", NumberError::NotANumber, 0},
        {"--1", NumberError::NotANumber, 0},
        {"1.2.3", NumberError::NotANumber, 0},
        {"100.0001", NumberError::OutOfRange, 0},
        {"-0.0001", NumberError::None, -1},
        {"-100.0001", NumberError::OutOfRange, 0},
        {"99999999999999999999999999", NumberError::OutOfRange, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Text with an exponent, a hex prefix, grouping, or digits outside ASCII is NotANumber,
        // even "1e309", which is not reported as out of range; a long run of plain digits is
        // OutOfRange.
        const CheckedNumber n = ParseDecimal(QString::fromUtf8(c.text), -hundred, hundred);
        EXPECT_EQ(n.error, c.error);
        EXPECT_EQ(n.ok(), c.error == NumberError::None);
        if (n.ok())
            EXPECT_EQ(n.value.raw(), c.raw);
        else
            EXPECT_FALSE(n.errorText().isEmpty());
    }
    // Without a range of its own a field takes what a line may hold.
    EXPECT_TRUE(ParseDecimal("10000000000").ok());
    // With no bounds given, 10000000000 is accepted, while 10000000000.0001 and -10000000001 are
    // out of range.
    EXPECT_EQ(ParseDecimal("10000000000.0001").error, NumberError::OutOfRange);
    EXPECT_EQ(ParseDecimal("-10000000001").errorText(), "数值超出了允许范围！");
    EXPECT_EQ(ParseDecimal("nan").errorText(), "输入的不是数值！");
    // The same grammar reads money text.
    EXPECT_FALSE(Money::parse("inf"));
    // Money::parse refuses the same texts that ParseDecimal calls NotANumber.
    EXPECT_FALSE(Money::parse("1e3"));
}

TEST(ParseWhole, WholeNumbersWithinTheirRange)
{
    struct Case {
        const char* text;
        NumberError error;
        std::int64_t value;
    };
    const Case cases[] = {
        {"2", NumberError::None, 2},         {" 4 ", NumberError::None, 4},      {"+0", NumberError::None, 0},
        {"2.0", NumberError::None, 2},       {"2.5", NumberError::NotANumber, 0}, {"abc", NumberError::NotANumber, 0},
        {"1e1", NumberError::NotANumber, 0}, {"-1", NumberError::OutOfRange, 0}, {"5", NumberError::OutOfRange, 0},
        {"", NumberError::NotANumber, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // With bounds 0 and 4, "2.0" passes as 2 because its fraction is zero, "2.5" is NotANumber
        // rather than a rounded value, and "-1" and "5" fall outside the range.
        const CheckedNumber n = ParseWhole(QString::fromUtf8(c.text), 0, 4);
        EXPECT_EQ(n.error, c.error);
        if (n.ok())
            EXPECT_EQ(n.whole(), c.value);
    }
}
