/*
 * Checks tillsync::DeliveryService ticks on each back office. Each test puts unsent bills into the
 * till's local store, ticks, and checks the server's rows, stock, member cards and coupons, the
 * local IsSent marks and the lines of SyncErrorLog.txt. SetUp builds the service over the
 * fixture's folder and clock only after the base setup succeeded. The log lines start with the
 * fixture clock's fixed time, so exact lines can be compared. Helpers read a local mark, count
 * server rows per bill and read the log.
 */
#include "ExchangeFixture.h"

#include "DemoData.h"
#include "Delivery.h"
#include "IniFile.h"
#include "LocalStore.h"

#include <QFile>

class SyncDelivery : public ExchangeOnBackOffice {
protected:
    void SetUp() override
    {
        ExchangeOnBackOffice::SetUp();
        // The service is only built when the base setup neither failed nor skipped.
        if (!HasFatalFailure() && !IsSkipped())
            delivery = std::make_unique<tillsync::DeliveryService>(folder.path(), clock);
    }
    void TearDown() override
    {
        // The service is released before the base TearDown closes the store and the back office.
        delivery.reset();
        ExchangeOnBackOffice::TearDown();
    }
    QVariant sent(const QString& billNo) const
    {
        // A null result means the bill is still there unsent; an invalid one means the local row
        // is gone, and the tests tell the two apart.
        return localValue("select IsSent from PosBill where BillNo=:B", {{"B", billNo}});
    }
    int serverCount(const QString& table, const QString& billNo) const
    {
        // The table name is pasted into the SQL, so only the test's own constant names are passed.
        return serverValue("select count(*) from " + table + " where BillNo=:B", {{"B", billNo}}).toInt();
    }
    QStringList logLines() const
    {
        QFile f(folder.file("SyncErrorLog.txt"));
        // No log file reads as an empty list, the same as nothing logged.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    std::unique_ptr<tillsync::DeliveryService> delivery;
};

TAVMO_ON_BACK_OFFICES(SyncDelivery);

TEST_P(SyncDelivery, OneBillPerTickSmallestNumberFirstWithItsEffects)
{
    const QString card = QString::fromLatin1(bo::demo::kStoredCard);
    const double balance = serverValue("select Amount from B_VIPCards where CardNo=:C", {{"C", card}}).toDouble();
    const double points = serverValue("select UsedCount from B_VIPCards where CardNo=:C", {{"C", card}}).toDouble();
    const double stock12 = stock(12);
    // Quantity 1.006 moves the stock by 1.01, checked at the stock assertion below.
    TestBill second = bill(2, {{12, 1.006, 3.5}});
    second.insiderCode = card;
    second.cardAmount3 = 3;
    // The two coupons are joined by the full-width comma used between coupon numbers.
    second.cardNo = "QJ0003，QJ0004";
    second.cardAmount2 = 0.5;
    TestBill first = bill(1, {{1, 1, 10}});
    // An unknown member code does not stop delivery and writes no log line.
    first.insiderCode = "NOT-A-CARD"; // no error for TillSync
    // The second bill is put first, so the tick order comes from the bill number, not from
    // insertion.
    PutUnsentBill(store, second);
    PutUnsentBill(store, first);

    ASSERT_TRUE(delivery->tick());
    EXPECT_EQ(sent(first.billNo).toInt(), 1);
    EXPECT_TRUE(sent(second.billNo).isNull());
    EXPECT_EQ(delivery->unsentBills(), 1);
    EXPECT_EQ(delivery->intervalMs(), tillsync::kTickIntervalMs);

    ASSERT_TRUE(delivery->tick());
    EXPECT_EQ(sent(second.billNo).toInt(), 1);
    EXPECT_EQ(delivery->unsentBills(), 0);
    EXPECT_EQ(serverCount("PosBill", second.billNo), 1);
    EXPECT_EQ(serverCount("PosDetail", second.billNo), 1);
    // The stock moves by the quantity with two decimals.
    EXPECT_NEAR(stock(12), stock12 - 1.01, 1e-9);
    // The stored-value payment of 3 comes off the balance.
    EXPECT_DOUBLE_EQ(serverValue("select Amount from B_VIPCards where CardNo=:C", {{"C", card}}).toDouble(), balance - 3);
    EXPECT_DOUBLE_EQ(serverValue("select UsedCount from B_VIPCards where CardNo=:C", {{"C", card}}).toDouble(), points + 3);
    EXPECT_EQ(serverValue("select count(*) from B_GoodsTicket where IsEnd=1 and TicketNo in ('QJ0003','QJ0004')").toInt(), 2);
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join("\n").toStdString();
}

TEST_P(SyncDelivery, AnOfflineSaleThatOverdrawsTheCardIsDeliveredAndLogged)
{
    const QString card = QString::fromLatin1(bo::demo::kStoredCard);
    const double balance = serverValue("select Amount from B_VIPCards where CardNo=:C", {{"C", card}}).toDouble();
    // Another till spent the balance meanwhile; this till's copy still allowed the sale.
    TestBill b = bill(1, {{1, 1, balance + 5}});
    b.insiderCode = card;
    b.cardAmount3 = balance + 5;
    PutUnsentBill(store, b);

    ASSERT_TRUE(delivery->tick());
    EXPECT_EQ(sent(b.billNo).toInt(), 1);
    EXPECT_DOUBLE_EQ(serverValue("select Amount from B_VIPCards where CardNo=:C", {{"C", card}}).toDouble(), -5);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().first().contains("单据已上传，但会员卡" + card + "的余额已为负数：-5.00")) << logLines().first().toStdString();
    EXPECT_TRUE(logLines().first().endsWith(",BillNo:" + b.billNo));
}

