// The customer screen on the second of two virtual monitors: the amount band,
// the pictures in turn, the video in a loop, a video that cannot be played,
// and the till feeding it the amount due. Each state is saved as a picture in
// screenshots/ of the test's folder.
#include "BackOffice.h"
#include "CustomerScreenWindow.h"
#include "DemoData.h"
#include "GuiHelpers.h"
#include "PtyPair.h"
#include "TestEnv.h"
#include "TillStart.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Writes into screenshots/ under the current directory, creating it when needed.
void saveScreenshot(QWidget& window, const QString& name)
{
    QDir().mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(window.grab().save(QStringLiteral("screenshots/") + name));
}

// A 640×360 picture in one colour with a large white label in the middle, always saved in JPG
// format whatever the case of the extension.
void writePicture(const QString& path, const QColor& colour, const QString& text)
{
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter p(&picture);
    QFont f = p.font();
    f.setPixelSize(120);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(picture.rect(), Qt::AlignCenter, text);
    p.end();
    ASSERT_TRUE(picture.save(path, "JPG"));
}

// A two-second film of 20 frames.
void writeVideo(const QString& path)
{
    // Twenty buffers at 10 frames a second make a two-second AVI of JPEG frames.
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=20"), QStringLiteral("!"),
               QStringLiteral("video/x-raw,width=320,height=240,framerate=10/1"), QStringLiteral("!"),
               QStringLiteral("jpegenc"), QStringLiteral("!"), QStringLiteral("avimux"), QStringLiteral("!"),
               QStringLiteral("filesink"), QStringLiteral("location=") + path});
    ASSERT_TRUE(gst.waitForFinished(30000)) << "gst-launch-1.0 (scripts/setup installs it)";
    ASSERT_EQ(0, gst.exitCode()) << gst.readAllStandardError().toStdString();
}

// The first screen that is not the primary one; with the two monitors set up by the test main,
// that is the customer's.
QScreen* customerMonitor()
{
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            return s;
    return nullptr;
}

bool anyMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

class CustomerScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests rely on the two virtual monitors, and on the AD folder where pictures and
        // video are read.
        ASSERT_EQ(2, QGuiApplication::screens().size());
        ASSERT_TRUE(QDir().mkpath(ad()));
    }
    QString ad() const { return folder.file(QStringLiteral("AD/")); }
    // The screen is opened from the test's program folder, with owner as its owner; intervalMs
    // sets the picture interval.
    std::unique_ptr<ui::CustomerScreenWindow> open(int intervalMs = 3000)
    {
        return std::unique_ptr<ui::CustomerScreenWindow>(ui::OpenCustomerScreen(folder.path(), &owner, intervalMs));
    }
    // Returns empty when the log file does not exist.
    QString errorLog() const
    {
        QFile f(folder.file(QStringLiteral("ErrorLog.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    testenv::ProgramFolder folder;
    QWidget owner;
};

TEST_F(CustomerScreenTest, BorderlessOnTheSecondMonitorWithTheAmountDue)
{
    auto screen = open();
    ASSERT_NE(nullptr, screen);
    QScreen* monitor = customerMonitor();
    ASSERT_NE(nullptr, monitor);
    EXPECT_EQ(monitor, screen->screen());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(screen->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(QStringLiteral("客户屏POS显示"), screen->windowTitle());
    EXPECT_TRUE(monitor->geometry().contains(screen->geometry())) << monitor->geometry().x();
    EXPECT_EQ(monitor->availableGeometry().size(), screen->size());
    EXPECT_EQ(QStringLiteral("0.00"), screen->amountText());
    // With nothing in AD, no advertising mode is active.
    EXPECT_EQ(devices::CustomerScreenAds::Mode::Empty, screen->ads().mode());
    // 12.345 is expected to show as "12.34", and a negative amount keeps its sign.
    screen->showAmount(hv::Money::fromDouble(12.345));
    EXPECT_EQ(QStringLiteral("12.34"), screen->amountText());
    screen->showAmount(hv::Money::fromDouble(-5));
    EXPECT_EQ(QStringLiteral("-5.00"), screen->amountText());
    QTest::qWait(100);
    EXPECT_FALSE(anyMessageBox());
    saveScreenshot(*screen, QStringLiteral("customer-screen-no-advertising.png"));
}

TEST_F(CustomerScreenTest, PicturesInTurnFromTheFirstAgain)
{
    writePicture(ad() + QStringLiteral("2.JPG"), QColor(0, 120, 60), QStringLiteral("2"));
    // The pictures are written out of order and with mixed-case extensions; they are expected in
    // name order 1, 2, 3.
    writePicture(ad() + QStringLiteral("1.jpg"), QColor(160, 30, 30), QStringLiteral("1"));
    writePicture(ad() + QStringLiteral("3.Jpg"), QColor(30, 60, 160), QStringLiteral("3"));
    auto screen = open(150);
    ASSERT_NE(nullptr, screen);
    // No picture is shown until the first interval has passed.
    EXPECT_EQ(QString(), screen->shownPicture()); // the first after one interval
    QStringList seen;
    QString last;
    QTest::qWaitFor(
        [&] {
            if (screen->shownPicture() != last) {
                last = screen->shownPicture();
                seen << last;
                if (seen.size() == 1) {
                    screen->showAmount(hv::Money::fromDouble(36.5));
                    saveScreenshot(*screen, QStringLiteral("customer-screen-pictures.png"));
                }
            }
            // Four changes are needed to show that after 3.Jpg the cycle goes back to 1.jpg.
            return seen.size() >= 4;
        },
        5000);
    EXPECT_EQ((QStringList{QStringLiteral("1.jpg"), QStringLiteral("2.JPG"), QStringLiteral("3.Jpg"),
                           QStringLiteral("1.jpg")}),
              seen);
}

TEST_F(CustomerScreenTest, TheVideoPlaysInALoopAndNoPictureShows)
{
    writePicture(ad() + QStringLiteral("1.jpg"), QColor(160, 30, 30), QStringLiteral("1"));
    writeVideo(ad() + QStringLiteral("AD.avi"));
    ASSERT_FALSE(HasFatalFailure());
    auto screen = open(100);
    ASSERT_NE(nullptr, screen);
    // A video in AD takes precedence over the picture beside it.
    EXPECT_EQ(devices::CustomerScreenAds::Mode::Video, screen->ads().mode());
    // More frames than the film has: it started again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->videoFrames() > 30; }, 10000)) << screen->videoFrames();
    EXPECT_TRUE(screen->videoPlaying());
    EXPECT_EQ(QString(), screen->shownPicture());
    screen->showAmount(hv::Money::fromDouble(8.8));
    saveScreenshot(*screen, QStringLiteral("customer-screen-video.png"));
    // A video that plays logs nothing.
    EXPECT_EQ(QString(), errorLog());
}

TEST_F(CustomerScreenTest, AVideoThatCannotPlayIsLoggedAndThePicturesShow)
{
    writePicture(ad() + QStringLiteral("1.jpg"), QColor(160, 30, 30), QStringLiteral("1"));
    QFile bad(ad() + QStringLiteral("AD.avi"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 4096 identical bytes are not a playable video.
    bad.write(QByteArray(4096, '\x5a'));
    bad.close();
    auto screen = open(100);
    ASSERT_NE(nullptr, screen);
    // The screen falls back to the pictures rather than staying blank or showing a message box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->shownPicture() == u"1.jpg"; }, 10000));
    EXPECT_FALSE(screen->videoPlaying());
    EXPECT_FALSE(anyMessageBox());
    EXPECT_TRUE(errorLog().contains(QStringLiteral("客户屏视频无法播放"))) << errorLog().toStdString();
    screen->showAmount(hv::Money::fromDouble(3));
    EXPECT_EQ(QStringLiteral("3.00"), screen->amountText());
    saveScreenshot(*screen, QStringLiteral("customer-screen-video-failed.png"));
}

// The till on the first monitor shows the customer screen on the second and
// sends it the amount due after every command; the keys stay with the till.
// A till on the demo back office, with one goods' barcode and price.
class TillOnTwoScreens : public CustomerScreenTest {
protected:
    // Reads the barcode and price of the demo's plain goods before the till starts, and closes
    // that connection first.
    void startTill()
    {
        const bo::Target target = tilltest::PutDemoShop(folder);
        hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        QSqlQuery q = db.exec(QStringLiteral("select BarCode,SPrice1 from B_Goods where GoodsId=:Id"),
                              {{QStringLiteral("Id"), bo::demo::kPlainGoods}});
        ASSERT_TRUE(q.next());
        barCode = q.value(0).toString();
        price = q.value(1).toDouble();
        db.close();
        tilltest::StartLoggedIn(shell, folder.path());
    }
    // The till is closed at teardown, while the program folder it runs from still exists.
    void TearDown() override { shell.reset(); }

    QString barCode;
    double price = 0;
    std::unique_ptr<ui::TillShell> shell;
};

// The till on the first monitor shows the customer screen on the second and
// sends it the amount due after every command; the keys stay with the till.
TEST_F(TillOnTwoScreens, TheTillSendsTheAmountDue)
{
    startTill();
    ASSERT_FALSE(HasFatalFailure());
    ui::CustomerScreenWindow* screen = shell->customerScreen();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(customerMonitor(), screen->screen());
    EXPECT_EQ(QStringLiteral("0.00"), screen->amountText());

    // Two scans of the same goods make the amount due 2 × price.
    guitest::playKeys(barCode + QStringLiteral("{Enter}") + barCode + QStringLiteral("{Enter}"));
    EXPECT_EQ(hv::Format("%.2f", 2 * price), screen->amountText());
    // The key presses stay with the till's input line, not with the customer screen.
    EXPECT_EQ(QApplication::focusWidget(), shell->window().inputLine());
    saveScreenshot(*screen, QStringLiteral("customer-screen-till.png"));
}

// "70/" in the till's window: the scale's weight shows in the grid and the
// amount without a key; the customer screen follows at the next command.
TEST_F(TillOnTwoScreens, TheScaleWeighsIntoTheWindow)
{
    // The pty stands in for the scale's serial port: COM4 is mapped to its slave path, and
    // ScalePort 4 selects it.
    PtyPair scale;
    ASSERT_TRUE(scale.ok());
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    ASSERT_TRUE(hv::WriteSetting(ini, QStringLiteral("Ports"), QStringLiteral("COM4"), scale.slavePath()));
    ASSERT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("ScalePort"), QStringLiteral("4")));
    startTill();
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();
    guitest::playKeys(barCode + QStringLiteral("{Enter}70/{Enter}"));
    const QAbstractItemModel* grid = w.grid()->model();
    ASSERT_EQ(1, grid->rowCount());
    // The weighing is expected to come in as quantity 1.25, giving an amount of 1.25 × price
    // formatted seven wide.
    ASSERT_TRUE(scale.write("ST,GS\n\r1250 kg\n\r1250 kg\n\r1250 kg\n\r1250 kg\n\r1250 kg\n\r1250 kg\n\r"));
    const QString weighed = hv::Format("%7.2f", hv::Money::fromDouble(1.25 * price).toDouble());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.amountDisplay()->text() == weighed; }, 5000))
        << w.amountDisplay()->text().toStdString();
    EXPECT_EQ(QStringLiteral("1.25"), grid->data(grid->index(0, cashier::BillLinesModel::Quantity)).toString());
    EXPECT_EQ(QApplication::focusWidget(), w.inputLine());
    // The customer screen changes only after the next command, not when the weight arrives.
    guitest::playKeys(QStringLiteral("{Enter}"));
    EXPECT_EQ(hv::Format("%.2f", hv::Money::fromDouble(1.25 * price).toDouble()), shell->customerScreen()->amountText());
}

} // namespace
