/*
 * Turns the [Options] section of an ini file into editable fields for the settings dialog and
 * writes them back. The constructor reads every key through read and maps stored texts onto
 * OptionList or KeyedList selections. Texts that match no entry are kept as unlisted and written
 * back unchanged. The choose methods keep dependent fields in step: paper size sets characters per
 * line, and the drawer connection sets the command list. confirm writes every key, and the test
 * actions call confirm before driving a device with the ini's folder.
 */
#include "OptionsSession.h"

#include "IniFile.h"

#include <QFileInfo>

namespace tenders {

namespace {

const QString kOptions = QStringLiteral("Options");

// Entries COM1 to COM4 carry the keys "1" to "4". The constructor adds USB with key "5" to the IC
// card port list only.
KeyedList comPorts()
{
    KeyedList l;
    for (int i = 1; i <= 4; ++i)
        l.entries.emplace_back(QStringLiteral("COM%1").arg(i), QString::number(i));
    return l;
}

} // namespace

QString KeyedList::key() const
{
    // Example: with nothing selected and an unlisted value of "7", the key is "7"; with an empty
    // unlisted value it is "-1".
    if (selected >= 0 && selected < static_cast<int>(entries.size()))
        return entries[selected].second;
    return unlisted.isEmpty() ? QStringLiteral("-1") : unlisted;
}

void KeyedList::selectKey(const QString& key)
{
    // The loop does not stop at the first hit, so if two entries share a key the last one is
    // selected. The unlisted text is kept only when no entry matches.
    selected = -1;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (entries[i].second == key)
            selected = i;
    unlisted = selected < 0 ? key : QString();
}

QString TrimControl(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Any character with a code of 0x20 or below counts as blank here. Example: "\t 12\r\n"
    // becomes "12", inner characters stay as they are, and an all-blank text becomes empty.
    while (from < to && text[from].unicode() <= 0x20)
        ++from;
    while (to > from && text[to - 1].unicode() <= 0x20)
        --to;
    return text.mid(from, to - from);
}

const QStringList& OptionsSession::drawerCommands(const QString& moneyBoxConn)
{
    // The lists are function statics, so the returned reference stays valid after the call. A
    // connection text that matches none of the three exactly gets the empty list.
    static const QStringList viaPrinter{QStringLiteral("27-112-0-50-250"), QStringLiteral("27-112-0-60-255"),
                                        QStringLiteral("27-112-07")};
    static const QStringList viaCard{QStringLiteral("Open1.com"), QStringLiteral("Open2.com"),
                                     QStringLiteral("Open3.com"), QStringLiteral("Open4.com")};
    static const QStringList viaDisplay{QStringLiteral("2-77")};
    static const QStringList none;
    if (moneyBoxConn == u"接打印机")
        return viaPrinter;
    if (moneyBoxConn == u"接钱箱卡")
        return viaCard;
    if (moneyBoxConn == u"接客户显示屏")
        return viaDisplay;
    return none;
}

OptionsSession::OptionsSession(QString iniPath, QStringList printerNames)
    : printers(std::move(printerNames)), iniPath_(std::move(iniPath))
{
    // The keyed port lists must be filled before selectKey runs below, otherwise every stored port
    // would end up unlisted.
    icPort = comPorts();
    icPort.entries.emplace_back(QStringLiteral("USB"), QStringLiteral("5"));
    scalePort = comPorts();

    windowTitle = read(QStringLiteral("WindowTitle"));
    header1 = read(QStringLiteral("Header1"));
    header2 = read(QStringLiteral("Header2"));
    footer1 = read(QStringLiteral("Footer1"));
    footer2 = read(QStringLiteral("Footer2"));
    footerNum = read(QStringLiteral("FooterNum"));
    billNum = read(QStringLiteral("BillNum"), QStringLiteral("1"));
    charNum = read(QStringLiteral("CharNum"));
    hintAmount = read(QStringLiteral("HintAmount"), QStringLiteral("0"));
    printerName = read(QStringLiteral("PrinterName"));
    openMoneyBox = read(QStringLiteral("OpenMoneyBox"));

    paperSize.select(read(QStringLiteral("PaperSize")));
    printMode.select(read(QStringLiteral("PrintMode")));
    dispType.select(read(QStringLiteral("DispType")));
    dispPort.select(read(QStringLiteral("DispPort")));
    moneyBoxConn.select(read(QStringLiteral("MoneyBoxConn")));
    // The command list follows the stored connection. The stored OpenMoneyBox text is left as
    // read, even when it is not one of those commands.
    moneyBoxCommands = drawerCommands(moneyBoxConn.text());
    icDeviceType.select(read(QStringLiteral("ICDeviceType")));
    scaleType.select(read(QStringLiteral("ScaleType")));
    icPort.selectKey(read(QStringLiteral("ICPort")));
    // An absent ICPort reads as "" and an absent ScalePort as "-1". Neither matches an entry, and
    // key() gives "-1" for both when written back.
    scalePort.selectKey(read(QStringLiteral("ScalePort"), QStringLiteral("-1")));

    const auto present = [this](const char* key) { return read(QString::fromLatin1(key)) == hv::kPresent; };
    const auto yes = [this](const char* key) { return read(QString::fromLatin1(key)) == hv::kYes; };
    printer = present("Printer");
    moneyBox = present("MoneyBox");
    clientDisplay = present("ClientDisplay");
    // Absent means the fixed full-screen window, yet the box shows ticked.
    const QString min = read(QStringLiteral("MainWindowMin"), hv::kYes);
    // Only the exact yes text ticks the box. Any other stored value, including a no, unticks it.
    mainWindowMin = min == hv::kYes;
    discountCol = yes("DiscountCol");
    goodsOneLine = yes("GoodsOneLine");
    printVipCard = yes("PrintVIPCard");
    printExeMan = yes("PrintExeMan");
    printBillNo = yes("PrintBillNo");
    printPoint = yes("PrintPoint");
    printDisAmount = yes("PrintDisAmount");
    printGoodsCode = yes("PrintGoodsCode");
    printBarcode = yes("PrintBarcode");
    printOPrice = yes("PrintOPrice");
    vipInput = yes("VIPInput");
}

QString OptionsSession::read(const QString& key, const QString& def) const
{
    return hv::ReadSetting(iniPath_, kOptions, key, def);
}

QString OptionsSession::folder() const
{
    // The trailing slash lets device routines add file names directly to this folder.
    return QFileInfo(iniPath_).absolutePath() + u'/';
}

bool OptionsSession::acceptsNumericKey(QChar c)
{
    // Character 8 is Backspace and character 13 is Enter.
    return (c >= u'0' && c <= u'9') || c == QChar(8) || c == QChar(13);
}

void OptionsSession::choosePaperSize(int index)
{
    // The index is stored without a range check; text() falls back to the unlisted text when it is
    // out of range. Sizes other than the two listed leave charNum unchanged.
    paperSize.selected = index;
    if (paperSize.text() == u"58mm")
        charNum = QStringLiteral("32");
    else if (paperSize.text() == u"75mm")
        charNum = QStringLiteral("41");
}

void OptionsSession::chooseMoneyBoxConn(int index)
{
    moneyBoxConn.selected = index;
    moneyBoxCommands = drawerCommands(moneyBoxConn.text());
    // A connection with no commands leaves the typed OpenMoneyBox text as it was. Otherwise that
    // text is replaced by the first command.
    if (!moneyBoxCommands.isEmpty())
        openMoneyBox = moneyBoxCommands.first();
}

bool OptionsSession::confirm(hv::Prompter& prompter)
{
    const auto presence = [](bool b) { return b ? hv::kPresent : hv::kAbsent; };
    const auto yesNo = [](bool b) { return b ? hv::kYes : hv::kNo; };
    // Trimmed keys go through TrimControl. Header and footer lines are written exactly as typed.
    // Lists write their shown text, keyed lists write their key, and booleans write the presence
    // or yes/no words.
    const std::vector<std::pair<const char*, QString>> values{
        {"WindowTitle", TrimControl(windowTitle)},
        {"Header1", header1},
        {"Header2", header2},
        {"Footer1", footer1},
        {"Footer2", footer2},
        {"FooterNum", TrimControl(footerNum)},
        {"BillNum", TrimControl(billNum)},
        {"CharNum", TrimControl(charNum)},
        {"HintAmount", TrimControl(hintAmount)},
        {"Printer", presence(printer)},
        {"PrinterName", TrimControl(printerName)},
        {"PaperSize", paperSize.text()},
        {"PrintMode", printMode.text()},
        {"MoneyBox", presence(moneyBox)},
        {"MoneyBoxConn", moneyBoxConn.text()},
        {"OpenMoneyBox", TrimControl(openMoneyBox)},
        {"ClientDisplay", presence(clientDisplay)},
        {"DispType", dispType.text()},
        {"DispPort", dispPort.text()},
        {"MainWindowMin", yesNo(mainWindowMin)},
        {"DiscountCol", yesNo(discountCol)},
        {"GoodsOneLine", yesNo(goodsOneLine)},
        {"PrintVIPCard", yesNo(printVipCard)},
        {"PrintExeMan", yesNo(printExeMan)},
        {"PrintBillNo", yesNo(printBillNo)},
        {"PrintPoint", yesNo(printPoint)},
        {"PrintDisAmount", yesNo(printDisAmount)},
        {"PrintGoodsCode", yesNo(printGoodsCode)},
        {"PrintBarcode", yesNo(printBarcode)},
        {"PrintOPrice", yesNo(printOPrice)},
        {"VIPInput", yesNo(vipInput)},
        {"ICDeviceType", icDeviceType.text()},
        {"ICPort", icPort.key()},
        {"ScaleType", scaleType.text()},
        {"ScalePort", scalePort.key()},
    };
    for (const auto& [key, value] : values) {
        // Keys are written in the order listed and writing stops at the first failure, so keys
        // before the failing one stay written.
        if (!hv::WriteSetting(iniPath_, kOptions, QString::fromLatin1(key), value)) {
            prompter.message(QStringLiteral("保存设置失败！无法写入文件：") + iniPath_, hv::kTitleError, hv::Icon::Error);
            return false;
        }
    }
    return true;
}

void OptionsSession::testDisplay(devices::DisplayPort& display, hv::Prompter& prompter)
{
    // The settings are saved first because the device routines get only the ini's folder, not
    // these fields. A failed save skips the test.
    if (!confirm(prompter))
        return;
    devices::InitCustomerDisplay(folder(), display, prompter);
    devices::ShowOnCustomerDisplay(folder(), display, prompter, devices::DisplayKind::Total, hv::Money::fromDouble(1234.56));
}

void OptionsSession::testDrawer(devices::DisplayPort& display, devices::RawPrinter& printer, hv::Prompter& prompter)
{
    if (!confirm(prompter))
        return;
    devices::OpenCashDrawer(folder(), display, printer, prompter);
}

} // namespace tenders
