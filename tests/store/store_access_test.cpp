// A whole store that this process cannot use is never taken for damage: it is
// reported with its cause and left exactly as it was. Store files are
// readable by their owner only.
#include "LocalStore.h"
#include "ScriptedPrompter.h"
#include "StoreFiles.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hv;

namespace {

// Permission bits do not stop root, and the tests run as root in CI: while
// one of these lives, the process acts as the ordinary user "nobody".
class OrdinaryUser {
public:
    // Runs before any test body touches the store, so every permission check below is made as an
    // ordinary user; when the process is not root, nothing is switched and the destructor does
    // nothing.
    OrdinaryUser()
    {
        if (::geteuid() == 0)
            switched_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    // Gives root back in reverse order: the user first, since only a root effective user may set
    // the group back to 0.
    ~OrdinaryUser()
    {
        if (switched_) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    // Copying is disabled so that only one object restores the ids, and restores them once.
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    // Set only when both ids were switched, so the destructor never tries to restore a switch that
    // did not happen.
    bool switched_ = false;
};

void setMode(const QString& path, mode_t mode)
{
    // ASSERT_EQ inside a void helper ends only this helper on failure, not the test; the message
    // carries the path that could not be changed.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

mode_t modeOf(const QString& path)
{
    // Zero-initialised so that no stale bits can be returned.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Masks off the file-type bits and keeps the permission, setuid, setgid and sticky bits, so
    // that 0600 compares exactly.
    return st.st_mode & 07777;
}

class StoreAccessTest : public ::testing::Test {
protected:
    QString storePath() const { return folder().file(store::kStoreFile); }
    testenv::ProgramFolder& folder() const { return *folder_; }
    void freshFolder() { folder_ = std::make_unique<testenv::ProgramFolder>(); }
    // Held by pointer so that freshFolder can replace it with a new ProgramFolder for each case of
    // a loop; storePath always follows the current one.
    std::unique_ptr<testenv::ProgramFolder> folder_ = std::make_unique<testenv::ProgramFolder>();
};

TEST_F(StoreAccessTest, AWholeStoreThatCannotBeUsedIsReportedWithItsCauseAndLeftAlone)
{
    struct Case {
        const char* name;
        mode_t folderMode;
        // Mode 0 in the first case leaves even the owner without read access once the process runs
        // as "nobody".
        mode_t storeMode;
        // False only for the log-file case, where a folder blocks the store whatever the
        // permission bits, so root needs no switch.
        bool asOrdinaryUser;
        const char* cause; // in the reason shown to the person
    };
    const Case cases[] = {
        {"a store of another owner", 0777, 0, true, "没有访问权限"},
        {"a read-only store", 0777, 0444, true, "没有访问权限"},
        {"a read-only folder", 0555, 0666, true, "不允许写入"},
        {"a folder in place of the store's log file", 0700, 0600, false, "路径是一个文件夹"},
    };
    // Each case starts from its own folder and template store with one row in it, so a left-over
    // file or mode from an earlier case cannot decide the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolder();
        folder().putTemplate(true);
        storefiles::run(storePath(), {QStringLiteral("insert into PosBill(BillNo) values ('Unsent1')")});
        if (!c.asOrdinaryUser) {
            // A folder under the name of the store's -wal file, so SQLite cannot make or open its
            // log there.
            ASSERT_TRUE(QDir(folder().path()).mkdir(store::kStoreFile + QStringLiteral("-wal")));
        }
        setMode(storePath(), c.storeMode);
        // The store's mode is set before the folder's, and both are set while the process is still
        // root or its own user, who owns the files.
        setMode(folder().path(), c.folderMode);
        // The store's bytes are read with the mode opened up for a moment and then set back, so
        // the comparison at the end has a baseline even for a mode-0 store.
        const QByteArray before = [&] {
            setMode(storePath(), 0600);
            const QByteArray b = storefiles::bytes(storePath());
            setMode(storePath(), c.storeMode);
            return b;
        }();
        {
            // Constructed only in the cases that need it; leaving this block destroys it, which
            // hands the ids back before the modes are restored below.
            std::optional<OrdinaryUser> user;
            if (c.asOrdinaryUser)
                user.emplace();
            // Each of check, open and compact must say Unavailable, with the path and the case's
            // cause text in the reason, rather than Damaged.
            const store::StoreCheck check = store::CheckLocalStore(storePath());
            EXPECT_EQ(check.state, store::StoreState::Unavailable) << check.reason.toStdString();
            EXPECT_TRUE(check.reason.contains(storePath())) << check.reason.toStdString();
            EXPECT_TRUE(check.reason.contains(QString::fromUtf8(c.cause))) << check.reason.toStdString();
            try {
                // close() runs only if the open did not throw; reaching the next line means the
                // store was opened, which is a failure.
                store::OpenLocalStore(storePath(), QStringLiteral("unusable")).close();
                ADD_FAILURE() << "opened";
            } catch (const store::StoreError& e) {
                EXPECT_EQ(e.state(), store::StoreState::Unavailable) << e.text().toStdString();
            }
            EXPECT_EQ(store::CompactLocalStore(storePath()).state, store::StoreState::Unavailable);
        }
        // Modes are opened back up as the original user so that the bytes can be read and the
        // folder searched for left-over files.
        setMode(folder().path(), 0700);
        setMode(storePath(), 0600);
        EXPECT_EQ(storefiles::bytes(storePath()), before);
        // No set-aside, backup, partial or new file may be left by any of the three calls.
        for (const char* left : {"*.err", "*.bak", "*.part", "*.New"})
            EXPECT_EQ(storefiles::files(folder().path(), QLatin1String(left)), QStringList()) << left;
        // A failed open must not leave its named connection registered with Qt.
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("unusable")));
    }
}

// A plain file "notAFolder" stands where a folder of the path should be, so the store can neither
// be found nor made; it counts as Unavailable, never as Damaged.
TEST_F(StoreAccessTest, AStoreBehindAFileThatIsNoFolderIsMissingNotDamaged)
{
    storefiles::writeBytes(folder().file(QStringLiteral("notAFolder")), QByteArray("x"));
    const QString path = folder().file(QStringLiteral("notAFolder/POS.mdb"));
    const store::StoreCheck check = store::CheckLocalStore(path);
    EXPECT_EQ(check.state, store::StoreState::Unavailable);
    EXPECT_TRUE(check.reason.contains(QStringLiteral("路径中有一项不是文件夹"))) << check.reason.toStdString();
    EXPECT_THROW(store::OpenLocalStore(path, QStringLiteral("behindAFile")), store::StoreError);
}

TEST_F(StoreAccessTest, DamageIsSqlitesVerdictOnly)
{
    struct Case {
        const char* name;
        // Changes the store file in place; each case yields a file that SQLite itself rejects.
        std::function<void(const QString& path)> damage;
    };
    const Case cases[] = {
        {"not a database", [](const QString& p) { storefiles::writeBytes(p, QByteArray(8192, '\x5a')); }},
        {"a database without the store's tables", [](const QString& p) {
             // Removed first, so that a new database holding only a stripped-down PosBill table is
             // made in its place.
             QFile::remove(p);
             storefiles::run(p, {QStringLiteral("create table PosBill (BillNo TEXT)")});
         }},
        {"a broken page", [](const QString& p) {
             // The root page of PosDetail overwritten with zeros: the file opens, its pages do not check.
             const int page = storefiles::scalar(p, QStringLiteral("select rootpage from sqlite_master where name='PosDetail'")).toInt();
             const int size = storefiles::scalar(p, QStringLiteral("pragma page_size")).toInt();
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // Pages are numbered from 1, so page n starts at (n - 1) times the page size; for
             // example, with 4096-byte pages, page 3 starts at byte 8192.
             f.seek(qint64(page - 1) * size);
             f.write(QByteArray(size, '\0'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolder();
        folder().putTemplate(true);
        // A row in PosDetail makes sure its root page holds a cell, so that zeroing it matters.
        storefiles::run(storePath(), {QStringLiteral("insert into PosDetail(BillNo, OrderId) values ('X', 1)")});
        c.damage(storePath());
        const QByteArray before = storefiles::bytes(storePath());
        const store::StoreCheck check = store::CheckLocalStore(storePath());
        EXPECT_EQ(check.state, store::StoreState::Damaged) << check.reason.toStdString();
        EXPECT_EQ(store::CompactLocalStore(storePath()).state, store::StoreState::Damaged);
        // Neither the check nor the compaction may change a damaged store.
        EXPECT_EQ(storefiles::bytes(storePath()), before);
    }
}

TEST_F(StoreAccessTest, StoreFilesAreMadeAndRemadeOwnerOnly)
{
    // The fixed time gives the stamp 20240102130405 that the upgrade's copy is named with below.
    FixedClock clock(QDateTime(QDate(2024, 1, 2), QTime(13, 4, 5)));
    folder().putTemplate(false);
    // The template is made group- and world-readable, so the store's 0600 has to be set by the
    // copy itself and cannot be inherited from the template.
    setMode(folder().file(store::kTemplateFile), 0644);
    ASSERT_TRUE(store::EnsureStoreFromTemplate(folder().path()));
    EXPECT_EQ(modeOf(storePath()), 0600u);

    // A store from before is tightened when it is opened, its log files with it.
    setMode(storePath(), 0644);
    {
        // The insert makes SQLite write its -wal and -shm files, so their modes can be checked
        // while the connection is still open.
        Db db = store::OpenLocalStore(storePath(), QStringLiteral("tighten"));
        db.exec(QStringLiteral("insert into PosBill(BillNo) values ('B1')"));
        EXPECT_EQ(modeOf(storePath()), 0600u);
        EXPECT_EQ(modeOf(storePath() + QStringLiteral("-wal")), 0600u);
        EXPECT_EQ(modeOf(storePath() + QStringLiteral("-shm")), 0600u);
        db.close();
    }

    // A compaction leaves a .bak copy, which must be owner-only as well.
    EXPECT_TRUE(store::CompactLocalStore(storePath()).sound());
    EXPECT_EQ(modeOf(storePath() + QStringLiteral(".bak")), 0600u);

    // The upgrade's copy of the old store.
    ASSERT_TRUE(storefiles::waitUntilNoSyncProgram()) << "a process named TillSync keeps running";
    storefiles::run(storePath(), {QStringLiteral("update PosBill set IsSent=1")});
    // The template is given a different Version value so that the upgrade has work to do and
    // copies the old store aside under the clock's stamp.
    storefiles::run(folder().file(store::kTemplateFile), {QStringLiteral("update PosOptions set OptionValue='9' where OptionName='Version'")});
    // An empty message stands for an upgrade that went through.
    EXPECT_EQ(store::UpgradeLocalStore(folder().path(), clock), QString());
    EXPECT_EQ(modeOf(storePath() + QStringLiteral("20240102130405")), 0600u);

    // A damaged store from before set aside, and the fresh one in its place.
    storefiles::writeBytes(storePath(), QByteArray(4096, '\x33'));
    // The damaged file is loosened as well, so the 0600 checked on the set-aside copy has to come
    // from the repair.
    setMode(storePath(), 0644);
    ScriptedPrompter prompter;
    const store::RepairOutcome outcome = store::RepairLocalStore(folder().path(), storePath(), prompter, clock);
    ASSERT_TRUE(outcome.repaired);
    EXPECT_EQ(modeOf(outcome.setAsidePath), 0600u);
    EXPECT_EQ(modeOf(storePath()), 0600u);
}

TEST_F(StoreAccessTest, TheStoreWritesEveryCommitThroughToTheDisk)
{
    folder().putTemplate(true);
    Db db = store::OpenLocalStore(storePath(), QStringLiteral("durable"));
    // The mode is checked on the connection that OpenLocalStore returns, not on a new one.
    EXPECT_EQ(db.scalar(QStringLiteral("pragma synchronous")).toInt(), 2); // FULL
    EXPECT_EQ(db.scalar(QStringLiteral("pragma journal_mode")).toString(), QStringLiteral("wal"));
    db.close();
}

} // namespace
