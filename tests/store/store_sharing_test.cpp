// Another process on the same store: locks are waited for, never taken for
// damage, and two writers lose nothing.
#include "LocalStore.h"
#include "StoreFiles.h"
#include "TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace hv;

namespace {

// The sqlite3 command-line tool reading a script on its standard input.
class SqliteChild {
public:
    // Starts the tool on the given database file with -bail, so a failing statement makes it stop
    // with a nonzero exit code instead of going on. start() does not wait for the launch;
    // started() does.
    explicit SqliteChild(const QString& database)
    {
        process_.start(QStringLiteral(TAVMO_SQLITE3_CLI), {QStringLiteral("-bail"), database});
    }
    ~SqliteChild()
    {
        // If the child still runs, closing its input lets it finish the script and exit by itself.
        // It is killed only after 30 seconds without exiting, and the last wait reaps it before
        // the QProcess goes away.
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(30000))
                process_.kill();
            process_.waitForFinished();
        }
    }
    // Blocks until the tool has started or failed to start; false means it could not be launched.
    bool started() { return process_.waitForStarted(); }
    void send(const QString& script)
    {
        // The child may run each statement as soon as it reads it, so a later send continues the
        // same session, as the COMMIT sent once the lock has been checked does.
        process_.write(script.toUtf8());
        process_.waitForBytesWritten();
    }
    // Ends the input: the tool exits after the last statement and so lets go of its locks.
    void endInput() { process_.closeWriteChannel(); }
    int finish()
    {
        endInput();
        process_.waitForFinished(60000);
        // A child that crashed gives -1, so a test expecting 0 fails instead of reading a
        // meaningless exit code.
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // Whatever the tool has written to standard error so far; the tests add it to their failure
    // messages.
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

// Waits until the child has touched the marker file (it then holds its lock).
bool waitForMarker(const QString& marker, SqliteChild& child)
{
    // Polls every 50 ms for up to 600 rounds, about 30 seconds. It gives up early if the child has
    // exited, because a tool that bailed on an error never touches the marker.
    for (int i = 0; i < 600 && !QFile::exists(marker); ++i) {
        if (!child.running())
            return false;
        QThread::msleep(50);
    }
    // Checked once more after the loop, so a marker made during the last sleep still counts.
    return QFile::exists(marker);
}

class SharedStoreTest : public ::testing::Test {
protected:
    void SetUp() override { storefiles::copyTemplate(storePath()); }
    QString storePath() const { return folder.file(store::kStoreFile); }
    // File the child's script touches through .shell once its lock is held.
    QString marker() const { return folder.file(QStringLiteral("locked")); }

    testenv::ProgramFolder folder;
};

// One way for the child to hold the store locked; the waiting test runs every entry of kLockKinds.
struct LockKind {
    const char* name;
    bool walStore;          // the store is in WAL mode before the child locks it
    const char* lockScript; // takes the lock and keeps it until the script goes on
};

// Each script leaves an exclusive transaction open with an uncommitted LockedBy row. The WAL entry
// also sets exclusive locking mode, which keeps a second connection out even in WAL mode.
const LockKind kLockKinds[] = {
    {"exclusive transaction on a rollback-journal store", false,
     "BEGIN EXCLUSIVE;\n"
     "INSERT INTO PosOptions(OptionName, OptionValue) VALUES('LockedBy', 'child');\n"},
    {"exclusive locking mode on a WAL store", true,
     "PRAGMA locking_mode=EXCLUSIVE;\n"
     "BEGIN EXCLUSIVE;\n"
     "INSERT INTO PosOptions(OptionName, OptionValue) VALUES('LockedBy', 'child');\n"},
};

TEST_F(SharedStoreTest, AStoreLockedForAWhileIsWaitedFor)
{
    for (const LockKind& kind : kLockKinds) {
        SCOPED_TRACE(kind.name);
        // Run again for every kind, so each one starts from a fresh template copy. The marker is
        // removed so the previous kind's file cannot end the wait at once.
        SetUp();
        QFile::remove(marker());
        if (kind.walStore)
            store::OpenLocalStore(storePath(), QStringLiteral("toWal")).close();
        SqliteChild child(storePath());
        ASSERT_TRUE(child.started());
        // The child takes the lock, touches the marker, keeps the lock for a 2-second sleep, and
        // then commits. Its input is closed right after, so it exits once the commit is done.
        child.send(QString::fromLatin1(kind.lockScript) + QStringLiteral(".shell touch %1\n.shell sleep 2\nCOMMIT;\n").arg(marker()));
        child.endInput();
        ASSERT_TRUE(waitForMarker(marker(), child)) << child.errors().toStdString();

        // This open starts while the child still holds the lock. Reading LockedBy = 'child' shows
        // that it waited for the commit rather than failing.
        Db db = store::OpenLocalStore(storePath(), QStringLiteral("waiting"));
        // Opened only once the child had committed and let go.
        EXPECT_EQ(db.scalar(QStringLiteral("select OptionValue from PosOptions where OptionName='LockedBy'")).toString(),
                  QStringLiteral("child"));
        db.close();
        EXPECT_EQ(child.finish(), 0) << child.errors().toStdString();
    }
}

TEST_F(SharedStoreTest, AStoreLockedPastTheBusyTimeOutIsReportedLockedNotDamaged)
{
    const LockKind& kind = kLockKinds[0];
    SqliteChild child(storePath());
    ASSERT_TRUE(child.started());
    // Input stays open and there is no COMMIT, so the child keeps the lock until the test sends
    // one.
    child.send(QString::fromLatin1(kind.lockScript) + QStringLiteral(".shell touch %1\n").arg(marker()));
    ASSERT_TRUE(waitForMarker(marker(), child)) << child.errors().toStdString();
    // Raw bytes of the locked store, kept to show afterwards that nothing rewrote the file.
    const QByteArray before = storefiles::bytes(storePath());
    try {
        store::OpenLocalStore(storePath(), QStringLiteral("blocked")).close();
        ADD_FAILURE() << "opened a store another process holds locked";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.state(), store::StoreState::Locked) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(storePath()));
    }
    // The failed open leaves no Qt connection registered under its name.
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("blocked")));
    // Still locked means nothing was replaced or repaired: the compaction leaves it alone too.
    EXPECT_EQ(store::CompactLocalStore(storePath()).state, store::StoreState::Locked);
    EXPECT_EQ(storefiles::bytes(storePath()), before);
    // After the commit the store opens normally and holds exactly one LockedBy row: the child's
    // insert, neither lost nor doubled.
    child.send(QStringLiteral("COMMIT;\n"));
    EXPECT_EQ(child.finish(), 0) << child.errors().toStdString();
    Db db = store::OpenLocalStore(storePath(), QStringLiteral("afterLock"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from PosOptions where OptionName='LockedBy'")).toInt(), 1);
    db.close();
}

TEST_F(SharedStoreTest, TwoProcessesWriteTheSameStoreWithoutLosingARow)
{
    constexpr int kRowsEach = 300;
    Db db = store::OpenLocalStore(storePath(), QStringLiteral("till"));
    SqliteChild child(storePath());
    ASSERT_TRUE(child.started());
    // .timeout 20000 makes the child wait up to 20 seconds for a busy store. Without it, -bail
    // would end the script at the first busy statement.
    QString script = QStringLiteral(".timeout 20000\n");
    for (int i = 0; i < kRowsEach; ++i)
        script += QStringLiteral("INSERT INTO hPosBill(BillNo, RealAmount) VALUES('child%1', %1);\n").arg(i);
    // The whole script goes at once, so the child's inserts interleave with the loop below.
    child.send(script);

    int lastSeen = 0;
    for (int i = 0; i < kRowsEach; ++i) {
        // Each till row gets its own transaction. The child's committed rows are never undone, so
        // the count read inside a transaction may only grow.
        Transaction tx(db);
        const int seen = db.scalar(QStringLiteral("select count(*) from hPosBill where BillNo like 'child%'")).toInt();
        EXPECT_GE(seen, lastSeen);
        lastSeen = seen;
        db.exec(QStringLiteral("insert into hPosBill(BillNo, RealAmount) values(:no, :amount)"),
                {{QStringLiteral(":no"), QStringLiteral("till%1").arg(i)}, {QStringLiteral(":amount"), i}});
        tx.commit();
    }
    // Only after the child has finished are the totals checked: 300 rows from each writer and an
    // intact file.
    EXPECT_EQ(child.finish(), 0) << child.errors().toStdString();
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from hPosBill where BillNo like 'child%'")).toInt(), kRowsEach);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from hPosBill where BillNo like 'till%'")).toInt(), kRowsEach);
    EXPECT_EQ(db.scalar(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    db.close();
}

} // namespace