TEST_P(SyncDelivery, NumberTakenOnTheServerIsDeliveredWithA)
{
    TestBill b = bill(1, {{1, 2, 10}, {12, 1, 3.5}});
    PutUnsentBill(store, b);
    // Takes the bill's number on the server with an amount of 99, so the tick renames the bill to
    // number plus "A".
    link->server().exec("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,Amount) values(:B,:D,1,1,99)",
                        {{"B", b.billNo}, {"D", b.billDate}});
    delivery->tick();
    const QString renamed = b.billNo + "A";
    EXPECT_EQ(sent(renamed).toInt(), 1);
    EXPECT_FALSE(sent(b.billNo).isValid());
    // The local bill and both its lines carry the new number too.
    EXPECT_EQ(localValue("select count(*) from PosDetail where BillNo=:B", {{"B", renamed}}).toInt(), 2);
    EXPECT_EQ(serverCount("PosBill", renamed), 1);
    EXPECT_EQ(serverCount("PosDetail", renamed), 2);
}

TEST_P(SyncDelivery, BillAlreadyThereIsOnlyMarked)
{
    TestBill b = bill(1, {{1, 2, 10}});
    PutUnsentBill(store, b);
    // Unlike the test above, the server row has the bill's own amount; the tick only marks the
    // local bill, adding no lines and moving no stock.
    link->server().exec("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,Amount) values(:B,:D,1,1,:A)",
                        {{"B", b.billNo}, {"D", b.billDate}, {"A", b.amount()}});
    const double stock1 = stock(1);
    delivery->tick();
    EXPECT_EQ(sent(b.billNo).toInt(), 1);
    EXPECT_EQ(serverCount("PosDetail", b.billNo), 0) << "nothing was inserted";
    EXPECT_DOUBLE_EQ(stock(1), stock1);
}

