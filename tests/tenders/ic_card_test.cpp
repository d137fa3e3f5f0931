// IC cards through the simulated readers, loaded by name from the program folder.
#include "IcCard.h"

#include "IniFile.h"
#include "TestEnv.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using tenders::IcCard;
using tenders::IcSettings;

namespace {

// Builds a blank M1 card: 16 sectors of four 16-byte blocks, 1024 bytes in all. Everything is zero
// except each sector's last block, which gets a fixed pattern. Sector 5's trailer, for example, is
// block 5 × 4 + 3 = 23, at byte 368.
QByteArray factoryM1()
{
    QByteArray image(64 * 16, '\0');
    for (int sector = 0; sector < 16; ++sector)
        image.replace((sector * 4 + 3) * 16, 16, QByteArray::fromHex("ffffffffffffff078069ffffffffffff"));
    return image;
}

// Builds a blank 4442 card: 256 zero data bytes, then three 0xff bytes, then the counter at index
// 259. The tests read that counter as the tries left; it is 3 by default.
QByteArray factory4442(unsigned char counter = 3)
{
    QByteArray image(256, '\0');
    image += QByteArray::fromHex("ffffff");
    image += static_cast<char>(counter);
    return image;
}

// Gives each test its own program folder holding the two simulated reader libraries, a card image
// file and a reader log.
class IcCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The libraries are loaded by name from the program folder, so each one is copied there.
        for (const char* lib : {"libmwrf32.so", "libmwic_32.so"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(TAVMO_BIN_DIR "/") + QLatin1String(lib), folder.file(QLatin1String(lib))));
        // Points the simulated readers at card.img and reader.log inside this test's folder.
        qputenv("TAVMO_IC_CARD", folder.file(QStringLiteral("card.img")).toLocal8Bit());
        qputenv("TAVMO_IC_LOG", folder.file(QStringLiteral("reader.log")).toLocal8Bit());
        // No failure is forced unless a test sets TAVMO_IC_FAIL itself.
        qunsetenv("TAVMO_IC_FAIL");
    }
    // Unsets all three variables, so later tests do not inherit this folder's paths or a forced
    // failure.
    void TearDown() override
    {
        qunsetenv("TAVMO_IC_CARD");
        qunsetenv("TAVMO_IC_LOG");
        qunsetenv("TAVMO_IC_FAIL");
    }
    void putCard(const QByteArray& image)
    {
        QFile f(folder.file(QStringLiteral("card.img")));
        // Truncating means a shorter image leaves no tail of the previous card.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(image);
    }
    QByteArray card()
    {
        QFile f(folder.file(QStringLiteral("card.img")));
        // Returns an empty array when there is no card file, for example after a test removed it.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns the log's lines and then deletes the log, so the next call sees only what happened
    // in between. Tests call it before an operation just to discard earlier lines.
    QStringList readerLog()
    {
        QFile f(folder.file(QStringLiteral("reader.log")));
        const QStringList lines = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
        f.remove();
        return lines;
    }
    // An M1 card on the RF device at port 1; the password defaults to 135790.
    static IcSettings m1(const QString& password = QStringLiteral("135790"))
    {
        return {tenders::kRfDevice, tenders::kM1Card, password, 1};
    }
    static IcSettings c4442(const QString& password = QStringLiteral("135790"))
    {
        return {tenders::kRdDevice, tenders::k4442Card, password, 1};
    }
    // Each helper builds a fresh IcCard from the folder and the settings, so no reader state
    // carries over between calls. Only card.img persists.
    QString read(const IcSettings& s, QString* no, qint64* fen)
    {
        IcCard c(folder.path(), s);
        return c.readCard(no, fen);
    }
    QString debit(const IcSettings& s, qint64 fen)
    {
        IcCard c(folder.path(), s);
        return c.debit(fen);
    }
    QString issue(const IcSettings& s, const QString& no)
    {
        IcCard c(folder.path(), s);
        return c.issueCard(no);
    }

    testenv::ProgramFolder folder;
};

} // namespace

