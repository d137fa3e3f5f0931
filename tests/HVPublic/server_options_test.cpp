#include "Gbk.h"
#include "IniFile.h"
#include "ServerOptions.h"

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
