// A full disk under the till's folder: a whole store is reported, never
// repaired, and nothing half-written is left behind. Runs on a small tmpfs of
// its own, which needs the right to mount.
#include "LocalStore.h"
#include "ScriptedPrompter.h"
#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace hv;

namespace {

class SmallDisk {
public:
    // Mounts a tmpfs of the given size over a fresh temporary folder; whether it worked is only
    // recorded, and the tests skip when it did not.
    explicit SmallDisk(int kilobytes)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                               QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"), dir_.path()});
        // A mount that hangs for 10 seconds, crashes or exits non-zero counts as not mounted.
        mounted_ = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        why_ = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    // The destructor body runs before dir_ is destroyed, so the tmpfs is detached before the
    // temporary folder is removed; -l detaches it even while files on it are still open.
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), dir_.path()});
    }
    bool mounted() const { return mounted_; }
    const QString& why() const { return why_; }
    QString file(const QString& name) const { return dir_.path() + u'/' + name; }

    // Takes every free block.
    void fill() const
    {
        QFile filler(file(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray block(4096, '\x7f');
        // Writes 4096-byte blocks until a write comes up short or the flush fails, which is when
        // the tmpfs is out of room.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // A second file written one byte at a time takes whatever the block-sized writes left
        // over, so afterwards not even a single byte fits.
        QFile one(file(QStringLiteral("filler2")));
        ASSERT_TRUE(one.open(QIODevice::WriteOnly));
        while (one.write("x", 1) == 1 && one.flush()) {
        }
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_;
};

// A macro rather than a function, because GTEST_SKIP must return from the test body itself to skip
// it.
#define REQUIRE_SMALL_DISK(disk)                                                                 \
    if (!(disk).mounted())                                                                       \
        GTEST_SKIP() << "this process may not mount a tmpfs: " << (disk).why().toStdString();

TEST(StoreOnAFullDisk, AWholeStoreIsReportedAndNotSetAside)
{
    // 2048 KB holds the template and the store, with the filler taking the rest.
    SmallDisk disk(2048);
    REQUIRE_SMALL_DISK(disk);
    const QString store = disk.file(store::kStoreFile);
    // Both files are copied before the disk is filled, so the store is whole and only growth is
    // impossible.
    storefiles::copyTemplate(disk.file(store::kTemplateFile));
    storefiles::copyTemplate(store);
    disk.fill();
    const QByteArray before = storefiles::bytes(store);

    const store::StoreCheck check = store::CheckLocalStore(store);
    EXPECT_EQ(check.state, store::StoreState::Unavailable) << check.reason.toStdString();
    EXPECT_TRUE(check.reason.contains(QStringLiteral("磁盘已满"))) << check.reason.toStdString();
    try {
        store::OpenLocalStore(store, QStringLiteral("fullDisk")).close();
        ADD_FAILURE() << "opened";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.state(), store::StoreState::Unavailable) << e.text().toStdString();
    }
    // As with check and open, compaction must report the full disk as Unavailable, not as damage,
    // and change nothing.
    EXPECT_EQ(store::CompactLocalStore(store).state, store::StoreState::Unavailable);
    EXPECT_EQ(storefiles::bytes(store), before);
    // No set-aside, backup, partial or new file may remain next to the store.
    const QDir folder(QFileInfo(store).path());
    EXPECT_EQ(folder.entryList({QStringLiteral("*.err"), QStringLiteral("*.bak"), QStringLiteral("*.part"), QStringLiteral("*.New")},
                               QDir::Files),
              QStringList());
}

TEST(StoreOnAFullDisk, TheTemplateCopyFailsWholeAndSaysWhy)
{
    SmallDisk disk(2048);
    REQUIRE_SMALL_DISK(disk);
    // Only the template is on the disk; the store is to be made from it with no room left.
    storefiles::copyTemplate(disk.file(store::kTemplateFile));
    disk.fill();
    // An empty name gives the mount folder's path with a trailing slash.
    const QString folder = disk.file(QString());
    try {
        store::EnsureStoreFromTemplate(folder);
        ADD_FAILURE() << "a store was made on a full disk";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.state(), store::StoreState::Unavailable);
        EXPECT_TRUE(e.text().contains(QStringLiteral("磁盘已满"))) << e.text().toStdString();
    }
    // Neither the store nor its .part file may be left behind, so a failed copy leaves nothing
    // that could later be taken for a store.
    EXPECT_FALSE(QFileInfo::exists(disk.file(store::kStoreFile)));
    EXPECT_FALSE(QFileInfo::exists(disk.file(store::kStoreFile + QStringLiteral(".part"))));
}

TEST(StoreOnAFullDisk, ARepairWithoutRoomLeavesTheDamagedStoreInPlace)
{
    SmallDisk disk(2048);
    REQUIRE_SMALL_DISK(disk);
    const QString store = disk.file(store::kStoreFile);
    storefiles::copyTemplate(disk.file(store::kTemplateFile));
    // 20000 bytes that are no SQLite database, so the repair finds the store damaged and needs
    // room for a fresh one.
    storefiles::writeBytes(store, QByteArray(20000, '\x5a'));
    disk.fill();
    ScriptedPrompter prompter;
    FixedClock clock(QDateTime(QDate(2024, 1, 2), QTime(13, 4, 5)));
    const store::RepairOutcome outcome = store::RepairLocalStore(disk.file(QString()), store, prompter, clock);
    EXPECT_FALSE(outcome.repaired);
    EXPECT_EQ(storefiles::bytes(store), QByteArray(20000, '\x5a'));
    // The person is shown exactly one message, and it must give the full disk as the cause.
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_TRUE(prompter.shown()[0].text.contains(QStringLiteral("磁盘已满"))) << prompter.shown()[0].text.toStdString();
}

} // namespace