TEST(IcCardKeys, DerivationOfBothCardKinds)
{
    // "135790" gives "936218135790" and "a" gives "93621854730a": a short password yields 12
    // characters ending in itself. Passwords of 12 or 13 characters are returned unchanged.
    EXPECT_EQ(QStringLiteral("936218135790"), tenders::M1Key(QStringLiteral("135790")));
    EXPECT_EQ(QStringLiteral("93621854730a"), tenders::M1Key(QStringLiteral("a")));
    EXPECT_EQ(QStringLiteral("abcdef012345"), tenders::M1Key(QStringLiteral("abcdef012345")));
    EXPECT_EQ(QStringLiteral("abcdef0123456"), tenders::M1Key(QStringLiteral("abcdef0123456")));
    using Code = std::array<std::uint8_t, 3>;
    const struct {
        const char* password;
        Code code;
    } cases[] = {
        {"12a34", {58, 47, 39}},       // 1234 ^ 583921 = 584739
        {"123456789", {59, 25, 61}},   // the first six digits: 592561
        {"7", {58, 39, 26}},           // 583926
        {"583921", {0, 0, 0}},         // 0, padded to "000000"
        {"999999", {50, 24, 78}},      // 502478
    };
    for (const auto& c : cases) {
        const auto code = tenders::Code4442(QString::fromLatin1(c.password));
        ASSERT_TRUE(code.has_value()) << c.password;
        EXPECT_EQ(c.code, *code) << c.password;
    }
    // "abc" contains no digits, so it yields no code.
    EXPECT_FALSE(tenders::Code4442(QStringLiteral("abc")).has_value());
}

TEST_F(IcCardTest, M1CardIsIssuedReadDebitedAndCredited)
{
    putCard(factoryM1());
    ASSERT_EQ(QString(), issue(m1(), QStringLiteral("80000041")));
    // After issuing, the trailers of sectors 5 and 6 (blocks 23 and 27) hold the key derived from
    // 135790 at both ends of the 16 bytes.
    EXPECT_EQ(QByteArray::fromHex("936218135790ff078069936218135790"), card().mid(23 * 16, 16)) << "sector 5's trailer";
    EXPECT_EQ(QByteArray::fromHex("936218135790ff078069936218135790"), card().mid(27 * 16, 16)) << "sector 6's trailer";
    QString no;
    qint64 fen = -1;
    EXPECT_EQ(QString(), read(m1(), &no, &fen));
    EXPECT_EQ(QStringLiteral("80000041"), no);
    EXPECT_EQ(0, fen);
    // Each step debits and then reads the balance back. The card starts at 0 fen.
    const struct {
        qint64 fen;
        const char* error;
        qint64 after;
    } steps[] = {
        {-5000, "", 5000},  // a return credits the card
        {1234, "", 3766},
        {3767, "卡内余额不足！", 3766},
        {12345678901LL, "数字大太！", 3766},
        {3766, "", 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.fen);
        readerLog();
        EXPECT_EQ(QString::fromUtf8(s.error), debit(m1(), s.fen));
        EXPECT_EQ(QString(), read(m1(), &no, &fen));
        EXPECT_EQ(s.after, fen);
    }
    // One beep after an operation, a second one when it failed.
    readerLog();
    // The balance is 0 now, so a debit of 1 fails and beeps twice; a debit of 0 succeeds and beeps
    // once.
    debit(m1(), 1);
    EXPECT_EQ(2, readerLog().filter(QStringLiteral("rf_beep 10")).size());
    debit(m1(), 0);
    EXPECT_EQ(1, readerLog().filter(QStringLiteral("rf_beep 10")).size());
    // A wrong key, an issued card issued again, no card.
    EXPECT_EQ(QStringLiteral("密码验证失败！"), read(m1(QStringLiteral("111111")), &no, &fen));
    // After issuing, another issue fails verification with the same message as a wrong key.
    EXPECT_EQ(QStringLiteral("密码验证失败！"), issue(m1(), QStringLiteral("80000042")));
    QFile::remove(folder.file(QStringLiteral("card.img")));
    EXPECT_EQ(QStringLiteral("没有找到卡！"), debit(m1(), 1));
}

