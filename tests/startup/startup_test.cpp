/*
 * Runs TillStartup against each back-office kind, scripting every dialog and yes/no answer in
 * advance. Each test checks the messages shown, POS.ini, the till context and both databases. The
 * tests cover first online starts, offline starts, refusals, bad settings, repair of damaged or
 * incomplete stores, bill numbering, downloads, the date check, the updater, rights, locking,
 * password change and exit. Tests that loop build a new fixture for each case, so no script or
 * file carries over between cases.
 */
#include "StartupFixture.h"

#include "BackOffices.h"
#include "BillLifecycle.h"
#include "Download.h"
#include "IniFile.h"
#include "LocalStore.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

class Startup : public ::testing::Test, public testenv::OnBackOffice {
protected:
    void SetUp() override
    {
        REQUIRE_BACK_OFFICE(kind());
        // The fixture is built only after the back-office kind has been required.
        f = std::make_unique<StartupFixture>(onPostgres());
    }
    std::unique_ptr<StartupFixture> f;

    // A till set up online once: registered as till "01" (MachineId 1), options downloaded.
    void setUpOnlineTill()
    {
        f->createBackOffice();
        f->writeConnection(f->target.serverName);
        // A MachineId already in POS.ini makes the startup treat the till as registered, so no
        // registration dialog needs scripting.
        EXPECT_TRUE(hv::WriteSetting(f->folder.file("POS.ini"), "Options", "MachineId", "1"));
    }
};

TAVMO_ON_BACK_OFFICES(Startup);

TEST_P(Startup, OnlineStartRegistersTheTillLogsInAndFillsTheContext)
{
    f->createBackOffice();
    f->writeConnection(f->target.serverName);
    // Registration tries 01 and fails, then 02 succeeds: the first two messages below.
    f->dialogs.registerWith({"01", "02"}); // "01" is taken, "02" is free
    // The first attempt has a wrong password, and the second splits to an empty shift. Each gives
    // one message before the third attempt logs in. The download question follows and is answered
    // No.
    f->dialogs.loginWith({"001|wrong|早班", "001|1|", "001|1|早班"});
    f->prompter.answerNo(); // no goods download
    ASSERT_TRUE(f->start());

    EXPECT_TRUE(f->link->isOnline());
    EXPECT_EQ(f->prompter.texts(), (QStringList{"您输入的POS机号不正确或者该POS机号已被注册。", "恭喜您！POS机号注册成功。",
                                                "您输入的代码或密码不正确！", "您没有选择班次！", "是否从服务器下载货品资料到本地？"}));
    EXPECT_EQ(f->ini("Connection", "DBName"), f->dbName);
    EXPECT_FALSE(f->ini("Options", "SeleStore").isEmpty());
    EXPECT_EQ(f->till.operatorCode, "001");
    EXPECT_GT(f->till.operatorId, 0);
    EXPECT_EQ(f->till.className, "早班");
    EXPECT_GT(f->till.storeId, 0);
    EXPECT_FALSE(f->till.storeName.isEmpty());
    EXPECT_EQ(f->till.machineCode, "02");
    EXPECT_EQ(f->ini("Options", "MachineId").toInt(), f->till.machineId);
    // Registering marks the machine row in the account database, not only in POS.ini.
    EXPECT_EQ(f->openAccount().scalar("select IsRegister from PosMachine where MachineCode='02'").toInt(), 1);
    EXPECT_EQ(f->newBills, 1);
    // The basic download filled the small tables; the goods were not asked for.
    EXPECT_GT(f->link->store().scalar("select count(*) from PosOperator").toInt(), 0);
    // The goods stay empty because the download question was answered No.
    EXPECT_EQ(f->link->store().scalar("select count(*) from B_Goods").toInt(), 0);
    EXPECT_EQ(f->link->store().scalar("select OptionValue from PosOptions where OptionName='Version'").toString(), "1.2");
}

