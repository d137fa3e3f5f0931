#include "Gbk.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <grp.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hv;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray G(const char* utf8) { return ToGb18030(QString::fromUtf8(utf8)); }

// What the reader gives back for a written value: its line breaks as spaces.
QString OnOneLine(QString value)
{
    return value.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

class IniTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath("POS.ini"); }
    QByteArray bytes() const { return readBytes(file()); }
};

TEST_F(IniTest, MissingFileReadsEmptyAndWriteCreatesItOwnerOnly)
{
    EXPECT_EQ(ReadSetting(file(), "Options", "Digit", "2"), "2");
    EXPECT_EQ(ReadSetting(file(), "Options", "Digit"), "");
    ASSERT_TRUE(WriteSetting(file(), "Connection", "ServerName", "shop,5432"));
    EXPECT_EQ(QFileInfo(file()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(ReadSetting(file(), "Connection", "ServerName"), "shop,5432");
    EXPECT_EQ(bytes(), "[Connection]\r\nServerName=shop,5432\r\n");
}

TEST_F(IniTest, SectionsAndKeysCompareWithoutCase)
{
    ASSERT_TRUE(WriteSetting(file(), "Options", "PrintGoodsCode", kYes));
    EXPECT_EQ(ReadSetting(file(), "options", "PrintGoodscode"), kYes);
    ASSERT_TRUE(WriteSetting(file(), "OPTIONS", "printgoodscode", kNo));
    EXPECT_EQ(ReadSetting(file(), "Options", "PrintGoodsCode"), kNo);
    EXPECT_EQ(bytes().count("rintGoods"), 1);
}

TEST_F(IniTest, StoredInGbkAndOtherKeysKept)
{
    ASSERT_TRUE(WriteSetting(file(), "Options", "Header1", "欢迎光临"));
    ASSERT_TRUE(WriteSetting(file(), "Options", "Footer1", "谢谢惠顾"));
    ASSERT_TRUE(WriteSetting(file(), "Connection", "LoginName", "sa"));
    const QByteArray raw = bytes();
    EXPECT_TRUE(raw.contains(ToGbk("欢迎光临")));
    EXPECT_FALSE(raw.contains(QString("欢迎光临").toUtf8()));
    EXPECT_EQ(ReadSetting(file(), "Options", "Header1"), "欢迎光临");
    EXPECT_EQ(ReadSetting(file(), "Options", "Footer1"), "谢谢惠顾");
    EXPECT_EQ(ReadSetting(file(), "Connection", "LoginName"), "sa");
}

// "小票" in GBK (D0 A1 C6 B1) is also valid UTF-8 ("СƱ"): a file without a
// UTF-8 mark is GBK whatever its bytes look like.
TEST_F(IniTest, EncodingIsGbkUnlessTheFileCarriesAUtf8Mark)
{
    writeBytes(file(), "[Options]\r\nHeader1=" + G("小票") + "\r\n");
    EXPECT_EQ(ReadSetting(file(), "Options", "Header1"), "小票");

    const QByteArray utf8 = "\xEF\xBB\xBF" + QString("[Options]\nWindowTitle=收银台 一号\nDigit = 1\n").toUtf8();
    writeBytes(file(), utf8);
    EXPECT_EQ(ReadSetting(file(), "Options", "WindowTitle"), "收银台 一号");
    EXPECT_EQ(ReadSetting(file(), "Options", "Digit"), "1");
    // A marked file stays UTF-8: only the written key changes.
    ASSERT_TRUE(WriteSetting(file(), "Options", "Header1", "欢迎"));
    EXPECT_EQ(bytes(), utf8 + QString("Header1=欢迎\n").toUtf8());
    EXPECT_EQ(ReadSetting(file(), "Options", "Header1"), "欢迎");
}

// A stray byte, a character of GBK's user area and a character GBK lacks: each
// costs nothing but itself, and the bytes of keys not written stay as they were.
TEST_F(IniTest, StrayBytesStayAndCostNothingElse)
{
    const QByteArray before = "[Options]\r\nHeader1=" + G("欢迎光临") + "\x80\r\nHeader2=" + QByteArray("\xAA\xA1") + G("号")
        + "\r\nFooter1=" + G("谢谢") + "\xFF" + G("惠顾") + "\r\nFooter2=" + G("再见") + "\x81\r\n";
    writeBytes(file(), before);
    EXPECT_EQ(ReadSetting(file(), "Options", "Header1"), QString("欢迎光临\uFFFD"));
    EXPECT_EQ(ReadSetting(file(), "Options", "Header2"), QString("\uE000号"));
    EXPECT_EQ(ReadSetting(file(), "Options", "Footer1"), QString("谢谢\uFFFD惠顾"));
    EXPECT_EQ(ReadSetting(file(), "Options", "Footer2"), QString("再见\uFFFD"));

    ASSERT_TRUE(WriteSetting(file(), "Options", "WindowTitle", "收银台 😀"));
    EXPECT_EQ(bytes(), before + "WindowTitle=" + G("收银台 😀") + "\r\n");
    EXPECT_EQ(ReadSetting(file(), "Options", "WindowTitle"), "收银台 😀");
    EXPECT_EQ(ReadSetting(file(), "Options", "Footer1"), QString("谢谢\uFFFD惠顾"));

    // Writing back what was read leaves the line alone; a new value replaces only it.
    ASSERT_TRUE(WriteSetting(file(), "Options", "Footer1", ReadSetting(file(), "Options", "Footer1")));
    EXPECT_EQ(bytes(), before + "WindowTitle=" + G("收银台 😀") + "\r\n");
    ASSERT_TRUE(WriteSetting(file(), "Options", "Header2", QString("\uE000二号")));
    EXPECT_TRUE(bytes().contains("Header2=\xAA\xA1" + G("二号") + "\r\nFooter1=" + G("谢谢") + "\xFF"));
}

TEST_F(IniTest, ValuesAreStoredOnOneLineAndReadBackAsGiven)
{
    const struct {
        const char* value;
        const char* stored;
    } cases[] = {
        {"欢迎光临\r\n本店", "欢迎光临 本店"},
        {"一\n二\r三", "一 二 三"},
        {"谢谢惠顾\r\n", "\"谢谢惠顾 \""},
        {"  居中  ", "\"  居中  \""},
        {"\"引号\"", "\"\"引号\"\""},
        {"\"", "\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QFile::remove(file());
        ASSERT_TRUE(WriteSetting(file(), "Options", "Header1", QString::fromUtf8(c.value)));
        ASSERT_TRUE(WriteSetting(file(), "Options", "Footer1", "x"));
        EXPECT_EQ(bytes(), "[Options]\r\nHeader1=" + G(c.stored) + "\r\nFooter1=x\r\n");
        EXPECT_EQ(ReadSetting(file(), "Options", "Header1"), OnOneLine(QString::fromUtf8(c.value)));
    }
}

// A file another program left readable by all is owner-only after a write,
// also when the value written was already there.
TEST_F(IniTest, WriteLeavesTheFileReadableByItsOwnerOnly)
{
    for (const char* value : {"sa", "sb"}) {
        SCOPED_TRACE(value);
        writeBytes(file(), "[Connection]\r\nLoginName=sa\r\n");
        ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        ASSERT_TRUE(WriteSetting(file(), "Connection", "LoginName", value));
        EXPECT_EQ(QFile::permissions(file()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(ReadSetting(file(), "Connection", "LoginName"), value);
    }
}

// Real failures of the file system: the new file cannot be written in full
// (the process may write no larger file, as on a full disk), or the old file
// belongs to another user and cannot be read. Either way the write says so and
// the old file stays as it was.
TEST_F(IniTest, FailedWriteLeavesTheOldFileAndSaysSo)
{
    const QByteArray before = "[Connection]\r\nServerName=shop,5432\r\nLoginName=sa\r\n[Options]\r\nMachineId=3\r\nHeader1="
        + G("欢迎光临") + "\r\n";
    const struct {
        const char* name;
        std::function<bool(const QString&)> write;
    } cases[] = {
        {"no room for the new file",
         [](const QString& path) {
             rlimit old{};
             getrlimit(RLIMIT_FSIZE, &old);
             const rlimit small{static_cast<rlim_t>(QFileInfo(path).size() + 64), old.rlim_max};
             std::signal(SIGXFSZ, SIG_IGN);
             setrlimit(RLIMIT_FSIZE, &small);
             const bool written = WriteSetting(path, "Options", "Footer1", QString(4000, QChar(u'谢')));
             setrlimit(RLIMIT_FSIZE, &old);
             std::signal(SIGXFSZ, SIG_DFL);
             return written;
         }},
        {"old file of another user",
         [](const QString& path) {
             // The folder lets anyone replace the file; the file itself is private.
             ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0777);
             QFile::setPermissions(path, geteuid() == 0 ? QFileDevice::ReadOwner | QFileDevice::WriteOwner : QFileDevice::Permissions());
             const pid_t child = fork();
             if (child == 0) {
                 if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                     _exit(3);
                 _exit(WriteSetting(path, "Options", "Footer1", "x") ? 1 : 0);
             }
             int status = 0;
             waitpid(child, &status, 0);
             QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "could not become another user";
             return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        writeBytes(file(), before);
        EXPECT_FALSE(c.write(file()));
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"POS.ini"}) << "no temporary file left";
    }
}

// Random files of sections, keys, values, comments and junk, with arbitrary
// bytes (invalid GBK, user-area codes, UTF-8, lone lead bytes) and any mix of
// line breaks; one key is written. Every other line keeps its bytes, every
// other key reads as before, and the written key reads back the value.
TEST(IniRoundTrip, RandomFilesKeepEveryKeyNotWritten)
{
    // Memory-backed when the system has such a folder: thousands of synced writes.
    QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tavmo-ini-XXXXXX") : QString());
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("POS.ini"));
    auto file = [&] { return path; };
    auto bytes = [&] { return readBytes(path); };
    const QList<QByteArray> sections = {"Options", "options", "Connection", "System", " Options ", G("设置")};
    const QList<QByteArray> keys = {"Header1", "HEADER1", "Digit", "LoginPwd", "MachineId", " Footer1 ", G("标题")};
    const QList<QByteArray> pieces = {"a",         "12",       " ",        "=",       "[",       "]",     ";",      "\"",
                                      G("欢迎"),   G("小票"),  "\x80",     "\xFF",    "\x81",    "\xAA\xA1", "\xFE\xFE",
                                      "\xA1\x40",  "\x81\x30", "\x81\x30\x81\x30", "\xE4\xBD\xA0", "\xEF\xBB\xBF", "\t", QByteArray(1, '\0')};
    const QStringList valueParts = {"a", " ", "=", "\"", "欢迎", "小票", "\uE000", "😀", "\uFFFD", "\r\n", "\n", "\r", "\u3000", "x y"};
    const QList<QByteArray> breaks = {"\r\n", "\n", "\r"};

    for (unsigned seed = 1; seed <= 1500; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto pick = [&](const auto& list) { return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(rng)]; };
        auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
        auto junk = [&] {
            QByteArray out;
            for (int n = std::uniform_int_distribution<int>(0, 4)(rng); n > 0; --n)
                out += pick(pieces);
            return out;
        };

        QByteArray before = chance(10) ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        for (int n = std::uniform_int_distribution<int>(0, 14)(rng); n > 0; --n) {
            switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0: before += '[' + (chance(80) ? pick(sections) : junk()) + ']'; break;
            case 1:
            case 2: before += (chance(85) ? pick(keys) : junk()) + '=' + junk(); break;
            case 3: before += ';' + junk(); break;
            case 4: break;
            default: before += junk(); break;
            }
            before += pick(breaks);
        }
        if (chance(30))
            before += pick(keys) + '=' + junk(); // a last line without a break
        writeBytes(file(), before);

        const QString section = chance(90) ? QString::fromLatin1(pick(sections).trimmed()) : QStringLiteral("Added");
        const QString key = QString::fromLatin1(pick(keys).trimmed());
        QString value;
        for (int n = std::uniform_int_distribution<int>(0, 4)(rng); n > 0; --n)
            value += pick(valueParts);

        auto readAll = [&] {
            QStringList seen;
            for (const char* s : {"Options", "Connection", "System", "Added"})
                for (const QByteArray& k : keys)
                    seen << ReadSetting(file(), s, QString::fromLatin1(k.trimmed()), QStringLiteral("<absent>"));
            return seen;
        };
        const QStringList valuesBefore = readAll();
        ASSERT_TRUE(WriteSetting(file(), section, key, value));
        EXPECT_EQ(ReadSetting(file(), section, key), OnOneLine(value));

        const QStringList valuesAfter = readAll();
        int i = 0;
        for (const char* s : {"Options", "Connection", "System", "Added"})
            for (const QByteArray& k : keys) {
                const bool written = section.compare(s, Qt::CaseInsensitive) == 0
                    && key.compare(QString::fromLatin1(k.trimmed()), Qt::CaseInsensitive) == 0;
                if (!written) {
                    EXPECT_EQ(valuesAfter[i], valuesBefore[i]) << s << "/" << k.constData();
                }
                ++i;
            }

        // Whatever differs lies within one line: the bytes taken away hold no line break.
        const QByteArray after = bytes();
        qsizetype prefix = 0;
        while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < before.size() - prefix && suffix < after.size() - prefix
               && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
            ++suffix;
        const QByteArray removed = before.mid(prefix, before.size() - prefix - suffix);
        EXPECT_FALSE(removed.contains('\r') || removed.contains('\n')) << "lines changed: " << removed.toHex().constData();
        if (HasFailure())
            break;
    }
}

TEST_F(IniTest, LoginPasswordIsNeverStoredInTheClear)
{
    const QString stored = ScrambleLoginPwd("s3cret密码");
    EXPECT_FALSE(stored.contains("s3cret"));
    EXPECT_EQ(UnscrambleLoginPwd(stored), "s3cret密码");
    EXPECT_EQ(UnscrambleLoginPwd(ScrambleLoginPwd("")), "");
}
