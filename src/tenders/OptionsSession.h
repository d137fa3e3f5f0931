#pragma once
#include "CustomerDisplay.h"
#include "Prompter.h"
#include "RawPrinter.h"
#include "Receipt.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace tenders {

// A list of the settings dialog: its entries and the one selected (-1 none).
// A stored text that no entry shows is kept, and written back as it was
// while nothing is selected.
struct OptionList {
    QStringList entries;
    int selected = -1;
    QString unlisted{};
    // The selected entry, else the unlisted stored text.
    QString text() const { return selected >= 0 && selected < entries.size() ? entries[selected] : unlisted; }
    // Selects the entry equal to the text; none when no entry is.
    void select(const QString& text)
    {
        selected = static_cast<int>(entries.indexOf(text));
        unlisted = selected < 0 ? text : QString();
    }
};

// A list whose entries stand for keys ("COM1" is "1", "USB" is "5").
struct KeyedList {
    std::vector<std::pair<QString, QString>> entries; // shown text, key
    int selected = -1;
    QString unlisted{}; // a stored key no entry stands for
    // The key of the selected entry; with none selected the unlisted stored
    // key, or "-1" when there is none.
    QString key() const;
    void selectKey(const QString& key);
};

// "设置" (frmOptions): POS.ini [Options] of the till as fields.
class OptionsSession {
public:
    // printerNames: the print system's queues (empty when it cannot be reached).
    OptionsSession(QString iniPath, QStringList printerNames);

    static const QStringList& drawerCommands(const QString& moneyBoxConn);

    // Texts. Header and footer lines are written as typed, the others trimmed.
    QString windowTitle, header1, header2, footer1, footer2;
    QString footerNum, billNum, charNum, hintAmount; // digits only
    QString printerName; // one of printers, or a queue typed by hand
    QStringList printers;
    QString openMoneyBox; // free text, offered drawerCommands(moneyBoxConn)
    QStringList moneyBoxCommands;

    OptionList paperSize{{QStringLiteral("58mm"), QStringLiteral("75mm")}};
    OptionList printMode{{devices::kWholeSheetMode, devices::kLineByLineMode, devices::kReportReceiptMode}};
    OptionList dispType{{QStringLiteral("LED11"), QStringLiteral("MBI-1828单行"), QStringLiteral("DIY-PDLED8"),
                         QStringLiteral("DIY-PDVFD8CV"), QStringLiteral("IC-851A"), QStringLiteral("IC-851B")}};
    OptionList dispPort{{QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")}};
    OptionList moneyBoxConn{{QStringLiteral("接打印机"), QStringLiteral("接钱箱卡"), QStringLiteral("接客户显示屏")}};
    OptionList icDeviceType{{QStringLiteral("明华RF系列"), QStringLiteral("明华RD系列")}};
    KeyedList icPort;
    OptionList scaleType{{QStringLiteral("大华计价秤")}};
    KeyedList scalePort;

    // Presence boxes ("有"/"无").
    bool printer = false;       // "打印小票"
    bool moneyBox = false;      // "有钱箱"
    bool clientDisplay = false; // "有顾客显示屏"
    // Yes/no boxes ("是"/"否").
    bool mainWindowMin = true;
    bool discountCol = false, goodsOneLine = false, printVipCard = false, printExeMan = false, printBillNo = false,
         printPoint = false, printDisAmount = false, printGoodsCode = false, printBarcode = false,
         printOPrice = false, vipInput = false;

    // An unticked presence box disables its group.
    bool printerGroupEnabled() const { return printer; }
    bool drawerGroupEnabled() const { return moneyBox; }
    bool displayGroupEnabled() const { return clientDisplay; }

    // Numeric fields take digits, Backspace and Enter only.
    static bool acceptsNumericKey(QChar c);
    // A paper size sets the characters per line: 32 for 58mm, 41 for 75mm.
    void choosePaperSize(int index);
    // A drawer connection offers its commands, the first one chosen.
    void chooseMoneyBoxConn(int index);

    // "确定(&O)": writes every key. False when the file could not be written
    // (the cashier has been told).
    bool confirm(hv::Prompter& prompter);
    // "测试" of the display group: save, initialise, show 1234.56 as the total.
    void testDisplay(devices::DisplayPort& display, hv::Prompter& prompter);
    // "测试" of the drawer group: save, then open the drawer.
    void testDrawer(devices::DisplayPort& display, devices::RawPrinter& printer, hv::Prompter& prompter);

private:
    QString read(const QString& key, const QString& def = {}) const;
    QString folder() const;
    QString iniPath_;
};

// Leading and trailing spaces and control characters removed.
QString TrimControl(const QString& text);

} // namespace tenders
