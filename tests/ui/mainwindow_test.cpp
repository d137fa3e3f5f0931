/*
 * Checks the main window built by ui::MainWindow over a program folder from
 * testenv::ProgramFolder. It covers the window's frame and size in fixed and sizeable modes, the
 * caption taken from SysConfig.ini, and the keys and close requests the window refuses. It also
 * checks that fields and grid start empty, and how the setters and AmountDisplay format values.
 * The grid test fills a QStandardItemModel and attaches it with setBillModel to check that every
 * number column fits. Keys are played with guitest::playKeys while the window has focus.
 */
#include "GuiHelpers.h"
#include "IniFile.h"
#include "MainWindow.h"
#include "TestEnv.h"
#include "Utils.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

TEST(MainWindow, FixedOrSizeableFrameAtTheScreensSize)
{
    testenv::ProgramFolder folder;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Each case lists the frame a mode is expected to get: the non-sizeable window is frameless
    // and fixed at the screen's size, while the sizeable one has minimise, maximise and
    // system-menu buttons and opens maximised.
    const struct {
        bool sizeable;
        bool frameless, minMaxButtons, systemMenu, maximised, fixedSize;
    } cases[] = {
        {false, true, false, false, false, true},
        {true, false, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sizeable ? "sizeable" : "full screen");
        ui::MainWindow window(folder.path(), c.sizeable);
        const Qt::WindowFlags flags = window.windowFlags();
        // Both modes place the window at the screen's top-left corner.
        EXPECT_EQ(window.geometry().topLeft(), screen.topLeft());
        EXPECT_EQ(c.frameless, bool(flags & Qt::FramelessWindowHint));
        EXPECT_EQ(c.minMaxButtons, bool(flags & Qt::WindowMinimizeButtonHint));
        EXPECT_EQ(c.minMaxButtons, bool(flags & Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(c.systemMenu, bool(flags & Qt::WindowSystemMenuHint));
        EXPECT_EQ(c.maximised, bool(window.windowState() & Qt::WindowMaximized));
        // Fixed size means both the minimum and the maximum equal the screen size, so the window
        // cannot be resized at all.
        EXPECT_EQ(c.fixedSize, window.minimumSize() == screen.size() && window.maximumSize() == screen.size());
    }
}

TEST(MainWindow, CaptionComesFromSysConfigWhenTheFileExists)
{
    testenv::ProgramFolder folder;
    {
        ui::MainWindow window(folder.path(), false);
        // Without SysConfig.ini the caption stays empty.
        EXPECT_EQ(window.windowTitle(), QString());
    }
    // The MainTitle key in the SysConfig section sets both the window title and the application
    // display name.
    ASSERT_TRUE(hv::WriteSetting(folder.file(QStringLiteral("SysConfig.ini")), QStringLiteral("SysConfig"),
                                 QStringLiteral("MainTitle"), QStringLiteral("天马超市收银系统")));
    ui::MainWindow window(folder.path(), false);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("天马超市收银系统"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("天马超市收银系统"));
    // The display name is application-wide, so it is cleared to keep it from leaking into later
    // tests.
    QGuiApplication::setApplicationDisplayName(QString());
}

TEST(MainWindow, AltF4AndEscDoNotCloseAndClosingAsksTheExitRequest)
{
    testenv::ProgramFolder folder;
    ui::MainWindow window(folder.path(), false);
    QSignalSpy shown(&window, &ui::MainWindow::shown);
    int asked = 0;
    bool allow = false;
    // The exit request counts its calls and answers with allow, so the test can check when and how
    // often closing consults it.
    window.setExitRequest([&] {
        ++asked;
        return allow;
    });
    window.show();
    window.activateWindow();
    window.inputLine()->setFocus();
    // Processing events lets show, activation and focus take effect before keys are played.
    QApplication::processEvents();

    // Alt+F4 and Esc are swallowed without closing the window or asking, while the digits around
    // them still reach the input line, giving 123.
    guitest::playKeys(QStringLiteral("12{Alt+F4}{Esc}3"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(window.inputLine()->text(), QStringLiteral("123"));

    // Each close asks the exit request once: it is refused the first time and accepted after allow
    // is set.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(asked, 1);
    allow = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 2);
    window.show();
    EXPECT_EQ(shown.count(), 1) << "shown is announced once";
}

TEST(MainWindow, BuildsFieldsCaptionsAndGridColumnsWithoutValues)
{
    testenv::ProgramFolder folder;
    ui::MainWindow window(folder.path(), false);
    // The window only builds widgets: their first values come from the controller.
    for (const QLineEdit* field : {window.inputLine(), window.quantityField(), window.priceField(), window.discountField()})
        EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(window.amountDisplay()->text(), QString());
    EXPECT_EQ(window.shownValue(QStringLiteral("上单实收:")), QString());
    // The input line takes keys without an input method.
    EXPECT_FALSE(window.inputLine()->testAttribute(Qt::WA_InputMethodEnabled));

    QStringList headers;
    const QAbstractItemModel* model = window.grid()->model();
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    // Nine columns in a fixed order; the grid test finds the number columns by these captions.
    EXPECT_EQ(headers, (QStringList{"序号", "货品编码", "条形码", "货品名称", "单位", "数量", "单价", "折扣%", "金额"}));

    QStringList captions;
    for (const QLabel* l : window.findChildren<QLabel*>())
        captions << l->text();
    // Each caption must match the whole text of some label in the window.
    for (const char* c : {"货品:", "数量:", "单价:", "折扣:", "单号:", "收银员:", "机号:", "班次:", "业务员:", "仓库:",
                          "团号:", "会员:", "工作模式:", "上单应收:", "上单实收:", "上单找零:", "说明：", "＋[收款]",
                          "9/[改数量]", "4/[挂单]", "5/[取单]", "·[删除行]", "/[改折扣]", "6/[会员卡]", "14/[开钱箱]",
                          "19/[帮助]"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c))) << c;
}

TEST(MainWindow, LastBillPanelAndLabelsShowWhatTheyAreGiven)
{
    testenv::ProgramFolder folder;
    ui::MainWindow window(folder.path(), false);
    // Money values are shown right-aligned in nine characters with two decimals: 128.5 becomes
    // three spaces then 128.50, and 71.5 becomes four spaces then 71.50.
    window.setLastBill(hv::Money::fromDouble(128.5), hv::Money::fromDouble(200), hv::Money::fromDouble(71.5));
    EXPECT_EQ(window.shownValue(QStringLiteral("上单应收:")), QStringLiteral("   128.50"));
    EXPECT_EQ(window.shownValue(QStringLiteral("上单实收:")), QStringLiteral("   200.00"));
    EXPECT_EQ(window.shownValue(QStringLiteral("上单找零:")), QStringLiteral("    71.50"));
    // Member and mode text is shown exactly as given.
    window.setMember(QStringLiteral("8800123  王五"));
    window.setSaleMode(QStringLiteral("断网销售"));
    EXPECT_EQ(window.shownValue(QStringLiteral("会员:")), QStringLiteral("8800123  王五"));
    EXPECT_EQ(window.shownValue(QStringLiteral("工作模式:")), QStringLiteral("断网销售"));
}

TEST(MainWindow, AmountRepaintKeepsTheValue)
{
    ui::AmountDisplay display;
    // The display runs a 50 ms timer from the moment it is built.
    EXPECT_TRUE(display.timer().isActive());
    EXPECT_EQ(display.timer().interval(), 50);
    struct Case {
        QString text;
        QString after;
    };
    // Numeric text is reformatted to seven characters with two decimals, e.g. -3 becomes two
    // spaces then -3.00, while text that is not a number, and empty text, is left alone.
    for (const Case& c : std::vector<Case>{{"12.5", "  12.50"}, {"  12.50", "  12.50"}, {"-3", "  -3.00"},
                                           {"abc", "abc"}, {"", ""}}) {
        display.setText(c.text);
        // Refreshing twice checks that an already formatted value keeps its form, as the "  12.50"
        // case also shows.
        display.refresh();
        display.refresh();
        EXPECT_EQ(display.text(), c.after) << c.text.toStdString();
    }
}

TEST(MainWindow, GridShowsEveryNumberColumnWithoutScrollingAtTheOpeningSize)
{
    testenv::ProgramFolder folder;
    struct Case {
        const char* name;
        bool sizeable;
        int lines; // enough for a vertical scroll bar too
    };
    for (const Case& c : {Case{"fixed, few lines", false, 3}, Case{"sizeable, few lines", true, 3},
                          Case{"fixed, many lines", false, 60}}) {
        SCOPED_TRACE(c.name);
        ui::MainWindow window(folder.path(), c.sizeable);
        QStandardItemModel lines(0, 9);
        lines.setHorizontalHeaderLabels(ui::MainWindow::gridColumns());
        // Each line holds a long name and wide number values, e.g. -152415765.43 as the amount, so
        // the columns are measured against their worst case.
        for (int i = 1; i <= c.lines; ++i)
            lines.appendRow({new QStandardItem(QString::number(i)), new QStandardItem("00012345"),
                             new QStandardItem("6901234567892"),
                             new QStandardItem(QStringLiteral("进口特级初榨橄榄油礼盒装 750ml×2[促销]")),
                             new QStandardItem(QStringLiteral("盒")), new QStandardItem("-1234.567"),
                             new QStandardItem("123456.78"), new QStandardItem("85.5"),
                             new QStandardItem("-152415765.43")});
        window.setBillModel(&lines);
        window.show();
        QApplication::processEvents();
        QTableView* grid = window.grid();
        // No horizontal scroll bar may appear, so every column must fit the viewport.
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        const int viewport = grid->viewport()->width();
        for (const char* caption : {"数量", "单价", "折扣%", "金额"}) {
            SCOPED_TRACE(caption);
            const int column = int(ui::MainWindow::gridColumns().indexOf(QString::fromUtf8(caption)));
            // Within the grid's width, and wide enough for its header and its values.
            EXPECT_LE(grid->columnViewportPosition(column) + grid->columnWidth(column), viewport);
            // Each column must be strictly wider than the first line's value, measured with the
            // grid's own font, and no narrower than its header.
            EXPECT_GT(grid->columnWidth(column), grid->fontMetrics().horizontalAdvance(lines.item(0, column)->text()));
            EXPECT_GE(grid->columnWidth(column), grid->horizontalHeader()->sectionSizeHint(column));
        }
        // The model is a loop local declared after the window, so it is destroyed first; detaching
        // it leaves the window without a pointer to a destroyed model.
        window.setBillModel(nullptr);
    }
}

// Saves pictures of the screen for a person to look at: set TAVMO_UI_SHOTS to a folder.
TEST(MainWindow, PictureForReview)
{
    testenv::ProgramFolder folder;
    ui::MainWindow window(folder.path(), false);
    window.setBillNo(QStringLiteral("0001230000007"));
    window.setCashier(QStringLiteral("张三"));
    window.setMachine(QStringLiteral("一号收银台"));
    window.setShift(QStringLiteral("早班"));
    window.setStore(QStringLiteral("总店"));
    window.setSaleMode(QStringLiteral("连网销售"));
    window.setMember(QStringLiteral("8800123  王五"));
    // Formats 128.5 in seven characters with two decimals, as the amount display expects.
    window.setAmountText(hv::Format("%7.2f", 128.5));
    window.setTotalQuantity(QStringLiteral("3"));
    window.setLastBill(hv::Money(), hv::Money(), hv::Money());
    window.inputLine()->setText(QStringLiteral("6901234567890"));
    window.quantityField()->setText(QStringLiteral("1"));
    window.discountField()->setText(QStringLiteral("100"));
    QStandardItemModel lines(0, 9);
    lines.setHorizontalHeaderLabels(ui::MainWindow::gridColumns());
    lines.appendRow({new QStandardItem("1"), new QStandardItem("00123"), new QStandardItem("6901234567890"),
                     new QStandardItem(QStringLiteral("可口可乐 330ml[促销]")), new QStandardItem(QStringLiteral("罐")),
                     new QStandardItem("2"), new QStandardItem("2.50"), new QStandardItem("100"), new QStandardItem("5.00")});
    window.setBillModel(&lines);
    window.show();
    QApplication::processEvents();
    const QPixmap picture = window.grab();
    // The fixed window covers exactly the primary screen.
    EXPECT_EQ(picture.size(), QGuiApplication::primaryScreen()->geometry().size());
    const QString dir = qEnvironmentVariable("TAVMO_UI_SHOTS");
    if (!dir.isEmpty()) {
        const QSize s = picture.size();
        // The file name carries the picture's size, so pictures from different screen sizes do not
        // overwrite each other.
        picture.save(QDir(dir).filePath(QStringLiteral("main-%1x%2.png").arg(s.width()).arg(s.height())));
    }
}