TEST_P(Startup, FullDownloadOnYesThenTheTillCanStartOffline)
{
    setUpOnlineTill();
    f->dialogs.loginWith({"001|1|早班"});
    f->prompter.answerYes();
    ASSERT_TRUE(f->start());
    EXPECT_GT(f->link->store().scalar("select count(*) from B_Goods").toInt(), 100);
    EXPECT_TRUE(f->prompter.waits().contains("正在下载货品资料,请稍候..."));

    // Second start with the back office gone: offline question, login on the local store.
    f->link.reset();
    // Port 1 on localhost, or a server path that does not exist: the connection fails either way.
    f->writeConnection(onPostgres() ? "127.0.0.1,1" : f->folder.file("no-such-server"));
    f->link = std::make_unique<hv::ServerLink>(f->folder.path(), f->prompter, f->clock);
    // env holds a reference to the link it was built with, so it must be rebuilt after the link is
    // replaced.
    f->env = std::make_unique<cashier::CashierEnv>(cashier::CashierEnv{*f->link, f->prompter, f->till});
    f->prompter.clear();
    // Answers Yes to the offline-sale question.
    f->prompter.answerYes();
    f->dialogs.loginWith({"001|1|早班"});
    ASSERT_TRUE(f->start());
    EXPECT_FALSE(f->link->isOnline());
    EXPECT_EQ(f->prompter.texts(), QStringList{"无法连接到服务器！现在只能进入『断网销售』模式。 \r\n您想进入『断网销售』模式吗？"});
    EXPECT_GT(f->till.storeId, 0);
    // The machine code comes from the local store, matching MachineId 1 from the first start.
    EXPECT_EQ(f->till.machineCode, "01");
}

TEST_P(Startup, OfflineStartOfANeverSetUpTillEndsAfterTheLogin)
{
    // Store template only: no master data, never online. Operators come from the store, so add one.
    f->writeConnection(onPostgres() ? "127.0.0.1,1" : f->folder.file("no-such-server"));
    EXPECT_TRUE(hv::WriteSetting(f->folder.file("POS.ini"), "Options", "MachineId", "1"));
    // Creates POS.mdb from the template. The seeded operator and shift let the login succeed, so
    // the refusal comes afterwards, for the missing basic data.
    hv::store::EnsureStoreFromTemplate(f->folder.path());
    {
        hv::Db s = hv::store::OpenLocalStore(f->folder.file("POS.mdb"), "seed");
        s.exec("insert into PosOperator(OperatorId, Code, Name, Password, SysManager) values(1,'001','张三','1',0)");
        s.exec("insert into PosClassNo(ClassId, ClassCode, ClassName) values(1,'01','早班')");
        s.close();
    }
    f->prompter.answerYes();
    f->dialogs.loginWith({"001|1|早班"});
    EXPECT_FALSE(f->start());
    EXPECT_EQ(f->prompter.texts().last(),
              "无法进入『断网销售』模式，因为有些基本料还未下载到本地。\r\n请进入『连网销售』模式，系统会自动从服务器上下载基本资料并配置该POS机。");
}

