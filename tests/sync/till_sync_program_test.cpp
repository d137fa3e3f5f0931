/*
 * Tests the TillSync program as a whole: one running copy guarded by a lock file under
 * XDG_RUNTIME_DIR, the tray window and its buttons, and the scheduler's delivery and text-message
 * timers. The process tests launch a renamed copy of the built program with the offscreen platform
 * and a runtime folder of their own, then watch the lock file, running state and exit codes. The
 * in-process tests build a SyncScheduler and a DataSyncWindow on one folder, call start, and drive
 * them by emitting tray signals, clicking buttons and pumping the event loop.
 */
#include "DataSyncWindow.h"
#include "LocalStore.h"
#include "OneInstance.h"
#include "SmsService.h"
#include "SyncScheduler.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The TillSync program under another process name: the store's upgrade
// tests wait while a process named TillSync runs, and these runs are no
// business of theirs.
QString ProgramUnderTest()
{
    // The static temporary folder lives as long as the test binary, so the copy is made on the
    // first call and reused by every later one.
    static QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("sync-under-test"));
    if (!QFileInfo::exists(copy)) {
        QFile::copy(QStringLiteral(TAVMO_BIN_DIR "/TillSync"), copy);
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    return copy;
}

// TillSync on a program folder, its lock in a runtime folder of the test's own.
struct SyncProcess {
    explicit SyncProcess(const QString& runtime, const QString& folder)
    {
        // The system environment is copied so the program still finds its libraries; offscreen
        // lets the window come up without a display, and XDG_RUNTIME_DIR puts the lock file in the
        // test's own folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        process.setProcessEnvironment(env);
        process.start(ProgramUnderTest(), {QStringLiteral("--folder"), folder});
    }
    ~SyncProcess()
    {
        // Kills a copy still running when the object goes out of scope, so a failed assertion
        // leaves no process behind.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QProcess process;
};

bool WaitForFile(const QString& path)
{
    // Polls every 20 ms for at most 20 s.
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(20))
        if (QFileInfo::exists(path))
            return true;
    return false;
}

} // namespace

TEST(OneTillSync, ASecondStartEndsAtOnceAndAKilledHolderBlocksNothing)
{
    QTemporaryDir runtime, folder;
    const QString lock = runtime.filePath(QStringLiteral("DataSyncOneCopy.lock"));
    auto first = std::make_unique<SyncProcess>(runtime.path(), folder.path());
    ASSERT_TRUE(first->process.waitForStarted());
    ASSERT_TRUE(WaitForFile(lock));
    // Still running after a second means the first copy holds the lock and has not quit.
    EXPECT_FALSE(first->process.waitForFinished(1000)) << "TillSync runs until 退出";

    SyncProcess second(runtime.path(), folder.path());
    ASSERT_TRUE(second.process.waitForFinished(20000)) << "a second TillSync must end at once";
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);

    // The killed copy leaves its lock file behind, so the third start must tell a dead holder from
    // a live one by something other than the file's presence.
    first->process.kill(); // kill -9: the lock file stays behind
    ASSERT_TRUE(first->process.waitForFinished(10000));
    first.reset();
    ASSERT_TRUE(QFileInfo::exists(lock));

    SyncProcess third(runtime.path(), folder.path());
    ASSERT_TRUE(third.process.waitForStarted());
    EXPECT_FALSE(third.process.waitForFinished(1500)) << "the lock of a killed TillSync must not block the next one";
    // And this one holds the lock now.
    tillsync::OneInstance inThisProcess(runtime.path());
    // The third copy's lock must also hold against an OneInstance in this process on the same
    // runtime folder.
    EXPECT_FALSE(inThisProcess.acquire());
}

TEST(OneTillSync, TheHolderKeepsItsLockHoweverLongItRuns)
{
    QTemporaryDir runtime;
    tillsync::OneInstance first(runtime.path());
    ASSERT_TRUE(first.acquire());
    // Older than any age-based staleness: only a holder that no longer runs gives it up.
    QFile(first.lockPath()).setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
    tillsync::OneInstance second(runtime.path());
    EXPECT_FALSE(second.acquire());
}

class DataSyncScreen : public ::testing::Test {
protected:
    // Opens the program folder's POS.mdb, inserts one PosBill row with a fixed date, store 1,
    // operator 1 and amount 5, and closes the store again each call.
    void putUnsentBill(const QString& billNo)
    {
        hv::Db store = hv::store::OpenLocalStore(folder.file(QStringLiteral("POS.mdb")), QStringLiteral("window-test"));
        store.exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,Amount) values(:B,:D,1,1,5)"),
                   {{QStringLiteral("B"), billNo}, {QStringLiteral("D"), QDateTime(QDate(2024, 3, 5), QTime(9, 0))}});
        store.close();
    }
    testenv::ProgramFolder folder;
};

