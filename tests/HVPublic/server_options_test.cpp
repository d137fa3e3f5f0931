#include "Gbk.h"
#include "IniFile.h"
#include "ServerOptions.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace hv;

class ServerOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = Db::openSqlite(dir.filePath("shop.db"), DbKind::EmbeddedBackOffice);
        db.exec("create table PosOptions(OptionName varchar(50), OptionValue varchar(255))");
    }
    void TearDown() override { db.close(); }
    void option(const QString& name, const QString& value)
    {
        db.exec("insert into PosOptions(OptionName, OptionValue) values(:OptionName, :OptionValue)",
                {{"OptionName", name}, {"OptionValue", value}});
    }
    QString ini() const { return dir.filePath("POS.ini"); }

    QTemporaryDir dir;
    Db db;
};

// A receipt text typed on two lines at the back office stays one key in POS.ini.
TEST_F(ServerOptionsTest, ValuesWithLineBreaksStayOnOneLine)
{
    option("Header1", "欢迎光临\r\n天马超市");
    option("Footer1", "谢谢惠顾\n欢迎再来");
    option("Digit", "2");
    CopyServerOptions(db, ini());
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), ToGb18030("[Options]\r\nHeader1=欢迎光临 天马超市\r\nFooter1=谢谢惠顾 欢迎再来\r\nDigit=2\r\n"));
    EXPECT_EQ(ReadSetting(ini(), "Options", "Header1"), "欢迎光临 天马超市");
}

TEST_F(ServerOptionsTest, AFailedWriteIsReported)
{
    option("Digit", "2");
    ASSERT_TRUE(QDir().mkdir(ini())); // POS.ini cannot be replaced while a folder holds its name
    EXPECT_THROW(CopyServerOptions(db, ini()), std::runtime_error);
}

// Which back-office options a start copies: receipt texts and switches fill
// only what the till lacks, numbers and card settings always win, the card
// key arrives scrambled, and anything else stays on the back office.
TEST_F(ServerOptionsTest, EachOptionIsKeptOverwrittenOrScrambled)
{
    enum class Expect { Kept, Filled, Overwritten, Scrambled, NotCopied };
    struct Case {
        const char* name;
        const char* tillBefore; // nullptr: POS.ini has no such key
        const char* backOffice;
        Expect expect;
    };
    const Case cases[] = {
        {"Header1", "本店小票", "后台小票", Expect::Kept},
        {"Header2", nullptr, "后台第二行", Expect::Filled},
        {"Footer1", "", "谢谢惠顾", Expect::Filled},
        {"Footer2", "欢迎再来", "后台页脚", Expect::Kept},
        {"DiscountCol", "0", "1", Expect::Kept},
        {"PrintVIPCard", nullptr, "1", Expect::Filled},
        {"PrintExeMan", "1", "0", Expect::Kept},
        {"PrintBillNo", "0", "1", Expect::Kept},
        {"PrintPoint", nullptr, "1", Expect::Filled},
        {"PrintDisAmount", "1", "0", Expect::Kept},
        {"GoodsOneLine", "0", "1", Expect::Kept},
        {"FooterNum", "3", "2", Expect::Overwritten},
        {"Digit", "2", "1", Expect::Overwritten},
        {"PointRate", nullptr, "10", Expect::Overwritten},
        {"NotPointSP", "1", "0", Expect::Overwritten},
        {"NotPointLP", "0", "1", Expect::Overwritten},
        {"NotPointIP", "0", "1", Expect::Overwritten},
        {"NegStock", "0", "1", Expect::Overwritten},
        {"ICDeviceType", "0", "2", Expect::Overwritten},
        {"ICCardType", "0", "1", Expect::Overwritten},
        {"ICPort", "COM1", "COM3", Expect::Overwritten},
        {"ICPassword", "旧密钥", "123456", Expect::Scrambled},
        {"Version", "1.0", "9.9", Expect::NotCopied},
        {"MachineId", "7", "1", Expect::NotCopied},
    };
    for (const Case& c : cases) {
        if (c.tillBefore)
            ASSERT_TRUE(WriteSetting(ini(), "Options", c.name, QString::fromUtf8(c.tillBefore)));
        option(c.name, QString::fromUtf8(c.backOffice));
    }
    // The back office may spell a name in another case.
    db.exec("update PosOptions set OptionName=lower(OptionName) where OptionName='NegStock'");
    CopyServerOptions(db, ini());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString after = ReadSetting(ini(), "Options", c.name);
        const QString before = QString::fromUtf8(c.tillBefore ? c.tillBefore : "");
        const QString backOffice = QString::fromUtf8(c.backOffice);
        switch (c.expect) {
        case Expect::Kept:
        case Expect::NotCopied:
            EXPECT_EQ(after, before);
            break;
        case Expect::Filled:
        case Expect::Overwritten:
            EXPECT_EQ(after, backOffice);
            break;
        case Expect::Scrambled:
            EXPECT_NE(after, backOffice);
            EXPECT_FALSE(after.isEmpty());
            EXPECT_EQ(UnscramblePassword(after), backOffice.toUtf8());
            break;
        }
    }
}

// An empty card key at the back office clears the till's, never scrambles nothing.
TEST_F(ServerOptionsTest, AnEmptyCardKeyClearsTheTillsKey)
{
    ASSERT_TRUE(WriteSetting(ini(), "Options", "ICPassword", "旧密钥"));
    option("ICPassword", "");
    CopyServerOptions(db, ini());
    EXPECT_EQ(ReadSetting(ini(), "Options", "ICPassword"), "");
}