TEST_P(Startup, RefusalsEndTheStart)
{
    struct Case {
        const char* name;
        std::function<void(StartupFixture&)> arrange;
        QStringList messages;
    };
    // The unreachable server, chosen once for every case.
    const QString unreachable = onPostgres() ? "127.0.0.1,1" : "./no-such-server";
    const Case cases[] = {
        {"offline question answered no",
         [&](StartupFixture& f) {
             f.writeConnection(unreachable);
             EXPECT_TRUE(hv::WriteSetting(f.folder.file("POS.ini"), "Options", "MachineId", "1"));
             f.prompter.answerNo();
         },
         {"无法连接到服务器！现在只能进入『断网销售』模式。 \r\n您想进入『断网销售』模式吗？"}},
        {"unregistered till offline",
         [&](StartupFixture& f) { f.writeConnection(unreachable); },
         {"无法连接到服务器,注册POS机失败！"}},
        {"no account set",
         [](StartupFixture& f) {
             // The account-set row in the system database is deleted, giving the two messages
             // expected for this case.
             f.createBackOffice();
             f.writeConnection(f.target.serverName);
             bo::OpenSystemDatabase(f.target).exec("delete from AccountSet");
         },
         {"没有找到POS帐套！请在服务器设置POS帐套。", "无法取得帐套信息！"}},
        {"no selling store",
         [](StartupFixture& f) {
             // The selling store is cleared in all three places the startup may take it from.
             f.createBackOffice();
             f.writeConnection(f.target.serverName);
             bo::OpenSystemDatabase(f.target).exec("update AccountSet set SeleStore=0");
             f.openAccount().exec("update S_AccountInfo set SeleStore=0");
             f.openAccount().exec("update B_Store set IsPos=0");
         },
         {"没有设置POS机销售仓库！请在后台仓库资料中设置。"}},
        {"registration cancelled",
         [](StartupFixture& f) {
             f.createBackOffice();
             f.writeConnection(f.target.serverName);
             f.dialogs.registration.push_back([](cashier::RegisterMachineSession&) { return false; });
         },
         {}},
        {"till number cannot be saved",
         [](StartupFixture& f) {
             f.createBackOffice();
             f.writeConnection(f.target.serverName);
             f.dialogs.registration.push_back([&f](cashier::RegisterMachineSession& s) {
                 // POS.ini cannot be replaced while a folder holds its name.
                 const QString ini = f.folder.file("POS.ini");
                 // A directory under the POS.ini name makes the write fail. The file is moved
                 // aside for the duration of confirm and restored before the check.
                 EXPECT_TRUE(QFile::rename(ini, ini + ".away") && QDir().mkdir(ini));
                 const bool registered = s.confirm("02");
                 EXPECT_TRUE(QDir().rmdir(ini) && QFile::rename(ini + ".away", ini));
                 // The number stays free for the next try.
                 EXPECT_EQ(f.openAccount().scalar("select count(*) from PosMachine where MachineCode='02' and IsRegister=0").toInt(), 1);
                 return registered;
             });
         },
         {"无法保存POS机号到 POS.ini！"}},
        {"login cancelled",
         [](StartupFixture& f) {
             f.createBackOffice();
             f.writeConnection(f.target.serverName);
             EXPECT_TRUE(hv::WriteSetting(f.folder.file("POS.ini"), "Options", "MachineId", "1"));
             f.dialogs.login.push_back([](cashier::LoginSession&) { return false; });
         },
         {}},
        {"connect dialog cancelled", [](StartupFixture& f) { f.dialogs.connect.push_back([](hv::ConnectDialogSession&) { return false; }); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, which replaces and destroys the previous one.
        f = std::make_unique<StartupFixture>(onPostgres());
        c.arrange(*f);
        EXPECT_FALSE(f->start());
        // Messages are compared exactly; an empty list means the start ended silently on a cancel.
        EXPECT_EQ(f->prompter.texts(), c.messages);
        EXPECT_EQ(f->newBills, 0);
        // Every scripted yes/no must have been asked for, so a case that stops early fails here.
        EXPECT_TRUE(f->prompter.allAnswersUsed());
    }
}

TEST_P(Startup, AbsurdSettingsAreRefusedAtStartNamingTheSetting)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> options; // POS.ini [Options]
        const char* machineCode;
        // nullptr marks a case that must start, not one that must be refused.
        const char* named; // the setting the refusal names; nullptr: the till starts
    };
    const Case cases[] = {
        {"Digit below 0", {{"Digit", "-3"}}, "01", "Digit"},
        {"Digit above 4", {{"Digit", "5"}}, "01", "Digit"},
        {"negative PointRate", {{"PointRate", "-1"}}, "01", "PointRate"},
        {"MachineId no number", {{"MachineId", "abc"}}, "01", "MachineId"},
        {"MachineId zero", {{"MachineId", "0"}}, "01", "MachineId"},
        {"MachineId beyond an integer", {{"MachineId", "99999999999"}}, "01", "MachineId"},
        {"MachineId of no till", {{"MachineId", "7"}}, "01", "MachineId"},
        {"MachineCode not letters or digits", {}, "一号台", "MachineCode"},
        {"MachineCode empty", {}, "", "MachineCode"},
        {"MachineCode too long for a bill number", {}, "0123456789", "MachineCode"},
        {"sound settings", {{"Digit", "4"}, {"PointRate", "0"}}, "A12345678", nullptr},
        {"Digit no number takes 2", {{"Digit", "abc"}}, "01", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f = std::make_unique<StartupFixture>(onPostgres());
        // A till set up before, starting offline on its own store.
        f->writeConnection(onPostgres() ? "127.0.0.1,1" : f->folder.file("no-such-server"));
        const QString ini = f->folder.file("POS.ini");
        hv::WriteSetting(ini, "Options", "MachineId", "1");
        // The local store seeded below is store 1, marked as a selling store.
        hv::WriteSetting(ini, "Options", "SeleStore", "0");
        for (const auto& [key, value] : c.options)
            hv::WriteSetting(ini, "Options", key, QString::fromUtf8(value));
        hv::store::EnsureStoreFromTemplate(f->folder.path());
        {
            hv::Db s = hv::store::OpenLocalStore(f->folder.file("POS.mdb"), "seed");
            s.exec("insert into PosOperator(OperatorId, Code, Name, Password, SysManager) values(1,'001','张三','1',0)");
            s.exec("insert into PosClassNo(ClassId, ClassCode, ClassName) values(1,'01','早班')");
            s.exec("insert into B_Store(StoreId, Code, Name, IsPos) values(1,'01','总店',1)");
            // The machine code under test goes into the store's machine row for MachineId 1.
            s.exec("insert into PosMachine(MachineId, MachineCode, MachineName, IsRegister) values(1,:Code,'1号收银机',1)",
                   {{"Code", QString::fromUtf8(c.machineCode)}});
            s.close();
        }
        f->prompter.answerYes(); // offline sale
        f->dialogs.loginWith({"001|1|早班"});
        const bool started = f->start();
        // The start succeeds exactly when no setting is named.
        EXPECT_EQ(started, c.named == nullptr);
        if (c.named) {
            EXPECT_EQ(f->newBills, 0);
            ASSERT_FALSE(f->prompter.shown().empty());
            // The refusal is the last message shown; its title and text are checked.
            const auto& refusal = f->prompter.shown().back();
            EXPECT_EQ(refusal.title, "错误");
            EXPECT_TRUE(refusal.text.contains(QString::fromLatin1(c.named))) << refusal.text.toStdString();
        } else {
            EXPECT_EQ(f->newBills, 1);
            EXPECT_EQ(f->till.machineCode, QString::fromUtf8(c.machineCode));
        }
    }
    // f is the last case's fixture, Digit "abc". The check confirms that a non-number falls back
    // to 2.
    EXPECT_EQ(f->till.digit, 2);
}

TEST_P(Startup, ADamagedStoreIsSetAsideAndTheNextStartOpensAFreshOne)
{
    setUpOnlineTill();
    {
        QFile store(f->folder.file("POS.mdb"));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        // 64 KiB of generated bytes overwrite POS.mdb, so it is no longer a database.
        QByteArray junk(64 * 1024, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = static_cast<char>((i * 7919) % 251);
        store.write(junk);
    }
    EXPECT_FALSE(f->start());
    // Straight to the repair: a damaged store is no case for the upgrade's "有数据未上传！".
    ASSERT_EQ(f->prompter.texts().size(), 1);
    EXPECT_TRUE(f->prompter.texts()[0].startsWith("本地数据库损坏，系统自动修复，请重新进入系统。")) << f->prompter.texts()[0].toStdString();
    // The damaged file is set aside as a single .err file, and the second start opens a fresh
    // store.
    EXPECT_EQ(QDir(f->folder.path()).entryList({"*.err"}).size(), 1);

    f->prompter.clear();
    f->dialogs.loginWith({"001|1|早班"});
    f->prompter.answerNo();
    EXPECT_TRUE(f->start());
}

TEST_P(Startup, ADamagedStoreHandsItsUnsentBillsToTheFreshOne)
{
    setUpOnlineTill();
    hv::store::EnsureStoreFromTemplate(f->folder.path());
    const QString store = f->folder.file("POS.mdb");
    {
        hv::Db s = hv::store::OpenLocalStore(store, "seed");
        s.exec("insert into PosBill(BillNo, MachineId, Amount, RealAmount) values('01202401020007', 1, 3.5, 3.5)");
        s.exec("insert into PosDetail(BillNo, OrderId, GoodsId, Quantity, Price, Amount) values('01202401020007', 1, 1, 1, 3.5, 3.5)");
        // Checkpointing moves the bill rows out of the WAL into POS.mdb itself, so the damage
        // below hits the file that holds them.
        s.exec("pragma wal_checkpoint(TRUNCATE)");
        s.close();
    }
    // A page of the bill number index turns to zeros: the store fails its check, its bills can still be read.
    hv::Db pages = hv::Db::openSqlite(store, hv::DbKind::LocalStore);
    const int page = pages.scalar("select rootpage from sqlite_master where name='sqlite_autoindex_PosBill_1'").toInt();
    const int pageSize = pages.scalar("pragma page_size").toInt();
    pages.close();
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1. For example, root page 5 with 4096-byte pages is zeroed at
        // offset 16384.
        file.seek(qint64(page - 1) * pageSize);
        file.write(QByteArray(pageSize, '\0'));
    }
    EXPECT_FALSE(f->start());
    ASSERT_EQ(f->prompter.texts().size(), 1);
    EXPECT_TRUE(f->prompter.texts()[0].contains("已恢复未上传的单据 1 张")) << f->prompter.texts()[0].toStdString();

    f->prompter.clear();
    f->dialogs.loginWith({"001|1|早班"});
    f->prompter.answerNo();
    ASSERT_TRUE(f->start());
    // IsSent null marks the recovered bill as still unsent.
    EXPECT_EQ(f->link->store().scalar("select count(*) from PosBill where IsSent is null").toInt(), 1);
    EXPECT_DOUBLE_EQ(f->link->store().scalar("select Amount from PosDetail where BillNo='01202401020007'").toDouble(), 3.5);
}

TEST_P(Startup, AStoreWithoutATableOfTheTemplateIsRepairedWithItsBillsAndTheNextStartUsesIt)
{
    // The goods a scan looks up, the operators a login checks, the hot keys.
    const char* const tables[] = {"B_Goods", "PosOperator", "PosHelp"};
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        // The previous fixture is released before the next case builds its own.
        f.reset();
        f = std::make_unique<StartupFixture>(onPostgres());
        setUpOnlineTill();
        hv::store::EnsureStoreFromTemplate(f->folder.path());
        const QString store = f->folder.file("POS.mdb");
        {
            hv::Db s = hv::Db::openSqlite(store, hv::DbKind::LocalStore, "dropTable");
            s.exec("insert into PosBill(BillNo, MachineId, Amount, RealAmount) values('01202401020007', 1, 3.5, 3.5)");
            s.exec("insert into PosDetail(BillNo, OrderId, GoodsId, Quantity, Price, Amount) values('01202401020007', 1, 1, 1, 3.5, 3.5)");
            // Each case drops one template table after inserting an unsent bill.
            s.exec(QStringLiteral("drop table %1").arg(QLatin1String(table)));
            s.close();
        }
        EXPECT_FALSE(f->start());
        ASSERT_EQ(f->prompter.texts().size(), 1);
        const QString shown = f->prompter.texts()[0];
        EXPECT_TRUE(shown.startsWith(QStringLiteral("本地数据库缺少表 %1，系统自动修复，请重新进入系统。").arg(QLatin1String(table))))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains("已恢复未上传的单据 1 张")) << shown.toStdString();
        EXPECT_EQ(QDir(f->folder.path()).entryList({"*.err"}).size(), 1);
        // After the repair the new store has every table the DBStruct.mdb template lists.
        EXPECT_TRUE(hv::store::MissingStoreTables(store, f->folder.file("DBStruct.mdb")).isEmpty());

        f->prompter.clear();
        f->dialogs.loginWith({"001|1|早班"});
        f->prompter.answerNo();
        ASSERT_TRUE(f->start());
        EXPECT_EQ(f->link->store().scalar("select count(*) from PosBill where IsSent is null").toInt(), 1);
    }
}