// A refused bill is logged with its number, keeps its number here even when
// "A" was appended for the attempt, and is tried again at the next tick.
TEST_P(SyncDelivery, RefusedBillKeepsItsNumberAndIsLogged)
{
    struct Case {
        int storeId, operatorId;
        const char* refusal;
    };
    // A store of 0 and an operator of 0 each give their own refusal text.
    const Case cases[] = {{0, 1, "没有选择销售仓库! "}, {1, 0, "收银员为空! "}};
    int n = 1;
    for (const Case& c : cases) {
        // Each case starts from an empty local store and no log.
        store.exec("delete from PosBill");
        store.exec("delete from PosDetail");
        QFile::remove(folder.file("SyncErrorLog.txt"));
        TestBill b = bill(n++, {{1, 1, 10}});
        b.storeId = c.storeId;
        b.operatorId = c.operatorId;
        PutUnsentBill(store, b);
        // The number is taken, so the attempt uses number plus "A", which the server then refuses.
        link->server().exec("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,Amount) values(:B,:D,1,1,99)",
                            {{"B", b.billNo}, {"D", b.billDate}});
        delivery->tick();
        // Two ticks give two log lines, showing the refused bill is tried again.
        delivery->tick();
        // Locally the bill still has its original number and stays unsent.
        EXPECT_TRUE(sent(b.billNo).isNull());
        EXPECT_EQ(serverCount("PosBill", b.billNo + "A"), 0);
        const QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 2);
        // The line joins the clock time, the refusal text and the "A" number that was tried.
        EXPECT_EQ(lines[0], "2024-03-05 09:00:00" + QString::fromUtf8(c.refusal) + ",BillNo:" + b.billNo + "A");
    }
}

TEST_P(SyncDelivery, SentBillsArePurgedAfterFifteenDays)
{
    TestBill kept = bill(1, {{1, 1, 10}});
    // Fifteen days before the purge day is the cutoff day; a bill from that day is kept, even at
    // midnight, and one from the day before is purged.
    kept.billDate = QDateTime(QDate(2024, 2, 19), QTime(20, 0));
    TestBill purged = bill(2, {{1, 1, 10}});
    purged.billDate = QDateTime(QDate(2024, 2, 18), QTime(8, 0));
    TestBill unsentOld = bill(3, {{1, 1, 10}});
    unsentOld.billDate = QDateTime(QDate(2024, 1, 1), QTime(8, 0));
    TestBill keptFromMidnight = bill(4, {{1, 1, 10}});
    keptFromMidnight.billDate = QDateTime(QDate(2024, 2, 19), QTime(0, 0));
    for (const TestBill& b : {kept, purged, keptFromMidnight})
        PutUnsentBill(store, b);
    // All three are marked sent, so only their age decides.
    store.exec("update PosBill set IsSent=1");
    EXPECT_EQ(tillsync::PurgeSentBills(store, QDate(2024, 3, 5)), 1);
    EXPECT_EQ(sent(kept.billNo).toInt(), 1);
    EXPECT_EQ(sent(keptFromMidnight.billNo).toInt(), 1);
    EXPECT_FALSE(sent(purged.billNo).isValid());
    EXPECT_EQ(localValue("select count(*) from PosDetail where BillNo=:B", {{"B", purged.billNo}}).toInt(), 0);

    // Delivered at a tick and, being older than the retention, purged by the same tick.
    PutUnsentBill(store, unsentOld);
    delivery->tick();
    EXPECT_FALSE(sent(unsentOld.billNo).isValid());
    EXPECT_EQ(serverCount("PosBill", unsentOld.billNo), 1);
}

TEST_P(SyncDelivery, UnreachableStoresAreLogged)
{
    // An unknown database name makes the server connection fail, which is logged as a single line.
    EXPECT_TRUE(hv::WriteSetting(link->iniPath(), "Connection", "DBName", "no_such_account_db"));
    delivery->tick();
    EXPECT_EQ(logLines(), QStringList({"2024-03-05 09:00:00 : 连接服务器失败！"}));

    QFile::remove(folder.file("SyncErrorLog.txt"));
    // The test's and the link's handles are released and the file removed, so the tick cannot open
    // the local store and switches to kStoreMissingIntervalMs.
    store.close();
    link->setStore(hv::Db());
    QFile::remove(folder.file("POS.mdb"));
    delivery->tick();
    EXPECT_EQ(logLines(), QStringList({"2024-03-05 09:00:00 : Fail to connect to Local Database !"}));
    EXPECT_EQ(delivery->intervalMs(), tillsync::kStoreMissingIntervalMs);
}