TEST_F(DataSyncScreen, HiddenAtStartInTheTrayClosingOrMinimisingHides)
{
    tillsync::SyncScheduler scheduler(folder.path());
    ui::DataSyncWindow window(scheduler);
    scheduler.start();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Data Sync"));
    EXPECT_EQ(window.trayIcon().toolTip(), QStringLiteral("数据同步"));
    EXPECT_EQ(window.uploadButton()->text(), QStringLiteral("立即上传(&U)"));
    EXPECT_EQ(window.exitButton()->text(), QStringLiteral("退出(&X)"));
    EXPECT_TRUE(scheduler.deliveryTimerActive());
    EXPECT_EQ(scheduler.deliveryIntervalMs(), tillsync::kTickIntervalMs);

    // A single click on the tray icon must leave the window hidden; a double click shows it.
    emit window.trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible()) << "only a double click shows the window";
    emit window.trayIcon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    // close() returns false: the close is refused and the window only hidden.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());

    window.showFromTray();
    window.setWindowState(Qt::WindowMinimized);
    // Minimising hides the window through the event loop, so events are pumped for up to 5 s until
    // it disappears.
    for (QDeadlineTimer d(5000); window.isVisible() && !d.hasExpired();)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(window.isVisible());
}

// "立即上传" runs a tick at once and shows the unsent bills; without a store
// the next tick waits 200 s, with one again 10 s; "退出" stops the timers.
TEST_F(DataSyncScreen, UploadNowShowsTheUnsentBillsAndSetsTheInterval)
{
    tillsync::SyncScheduler scheduler(folder.path());
    ui::DataSyncWindow window(scheduler);
    scheduler.start();
    EXPECT_EQ(window.unsentText(), QString());
    // With no store in the folder, the click must set the longer store-missing interval while
    // keeping the delivery timer running.
    window.uploadButton()->click();
    EXPECT_EQ(scheduler.deliveryIntervalMs(), tillsync::kStoreMissingIntervalMs);
    EXPECT_TRUE(scheduler.deliveryTimerActive());

    // putTemplate creates the store, after which the next tick returns to the normal interval.
    folder.putTemplate(true);
    putUnsentBill(QStringLiteral("0001202403050001"));
    putUnsentBill(QStringLiteral("0001202403050002"));
    window.uploadButton()->click();
    EXPECT_EQ(scheduler.deliveryIntervalMs(), tillsync::kTickIntervalMs);
    // No back office in POS.ini: nothing goes, both are still unsent.
    EXPECT_EQ(window.unsentText(), QStringLiteral("2"));

    window.exitButton()->click();
    EXPECT_FALSE(scheduler.deliveryTimerActive());
}

// The text-message tick comes on its own timer, never inside itself (a
// gateway's wait runs the event loop), and stops with "退出".
TEST(SyncTimers, MessageTicksComeOneAfterAnotherUntilStopped)
{
    // The message tick runs every 10 ms but pumps events for 30 ms each time, so a timer allowed
    // to fire inside a running tick would set overlapped through the inside flag.
    QTemporaryDir folder;
    tillsync::SyncScheduler scheduler(folder.path());
    int ticks = 0;
    bool inside = false;
    bool overlapped = false;
    scheduler.setMessageTick(
        [&] {
            overlapped = overlapped || inside;
            inside = true;
            ++ticks;
            QDeadlineTimer wait(30); // a gateway answering slowly
            while (!wait.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            inside = false;
        },
        10);
    scheduler.start();
    // Waits for at least four ticks or 10 s.
    for (QDeadlineTimer d(10000); ticks < 4 && !d.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GE(ticks, 4);
    EXPECT_FALSE(overlapped);
    scheduler.stop();
    const int stoppedAt = ticks;
    // Pumps events for 200 ms after stop; the count must not move.
    for (QDeadlineTimer d(200); !d.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ticks, stoppedAt);
    // The production message interval is checked apart from the 10 ms used here.
    EXPECT_EQ(tillsync::kSmsIntervalMs, 6000);
}

TEST(SyncTimers, AMessageTickThatThrowsIsLoggedAndTheNextOneComes)
{
    QTemporaryDir folder;
    tillsync::SyncScheduler scheduler(folder.path());
    int ticks = 0;
    scheduler.setMessageTick(
        [&] {
            // Only the first tick throws; the scheduler must log it to SyncErrorLog.txt in the
            // folder, prefixed with the send-failure text, and still run a second tick.
            if (++ticks == 1)
                throw std::runtime_error("短信网关故障");
        },
        10);
    scheduler.start();
    for (QDeadlineTimer d(10000); ticks < 2 && !d.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GE(ticks, 2);
    QFile log(folder.filePath(QStringLiteral("SyncErrorLog.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("短信发送失败！原因：短信网关故障")));
}