TEST_P(Startup, AStoreThatCannotBeUsedEndsTheStartWithItsCauseAndIsLeftAlone)
{
    setUpOnlineTill();
    hv::store::EnsureStoreFromTemplate(f->folder.path());
    const QString store = f->folder.file("POS.mdb");
    // A folder where the store's log file belongs: the whole store cannot be opened for writing.
    ASSERT_TRUE(QDir(f->folder.path()).mkdir("POS.mdb-wal"));
    QFile::remove(f->folder.file("DBStruct.mdb")); // an upgrade is not at stake
    // The store's bytes before the start; empty if the file cannot be read.
    const QByteArray before = [&] {
        QFile file(store);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_FALSE(f->start());
    ASSERT_EQ(f->prompter.texts().size(), 1);
    EXPECT_TRUE(f->prompter.texts()[0].startsWith("本地数据库无法使用，系统没有做任何改动，请排除故障后重新进入系统。原因："))
        << f->prompter.texts()[0].toStdString();
    EXPECT_TRUE(f->prompter.texts()[0].contains("路径是一个文件夹")) << f->prompter.texts()[0].toStdString();
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // Nothing is set aside, backed up or left half-written: the store is left alone.
    EXPECT_TRUE(QDir(f->folder.path()).entryList({"*.err", "*.bak", "*.part"}).isEmpty());
}

TEST_P(Startup, AfterANewStoreTheCounterGoesOnAfterTheBackOfficesNumbers)
{
    setUpOnlineTill();
    const QDate today = f->clock.now().date();
    // The bill number is machine code, date and a 4-digit serial. If the back office's last is
    // 0012 for today, the fresh store must go on with 0013.
    const QString last = "01" + today.toString("yyyyMMdd") + "0012";
    f->openAccount().exec("insert into PosBill(BillNo, BillDate, StoreId, OperatorId, MachineId, Amount, RealAmount) "
                          "values(:BillNo, :BillDate, 1, 1, 1, 1, 1)",
                          {{"BillNo", last}, {"BillDate", f->clock.now()}});
    // Without this hook a fresh store has no counter row to carry on from the back office.
    f->hooks.syncBillCounter = [&] { cashier::SyncBillCounter(f->link->store(), f->link->server(), f->till.machineId); };
    f->dialogs.loginWith({"001|1|早班"});
    f->prompter.answerNo();
    // A fresh store (as after an upgrade or a repair) has no counter row.
    ASSERT_TRUE(f->start());
    EXPECT_EQ(cashier::NextBillNo(f->link->store(), f->till.machineCode, today, false),
              "01" + today.toString("yyyyMMdd") + "0013");
}

TEST_P(Startup, AFullDownloadWithoutAChosenStoreKeepsTheLocalGoods)
{
    setUpOnlineTill();
    // Sets SeleStore=1 in both back-office databases, leaving the till without a chosen store
    // (storeId 0 below).
    bo::OpenSystemDatabase(f->target).exec("update AccountSet set SeleStore=1");
    f->openAccount().exec("update S_AccountInfo set SeleStore=1");
    hv::store::EnsureStoreFromTemplate(f->folder.path());
    {
        hv::Db s = hv::store::OpenLocalStore(f->folder.file("POS.mdb"), "seed");
        // One goods row from an earlier download, which the full download must keep.
        s.exec("insert into B_Goods(GoodsId, Code, Name, SPrice1, IsUsed) values(7, 'G7', '上次下载的货品', 2, 1)");
        s.close();
    }
    f->dialogs.loginWith({"001|1|早班"});
    f->prompter.answerYes(); // download the goods
    ASSERT_TRUE(f->start());
    EXPECT_EQ(f->till.storeId, 0);
    EXPECT_EQ(f->link->store().scalar("select count(*) from B_Goods").toInt(), 1);
    EXPECT_TRUE(f->prompter.texts().contains(exchange::kNoStoreForGoodsText)) << f->prompter.texts().join(" / ").toStdString();
    // The rest of the full download came down.
    EXPECT_GT(f->link->store().scalar("select count(*) from B_VIPCards").toInt(), 0);
}

TEST_P(Startup, TillDateDifferentFromServerDateIsReported)
{
    setUpOnlineTill();
    // The till's clock runs three days behind the server.
    f->clock.set(QDateTime::currentDateTime().addDays(-3));
    f->dialogs.loginWith({"001|1|早班"});
    f->prompter.answerNo();
    ASSERT_TRUE(f->start());
    ASSERT_FALSE(f->prompter.shown().empty());
    // The date message is the first one shown, and the start still succeeds.
    EXPECT_EQ(f->prompter.shown().front().text, "该收银机的日期与服务器的日期不相同！，请校对时间。");
    EXPECT_EQ(f->prompter.shown().front().title, "");
}

TEST_P(Startup, NewerUpdaterIsPutInPlaceAndStartedInsteadOfTheTill)
{
    setUpOnlineTill();
    const QString marker = f->folder.file("updater-ran");
    QFile updater(f->folder.file("AutoUpdate.new"));
    ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
    // A shell script that only creates the marker, so the test can see that it ran.
    updater.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    updater.close();
    QFile::setPermissions(updater.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    f->hooks.updateCheck = [] { return true; };
    EXPECT_FALSE(f->start());
    EXPECT_FALSE(QFile::exists(f->folder.file("AutoUpdate.new")));
    EXPECT_TRUE(QFile::exists(f->folder.file("AutoUpdate")));
    EXPECT_EQ(hv::ReadSetting(f->folder.file("AutoUpdate.ini"), "AutoUpdate", "UpdateType"), "once");
    // The updater runs on its own, so the test polls for the marker for up to 50 × 100 ms = 5 s.
    for (int i = 0; i < 50 && !QFile::exists(marker); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(QFile::exists(marker));

    // Without a newer version the till starts as usual.
    f = std::make_unique<StartupFixture>(onPostgres());
    setUpOnlineTill();
    // An updater that exits at once; with updateCheck false it is not started instead of the till.
    QFile::copy("/bin/true", f->folder.file("AutoUpdate"));
    f->hooks.updateCheck = [] { return false; };
    f->dialogs.loginWith({"001|1|早班"});
    f->prompter.answerNo();
    EXPECT_TRUE(f->start());
}



TEST_P(Startup, RightsPasswordChangeAndLock)
{
    setUpOnlineTill();
    // Operator 002 lacks right 5, so CheckRight must ask for an administrator.
    f->dialogs.loginWith({"002|2|早班"}); // an operator without rights
    f->prompter.answerNo();
    ASSERT_TRUE(f->start());
    cashier::CashierEnv& env = *f->env;

    // Right 5 asked by an operator without it: the administrator must be a system manager holding it.
    f->dialogs.adminWith("001", "1"); // holds rights but is no system manager
    EXPECT_FALSE(cashier::CheckRight(env, f->dialogs, cashier::Right::DeleteBill));
    f->dialogs.adminWith("999", "wrong");
    EXPECT_FALSE(cashier::CheckRight(env, f->dialogs, cashier::Right::DeleteBill));
    f->dialogs.adminWith("999", "9");
    EXPECT_TRUE(cashier::CheckRight(env, f->dialogs, cashier::Right::DeleteBill));
    // Removing right 5 from 999 makes the same credentials fail.
    f->openAccount().exec("delete from PosOperatorRight where OperatorId=(select OperatorId from PosOperator where Code='999') and RightId=5");
    f->dialogs.adminWith("999", "9");
    EXPECT_FALSE(cashier::CheckRight(env, f->dialogs, cashier::Right::DeleteBill));
    f->dialogs.admin.push_back([](cashier::AdminAuthorisation&) { return false; }); // cancelled
    EXPECT_FALSE(cashier::CheckRight(env, f->dialogs, cashier::Right::DeleteBill));
    // The checks showed no prompter message: the last text is still the download question.
    EXPECT_TRUE(f->prompter.texts().endsWith("是否从服务器下载货品资料到本地？"));

    // Lock screen: the master code or the cashier's own password.
    cashier::LockSession lock(env);
    f->prompter.clear();
    EXPECT_FALSE(lock.tryUnlock("1"));
    EXPECT_TRUE(lock.tryUnlock(" 3152 "));
    EXPECT_TRUE(lock.tryUnlock("2"));
    // Only the failed unlock shows a message.
    EXPECT_EQ(f->prompter.texts(), QStringList{"输入的密码不正确！"});

    // Password change: wrong old, differing new ones, then online on both stores.
    cashier::ChangePasswordSession change(env);
    f->prompter.clear();
    EXPECT_FALSE(change.confirm("x", "a", "a"));
    EXPECT_FALSE(change.confirm("2", "a", "b"));
    // After differing new passwords the focus goes to the first new-password field.
    EXPECT_EQ(change.focus(), cashier::ChangePasswordSession::Focus::New1);
    EXPECT_TRUE(change.confirm("2", "new", "new"));
    EXPECT_EQ(f->prompter.texts(), (QStringList{"您输入的旧密码不正确！", "两次输入的新密码不相同！", "修改密码成功！"}));
    EXPECT_EQ(f->openAccount().scalar("select Password from PosOperator where Code='002'").toString(), "new");
    EXPECT_EQ(f->link->store().scalar("select Password from PosOperator where Code='002'").toString(), "new");
    // Offline the password stays.
    f->link->setOnline(false);
    f->prompter.clear();
    // Offline, confirm still returns true, but the message is shown and the password stays
    // unchanged.
    EXPECT_TRUE(change.confirm("new", "newer", "newer"));
    EXPECT_EQ(f->prompter.texts(), QStringList{"修改密码需要在『连网销售』模式下进行！请切换到『连网销售』模式再修改密码。"});
    EXPECT_EQ(f->link->store().scalar("select Password from PosOperator where Code='002'").toString(), "new");
}

TEST_P(Startup, ExitAsksAndOffersToUploadUnsentBills)
{
    setUpOnlineTill();
    f->dialogs.loginWith({"001|1|早班"});
    f->prompter.answerNo();
    ASSERT_TRUE(f->start());
    f->prompter.clear();

    f->prompter.answerNo();
    // Answering No to the exit question keeps the till running.
    EXPECT_FALSE(cashier::ExitRequest(*f->env, f->hooks));

    // No unsent bills: one question only.
    f->prompter.answerYes();
    EXPECT_TRUE(cashier::ExitRequest(*f->env, f->hooks));

    // An unsent bill while offline and the server gone: switch fails, then "上传数据失败！".
    f->link->store().exec("insert into PosBill(BillNo, StoreId, OperatorId) values('0120240101 0001', 1, 1)");
    f->link->setOnline(false);
    // With the server unreachable, switching online fails before any upload is tried.
    EXPECT_TRUE(hv::WriteSetting(f->folder.file("POS.ini"), "Connection", "ServerName", onPostgres() ? "127.0.0.1,1" : "./no-such-server"));
    f->prompter.clear();
    f->prompter.answerYes();
    // Two Yes answers: one to exit, one to upload the unsent bill.
    f->prompter.answerYes();
    int uploads = 0;
    f->hooks.uploadUnsentBills = [&] { ++uploads; };
    EXPECT_TRUE(cashier::ExitRequest(*f->env, f->hooks));
    // The upload hook never runs because the switch to online failed first.
    EXPECT_EQ(uploads, 0);
    ASSERT_GE(f->prompter.texts().size(), 4);
    EXPECT_TRUE(f->prompter.texts()[2].endsWith(" 切换到『连网销售』模式失败。"));
    EXPECT_EQ(f->prompter.texts().last(), "上传数据失败！");
}
