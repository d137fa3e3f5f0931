/*
 * Drives the hv::store functions against real files in a program folder: reading the version and
 * unsent bills, upgrading from the template, creating a missing store, listing missing tables,
 * repairing, compacting and opening. StoreFolderTest owns the folder and a fixed clock, so backups
 * and set-aside files carry the predictable stamp kStamp. Helpers reach the SQLite files only
 * through short-lived connections, so each check sees the file as the code under test left it.
 * Most upgrade tests first wait for any TillSync process to end, because the upgrade refuses while
 * one runs.
 */
#include "LocalStore.h"
#include "ScriptedPrompter.h"
#include "StoreFiles.h"
#include "TestEnv.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace hv;

namespace {

// Handed to every store call through the fixture's clock, so stamped file names are known ahead.
const QDateTime kNow(QDate(2024, 1, 2), QTime(13, 4, 5));
// kNow written as year, month, day, hour, minute and second digits with no separators; the upgrade
// backup is the store path plus this, and repair names its set-aside file this plus .err.
const QString kStamp = QStringLiteral("20240102130405");

// Fails the current test through ASSERT_TRUE, which needs a void function; the shared helper waits
// at most 600 × 100 ms, about a minute.
void waitUntilNoSyncProgram()
{
    ASSERT_TRUE(storefiles::waitUntilNoSyncProgram()) << "a process named TillSync keeps running";
}

// Each test starts with its own ProgramFolder; table-driven tests call freshFolder per case so one
// case's files cannot leak into the next.
class StoreFolderTest : public ::testing::Test {
protected:
    QString storePath() const { return folder().file(store::kStoreFile); }
    QString templatePath() const { return folder().file(store::kTemplateFile); }

    // The template as DBStruct.mdb and as POS.mdb, with the given Version texts
    // (an empty text removes the row).
    void makeFolder(const QString& templateVersion, const QString& storeVersion)
    {
        // putTemplate(true) also gives the store; with false, as in the repair and EnsureStore
        // tests, only the template is placed.
        folder().putTemplate(true);
        setVersion(templatePath(), templateVersion);
        setVersion(storePath(), storeVersion);
    }
    static void setVersion(const QString& path, const QString& version)
    {
        // Deleting first keeps at most one Version row, so the value read back is the one just
        // set.
        storefiles::run(path, {QStringLiteral("delete from PosOptions where OptionName='Version'")});
        // Leaving the row out is the case that reads as version zero.
        if (!version.isEmpty())
            storefiles::run(path, {QStringLiteral("insert into PosOptions(OptionName, OptionValue) values('Version', :v)")},
                            {{QStringLiteral(":v"), version}});
    }
    // Renders each row as its fields joined by '|', with NULL shown as <null>, so tables compare
    // as string lists before and after an operation; e.g. the row ('0001', 12.5) becomes
    // 0001|12.5.
    QStringList rowsOf(const QString& path, const QString& sql) const
    {
        Db db = Db::openSqlite(path, DbKind::LocalStore);
        QStringList out;
        {
            QSqlQuery q = db.exec(sql);
            while (q.next()) {
                QStringList fields;
                for (int i = 0; i < q.record().count(); ++i)
                    fields << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                out << fields.join(u'|');
            }
        }
        db.close();
        return out;
    }

    testenv::ProgramFolder& folder() const { return *folder_; }
    // Starts a case of a table on an empty program folder.
    void freshFolder() { folder_ = std::make_unique<testenv::ProgramFolder>(); }

