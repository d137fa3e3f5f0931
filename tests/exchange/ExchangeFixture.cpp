/*
 * Builds the shared setting for exchange tests. SetUp opens the local POS.mdb store, links it to a
 * server connection, and creates a demo back-office database: on PostgreSQL under a random name,
 * otherwise as shop in a folder. It writes that connection into the link's ini and connects
 * online. TearDown releases the cashier environment and the link before closing the store and
 * dropping the database. Test bills go straight into the local PosBill and PosDetail tables, and
 * stock is read back from the server's D_Stock.
 */
#include "ExchangeFixture.h"

#include "IniFile.h"
#include "OpenBill.h"
#include "TableOps.h"
#include "Upload.h"

#include <QDir>
#include <QUuid>

// Sums quantity times price as plain doubles; PutUnsentBill turns the total into Money afterwards.
double TestBill::amount() const
{
    double sum = 0;
    for (const Line& l : lines)
        sum += l.quantity * l.price;
    return sum;
}

const std::vector<CouponClashCase>& CouponClashCases()
{
    // Built once as a function-local static, so every caller gets the same vector. The references
    // show full-width commas, with or without a following space, between coupon codes; "0" yields
    // none.
    static const std::vector<CouponClashCase> cases{
        {"QJ0004", 0, nullptr, {{"QJ0004", 0}}, nullptr}, // a bank card's reference
        {"QJ0001， QJ0002", 30, nullptr, {{"QJ0001", 1}, {"QJ0002", 1}}, nullptr},
        {"QJ0003，QJ0004", 150, "QJ0003", {{"QJ0003", 1}, {"QJ0004", 1}}, "QJ0003"},
        {"QJ0006", 50, nullptr, {{"QJ0006", 1}}, "QJ0006"}, // used before the sale
        {"0", 30, nullptr, {}, nullptr},                  // an amount typed by hand
    };
    return cases;
}

void PutUnsentBill(const hv::Db& store, const TestBill& bill)
{
    cashier::BillHeader h;
    h.billNo = bill.billNo;
    h.billDate = bill.billDate;
    h.storeId = bill.storeId;
    h.operatorId = bill.operatorId;
    h.classId = 1;
    h.machineId = 1;
    h.insiderCode = bill.insiderCode;
    // Points are stored only for a member bill; without an insider code they are zero.
    h.points = hv::Money::fromDouble(bill.insiderCode.isEmpty() ? 0 : bill.points());
    h.amount = hv::Money::fromDouble(bill.amount());
    h.realAmount = h.amount;
    h.cardNo = bill.cardNo;
    h.cardAmount2 = hv::Money::fromDouble(bill.cardAmount2);
    h.cardAmount3 = hv::Money::fromDouble(bill.cardAmount3);
    // Cash covers what the two card amounts leave. For example, a 30 total with 10 on card 2 and
    // none on card 3 gives 20 in cash.
    h.cashAmount = h.amount - h.cardAmount2 - h.cardAmount3;
    std::vector<cashier::BillLine> lines;
    int order = 1;
    for (const TestBill::Line& l : bill.lines) {
        cashier::BillLine line;
        line.billNo = bill.billNo;
        // Order numbers start at 1 and follow the order of the test lines.
        line.orderId = order++;
        line.goodsId = l.goodsId;
        line.quantity = l.quantity;
        line.price = l.price;
        line.amount = hv::Money::fromDouble(l.quantity * l.price);
        line.sprice1 = l.price;
        lines.push_back(line);
    }
    // The header and line inserts share one transaction, committed after both.
    hv::Transaction t(store);
    hv::RowSet header = h.toRows();
    hv::InsertEachRow(hv::BuildCommonInsert(QStringLiteral("PosBill"), header, store), header, store);
    hv::RowSet rows = cashier::LineRows(lines);
    hv::InsertEachRow(hv::BuildCommonInsert(QStringLiteral("PosDetail"), rows, store), rows, store);
    t.commit();
}

void TestBackOffice::create(const testenv::ProgramFolder& folder, bool onPostgres, const QString& pgHost)
{
    postgres = onPostgres;
    if (onPostgres) {
        target = {pgHost.isEmpty() ? testenv::pg()->host : pgHost, testenv::pg()->user, testenv::pg()->password};
        // Takes the first 12 hex digits of a random UUID, so separate runs on one server get
        // different database names.
        dbName = QStringLiteral("ex_") + QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
    } else {
        // The non-PostgreSQL back office uses the folder bo inside the program folder as its
        // server name, so the folder is made before the database is created.
        target = {folder.file(QStringLiteral("bo")), QStringLiteral("sa"), QStringLiteral("pw")};
        QDir().mkpath(target.serverName);
        dbName = QStringLiteral("shop");
    }
    bo::DemoOptions demo;
    demo.goodsCount = 20;
    demo.members = 6;
    bo::RecreateAccountDatabase(target, dbName, demo);
}

void TestBackOffice::writeConnection(const QString& ini) const
{
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("ServerName"), target.serverName));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginName"), target.login));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginPwd"), hv::ScrambleLoginPwd(target.password)));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("DBName"), dbName));
}

void TestBackOffice::drop() const
{
    // Drops only a PostgreSQL database that this fixture named on the test host. A back office
    // created on another pgHost is left in place.
    if (postgres && !dbName.isEmpty() && target.serverName == testenv::pg()->host)
        testenv::dropPgDatabase(dbName);
}

void ExchangeFixture::SetUp()
{
    REQUIRE_BACK_OFFICE(kind_);
    folder.putTemplate(true);
    store = hv::Db::openSqlite(folder.file(QStringLiteral("POS.mdb")), hv::DbKind::LocalStore);
    link = std::make_unique<hv::ServerLink>(folder.path(), prompter, clock);
    link->setStore(store);
    till.operatorId = 1;
    till.machineId = 1;
    till.machineCode = QStringLiteral("01");
    till.storeId = 1;
    env = std::make_unique<cashier::CashierEnv>(cashier::CashierEnv{*link, prompter, till});

    backOffice.create(folder, onPostgres());
    // The connection settings go into the link's ini before connectServer is called.
    backOffice.writeConnection(link->iniPath());
    ASSERT_TRUE(link->connectServer(backOffice.target.serverName, backOffice.target.login, backOffice.dbName,
                                    backOffice.target.password));
    link->setOnline(true);
}

void ExchangeFixture::TearDown()
{
    // env was built from *link, so it is released first. The store is closed only after both are
    // gone.
    env.reset();
    link.reset();
    store.close();
    backOffice.drop();
}

double ExchangeFixture::stock(int goodsId) const
{
    // coalesce gives 0 when the goods has no stock rows.
    return serverValue(QStringLiteral("select coalesce(sum(Quantity),0) from D_Stock where StoreId=1 and GoodsId=:G"),
                       {{QStringLiteral("G"), goodsId}})
        .toDouble();
}

TestBill ExchangeFixture::bill(int n, std::vector<TestBill::Line> lines) const
{
    TestBill b;
    // n is padded to three digits: bill(7) gets 01202403050007.
    b.billNo = QStringLiteral("01202403050%1").arg(n, 3, 10, QChar(u'0'));
    // Each bill is 37 s and 7 ms later than the previous n, so no two bills share a time.
    b.billDate = QDateTime(QDate(2024, 3, 5), QTime(8, 0)).addSecs(n * 37).addMSecs(n * 7);
    b.lines = std::move(lines);
    return b;
}
