/*
 * Builds the settings screen from a tenders::OptionsSession and writes it back on demand. Each
 * field is made by addText, addList or addBox, which register it under its POS.ini key in texts_,
 * lists_ or boxes_. The signal handlers, enableGroups and take find fields only by those keys, so
 * any key they use must have been added first. take copies every field into the session, and OK
 * and both test buttons call it first, so the session acts on what is on screen. Three check boxes
 * enable or disable their group boxes.
 */
#include "OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace ui {

namespace {

// Returns the first member of each entry, the text shown in the list; the second member is not
// used here.
QStringList shownTexts(const tenders::KeyedList& l)
{
    QStringList out;
    for (const auto& e : l.entries)
        out << e.first;
    return out;
}

} // namespace

QLineEdit* OptionsDialog::addText(const QString& key, const QString& value, bool numeric)
{
    auto* e = new QLineEdit(value, this);
    // Only digits may be typed and the field may stay empty; the validator is parented to the
    // field so it goes with it.
    if (numeric)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    // A second field with the same key would replace the first in the hash, so take and the
    // handlers would see only the later one.
    texts_.insert(key, e);
    return e;
}

QComboBox* OptionsDialog::addList(const QString& key, const QStringList& entries, int selected, bool editable)
{
    auto* c = new QComboBox(this);
    c->setEditable(editable);
    c->addItems(entries);
    // A selected index of -1 leaves the list with no current entry; the editable lists then get
    // their text set by the caller.
    c->setCurrentIndex(selected);
    lists_.insert(key, c);
    return c;
}

QCheckBox* OptionsDialog::addBox(const QString& key, const QString& caption, bool ticked)
{
    auto* b = new QCheckBox(caption, this);
    b->setChecked(ticked);
    boxes_.insert(key, b);
    return b;
}