    std::unique_ptr<testenv::ProgramFolder> folder_ = std::make_unique<testenv::ProgramFolder>();
    // Every store call sees kNow, so the stamp on backups and .err files is kStamp.
    FixedClock clock{kNow};
};

// --- version and unsent bills ------------------------------------------------

TEST_F(StoreFolderTest, VersionsCompareAsFourDecimalMoney)
{
    struct Case {
        const char* templateVersion;
        const char* storeVersion; // "" = no Version row
        bool upgrades;
    };
    // Versions compare as money with four decimals: 1.50 equals 1.5 so nothing happens; 1.0001
    // exceeds 1 by one raw unit and upgrades; 1.00001 differs only past the fourth decimal and
    // does not; a missing row counts as zero, so 1.0 upgrades it and 0 does not; abc still lets 2
    // upgrade.
    const Case cases[] = {
        {"2", "1.5", true}, {"1.50", "1.5", false}, {"1.5", "2", false}, {"1.0", "", true},
        {"0", "", false},   {"1.00001", "1", false}, {"1.0001", "1", true}, {"2", "abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.templateVersion) + " over " + c.storeVersion);
        // Each case needs its own folder because an upgrade replaces the store and leaves a
        // stamped backup.
        freshFolder();
        makeFolder(QString::fromLatin1(c.templateVersion), QString::fromLatin1(c.storeVersion));
        waitUntilNoSyncProgram();
        EXPECT_EQ(store::UpgradeLocalStore(folder().path(), clock), QString());
        // The stamped backup of the old store exists exactly when an upgrade took place.
        const bool backedUp = QFileInfo::exists(storePath() + kStamp);
        EXPECT_EQ(backedUp, c.upgrades);
        // After an upgrade the store carries the template's version; otherwise its own, where no
        // row reads as Money().
        const Money expected = c.upgrades ? *Money::parse(QString::fromLatin1(c.templateVersion))
                                          : Money::parse(QString::fromLatin1(c.storeVersion)).value_or(Money());
        EXPECT_EQ(store::ReadStoreVersion(storePath()), expected);
    }
}

TEST_F(StoreFolderTest, MissingOrUnreadableFilesAreVersionZeroWithUnsentBillsAndStayUntouched)
{
    const QString missing = folder().file(QStringLiteral("Missing.mdb"));
    EXPECT_EQ(store::ReadStoreVersion(missing), Money());
    // A file that cannot be read counts as version zero and as holding unsent bills.
    EXPECT_TRUE(store::StoreHasUnsentBills(missing));
    EXPECT_FALSE(QFileInfo::exists(missing));

    // More than 8 KiB of filler plus text: a non-empty file that is no database, which the readers
    // must leave byte for byte.
    const QByteArray noise = QByteArray(8192, '\x5a') + QByteArray("not a store");
    const QString damaged = folder().file(QStringLiteral("Damaged.mdb"));
    storefiles::writeBytes(damaged, noise);
    EXPECT_EQ(store::ReadStoreVersion(damaged), Money());
    EXPECT_TRUE(store::StoreHasUnsentBills(damaged));
    EXPECT_EQ(storefiles::bytes(damaged), noise);

    // A zero-length file is checked on its own because SQLite opens an empty file as a new
    // database; the readers must not write a schema into it.
    const QString empty = folder().file(QStringLiteral("Empty.mdb"));
    storefiles::writeBytes(empty, {});
    EXPECT_EQ(store::ReadStoreVersion(empty), Money());
    EXPECT_TRUE(store::StoreHasUnsentBills(empty));
    EXPECT_EQ(QFileInfo(empty).size(), 0);
}

TEST_F(StoreFolderTest, UnsentBillsAreThoseNotMarkedSent)
{
    folder().putTemplate(true);
    // A store fresh from the template reports no unsent bills.
    EXPECT_FALSE(store::StoreHasUnsentBills(storePath()));
    storefiles::run(storePath(), {QStringLiteral("insert into PosBill(BillNo, IsSent) values ('A1', 1)")});
    EXPECT_FALSE(store::StoreHasUnsentBills(storePath()));
    // Both IsSent 0 and NULL count as unsent; A2 is deleted first so each pass holds just one such
    // row next to the sent A1.
    for (const char* state : {"0", "null"}) {
        storefiles::run(storePath(), {QStringLiteral("delete from PosBill where BillNo='A2'"),
                                      QStringLiteral("insert into PosBill(BillNo, IsSent) values ('A2', %1)").arg(QLatin1String(state))});
        EXPECT_TRUE(store::StoreHasUnsentBills(storePath())) << state;
    }
}

// --- upgrade -------------------------------------------------------------------

TEST_F(StoreFolderTest, UpgradeCarriesHotKeysHeldBillsTheCounterAndOpenTradesAndDropsSentBills)
{
    // Template version 2 over store 1.5, so the upgrade runs.
    makeFolder(QStringLiteral("2"), QStringLiteral("1.5"));
    // Seeds one row of each kind: an open PayTrade with State 0, a changed and an added hot key in
    // PosHelp, a held bill with its line, a sent bill with its line, a goods row and a bill
    // counter row.
    storefiles::run(storePath(), {
        QStringLiteral("insert into PayTrade(OutTradeNo, BillNo, Kind, Amount, State) values ('T0001', 'M0120240101000002', 1, 12.5, 0)"),
        QStringLiteral("update PosHelp set FirClientKey='F5' where OrderNo=1"),
        QStringLiteral("insert into PosHelp(OrderNo, Function, SysKey, FirClientKey, SecClientKey, sample) values (99, '自定义', '99/', null, 'F9', '')"),
        QStringLiteral("insert into hPosBill(BillNo, BillDate, Points, InsiderCode, RealAmount) values ('0001', '2024-01-02 10:00:00.000', 1.2345, null, 12.5)"),
        QStringLiteral("insert into hPosDetail(BillNo, OrderId, GoodsId, Quantity, Price, Memo, [Delete]) values ('0001', 1, 7, 2, 6.25, '促销', null)"),
        QStringLiteral("insert into PosBill(BillNo, IsSent) values ('M0120240101000001', 1)"),
        QStringLiteral("insert into PosDetail(BillNo, OrderId, GoodsId) values ('M0120240101000001', 1, 7)"),
        QStringLiteral("insert into B_Goods(GoodsId, Code) values (7, 'G7')"),
        QStringLiteral("insert into MaxBillNo(BillDate, MaxNo) values ('2024-01-01 00:00:00.000', 2)"),
    });
    // A template row the old store does not have: the carried table replaces it.
    storefiles::run(templatePath(), {QStringLiteral("insert into PosHelp(OrderNo, Function) values (100, '新功能')")});
    const QString help = QStringLiteral("select * from PosHelp order by OrderNo");
    const QString held = QStringLiteral("select * from hPosBill order by BillNo");
    const QString heldLines = QStringLiteral("select * from hPosDetail order by BillNo, OrderId");
    // Snapshots taken before the upgrade; the carried tables must read back identically, so the
    // template's row 100 in PosHelp must be gone.
    const QStringList oldHelp = rowsOf(storePath(), help);
    const QStringList oldHeld = rowsOf(storePath(), held);
    const QStringList oldHeldLines = rowsOf(storePath(), heldLines);
    ASSERT_EQ(oldHeld.size(), 1);

    waitUntilNoSyncProgram();
    EXPECT_EQ(store::UpgradeLocalStore(folder().path(), clock), QString());

    // Version 2 as four-decimal money is 2 × 10000 = 20000 raw.
    EXPECT_EQ(store::ReadStoreVersion(storePath()), Money::fromRaw(20000));
    EXPECT_EQ(rowsOf(storePath(), help), oldHelp);
    EXPECT_EQ(rowsOf(storePath(), held), oldHeld);
    EXPECT_EQ(rowsOf(storePath(), heldLines), oldHeldLines);
    // A trade whose outcome is still open: the customer may have been charged.
    EXPECT_EQ(rowsOf(storePath(), QStringLiteral("select OutTradeNo, State from PayTrade")), QStringList({QStringLiteral("T0001|0")}));
    // Sent bills, their lines and goods are not carried; the new store has these tables empty.
    for (const char* table : {"PosBill", "PosDetail", "B_Goods"})
        EXPECT_EQ(storefiles::scalar(storePath(), QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(), 0) << table;
    // The bill counter goes on where it was: a new store must not give a number twice.
    EXPECT_EQ(rowsOf(storePath(), QStringLiteral("select BillDate, MaxNo from MaxBillNo")),
              QStringList({QStringLiteral("2024-01-01 00:00:00.000|2")}));
    // Everything else stays in the copy of the old store.
    const QString backup = storePath() + kStamp;
    // The backup still holds the sent bill and version 1.5, which is 15000 raw.
    EXPECT_EQ(storefiles::scalar(backup, QStringLiteral("select count(*) from PosBill")).toInt(), 1);
    EXPECT_EQ(store::ReadStoreVersion(backup), Money::fromRaw(15000));
    // No file matching *.part is left in the folder.
    EXPECT_EQ(storefiles::files(folder().path(), QStringLiteral("*.part")), QStringList());
}

TEST_F(StoreFolderTest, AnUpgradeThatCannotCarryTheOldStoreKeepsItAndSaysWhy)
{
    struct Case {
        const char* what;
        QStringList spoilTemplate;
    };
    const Case cases[] = {
        // The shipped template lacks a table of every store: the new store cannot be opened.
        {"template without PosHelp", {QStringLiteral("drop table PosHelp")}},
        // The held bill cannot go into the new store's table.
        {"held bills refused",
         {QStringLiteral("drop table hPosBill"),
          QStringLiteral("create table hPosBill(BillNo TEXT, RealAmount REAL, Shelf TEXT NOT NULL)")}},
    };
    // The held bill, the counter and the open trade give one row each, so before holds three
    // entries.
    const QStringList views = {
        QStringLiteral("select BillNo, RealAmount from hPosBill"),
        QStringLiteral("select BillDate, MaxNo from MaxBillNo"),
        QStringLiteral("select OutTradeNo, State from PayTrade"),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshFolder();
        makeFolder(QStringLiteral("2"), QStringLiteral("1.5"));
        storefiles::run(storePath(), {
            QStringLiteral("insert into hPosBill(BillNo, RealAmount) values ('0001', 12.5)"),
            QStringLiteral("insert into MaxBillNo(BillDate, MaxNo) values ('2024-01-01 00:00:00.000', 2)"),
            QStringLiteral("insert into PayTrade(OutTradeNo, BillNo, Kind, Amount, State) values ('T0001', 'M0120240101000002', 1, 12.5, 0)"),
        });
        // Only the template is spoiled; the store stays sound, so any change to it would come from
        // the failed upgrade.
        storefiles::run(templatePath(), c.spoilTemplate);
        QStringList before;
        for (const QString& view : views)
            before << rowsOf(storePath(), view);
        ASSERT_EQ(before.size(), 3);

        waitUntilNoSyncProgram();
        const QString answer = store::UpgradeLocalStore(folder().path(), clock);
        // The answer starts with the fixed failure text and then gives a reason.
        EXPECT_TRUE(answer.startsWith(QStringLiteral("本地数据库升级失败，继续使用原数据库。原因："))) << answer.toStdString();

        QStringList after;
        for (const QString& view : views)
            after << rowsOf(storePath(), view);
        EXPECT_EQ(after, before);
        // The store keeps version 1.5, 15000 raw.
        EXPECT_EQ(store::ReadStoreVersion(storePath()), Money::fromRaw(15000));
        // No file named POS.mdb plus at least one more character remains, so neither a stamped
        // backup nor another side file was left.
        EXPECT_EQ(storefiles::files(folder().path(), QStringLiteral("POS.mdb?*")), QStringList());
    }
}

TEST_F(StoreFolderTest, UpgradeToATemplateLackingAColumnCarriesTheRest)
{
    makeFolder(QStringLiteral("3"), QStringLiteral("2"));
    storefiles::run(storePath(), {
        QStringLiteral("insert into hPosDetail(BillNo, OrderId, GoodsId, Memo, SPrice1) values ('0001', 1, 7, '赠送', 3.5)"),
        QStringLiteral("insert into hPosDetail(BillNo, OrderId, GoodsId, Memo, SPrice1) values ('0001', 2, 8, null, 4)"),
    });
    // The store now carries a Memo column the new table lacks; the upgrade must still succeed and
    // copy the shared columns.
    storefiles::run(templatePath(), {QStringLiteral("alter table hPosDetail drop column Memo")});
    waitUntilNoSyncProgram();
    EXPECT_EQ(store::UpgradeLocalStore(folder().path(), clock), QString());
    // Memo is not selected because the new table has no such column; the shared columns keep their
    // values, e.g. SPrice1 3.5 and 4.
    EXPECT_EQ(rowsOf(storePath(), QStringLiteral("select BillNo, OrderId, GoodsId, SPrice1 from hPosDetail order by OrderId")),
              QStringList({QStringLiteral("0001|1|7|3.5"), QStringLiteral("0001|2|8|4")}));
}

TEST_F(StoreFolderTest, UpgradeSeesRowsStillInTheWriteAheadLog)
{
    makeFolder(QStringLiteral("2"), QStringLiteral("1"));
    // Another opener keeps its committed rows in the WAL, not yet in the file.
    Db other = Db::openSqlite(storePath(), DbKind::LocalStore, QStringLiteral("walHolder"));
    // With automatic checkpoints off the inserted row stays in the -wal file, which the ASSERT_GT
    // confirms.
    other.exec(QStringLiteral("pragma wal_autocheckpoint=0"));
    other.exec(QStringLiteral("insert into hPosBill(BillNo, RealAmount) values ('0007', 9.5)"));
    ASSERT_GT(QFileInfo(storePath() + QStringLiteral("-wal")).size(), 0);
    waitUntilNoSyncProgram();
    EXPECT_EQ(store::UpgradeLocalStore(folder().path(), clock), QString());
    // Closed only after the upgrade, so the upgrade ran while the row was in the WAL only.
    other.close();
    EXPECT_EQ(rowsOf(storePath(), QStringLiteral("select BillNo, RealAmount from hPosBill")), QStringList({QStringLiteral("0007|9.5")}));
    EXPECT_EQ(store::ReadStoreVersion(storePath()), Money::fromRaw(20000));
}

TEST_F(StoreFolderTest, UpgradeRefusesWhileBillsAreUnsentAndLeavesADamagedStoreToTheRepair)
{
    makeFolder(QStringLiteral("2"), QStringLiteral("1"));
    // A single bill with IsSent 0 is enough for the refusal.
    storefiles::run(storePath(), {QStringLiteral("insert into PosBill(BillNo, IsSent) values ('M0120240101000001', 0)")});
    const QByteArray before = storefiles::bytes(storePath());
    // The refusal text is returned and the store file is unchanged byte for byte.
    EXPECT_EQ(store::UpgradeLocalStore(folder().path(), clock), QStringLiteral("有数据未上传！"));
    EXPECT_EQ(storefiles::bytes(storePath()), before);

    // A damaged store is no upgrade case: it is left, untouched and unreported,
    // to the opening step, which repairs it.
    const QByteArray noise(4096, '\x17');
    storefiles::writeBytes(storePath(), noise);
    // An empty answer here means no refusal and no upgrade; the missing backup below shows nothing
    // was copied.
    EXPECT_EQ(store::UpgradeLocalStore(folder().path(), clock), QString());
    EXPECT_EQ(storefiles::bytes(storePath()), noise);
    EXPECT_FALSE(QFileInfo::exists(storePath() + kStamp));
}

TEST_F(StoreFolderTest, UpgradeRefusesWhileTillSyncRuns)
{
    makeFolder(QStringLiteral("2"), QStringLiteral("1"));
    QTemporaryDir programs;
    const QString fakeSync = programs.filePath(QStringLiteral("TillSync"));
    // A copy of /bin/sleep named TillSync puts a process of that name in the process list.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), fakeSync));
    QFile::setPermissions(fakeSync, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess sync;
    sync.start(fakeSync, {QStringLiteral("60")});
    ASSERT_TRUE(sync.waitForStarted());
    const QString answer = store::UpgradeLocalStore(folder().path(), clock);
    // Killed right after the call so the 60-second sleep does not outlive the test; the answer is
    // checked afterwards.
    sync.kill();
    sync.waitForFinished();
    EXPECT_EQ(answer, QStringLiteral("自动上传软件未退出！"));
    // Version 1 stays 10000 raw: nothing was upgraded.
    EXPECT_EQ(store::ReadStoreVersion(storePath()), Money::fromRaw(10000));
    EXPECT_FALSE(QFileInfo::exists(storePath() + kStamp));
}

TEST_F(StoreFolderTest, UpgradeWithoutATemplateOrWithAnOlderOneDoesNothing)
{
    folder().putTemplate(true);
    // With only the store left there is no template to upgrade from.
    QFile::remove(templatePath());
    EXPECT_EQ(store::UpgradeLocalStore(folder().path(), clock), QString());
    // The folder still holds only the store: no backup or other file was made.
    EXPECT_EQ(storefiles::files(folder().path(), QStringLiteral("*")), QStringList({store::kStoreFile}));
}

TEST_F(StoreFolderTest, EnsureStoreCopiesTheTemplateOnlyWhenTheStoreIsMissing)
{
    // Without a template nothing is made and false is returned.
    EXPECT_FALSE(store::EnsureStoreFromTemplate(folder().path())); // no template
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    folder().putTemplate(false);
    // Companions of a store that is gone must not be replayed onto the copy.
    storefiles::writeBytes(storePath() + QStringLiteral("-wal"), QByteArray(4096, '\x01'));
    // True only when it copied; the leftover -wal is gone and the store is an exact copy of the
    // template.
    EXPECT_TRUE(store::EnsureStoreFromTemplate(folder().path()));
    EXPECT_FALSE(QFileInfo::exists(storePath() + QStringLiteral("-wal")));
    EXPECT_EQ(storefiles::bytes(storePath()), storefiles::bytes(templatePath()));
    storefiles::run(storePath(), {QStringLiteral("insert into PosBill(BillNo) values ('X')")});
    // With a store present it returns false and leaves the added row in place.
    EXPECT_FALSE(store::EnsureStoreFromTemplate(folder().path()));
    EXPECT_EQ(storefiles::scalar(storePath(), QStringLiteral("select count(*) from PosBill")).toInt(), 1);
}

TEST_F(StoreFolderTest, MissingTablesAreTheTemplatesTablesTheStoreLacks)
{
    struct Case {
        const char* name;
        QStringList dropped;   // from the store
        QStringList missing;   // expected, in the template's order
        bool storeIsJunk = false;
        bool noTemplate = false;
    };
    // An intact store lacks nothing; a table dropped under another letter case is reported with
    // the template's spelling; a junk store and a missing template both give an empty list.
    const Case cases[] = {
        {"whole store", {}, {}},
        {"one table", {QStringLiteral("PosOperator")}, {QStringLiteral("PosOperator")}},
        {"names without case", {QStringLiteral("b_goods")}, {QStringLiteral("B_Goods")}},
        {"junk store: left to the opening step", {}, {}, true},
        {"no template", {QStringLiteral("B_Goods")}, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolder();
        folder().putTemplate(true);
        for (const QString& table : c.dropped)
            storefiles::run(storePath(), {QStringLiteral("drop table ") + table});
        if (c.storeIsJunk)
            storefiles::writeBytes(storePath(), QByteArray(6000, '\x33'));
        if (c.noTemplate)
            ASSERT_TRUE(QFile::remove(templatePath()));
        EXPECT_EQ(store::MissingStoreTables(storePath(), templatePath()), c.missing);
    }
    // Two tables missing come in the template's order, whatever order they were dropped in.
    freshFolder();
    folder().putTemplate(true);
    storefiles::run(storePath(), {QStringLiteral("drop table PosHelp"), QStringLiteral("drop table B_Goods")});
    const QStringList missing = store::MissingStoreTables(storePath(), templatePath());
    ASSERT_EQ(missing.size(), 2);
    // Reads the template's own table order by rowid in sqlite_master, so the expected order is not
    // written into the test; the tables were dropped PosHelp first.
    const QString order = storefiles::scalar(templatePath(),
        QStringLiteral("select group_concat(name, ',') from (select name from sqlite_master where type='table' "
                       "and name in ('PosHelp','B_Goods') order by rowid)")).toString();
    EXPECT_EQ(missing.join(u','), order);
}

// --- repair --------------------------------------------------------------------

TEST_F(StoreFolderTest, RepairSetsTheDamagedFileAsideAndPutsTheTemplateInPlace)
{
    folder().putTemplate(false);
    // Filler bytes that are no database.
    const QByteArray noise(6000, '\x33');
    storefiles::writeBytes(storePath(), noise);
    ScriptedPrompter prompter;
    // Repair sets the damaged file aside as kStamp.err in the folder, puts the template at the
    // store path and shows one message.
    store::RepairLocalStore(folder().path(), storePath(), prompter, clock);

    EXPECT_EQ(storefiles::files(folder().path(), QStringLiteral("*.err")), QStringList({kStamp + QStringLiteral(".err")}));
    EXPECT_EQ(storefiles::bytes(folder().file(kStamp + QStringLiteral(".err"))), noise);
    ASSERT_EQ(prompter.shown().size(), 1u);
    // The message gives the count of recovered unsent bills, 0 here, and the .err path.
    EXPECT_EQ(prompter.shown()[0].text,
              QStringLiteral("本地数据库损坏，系统自动修复，请重新进入系统。\r\n已恢复未上传的单据 0 张。损坏的数据库已保存为 %1，没有恢复的数据都在该文件中。")
                  .arg(folder().file(kStamp + QStringLiteral(".err"))));
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(prompter.shown()[0].icon, Icon::Information);

    // The repaired store opens and matches the template: no bills, the same PosHelp rows and the
    // same version.
    Db repaired = store::OpenLocalStore(storePath(), QStringLiteral("repaired"));
    EXPECT_EQ(repaired.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), 0);
    repaired.close();
    EXPECT_EQ(rowsOf(storePath(), QStringLiteral("select * from PosHelp order by OrderNo")),
              rowsOf(templatePath(), QStringLiteral("select * from PosHelp order by OrderNo")));
    EXPECT_EQ(store::ReadStoreVersion(storePath()), store::ReadStoreVersion(templatePath()));
}

TEST_F(StoreFolderTest, RepairWithoutTemplateSaysSoAndLeavesTheFile)
{
    const QByteArray noise(100, '\x44');
    storefiles::writeBytes(storePath(), noise);
    ScriptedPrompter prompter;
    store::RepairLocalStore(folder().path(), storePath(), prompter, clock);
    ASSERT_EQ(prompter.shown().size(), 1u);
    // The error message is the only effect: the damaged file stays and no .err file is made.
    EXPECT_EQ(prompter.shown()[0].text, QStringLiteral("没有找到本地数据库！"));
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("错误"));
    EXPECT_EQ(storefiles::bytes(storePath()), noise);
    EXPECT_EQ(storefiles::files(folder().path(), QStringLiteral("*.err")), QStringList());
}

// --- compaction ----------------------------------------------------------------

TEST_F(StoreFolderTest, CompactionKeepsTheDataShrinksTheFileAndLeavesABackup)
{
    folder().putTemplate(true);
    {
        Db db = store::OpenLocalStore(storePath(), QStringLiteral("filler"));
        // One transaction for 5000 inserts; deleting all but 10 rows leaves free pages that
        // compaction can reclaim.
        Transaction tx(db);
        QSqlQuery insert = db.prepare(QStringLiteral("insert into B_Goods(GoodsId, Name) values(:id, :name)"));
        for (int i = 1; i <= 5000; ++i) {
            Db::bind(insert, QStringLiteral(":id"), i, db.kind());
            Db::bind(insert, QStringLiteral(":name"), QStringLiteral("货品名称很长的一件商品 %1").arg(i), db.kind());
            db.execPrepared(insert);
        }
        db.exec(QStringLiteral("delete from B_Goods where GoodsId > 10"));
        tx.commit();
        // The prepared query is dropped before close so no statement is alive on the connection.
        insert = QSqlQuery();
        db.close();
    }
    const qint64 before = QFileInfo(storePath()).size();
    // An opener that stays connected through the compaction (as a second till would).
    Db reader = store::OpenLocalStore(storePath(), QStringLiteral("stayingOpen"));
    store::CompactLocalStore(storePath());

    EXPECT_LT(QFileInfo(storePath()).size(), before);
    EXPECT_EQ(reader.scalar(QStringLiteral("select count(*) from B_Goods")).toInt(), 10);
    reader.exec(QStringLiteral("insert into B_Goods(GoodsId, Name) values (11, 'after')"));
    reader.close();
    EXPECT_EQ(storefiles::scalar(storePath(), QStringLiteral("select count(*) from B_Goods")).toInt(), 11);
    EXPECT_EQ(storefiles::scalar(storePath(), QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    // The .bak copy holds the data as it was, 10 goods rows, and no .New file remains.
    EXPECT_EQ(storefiles::scalar(storePath() + QStringLiteral(".bak"), QStringLiteral("select count(*) from B_Goods")).toInt(), 10);
    EXPECT_FALSE(QFileInfo::exists(storePath() + QStringLiteral(".New")));
}

TEST_F(StoreFolderTest, CompactionBackupHoldsRowsStillInTheWriteAheadLog)
{
    folder().putTemplate(true);
    Db writer = store::OpenLocalStore(storePath(), QStringLiteral("walWriter"));
    // With automatic checkpoints off the inserted row stays in the -wal file.
    writer.exec(QStringLiteral("pragma wal_autocheckpoint=0"));
    writer.exec(QStringLiteral("insert into PosBill(BillNo) values ('InWal')"));
    ASSERT_GT(QFileInfo(storePath() + QStringLiteral("-wal")).size(), 0);
    // Compaction runs while the row is only in the WAL; both the backup and the store must contain
    // it.
    store::CompactLocalStore(storePath());
    writer.close();
    EXPECT_EQ(storefiles::scalar(storePath() + QStringLiteral(".bak"), QStringLiteral("select BillNo from PosBill")).toString(),
              QStringLiteral("InWal"));
    EXPECT_EQ(storefiles::scalar(storePath(), QStringLiteral("select BillNo from PosBill")).toString(), QStringLiteral("InWal"));
}

TEST_F(StoreFolderTest, FailingCompactionIsSilentAndLeavesTheStoreUsable)
{
    struct Case {
        const char* name;
        const char* obstacle; // a folder of this name blocks a step
    };
    // A directory under the backup's or the compacted copy's name makes that file impossible to
    // create.
    const Case cases[] = {{"backup copy blocked", "POS.mdb.bak"}, {"compacted copy blocked", "POS.mdb.New"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolder();
        folder().putTemplate(true);
        storefiles::run(storePath(), {QStringLiteral("insert into PosBill(BillNo) values ('Kept')")});
        ASSERT_TRUE(QDir(folder().path()).mkdir(QLatin1String(c.obstacle)));
        // No error is reported; the store must still open with its row and take a new one, and the
        // blocking directory stays.
        store::CompactLocalStore(storePath());
        Db db = store::OpenLocalStore(storePath(), QStringLiteral("afterFailedCompaction"));
        EXPECT_EQ(db.scalar(QStringLiteral("select BillNo from PosBill")).toString(), QStringLiteral("Kept"));
        db.exec(QStringLiteral("insert into PosBill(BillNo) values ('New')"));
        db.close();
        EXPECT_TRUE(QFileInfo(folder().file(QLatin1String(c.obstacle))).isDir());
    }
    // A damaged store is not touched at all, and a missing one is not made.
    const QByteArray noise(5000, '\x61');
    storefiles::writeBytes(storePath(), noise);
    // The returned state is Damaged for a file that is no database and Unavailable for a missing
    // path.
    EXPECT_EQ(store::CompactLocalStore(storePath()).state, store::StoreState::Damaged);
    EXPECT_EQ(storefiles::bytes(storePath()), noise);
    EXPECT_EQ(store::CompactLocalStore(folder().file(QStringLiteral("Missing.mdb"))).state, store::StoreState::Unavailable);
    EXPECT_FALSE(QFileInfo::exists(folder().file(QStringLiteral("Missing.mdb"))));
}

TEST_F(StoreFolderTest, ADamagedStoreNeverOverwritesTheLastGoodBackup)
{
    folder().putTemplate(true);
    storefiles::run(storePath(), {QStringLiteral("insert into PosBill(BillNo) values ('Good')")});
    // A first compaction of a sound store writes the .bak that must survive.
    ASSERT_TRUE(store::CompactLocalStore(storePath()).sound());
    const QString backup = storePath() + QStringLiteral(".bak");
    const QByteArray goodBackup = storefiles::bytes(backup);
    ASSERT_EQ(storefiles::scalar(backup, QStringLiteral("select BillNo from PosBill")).toString(), QStringLiteral("Good"));

    // A page of the bill table turns to zeros: the file still opens, its check fails.
    const int page = storefiles::scalar(storePath(), QStringLiteral("select rootpage from sqlite_master where name='PosBill'")).toInt();
    const int pageSize = storefiles::scalar(storePath(), QStringLiteral("pragma page_size")).toInt();
    {
        QFile f(storePath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(qint64(page - 1) * pageSize);
        f.write(QByteArray(pageSize, '\0'));
    }
    const QByteArray damaged = storefiles::bytes(storePath());
    // Compaction reports Damaged and must leave both the backup and the store as they were.
    EXPECT_EQ(store::CompactLocalStore(storePath()).state, store::StoreState::Damaged);
    EXPECT_EQ(storefiles::bytes(backup), goodBackup);
    EXPECT_EQ(storefiles::bytes(storePath()), damaged);
}

// --- opening ---------------------------------------------------------------------

TEST_F(StoreFolderTest, FilesThatAreNoStoreAreDamageAndAMissingOneIsNotAndNeitherIsChanged)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool exists;
    };
    // Hex filler repeated 1024 times, a zero-length file and no file: the first two must be
    // Damaged, the last Unavailable.
    const Case cases[] = {
        {"random bytes", QByteArray::fromHex("9f3c2a7be1004d5e") .repeated(1024), true},
        {"empty file", QByteArray(), true},
        {"missing file", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no store file.
        QFile::remove(storePath());
        if (c.exists)
            storefiles::writeBytes(storePath(), c.content);
        try {
            // Opening must throw StoreError; reaching ADD_FAILURE means it opened.
            store::OpenLocalStore(storePath(), QStringLiteral("noStore")).close();
            ADD_FAILURE() << "opened";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.state(), c.exists ? store::StoreState::Damaged : store::StoreState::Unavailable) << e.text().toStdString();
            EXPECT_FALSE(e.text().isEmpty());
        }
        EXPECT_EQ(QFileInfo::exists(storePath()), c.exists);
        if (c.exists) {
            EXPECT_EQ(storefiles::bytes(storePath()), c.content);
        }
        // The named connection must be removed again after a failed open.
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("noStore")));
    }
    // A database that lacks the store's tables is no store either.
    QFile::remove(storePath());
    // A SQLite file holding only PosBill opens as a database but lacks the store's other tables,
    // so it must also be Damaged.
    storefiles::run(storePath(), {QStringLiteral("create table PosBill (BillNo TEXT)")});
    try {
        store::OpenLocalStore(storePath(), QStringLiteral("noStore")).close();
        ADD_FAILURE() << "opened";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.state(), store::StoreState::Damaged);
    }
}

} // namespace
