#include "Gbk.h"
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace hv;

class IniTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath("POS.ini"); }
    QByteArray bytes() const
    {
        QFile f(file());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

TEST_F(IniTest, MissingFileReadsEmptyAndWriteCreatesItOwnerOnly)
{
    EXPECT_EQ(ReadSetting(file(), "Options", "Digit", "2"), "2");
    EXPECT_EQ(ReadSetting(file(), "Options", "Digit"), "");
    ASSERT_TRUE(WriteSetting(file(), "Connection", "ServerName", "shop,5432"));
    EXPECT_EQ(QFileInfo(file()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(ReadSetting(file(), "Connection", "ServerName"), "shop,5432");
}

TEST_F(IniTest, SectionsAndKeysCompareWithoutCase)
{
    WriteSetting(file(), "Options", "PrintGoodsCode", kYes);
    EXPECT_EQ(ReadSetting(file(), "options", "PrintGoodscode"), kYes);
    WriteSetting(file(), "OPTIONS", "printgoodscode", kNo);
    EXPECT_EQ(ReadSetting(file(), "Options", "PrintGoodsCode"), kNo);
    EXPECT_EQ(bytes().count("rintGoods"), 1);
}

TEST_F(IniTest, StoredInGbkAndOtherKeysKept)
{
    WriteSetting(file(), "Options", "Header1", "欢迎光临");
    WriteSetting(file(), "Options", "Footer1", "谢谢惠顾");
    WriteSetting(file(), "Connection", "LoginName", "sa");
    const QByteArray raw = bytes();
    EXPECT_TRUE(raw.contains(ToGbk("欢迎光临")));
    EXPECT_FALSE(raw.contains(QString("欢迎光临").toUtf8()));
    EXPECT_EQ(ReadSetting(file(), "Options", "Header1"), "欢迎光临");
    EXPECT_EQ(ReadSetting(file(), "Options", "Footer1"), "谢谢惠顾");
    EXPECT_EQ(ReadSetting(file(), "Connection", "LoginName"), "sa");
}

TEST_F(IniTest, FileSavedAsUtf8ByAnEditorStillReads)
{
    for (const QByteArray prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(prefix + QString("[Options]\nWindowTitle=收银台 一号\nDigit = 1\n").toUtf8());
        f.close();
        EXPECT_EQ(ReadSetting(file(), "Options", "WindowTitle"), "收银台 一号");
        EXPECT_EQ(ReadSetting(file(), "Options", "Digit"), "1");
    }
    // A write turns the file back into GBK without losing the other keys.
    WriteSetting(file(), "Options", "Digit", "2");
    EXPECT_TRUE(bytes().contains(ToGbk("收银台")));
    EXPECT_EQ(ReadSetting(file(), "Options", "WindowTitle"), "收银台 一号");
}

TEST_F(IniTest, LoginPasswordIsNeverStoredInTheClear)
{
    const QString stored = ScrambleLoginPwd("s3cret密码");
    EXPECT_FALSE(stored.contains("s3cret"));
    EXPECT_EQ(UnscrambleLoginPwd(stored), "s3cret密码");
    EXPECT_EQ(UnscrambleLoginPwd(ScrambleLoginPwd("")), "");
}
