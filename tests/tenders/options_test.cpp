/*
 * Checks the session behind the till's options dialog. A session reads the Options section of
 * POS.ini from the test program folder, together with the printer list it is given. It exposes
 * each setting as text, a flag or a list with a selected index, and writes every key back only
 * when confirm succeeds. The fixture's set and get use the same INI helpers, so a test can seed
 * the file, build a session, change fields and read back what confirm wrote. Lists keep stored
 * values they do not contain unless that field is changed, and an empty selection is written as
 * -1.
 */
#include "IniFile.h"
#include "OptionsSession.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using tenders::OptionsSession;

namespace {

class OptionsTest : public testing::Test {
protected:
    // Both the fixture helpers and every session in a test read and write this one POS.ini in the
    // temporary program folder.
    QString ini() const { return folder.file(QStringLiteral("POS.ini")); }
    void set(const char* key, const QString& value)
    {
        EXPECT_TRUE(hv::WriteSetting(ini(), QStringLiteral("Options"), QString::fromLatin1(key), value));
    }
    QString get(const char* key) const
    {
        // The <absent> default tells a missing key apart from one written as empty, such as
        // ICDeviceType or Footer1 after confirm.
        return hv::ReadSetting(ini(), QStringLiteral("Options"), QString::fromLatin1(key), QStringLiteral("<absent>"));
    }
    testenv::ProgramFolder folder;
    // Records any prompt shown during confirm; every test here expects none.
    ScriptedPrompter prompter;
};

} // namespace

TEST_F(OptionsTest, FillsFromTheSettingsFile)
{
    set("WindowTitle", QStringLiteral("天沃超市"));
    set("Header1", QStringLiteral("欢迎光临"));
    set("PrinterName", QStringLiteral("receipt"));
    set("PaperSize", QStringLiteral("75mm"));
    set("PrintMode", QStringLiteral("逐条快速打印"));
    set("DispType", QStringLiteral("IC-851B"));
    set("DispPort", QStringLiteral("COM7"));
    set("MoneyBoxConn", QStringLiteral("接钱箱卡"));
    set("OpenMoneyBox", QStringLiteral("Open3.com"));
    set("Printer", QStringLiteral("有"));
    set("MoneyBox", QStringLiteral("无"));
    set("ClientDisplay", QStringLiteral("yes"));
    set("PrintGoodscode", QStringLiteral("是"));
    set("DiscountCol", QStringLiteral("否"));
    set("ICDeviceType", QStringLiteral("明华RD系列"));
    set("ICPort", QStringLiteral("5"));
    set("ScalePort", QStringLiteral("2"));

    // The printer names passed in become the printer list, and the stored PrinterName is taken
    // from the file.
    OptionsSession s(ini(), {QStringLiteral("office"), QStringLiteral("receipt")});
    EXPECT_EQ(QStringLiteral("天沃超市"), s.windowTitle);
    EXPECT_EQ(QStringLiteral("欢迎光临"), s.header1);
    // BillNum and HintAmount were never set, so these are the session's own defaults.
    EXPECT_EQ(QStringLiteral("1"), s.billNum);
    EXPECT_EQ(QStringLiteral("0"), s.hintAmount);
    EXPECT_EQ((QStringList{"office", "receipt"}), s.printers);
    EXPECT_EQ(QStringLiteral("receipt"), s.printerName);
    // 75mm is the second paper size, so it gives index 1, and 58mm gives index 0.
    EXPECT_EQ(1, s.paperSize.selected);
    // Every print mode the till prints is offered.
    EXPECT_EQ((QStringList{"整张快速打印", "逐条快速打印", "自定义小票打印"}), s.printMode.entries);
    EXPECT_EQ(1, s.printMode.selected);
    // The stored IC-851B is found at index 5 of the display types.
    EXPECT_EQ(5, s.dispType.selected);
    EXPECT_EQ(-1, s.dispPort.selected);
    EXPECT_EQ(QStringLiteral("COM7"), s.dispPort.text()); // kept though not listed
    EXPECT_EQ(QStringLiteral("接钱箱卡"), s.moneyBoxConn.text());
    // The stored drawer connection offers four commands, while openMoneyBox keeps the stored value
    // as read.
    EXPECT_EQ(4, s.moneyBoxCommands.size());
    EXPECT_EQ(QStringLiteral("Open3.com"), s.openMoneyBox);
    // Printer 有 reads as on; MoneyBox 无 and ClientDisplay yes both read as off. Each group's
    // enable follows its flag.
    EXPECT_TRUE(s.printer && s.printerGroupEnabled());
    EXPECT_FALSE(s.moneyBox || s.drawerGroupEnabled());
    EXPECT_FALSE(s.clientDisplay || s.displayGroupEnabled());
    EXPECT_TRUE(s.mainWindowMin); // absent shows ticked
    // 是 reads as true and 否 as false.
    EXPECT_TRUE(s.printGoodsCode);
    EXPECT_FALSE(s.discountCol);
    EXPECT_EQ(QStringLiteral("明华RD系列"), s.icDeviceType.text());
    // Entries pair a shown text with a stored value: the stored ICPort 5 selects USB, and the
    // stored ScalePort 2 selects COM2.
    EXPECT_EQ(QStringLiteral("USB"), s.icPort.entries[s.icPort.selected].first);
    EXPECT_EQ(QStringLiteral("COM2"), s.scalePort.entries[s.scalePort.selected].first);
    // ScaleType was never set, so nothing is selected.
    EXPECT_EQ(-1, s.scaleType.selected);
}