TEST_F(IcCardTest, M1BalanceThatIsNoNumberAndFailedWritesLeaveTheCardAlone)
{
    putCard(factoryM1());
    ASSERT_EQ(QString(), issue(m1(), QStringLiteral("A1")));
    // Credits 1000 fen, so the later debit of 10 has a balance to take from.
    ASSERT_EQ(QString(), debit(m1(), -1000));
    const QByteArray before = card();
    // Forces card writes to fail. The debit must report this and leave every byte of the image as
    // it was.
    qputenv("TAVMO_IC_FAIL", "rf_write");
    EXPECT_EQ(QStringLiteral("写IC卡数据失败！"), debit(m1(), 10));
    qunsetenv("TAVMO_IC_FAIL");
    EXPECT_EQ(before, card());
    QByteArray image = card();
    // Puts the non-numeric text "12ab" into block 24. Both reading and debiting then refuse, which
    // shows the balance is read from this block.
    image.replace(24 * 16, 16, QByteArray("12ab").leftJustified(16, '\0'));
    putCard(image);
    QString no;
    qint64 fen = 0;
    EXPECT_EQ(QStringLiteral("IC卡数据不是数值型！"), read(m1(), &no, &fen));
    EXPECT_EQ(QStringLiteral("IC卡数据不是数值型！"), debit(m1(), 1));
}

TEST_F(IcCardTest, Card4442IsIssuedReadAndDebitedWithItsSecurityCode)
{
    putCard(factory4442());
    ASSERT_EQ(QString(), issue(c4442(), QStringLiteral("80000041")));
    // Issuing replaces the three factory bytes after the data area with the code derived from the
    // password.
    EXPECT_EQ(QByteArray::fromHex("475f13"), card().mid(256, 3)) << "135790 ^ 583921 = 719519";
    ASSERT_EQ(QString(), debit(c4442(), -5000));
    QString no;
    qint64 fen = 0;
    EXPECT_EQ(QString(), read(c4442(), &no, &fen));
    EXPECT_EQ(QStringLiteral("80000041"), no);
    EXPECT_EQ(5000, fen);
    EXPECT_EQ(QString(), debit(c4442(), 1234));
    // Only 3766 is left after the debit of 1234, so 3767 is refused.
    EXPECT_EQ(QStringLiteral("余额不足！"), debit(c4442(), 3767));
    // The password "1" derives a different code, so the card rejects it and its counter drops from
    // 3 to 2.
    EXPECT_EQ(QStringLiteral("加密密码不正确！"), debit(c4442(QStringLiteral("1")), 1));
    EXPECT_EQ(2, card().at(259)) << "a wrong code costs a try";
    // The right code still works, and the refused tries did not change the balance.
    EXPECT_EQ(QString(), read(c4442(), &no, &fen));
    EXPECT_EQ(3766, fen);
    EXPECT_EQ(QStringLiteral("加密密码不正确！"), issue(c4442(), QStringLiteral("X"))) << "issued: the factory code is gone";

    QByteArray image = card();
    // Writing "abc" at bytes 96 to 111 makes the read fail as not numeric, so the 4442 balance is
    // read from there.
    image.replace(96, 16, QByteArray("abc").leftJustified(16, '\0'));
    putCard(image);
    EXPECT_EQ(QStringLiteral("读出的余额不是数值！"), read(c4442(), &no, &fen));
    // With the counter already at 0, the card is refused before any code is tried.
    putCard(factory4442(0));
    EXPECT_EQ(QStringLiteral("错误计数器为0,卡失效！"), debit(c4442(), 1));
    EXPECT_EQ(0, card().at(259)) << "refused before any code is tried";
    QFile::remove(folder.file(QStringLiteral("card.img")));
    EXPECT_EQ(QStringLiteral("未能检测到卡,请确认读卡器中是否插卡！"), read(c4442(), &no, &fen));
    // The card is still removed, yet the status failure's message comes back and not the no-card
    // message, so the reader status is checked first.
    qputenv("TAVMO_IC_FAIL", "get_status");
    EXPECT_EQ(QStringLiteral("读卡器状态错误,请检查读卡器是否安装正确！"), read(c4442(), &no, &fen));
}

