/*
 * Builds a till on a fresh program folder's local store, and can later point it at a new, empty
 * back office of either kind. openTill assembles the store, server link, till context,
 * environment, IC debit and sale engine in that order, each built from the ones before it, and
 * TearDown releases them in reverse. goOnline picks a target and a database name, and goOnlineAt
 * creates the back office, writes its connection into the link's ini file, connects and adds store
 * 1. Goods go to whichever database the link currently uses, and scan and save drive the engine
 * the way the till does.
 */
#include "SaleFixture.h"

#include "BackOffice.h"
#include "IniFile.h"

#include <QDir>

void SaleFixture::setUpTill()
{
    // The template must be in the folder before openTill opens POS.mdb from it.
    folder.putTemplate(true);
    openTill();
}

void SaleFixture::openTill()
{
    store = hv::Db::openSqlite(folder.file(QStringLiteral("POS.mdb")), hv::DbKind::LocalStore);
    link = std::make_unique<hv::ServerLink>(folder.path(), prompter, clock);
    link->setStore(store);
    // The till starts offline, so goods and bills go to the local store until goOnline is called.
    link->setOnline(false);
    till.operatorId = 7;
    till.operatorCode = QStringLiteral("007");
    till.classId = 2;
    till.machineId = 3;
    till.machineCode = QStringLiteral("01");
    till.storeId = 1;
    till.salesmanCode = QStringLiteral("S1");
    till.salesmanName = QStringLiteral("张三");
    // The environment bundles the link, the prompter and the till context, and the debit and the
    // engine are built from it next.
    env = std::make_unique<cashier::CashierEnv>(cashier::CashierEnv{*link, prompter, till});
    icDebit = std::make_unique<tenders::IcJournalDebit>(*env);
    engine = std::make_unique<cashier::SaleEngine>(*env, *icDebit);
    // Opens an empty bill so a test can scan straight away.
    engine->newBill();
}

void SaleFixture::TearDown()
{
    // Objects are released in the reverse order of openTill, engine first and link last, so each
    // goes before those it was built from. The store closes after the link that was given it.
    engine.reset();
    icDebit.reset();
    env.reset();
    link.reset();
    store.close();
    // pgDatabase is set only on the PostgreSQL path, so an embedded back office is left in the
    // folder.
    if (!pgDatabase.isEmpty())
        testenv::dropPgDatabase(pgDatabase);
}

void SaleFixture::goOnline(Backend kind)
{
    bo::Target target;
    QString dbName;
    if (kind == Backend::PostgreSQL) {
        target = {testenv::pg()->host, testenv::pg()->user, testenv::pg()->password};
        // A database of its own; RecreateBackOffice creates it.
        dbName = QStringLiteral("se_") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                 QString::number(reinterpret_cast<quintptr>(this) % 100000);
        // The name joins the millisecond clock and the fixture's address modulo 100000, e.g. "se_"
        // + "1700000000000" + "4242". It is recorded before the database is created, so TearDown
        // drops it even if later steps fail.
        pgDatabase = dbName;
    } else {
        QDir().mkpath(folder.file(QStringLiteral("bo")));
        // For the embedded kind the server name is the bo folder inside the program folder.
        target = {folder.file(QStringLiteral("bo")), QStringLiteral("sa"), QStringLiteral("pw")};
        dbName = QStringLiteral("shop");
    }
    goOnlineAt(target, dbName);
    backend = kind;
}

void SaleFixture::goOnlineAt(const bo::Target& target, const QString& dbName)
{
    bo::DemoOptions demo;
    demo.demoData = false;
    demo.goodsCount = 0;
    bo::RecreateBackOffice(target, dbName, demo);
    const QString ini = link->iniPath();
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("ServerName"), target.serverName));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginName"), target.login));
    // The ini file keeps a scrambled password, while connectServer below gets the plain one.
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginPwd"), hv::ScrambleLoginPwd(target.password)));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("DBName"), dbName));
    EXPECT_TRUE(link->connectServer(target.serverName, target.login, dbName, target.password));
    link->setOnline(true);
    // Store 1 with IsPos set matches the till.storeId that openTill assigns.
    link->server().exec(QStringLiteral("insert into B_Store(StoreId,Code,Name,IsPos) values(:StoreId,:Code,:Name,1)"),
                        {{QStringLiteral("StoreId"), 1}, {QStringLiteral("Code"), QStringLiteral("01")},
                         {QStringLiteral("Name"), QStringLiteral("中心店")}});
}

void SaleFixture::addGoods(int id, const QString& code, const QString& barCode, const QString& name, double sprice1,
                           const hv::Params& extra)
{
    // goodsDb follows link->current(), so the same call fills the local store offline and the back
    // office online.
    addGoodsTo(goodsDb(), id, code, barCode, name, sprice1, extra);
}

void SaleFixture::addGoodsTo(const hv::Db& db, int id, const QString& code, const QString& barCode,
                             const QString& name, double sprice1, const hv::Params& extra)
{
    hv::Params p{{QStringLiteral("GoodsId"), id},      {QStringLiteral("Code"), code},
                 {QStringLiteral("BarCode"), barCode}, {QStringLiteral("Name"), name},
                 {QStringLiteral("Unit1"), QStringLiteral("个")}, {QStringLiteral("SPrice1"), sprice1},
                 {QStringLiteral("SPMakeQty"), 0.0},  {QStringLiteral("SPQuantity"), 0.0},
                 {QStringLiteral("IsUsed"), 1},       {QStringLiteral("IsCombine"), 0},
                 {QStringLiteral("IsStock"), 1}};
    // Extra keys replace defaults without regard to case and keep the default's spelling. For
    // example, {"sprice1", 12} sets SPrice1 to 12. Keys with no matching default are appended as
    // new columns.
    for (const auto& [k, v] : extra) {
        bool replaced = false;
        for (auto& [pk, pv] : p)
            if (pk.compare(k, Qt::CaseInsensitive) == 0) {
                pv = v;
                replaced = true;
            }
        if (!replaced)
            p.emplace_back(k, v);
    }
    QStringList cols, vals;
    for (const auto& [k, v] : p) {
        cols << k;
        // Each column gets a named placeholder of the same name, so values are bound, not written
        // into the statement: "insert into B_Goods(GoodsId,...) values(:GoodsId,...)".
        vals << u':' + k;
    }
    db.exec(QStringLiteral("insert into B_Goods(%1) values(%2)").arg(cols.join(u','), vals.join(u',')), p);
}

cashier::EntryResult SaleFixture::scan(const QString& text, double quantity, double price, double discount)
{
    // scan takes the discount as a percentage where 100 means none, and enterGoods expects it
    // before quantity and price.
    return engine->enterGoods(text, hv::Money::fromDouble(discount), quantity, price);
}

cashier::SaveResult SaleFixture::save()
{
    // Totals come first, then the bill number, then the save in till-sale mode.
    engine->computeBillTotals();
    engine->assignBillNumber();
    return engine->saveBill(cashier::SaveMode::TillSale);
}

QVariant SaleFixture::value(const hv::Db& db, const QString& sql, const hv::Params& params) const
{
    return db.scalar(sql, params);
}