TEST_F(OptionsTest, ConfirmWritesEveryKey)
{
    set("Header1", QStringLiteral("店长设置的标题"));
    OptionsSession s(ini(), {});
    EXPECT_TRUE(s.printers.isEmpty()); // the print system could not be reached
    // Control characters and spaces at both ends are trimmed on confirm, so this title, FooterNum
    // and PrinterName are written without them.
    s.windowTitle = QStringLiteral("\t 一号收银台 \r\n");
    // Inner spaces and a leading @ are kept as typed.
    s.header2 = QStringLiteral("@谢谢 惠顾");
    s.footerNum = QStringLiteral(" 6 ");
    s.printerName = QStringLiteral(" receipt ");
    // Choosing a paper size also sets CharNum: index 0 gives 32 and index 1 gives 41.
    s.choosePaperSize(0);
    EXPECT_EQ(QStringLiteral("32"), s.charNum);
    s.choosePaperSize(1);
    EXPECT_EQ(QStringLiteral("41"), s.charNum);
    // Choosing a drawer connection replaces the command list and makes its first command the one
    // to write.
    s.chooseMoneyBoxConn(0);
    EXPECT_EQ((QStringList{"27-112-0-50-250", "27-112-0-60-255", "27-112-07"}), s.moneyBoxCommands);
    EXPECT_EQ(QStringLiteral("27-112-0-50-250"), s.openMoneyBox);
    s.chooseMoneyBoxConn(2);
    EXPECT_EQ(QStringList{"2-77"}, s.moneyBoxCommands);
    EXPECT_EQ(QStringLiteral("2-77"), s.openMoneyBox);
    s.printMode.selected = 0;
    s.clientDisplay = true;
    s.dispType.select(QStringLiteral("LED11"));
    s.dispPort.select(QStringLiteral("COM2"));
    s.printGoodsCode = true;
    // The USB entry at index 4 is stored as 5, one more than its index, just as index 0 is stored
    // as 1.
    s.icPort.selected = 4; // USB
    // No selection is written as -1, and ScaleType index 0 is written as its entry text.
    s.scalePort.selected = -1;
    s.scaleType.selected = 0;
    ASSERT_TRUE(s.confirm(prompter));

    // Keys the test never touched take the session's defaults, for example Printer 无,
    // MainWindowMin 是 and an empty ICDeviceType. Header1 keeps the value the file already had.
    const std::vector<std::pair<const char*, QString>> expected{
        {"WindowTitle", "一号收银台"}, {"Header1", "店长设置的标题"}, {"Header2", "@谢谢 惠顾"},
        {"FooterNum", "6"},          {"BillNum", "1"},              {"CharNum", "41"},
        {"HintAmount", "0"},         {"Printer", "无"},             {"PrinterName", "receipt"},
        {"PaperSize", "75mm"},       {"PrintMode", "整张快速打印"}, {"MoneyBox", "无"},
        {"MoneyBoxConn", "接客户显示屏"}, {"OpenMoneyBox", "2-77"}, {"ClientDisplay", "有"},
        {"DispType", "LED11"},       {"DispPort", "COM2"},          {"MainWindowMin", "是"},
        {"PrintGoodscode", "是"},    {"PrintBarcode", "否"},        {"VIPInput", "否"},
        {"ICDeviceType", ""},        {"ICPort", "5"},               {"ScaleType", "大华计价秤"},
        {"ScalePort", "-1"},         {"DiscountCol", "否"},         {"Footer1", ""}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(value, get(key)) << key;

    // What was written fills the dialog the same way again.
    OptionsSession again(ini(), {QStringLiteral("receipt")});
    EXPECT_EQ(QStringLiteral("一号收银台"), again.windowTitle);
    EXPECT_EQ(4, again.icPort.selected);
    EXPECT_EQ(-1, again.scalePort.selected);
    EXPECT_EQ(1, again.paperSize.selected);
    EXPECT_TRUE(again.clientDisplay);
    EXPECT_TRUE(again.printGoodsCode);
    EXPECT_EQ(QStringList{"2-77"}, again.moneyBoxCommands);
    // A confirm of valid fields shows no prompt.
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(OptionsTest, CancelWritesNothingAndNothingSelectedStoresMinusOne)
{
    {
        // The session is destroyed without confirm, so the file still has no WindowTitle
        // afterwards.
        OptionsSession s(ini(), {});
        s.windowTitle = QStringLiteral("改了");
    } // "取消(&C)": the session goes without confirm
    EXPECT_EQ(QStringLiteral("<absent>"), get("WindowTitle"));

    set("MainWindowMin", QStringLiteral("否"));
    OptionsSession s(ini(), {});
    // With no ICPort stored nothing is selected, and confirm writes -1 for it, as it does for
    // ScalePort.
    EXPECT_EQ(-1, s.icPort.selected);
    // A stored 否 reads as unticked and is written back unchanged.
    EXPECT_FALSE(s.mainWindowMin);
    ASSERT_TRUE(s.confirm(prompter));
    EXPECT_EQ(QStringLiteral("-1"), get("ICPort"));
    EXPECT_EQ(QStringLiteral("-1"), get("ScalePort"));
    EXPECT_EQ(QStringLiteral("否"), get("MainWindowMin"));
}

TEST_F(OptionsTest, StoredValuesTheListsDoNotShowStayWhenTheFieldIsLeftAlone)
{
    // Each stored value here is one that the lists do not offer, or do not select by default. An
    // untouched session must write them all back exactly.
    const std::vector<std::pair<const char*, QString>> stored{
        {"PaperSize", "80mm"},          {"PrintMode", "逐条快速打印"}, {"DispType", "VFD220"},
        {"DispPort", "COM7"},           {"MoneyBoxConn", "接USB"},    {"ICDeviceType", "德卡T10"},
        {"ScaleType", "托利多"},        {"ICPort", "9"},             {"ScalePort", "7"}};
    for (const auto& [key, value] : stored)
        set(key, value);
    OptionsSession s(ini(), {});
    // 逐条快速打印 is in the list at index 1, so it is selected.
    EXPECT_EQ(1, s.printMode.selected);
    ASSERT_TRUE(s.confirm(prompter));
    for (const auto& [key, value] : stored)
        EXPECT_EQ(value, get(key)) << key;

    // A field the person changes takes the entry chosen.
    OptionsSession changed(ini(), {});
    // Changed fields take their entry's stored value: index 0 gives 整张快速打印, 58mm and ICPort 1. The
    // untouched DispType keeps VFD220.
    changed.printMode.selected = 0;
    changed.choosePaperSize(0);
    changed.icPort.selected = 0;
    ASSERT_TRUE(changed.confirm(prompter));
    EXPECT_EQ(QStringLiteral("整张快速打印"), get("PrintMode"));
    EXPECT_EQ(QStringLiteral("58mm"), get("PaperSize"));
    EXPECT_EQ(QStringLiteral("1"), get("ICPort"));
    EXPECT_EQ(QStringLiteral("VFD220"), get("DispType"));
}

TEST(OptionsRules, NumericFieldsTakeDigitsOnly)
{
    // Digits, backspace and carriage return are accepted.
    for (QChar c : QStringLiteral("0123456789\b\r"))
        EXPECT_TRUE(OptionsSession::acceptsNumericKey(c)) << int(c.unicode());
    // Letters, the dot, the hyphen, the space, both the ASCII and full-width commas, and tab are
    // all refused.
    for (QChar c : QStringLiteral("a.- ,，\t"))
        EXPECT_FALSE(OptionsSession::acceptsNumericKey(c)) << int(c.unicode());
    // Control characters and spaces are stripped from both ends, while the inner space stays.
    EXPECT_EQ(QStringLiteral("a b"), tenders::TrimControl(QStringLiteral("\x01 a b \t\r\n")));
}