OptionsDialog::OptionsDialog(tenders::OptionsSession& s, devices::DisplayPort& display, devices::RawPrinter& printer,
                             hv::Prompter& prompter, QWidget* parent)
    : BaseDialog(parent), session_(s), display_(display), printer_(printer), prompter_(prompter)
{
    setWindowTitle(QStringLiteral("设置"));
    auto* general = new QFormLayout;
    general->addRow(QStringLiteral("窗口标题："), addText(QStringLiteral("WindowTitle"), s.windowTitle));
    general->addRow(addBox(QStringLiteral("MainWindowMin"), QStringLiteral("主窗口可以调整大小"), s.mainWindowMin));
    general->addRow(QStringLiteral("大钞提示额度："), addText(QStringLiteral("HintAmount"), s.hintAmount, true));
    general->addRow(addBox(QStringLiteral("VIPInput"), QStringLiteral("会员卡号不能手工输入"), s.vipInput));
    general->addRow(QStringLiteral("IC卡读卡器："),
                    addList(QStringLiteral("ICDeviceType"), s.icDeviceType.entries, s.icDeviceType.selected));
    general->addRow(QStringLiteral("读卡器端口："), addList(QStringLiteral("ICPort"), shownTexts(s.icPort), s.icPort.selected));
    general->addRow(QStringLiteral("电子秤："), addList(QStringLiteral("ScaleType"), s.scaleType.entries, s.scaleType.selected));
    general->addRow(QStringLiteral("电子秤端口："),
                    addList(QStringLiteral("ScalePort"), shownTexts(s.scalePort), s.scalePort.selected));

    // Receipts.
    QCheckBox* printerBox = addBox(QStringLiteral("Printer"), QStringLiteral("打印小票"), s.printer);
    printerGroup_ = new QGroupBox(QStringLiteral("小票打印"), this);
    auto* pf = new QFormLayout(printerGroup_);
    // The printer list is editable: -1 selects nothing and setCurrentText then shows the saved
    // name even when it is not among s.printers.
    QComboBox* printers = addList(QStringLiteral("PrinterName"), s.printers, -1, true);
    printers->setCurrentText(s.printerName);
    pf->addRow(QStringLiteral("打印机："), printers);
    pf->addRow(QStringLiteral("打印纸："), addList(QStringLiteral("PaperSize"), s.paperSize.entries, s.paperSize.selected));
    pf->addRow(QStringLiteral("每行字符数："), addText(QStringLiteral("CharNum"), s.charNum, true));
    pf->addRow(QStringLiteral("打印方式："), addList(QStringLiteral("PrintMode"), s.printMode.entries, s.printMode.selected));
    pf->addRow(QStringLiteral("打印份数："), addText(QStringLiteral("BillNum"), s.billNum, true));
    pf->addRow(QStringLiteral("走纸行数："), addText(QStringLiteral("FooterNum"), s.footerNum, true));
    pf->addRow(QStringLiteral("小票标题1："), addText(QStringLiteral("Header1"), s.header1));
    pf->addRow(QStringLiteral("小票标题2："), addText(QStringLiteral("Header2"), s.header2));
    pf->addRow(QStringLiteral("小票尾注1："), addText(QStringLiteral("Footer1"), s.footer1));
    pf->addRow(QStringLiteral("小票尾注2："), addText(QStringLiteral("Footer2"), s.footer2));
    auto* flags = new QGridLayout;
    const std::vector<std::tuple<const char*, const char*, bool>> yesNo{
        {"DiscountCol", "打印折扣", s.discountCol},         {"GoodsOneLine", "品名单独一行", s.goodsOneLine},
        {"PrintVIPCard", "打印会员卡号", s.printVipCard},    {"PrintExeMan", "打印业务员", s.printExeMan},
        {"PrintBillNo", "打印单号", s.printBillNo},         {"PrintPoint", "打印积分", s.printPoint},
        {"PrintDisAmount", "打印优惠金额", s.printDisAmount}, {"PrintGoodsCode", "打印货品编码", s.printGoodsCode},
        {"PrintBarcode", "打印条形码", s.printBarcode},      {"PrintOPrice", "打印原价", s.printOPrice}};
    // The ten flags fill a two-column grid in list order: entry n goes to row n / 2, column n % 2,
    // so PrintExeMan (n = 3) lands in row 1, column 1.
    int n = 0;
    for (const auto& [key, caption, ticked] : yesNo) {
        flags->addWidget(addBox(QString::fromLatin1(key), QString::fromUtf8(caption), ticked), n / 2, n % 2);
        ++n;
    }
    pf->addRow(flags);

    // Drawer.
    QCheckBox* drawerBox = addBox(QStringLiteral("MoneyBox"), QStringLiteral("有钱箱"), s.moneyBox);
    drawerGroup_ = new QGroupBox(QStringLiteral("钱箱"), this);
    auto* df = new QFormLayout(drawerGroup_);
    QComboBox* conn = addList(QStringLiteral("MoneyBoxConn"), s.moneyBoxConn.entries, s.moneyBoxConn.selected);
    df->addRow(QStringLiteral("连接方式："), conn);
    QComboBox* command = addList(QStringLiteral("OpenMoneyBox"), s.moneyBoxCommands, -1, true);
    command->setCurrentText(s.openMoneyBox);
    df->addRow(QStringLiteral("开钱箱指令："), command);
    drawerTest_ = new QPushButton(QStringLiteral("测试"), this);
    // Auto-default is off on the buttons here so that focusing one does not make it the button
    // Enter presses.
    drawerTest_->setAutoDefault(false);
    df->addRow(drawerTest_);

    // Display.
    QCheckBox* displayBox = addBox(QStringLiteral("ClientDisplay"), QStringLiteral("有顾客显示屏"), s.clientDisplay);
    displayGroup_ = new QGroupBox(QStringLiteral("顾客显示屏"), this);
    auto* vf = new QFormLayout(displayGroup_);
    vf->addRow(QStringLiteral("型号："), addList(QStringLiteral("DispType"), s.dispType.entries, s.dispType.selected));
    vf->addRow(QStringLiteral("端口："), addList(QStringLiteral("DispPort"), s.dispPort.entries, s.dispPort.selected));
    displayTest_ = new QPushButton(QStringLiteral("测试"), this);
    displayTest_->setAutoDefault(false);
    vf->addRow(displayTest_);

    ok_ = new QPushButton(QStringLiteral("确定(&O)"), this);
    cancel_ = new QPushButton(QStringLiteral("取消(&C)"), this);
    ok_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addLayout(general);
    left->addWidget(printerBox);
    left->addWidget(printerGroup_);
    auto* right = new QVBoxLayout;
    right->addWidget(drawerBox);
    right->addWidget(drawerGroup_);
    right->addWidget(displayBox);
    right->addWidget(displayGroup_);
    right->addStretch();
    columns->addLayout(left);
    columns->addLayout(right);
    auto* main = new QVBoxLayout(this);
    main->addLayout(columns);
    main->addLayout(buttons);

    // Any of the three boxes redraws all three groups, each group enabled exactly while its box is
    // ticked.
    for (QCheckBox* b : {printerBox, drawerBox, displayBox})
        connect(b, &QCheckBox::toggled, this, &OptionsDialog::enableGroups);
    // activated fires only on a user choice, not on setCurrentIndex; after the session takes the
    // paper size, its charNum is shown in the CharNum field, replacing what was typed there.
    connect(lists_.value(QStringLiteral("PaperSize")), &QComboBox::activated, this, [this](int index) {
        session_.choosePaperSize(index);
        texts_.value(QStringLiteral("CharNum"))->setText(session_.charNum);
    });
    // Choosing a connection makes the session rebuild its drawer commands; the list is emptied,
    // refilled and set to the session's openMoneyBox, so an edited command is lost.
    connect(conn, &QComboBox::activated, this, [this, command](int index) {
        session_.chooseMoneyBoxConn(index);
        command->clear();
        command->addItems(session_.moneyBoxCommands);
        command->setCurrentText(session_.openMoneyBox);
    });
    // The screen goes into the session before confirm so it checks the new values; the dialog
    // closes only when confirm returns true, otherwise it stays open with the entries kept.
    connect(ok_, &QPushButton::clicked, this, [this] {
        take();
        if (session_.confirm(prompter_))
            accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Tests take the screen first too, so a device is tried with the settings as shown, not yet
    // confirmed.
    connect(displayTest_, &QPushButton::clicked, this, [this] {
        take();
        session_.testDisplay(display_, prompter_);
    });
    connect(drawerTest_, &QPushButton::clicked, this, [this] {
        take();
        session_.testDrawer(display_, printer_, prompter_);
    });
    // Called once at the end so the groups start in the state of the loaded boxes; toggled never
    // fired for the initial setChecked because the connection came later.
    enableGroups();
}

void OptionsDialog::enableGroups()
{
    printerGroup_->setEnabled(boxes_.value(QStringLiteral("Printer"))->isChecked());
    drawerGroup_->setEnabled(boxes_.value(QStringLiteral("MoneyBox"))->isChecked());
    displayGroup_->setEnabled(boxes_.value(QStringLiteral("ClientDisplay"))->isChecked());
}

void OptionsDialog::take()
{
    tenders::OptionsSession& s = session_;
    // Short readers by key: t gives a field's text, l its list, b whether a box is ticked; every
    // key named below must have been added in the constructor, since value returns null for an
    // unknown key.
    const auto t = [this](const char* key) { return texts_.value(QString::fromLatin1(key))->text(); };
    const auto l = [this](const char* key) { return lists_.value(QString::fromLatin1(key)); };
    const auto b = [this](const char* key) { return boxes_.value(QString::fromLatin1(key))->isChecked(); };
    s.windowTitle = t("WindowTitle");
    s.header1 = t("Header1");
    s.header2 = t("Header2");
    s.footer1 = t("Footer1");
    s.footer2 = t("Footer2");
    s.footerNum = t("FooterNum");
    s.billNum = t("BillNum");
    s.charNum = t("CharNum");
    s.hintAmount = t("HintAmount");
    // The editable lists keep their text, so a typed printer name or drawer command is stored as
    // typed.
    s.printerName = l("PrinterName")->currentText();
    s.openMoneyBox = l("OpenMoneyBox")->currentText();
    // The fixed lists keep only the index; -1 means no entry was current.
    s.paperSize.selected = l("PaperSize")->currentIndex();
    s.printMode.selected = l("PrintMode")->currentIndex();
    s.dispType.selected = l("DispType")->currentIndex();
    s.dispPort.selected = l("DispPort")->currentIndex();
    s.moneyBoxConn.selected = l("MoneyBoxConn")->currentIndex();
    s.icDeviceType.selected = l("ICDeviceType")->currentIndex();
    s.icPort.selected = l("ICPort")->currentIndex();
    s.scaleType.selected = l("ScaleType")->currentIndex();
    s.scalePort.selected = l("ScalePort")->currentIndex();
    s.printer = b("Printer");
    s.moneyBox = b("MoneyBox");
    s.clientDisplay = b("ClientDisplay");
    s.mainWindowMin = b("MainWindowMin");
    s.discountCol = b("DiscountCol");
    s.goodsOneLine = b("GoodsOneLine");
    s.printVipCard = b("PrintVIPCard");
    s.printExeMan = b("PrintExeMan");
    s.printBillNo = b("PrintBillNo");
    s.printPoint = b("PrintPoint");
    s.printDisAmount = b("PrintDisAmount");
    s.printGoodsCode = b("PrintGoodsCode");
    s.printBarcode = b("PrintBarcode");
    s.printOPrice = b("PrintOPrice");
    s.vipInput = b("VIPInput");
}

} // namespace ui