TEST_F(IcCardTest, SettingsLibrariesAndPortsDecideBeforeAnyCard)
{
    // A valid card is present, so every refusal below comes from settings, libraries or ports.
    putCard(factoryM1());
    // The outputs start as "x" and 1, so each case shows that readCard clears them, even when it
    // succeeds without a card number.
    QString no = QStringLiteral("x");
    qint64 fen = 1;
    const struct {
        IcSettings settings;
        const char* error;
    } cases[] = {
        {{tenders::kRfDevice, QString(), QStringLiteral("1"), 1}, "没有设置IC卡类型"},
        {{QString(), tenders::kM1Card, QStringLiteral("1"), 1}, "没有设置读写设备类型"},
        {{tenders::kRfDevice, tenders::kM1Card, QString(), 1}, "没有设置加密密码"},
        {{tenders::kRdDevice, tenders::k4442Card, QStringLiteral("abc"), 1}, "没有设置加密密码"},
        {{QStringLiteral("其他"), tenders::kM1Card, QStringLiteral("1"), 1}, "打开端口失败！"},
        {{tenders::kRdDevice, tenders::kM1Card, QStringLiteral("1"), 1}, ""}, // a pairing that does nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QString::fromUtf8(c.error), read(c.settings, &no, &fen)) << c.error;
        EXPECT_EQ(QString(), no);
        EXPECT_EQ(0, fen);
    }
    // A forced rf_init failure gives the port message even though the settings are valid.
    qputenv("TAVMO_IC_FAIL", "rf_init");
    EXPECT_EQ(QStringLiteral("打开端口失败！"), debit(m1(), 1));
    qunsetenv("TAVMO_IC_FAIL");
    // A program folder without the library, or with one that lacks the
    // reader's functions. (A folder of its own: a library once loaded from a
    // path may stay in the process.)
    const QString other = folder.file(QStringLiteral("other"));
    // The separate folder starts empty, so the library cannot be found.
    ASSERT_TRUE(QDir().mkpath(other));
    EXPECT_EQ(QStringLiteral("加载libmwrf32.so失败！"), IcCard(other, m1()).debit(1));
    // The 4442 library placed under the RF library's name loads but lacks the RF functions, and
    // gets the same message.
    ASSERT_TRUE(QFile::copy(folder.file(QStringLiteral("libmwic_32.so")), other + QStringLiteral("/libmwrf32.so")));
    EXPECT_EQ(QStringLiteral("加载libmwrf32.so失败！"), IcCard(other, m1()).debit(1));
}

TEST_F(IcCardTest, SettingsComeFromTheIniWithTheScrambledPasswordAndPortOne)
{
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    const auto set = [&](const char* key, const QString& value) {
        EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QString::fromLatin1(key), value));
    };
    set("ICDeviceType", tenders::kRdDevice);
    set("ICCardType", tenders::k4442Card);
    set("ICPassword", hv::ScramblePassword("135790"));
    // An empty, non-numeric or zero port becomes 1; "3" stays 3.
    for (const auto& [port, expected] : {std::pair{"", 1}, std::pair{"x", 1}, std::pair{"3", 3}, std::pair{"0", 1}}) {
        set("ICPort", QString::fromLatin1(port));
        const IcSettings s = IcSettings::read(ini);
        EXPECT_EQ(expected, s.port) << port;
        EXPECT_EQ(QStringLiteral("135790"), s.password);
    }
    putCard(factory4442());
    set("ICPort", QString());
    readerLog();
    QString no;
    qint64 fen = 0;
    read(IcSettings::read(ini), &no, &fen);
    EXPECT_TRUE(readerLog().contains(QStringLiteral("ic_init 0 9600"))) << "port 1 opens as 0";
}

// The demo shop's card: tavmo-iccard writes the settings and issues the card,
// which the till then reads from iccard.img beside the reader's library.
TEST_F(IcCardTest, DemoCardToolIssuesACardTheTillReadsFromItsFolder)
{
    qunsetenv("TAVMO_IC_CARD");
    // Leaves only the 4442 library in the folder before the tool runs.
    QFile::remove(folder.file(QStringLiteral("libmwrf32.so")));
    QProcess tool;
    tool.start(QStringLiteral(TAVMO_BIN_DIR "/tavmo-iccard"),
               {QStringLiteral("--folder"), folder.path(), QStringLiteral("--card"), QStringLiteral("80000041"),
                QStringLiteral("--balance"), QStringLiteral("3000")});
    // Waits up to 30 seconds for the tool; a non-zero exit prints the tool's stderr.
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(0, tool.exitCode()) << tool.readAllStandardError().toStdString();
    // All group and other permission bits on iccard.img must be clear.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileDevice::Permissions(), QFile::permissions(folder.file(QStringLiteral("iccard.img"))) & others)
        << "member data is the owner's only";
    QString no;
    qint64 fen = 0;
    // Uses the settings the tool wrote into POS.ini. "--balance 3000" reads back as 3000 fen.
    EXPECT_EQ(QString(), read(IcSettings::read(folder.file(QStringLiteral("POS.ini"))), &no, &fen));
    EXPECT_EQ(QStringLiteral("80000041"), no);
    EXPECT_EQ(3000, fen);
}