// TillSync delivers a bill even when coupons it names were closed on the back
// office meanwhile; the others are closed with it and the double use is
// logged with the bill number. Only a coupon payment names coupons.
TEST_P(SyncDelivery, CouponsClosedMeanwhileAreLoggedAndTheBillDelivered)
{
    int n = 1;
    // Each case gives the coupons named, which one the server closes meanwhile, the expected IsEnd
    // states afterwards, and the text the log should report.
    for (const CouponClashCase& c : CouponClashCases()) {
        SCOPED_TRACE(c.cardNo);
        QFile::remove(folder.file("SyncErrorLog.txt"));
        TestBill b = bill(n++, {{1, 1, 200}});
        b.cardNo = QString::fromUtf8(c.cardNo);
        b.cardAmount2 = c.coupons;
        PutUnsentBill(store, b);
        // The coupon is closed after the bill is put but before the tick, as another till's use
        // would do.
        if (c.closedMeanwhile)
            link->server().exec("update B_GoodsTicket set IsEnd=1 where TicketNo=:T", {{"T", c.closedMeanwhile}});
        ASSERT_TRUE(delivery->tick());
        EXPECT_EQ(sent(b.billNo).toInt(), 1);
        EXPECT_EQ(serverCount("PosBill", b.billNo), 1);
        for (const auto& [no, isEnd] : c.couponsAfter)
            EXPECT_EQ(serverValue("select coalesce(IsEnd,0) from B_GoodsTicket where TicketNo=:T", {{"T", no}}).toInt(), isEnd) << no;
        // A log line is expected only when the case names a reported coupon.
        EXPECT_EQ(logLines(), c.reported ? QStringList{"2024-03-05 09:00:00单据已上传，但购物券已使用或不存在：" +
                                                     QString::fromLatin1(c.reported) + ",BillNo:" + b.billNo}
                                       : QStringList{});
    }
}

// The store stays open between ticks while it is the same file; a store put
// in its place (a repair, an upgrade) is the one the next tick delivers from.
TEST_P(SyncDelivery, AStoreReplacedBetweenTicksIsOpenedAnew)
{
    TestBill first = bill(1, {{1, 1, 10}});
    PutUnsentBill(store, first);
    ASSERT_TRUE(delivery->tick());
    EXPECT_EQ(sent(first.billNo).toInt(), 1);

    const QString replacement = folder.file("POS.mdb.New");
    // The replacement is made from the DBStruct.mdb template and made owner read/write, so the
    // bill can be written into it and the tick can mark it.
    ASSERT_TRUE(QFile::copy(folder.file("DBStruct.mdb"), replacement));
    QFile::setPermissions(replacement, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TestBill second = bill(2, {{12, 2, 3.5}});
    {
        hv::Db other = hv::store::OpenLocalStore(replacement, "replacement-store");
        PutUnsentBill(other, second);
        other.close();
    }
    // Both open handles are dropped so the old file can be removed and the new one put in its
    // place.
    store.close();
    link->setStore(hv::Db());
    ASSERT_TRUE(QFile::remove(folder.file("POS.mdb")));
    // The old write-ahead side files go too, so the new store is not read with the old one's
    // journal; the new store's side files are moved only if they exist, so those results are not
    // checked.
    QFile::remove(folder.file("POS.mdb-wal"));
    QFile::remove(folder.file("POS.mdb-shm"));
    ASSERT_TRUE(QFile::rename(replacement, folder.file("POS.mdb")));
    QFile::rename(replacement + "-wal", folder.file("POS.mdb-wal"));
    QFile::rename(replacement + "-shm", folder.file("POS.mdb-shm"));

    ASSERT_TRUE(delivery->tick());
    EXPECT_EQ(serverCount("PosBill", second.billNo), 1);
    EXPECT_EQ(delivery->unsentBills(), 0);
    // The test reopens the file to read the mark the tick wrote into the replacement store.
    store = hv::store::OpenLocalStore(folder.file("POS.mdb"), "store-after-replacement");
    EXPECT_EQ(sent(second.billNo).toInt(), 1);
}
