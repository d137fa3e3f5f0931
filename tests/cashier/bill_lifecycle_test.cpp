// Bill numbers, new bills, the checks before settling and the offline save.
#include "IniFile.h"
#include "SaleFixture.h"

#include "BillModel.h"

using cashier::EntryResult;
using hv::Money;

namespace {

// Snapshot of the single MaxBillNo row. exists stays false when the table has no row, and day is
// turned into yyyy-MM-dd text so it compares with plain dates however the store keeps them.
struct Counter {
    QString day;
    int maxNo = 0;
    bool exists = false;
};

// Reads only the first row returned; the tests keep at most one row, and the lost-counter test
// checks that count.
Counter counter(const hv::Db& store)
{
    QSqlQuery q = store.exec(QStringLiteral("select BillDate,MaxNo from MaxBillNo"));
    Counter c;
    if (q.next()) {
        c.exists = true;
        c.day = hv::toDateTime(q.value(0)).date().toString(QStringLiteral("yyyy-MM-dd"));
        c.maxNo = q.value(1).toInt();
    }
    return c;
}

// Deletes before inserting, so the table ends with exactly one row holding the given day and
// number, whatever it held before.
void setCounter(const hv::Db& store, const QDate& day, int maxNo)
{
    store.exec(QStringLiteral("delete from MaxBillNo"));
    store.exec(QStringLiteral("insert into MaxBillNo(BillDate,MaxNo) values(:D,:N)"),
               {{QStringLiteral("D"), day}, {QStringLiteral("N"), maxNo}});
}

// Inserts a bare bill header with store 1 and no lines, which is enough for the counter sync to
// see its number and machine.
void addBill(const hv::Db& db, const QString& billNo, int machineId)
{
    db.exec(QStringLiteral("insert into PosBill(BillNo,MachineId,StoreId) values(:B,:M,1)"),
            {{QStringLiteral("B"), billNo}, {QStringLiteral("M"), machineId}});
}

} // namespace

using BillLifecycleTest = SaleFixture;

// Machine code, then the day as yyyyMMdd, then the running number padded to four digits: 7 becomes
// 0007, giving 01 + 20240305 + 0007. A five-digit number such as 12345 is written whole, so that
// bill number is one character longer.
TEST(BillNumberTest, MachineCodeDayAndPaddedRunningNumber)
{
    EXPECT_EQ(cashier::FormatBillNo(QStringLiteral("01"), QDate(2024, 3, 5), 7), QStringLiteral("01202403050007"));
    EXPECT_EQ(cashier::FormatBillNo(QStringLiteral("A9"), QDate(2024, 12, 31), 12345), QStringLiteral("A92024123112345"));
}

TEST_F(BillLifecycleTest, CounterDays)
{
    // The fixture's NewBill made the first row: today, 1, not consumed.
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050001"));
    const Counter first = counter(store);
    EXPECT_EQ(first.day, QStringLiteral("2024-03-05"));
    EXPECT_EQ(first.maxNo, 1);

    // Each case sets the counter, asks for a number with or without consuming it, and checks the
    // row afterwards. A day before today restarts at 0001 and rewrites the row to today even when
    // nothing is consumed (42 on 03-04 gives 0001 and a row of 03-05/1). A day after today is kept
    // as it is, so 3 on 03-06 gives 0003 on that day, and consuming moves it to 4.
    struct Case { const char* name; QDate day; int maxNo; bool consume; const char* billNo; const char* afterDay; int afterNo; };
    const Case cases[] = {
        {"same day, not consumed", QDate(2024, 3, 5), 7, false, "01202403050007", "2024-03-05", 7},
        {"same day, consumed", QDate(2024, 3, 5), 7, true, "01202403050007", "2024-03-05", 8},
        {"first bill of a new day", QDate(2024, 3, 4), 42, false, "01202403050001", "2024-03-05", 1},
        {"a later day stays", QDate(2024, 3, 6), 3, true, "01202403060003", "2024-03-06", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setCounter(store, c.day, c.maxNo);
        // consume true hands out the stored number and then raises it by one; false returns the
        // same number and leaves the row alone.
        EXPECT_EQ(engine->nextBillNo(c.consume), QString::fromUtf8(c.billNo));
        const Counter after = counter(store);
        EXPECT_EQ(after.day, QString::fromUtf8(c.afterDay));
        EXPECT_EQ(after.maxNo, c.afterNo);
    }

    // A deleted bill ("10/") consumes its number: the next bill leaves a gap.
    setCounter(store, QDate(2024, 3, 5), 7);
    engine->newBill();
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050007"));
    // This consumes the number of the deleted bill. newBill itself leaves the counter at 7, so
    // without this call the next bill would reuse 0007.
    engine->nextBillNo(true);
    engine->newBill();
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050008"));

    const QDate today(2024, 3, 5);
    // AdvanceBillCounter raises a same-day counter by one, so the 8 left by the steps above
    // becomes 9. A past day restarts at today with 1.
    cashier::AdvanceBillCounter(store, today);
    EXPECT_EQ(counter(store).maxNo, 9);
    setCounter(store, QDate(2024, 3, 1), 9);
    cashier::AdvanceBillCounter(store, today);
    EXPECT_EQ(counter(store).day, QStringLiteral("2024-03-05"));
    EXPECT_EQ(counter(store).maxNo, 1);
}

TEST_F(BillLifecycleTest, SkipCounterDayMovesToTomorrow)
{
    // 03-31 plus one day rolls into April, and the number restarts at 1 whatever it was before (17
    // here).
    setCounter(store, QDate(2024, 3, 31), 17);
    cashier::SkipCounterDay(store);
    EXPECT_EQ(counter(store).day, QStringLiteral("2024-04-01"));
    EXPECT_EQ(counter(store).maxNo, 1);
    // Stored in the store's date text.
    EXPECT_EQ(store.scalar(QStringLiteral("select BillDate from MaxBillNo")).toString(),
              QStringLiteral("2024-04-01 00:00:00.000"));
    // The statement text is built per database kind; for PostgreSQL it adds the day with an
    // interval literal.
    EXPECT_TRUE(cashier::SkipCounterDaySql(hv::DbKind::PostgreSQL).contains(QStringLiteral("interval '1 day'")));
}

TEST_F(BillLifecycleTest, SyncBillCounterFromLocalBills)
{
    // Two bills of this till on 03-04; the highest running number is 9.
    addBill(store, QStringLiteral("01202403040009"), till.machineId);
    addBill(store, QStringLiteral("01202403040003"), till.machineId);
    // The sync ignores this bill because it belongs to another machine id, even though its day and
    // number are higher.
    addBill(store, QStringLiteral("01202403059999"), till.machineId + 1); // another till
    // Fifteen characters ending in a letter; it does not raise the counter.
    addBill(store, QStringLiteral("01202403040099A"), till.machineId);    // not a number
    engine->syncBillCounter();
    EXPECT_EQ(counter(store).day, QStringLiteral("2024-03-04"));
    // The counter is set one past the highest number found, 9 + 1 = 10, on that bill's day.
    EXPECT_EQ(counter(store).maxNo, 10);
    // That day is before today: the next number starts today at 0001.
    EXPECT_EQ(engine->nextBillNo(false), QStringLiteral("01202403050001"));

    // A store made anew has no counter row: the sync creates it.
    store.exec(QStringLiteral("delete from MaxBillNo"));
    // With no row present, the sync inserts one and gets the same day and 10.
    engine->syncBillCounter();
    EXPECT_TRUE(counter(store).exists);
    EXPECT_EQ(counter(store).day, QStringLiteral("2024-03-04"));
    EXPECT_EQ(counter(store).maxNo, 10);
}

TEST_F(BillLifecycleTest, ALostCounterGoesOnAfterTheBillsStillInTheStore)
{
    struct Case {
        const char* name;
        QStringList bills;
        const char* next;
    };
    // In the first case only 0007 and 0003 count, so the next number is 0008. The others have
    // machine code 02, a trailing letter, thirteen characters, or day 03-04. An earlier day gives
    // today's 0001, a later day continues after its own number, and no bills start at 0001.
    const Case cases[] = {
        {"bills of today carried into a new store",
         {"01202403050007", "01202403050003", "02202403059999", "01202403050099A", "0120240305001", "01202403040999"},
         "01202403050008"},
        {"only bills of an earlier day", {"01202403040007"}, "01202403050001"},
        {"a day after today stays", {"01202403060002"}, "01202403060003"},
        {"no bills", {}, "01202403050001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied each round, so every case starts from a lost counter and sees
        // only its own bills.
        store.exec(QStringLiteral("delete from PosBill"));
        store.exec(QStringLiteral("delete from MaxBillNo"));
        for (const QString& b : c.bills)
            addBill(store, b, till.machineId);
        EXPECT_EQ(engine->nextBillNo(false), QString::fromLatin1(c.next));
        // A second call that consumes nothing must return the same number from the row the first
        // call made, without building another row.
        EXPECT_EQ(engine->nextBillNo(false), QString::fromLatin1(c.next)) << "the counter row was made once";
        EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from MaxBillNo")).toInt(), 1);
    }
}

TEST_F(BillLifecycleTest, NewBillResetsHeaderMemberAndSalesperson)
{
    // Dirties header and member fields so the test can show that newBill resets each of them.
    auto& h = engine->bill().header();
    h.insiderCode = QStringLiteral("V1");
    h.cashAmount = hv::Money::fromDouble(5);
    h.teamNo = QStringLiteral("T1");
    h.exeManId = 4;
    h.payTypeId = 2;
    engine->member().cardNo = QStringLiteral("V1");
    engine->member().cardKind = cashier::MemberCardKind::StoredValue;
    engine->member().discountMode = cashier::MemberDiscount::CardDiscount;
    engine->member().rate = Money::fromDouble(90);
    // newBill takes its bill date from this clock.
    setClock(QDateTime(QDate(2024, 3, 5), QTime(11, 30)));
    engine->newBill();
    const auto& n = engine->bill().header();
    EXPECT_EQ(n.billNo, QStringLiteral("01202403050001"));
    EXPECT_EQ(n.billDate, QDateTime(QDate(2024, 3, 5), QTime(11, 30)));
    // The new header carries store 1, operator 7, class 2 and machine 3 for this fixture, while
    // the fields dirtied above are cleared.
    EXPECT_EQ(n.storeId, 1);
    EXPECT_EQ(n.operatorId, 7);
    EXPECT_EQ(n.classId, 2);
    EXPECT_EQ(n.machineId, 3);
    EXPECT_FALSE(n.exeManId.has_value());
    EXPECT_TRUE(n.insiderCode.isEmpty());
    EXPECT_TRUE(n.teamNo.isEmpty());
    // A discount of 100 means full price; the member's rate likewise returns to 100.
    EXPECT_EQ(n.discount, 100);
    EXPECT_TRUE(n.cashAmount.isZero());
    EXPECT_FALSE(n.isCloseOff);
    EXPECT_EQ(n.payTypeId.value_or(0), 0); // a new bill starts without any tender of the last
    EXPECT_FALSE(engine->member().isSet());
    EXPECT_EQ(engine->member().cardKind, cashier::MemberCardKind::Ordinary);
    EXPECT_EQ(engine->member().discountMode, cashier::MemberDiscount::None);
    EXPECT_EQ(engine->member().rate, Money::fromDouble(100));
    // The salesperson kept on the till is cleared as well.
    EXPECT_TRUE(till.salesmanCode.isEmpty());
    EXPECT_TRUE(till.salesmanName.isEmpty());
}

TEST_F(BillLifecycleTest, ChecksBeforeSettleAndNumbering)
{
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 1);
    // The checks run in order: an empty bill is refused before the store or the operator is looked
    // at.
    EXPECT_EQ(engine->prepareSettlement(), QStringLiteral("空单不能收款！"));
    ASSERT_EQ(scan(QStringLiteral("A1")), EntryResult::Added);
    // A store id of 0 counts as no store chosen; operator 0 below is treated the same way.
    engine->bill().header().storeId = 0;
    EXPECT_EQ(engine->prepareSettlement(), QStringLiteral("没有选择销售仓库！"));
    engine->bill().header().storeId = 1;
    engine->bill().header().operatorId = 0;
    EXPECT_EQ(engine->prepareSettlement(), QStringLiteral("收银员不能为空！"));
    engine->bill().header().operatorId = 7;
    // An empty string means the bill may be settled.
    EXPECT_EQ(engine->prepareSettlement(), QString());

    // An engine that has no lines yet gets the same refusal without any scan.
    cashier::SaleEngine fresh(*env, *icDebit);
    EXPECT_EQ(fresh.prepareSettlement(), QStringLiteral("空单不能收款！"));

    // assignBillNumber takes the stored number (12 gives 0012) and the clock's current time. It
    // writes the number onto each line as well as onto the header.
    setCounter(store, QDate(2024, 3, 5), 12);
    setClock(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    engine->assignBillNumber();
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050012"));
    EXPECT_EQ(engine->bill().header().billDate, QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
    EXPECT_EQ(line(0).billNo, QStringLiteral("01202403050012"));
}

TEST_F(BillLifecycleTest, OfflineSaveWritesAnUnsentBill)
{
    // Three entries: 2 at 2.50, then -1 merged into that line leaving 1, then 1 at discount 90 as
    // a second line worth 2.25. The bill totals 2.50 + 2.25 = 4.75.
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 2.5);
    ASSERT_EQ(scan(QStringLiteral("A1"), 2), EntryResult::Added);
    ASSERT_EQ(scan(QStringLiteral("A1"), -1), EntryResult::Merged);
    ASSERT_EQ(scan(QStringLiteral("A1"), 1, 0, 90), EntryResult::Added);
    engine->computeBillTotals();
    engine->assignBillNumber();
    const QString billNo = engine->bill().header().billNo;
    // SavedLocally puts the bill into the local store, and IsSent is left null.
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::SavedLocally);
    EXPECT_TRUE(prompter.texts().isEmpty());
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosBill where BillNo=:B and IsSent is null"),
                           {{QStringLiteral("B"), billNo}}).toInt(), 1);
    EXPECT_DOUBLE_EQ(store.scalar(QStringLiteral("select Amount from PosBill where BillNo=:B"), {{QStringLiteral("B"), billNo}})
                         .toDouble(), 4.75);
    // Delete is bracketed because it is an SQL keyword.
    QSqlQuery q = store.exec(QStringLiteral("select OrderId,Quantity,Discount,[Delete] from PosDetail where BillNo=:B order by OrderId"),
                             {{QStringLiteral("B"), billNo}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 1);
    // The first line carries no delete mark.
    EXPECT_TRUE(q.value(3).isNull());
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 90);
    EXPECT_FALSE(q.next());
    // The save consumed the counter, moving it from the 1 left by the fixture's bill to 2.
    EXPECT_EQ(counter(store).maxNo, 2);

    // Two bills in a row get consecutive numbers.
    engine->newBill();
    // Removes the saved bill's lines so the next scan fills a fresh bill.
    engine->clearLines();
    ASSERT_EQ(scan(QStringLiteral("A1")), EntryResult::Added);
    engine->assignBillNumber();
    // Number 2, following the 1 that the first bill took.
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050002"));

    // A number that is already there fails: the counter moves to tomorrow.
    engine->bill().header().billNo = billNo;
    engine->bill().stampBillNo(billNo);
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, cashier::kSaveDuplicateText);
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(prompter.shown()[0].icon, hv::Icon::Error);
    // After a duplicate the counter jumps to tomorrow at 1, so the next number cannot collide with
    // today's bills.
    EXPECT_EQ(counter(store).day, QStringLiteral("2024-03-06"));
    EXPECT_EQ(counter(store).maxNo, 1);
    // Only the first bill's two lines exist; the failed save left none of its own.
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosDetail")).toInt(), 2); // nothing half-written
    engine->assignBillNumber();
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403060001"));
}

// Only a number already in the store is a duplicate; any other failure (a full
// disk, an error that happens to name the bill number, a counter that cannot
// move) tells its reason, keeps the bill open and writes nothing, counter included.
TEST_F(BillLifecycleTest, OfflineFailuresOtherThanATakenNumberKeepTheCounter)
{
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 2.5);
    struct Case {
        const char* name;
        const char* table;
        const char* error;
    };
    const Case cases[] = {
        {"a full disk", "PosDetail", "database or disk is full"},
        {"an error naming BillNo", "PosBill", "BillNo is too long"},
        {"a counter that cannot move", "MaxBillNo", "counter stuck"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->clearLines();
        ASSERT_EQ(scan(QStringLiteral("A1")), EntryResult::Added);
        // The counter row already exists and the save updates it, while bill rows are inserted, so
        // each trigger fires on the statement its table receives.
        const QString event = QString::fromLatin1(c.table) == u"MaxBillNo" ? QStringLiteral("update") : QStringLiteral("insert");
        // The trigger aborts that statement with the case's text, which the prompt must repeat
        // after kSaveFailedPrefix.
        store.exec(QStringLiteral("create trigger Broken before %1 on %2 begin select raise(abort,'%3'); end")
                       .arg(event, QString::fromLatin1(c.table), QString::fromLatin1(c.error)));
        prompter.clear();
        EXPECT_EQ(save(), cashier::SaveResult::Failed);
        EXPECT_EQ(prompter.texts(), QStringList{cashier::kSaveFailedPrefix + QString::fromLatin1(c.error)});
        // The counter keeps the fixture's day 03-05 and number 1, even when the failure comes
        // after the bill rows.
        EXPECT_EQ(counter(store).day, QStringLiteral("2024-03-05"));
        EXPECT_EQ(counter(store).maxNo, 1);
        EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), 0);
        // The line stays on the bill, so the sale can be saved again.
        EXPECT_EQ(lineCount(), 1);
        // The trigger is dropped each round, so the next case and the final save run without it.
        store.exec(QStringLiteral("drop trigger Broken"));
    }
    // The counter moves with the bill, in its transaction.
    prompter.clear();
    // With no trigger the same bill saves under 0001, and the counter moves to 2 in the same
    // transaction.
    EXPECT_EQ(save(), cashier::SaveResult::SavedLocally);
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050001"));
    EXPECT_EQ(counter(store).maxNo, 2);
}

TEST_F(BillLifecycleTest, AmountsAddUpToTheFen)
{
    // 2.30 + 1.90 must come to exactly 4.2. Money::fromRaw(42000) equal to 4.2 shows that Money
    // counts in units of 0.0001.
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 2.3);
    addGoods(2, QStringLiteral("B2"), QStringLiteral("6900000000002"), QStringLiteral("橡皮"), 1.9);
    ASSERT_EQ(scan(QStringLiteral("A1")), EntryResult::Added);
    ASSERT_EQ(scan(QStringLiteral("B2")), EntryResult::Added);
    ASSERT_EQ(save(), cashier::SaveResult::SavedLocally);
    EXPECT_EQ(engine->bill().header().amount, Money::fromRaw(42000));
    // Stored as the nearest double to 4.2, not 4.199999999999999.
    EXPECT_EQ(store.scalar(QStringLiteral("select Amount from PosBill")).toDouble(), 4.2);
    EXPECT_EQ(store.scalar(QStringLiteral("select RealAmount from PosBill")).toDouble(), 4.2);
}

// The IC card of a stored-value member is debited inside the save, and only
// when the till has a card key; the save's outcome then settles the debit.
TEST_F(BillLifecycleTest, StoredValueMemberIsDebitedInsideTheSaveOnlyWithAnIcCardKey)
{
    // Counts debit calls and records each outcome that settle receives. With refuse set, debit
    // throws the way a reader with no card would.
    struct CountingDebit : cashier::IcCardDebit {
        int debits = 0;
        std::vector<cashier::SaveResult> settled;
        bool refuse = false;
        void debit(const cashier::BillHeader&) override
        {
            ++debits;
            if (refuse)
                throw std::runtime_error("读卡器上没有卡");
        }
        void settle(const cashier::BillHeader&, cashier::SaveResult result, bool) override { settled.push_back(result); }
    } card;
    // A separate engine wired to this card object, so its debits can be counted.
    cashier::SaleEngine till(*env, card);
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 2.5);
    // Starts a new bill with one goods and a stored-value member on card V1, then totals and
    // numbers it, ready for saveBill.
    auto ring = [&] {
        till.newBill();
        till.clearLines();
        ASSERT_EQ(till.enterGoods(QStringLiteral("A1"), Money::fromDouble(100), 1, 0), EntryResult::Added);
        till.bill().header().insiderCode = QStringLiteral("V1");
        till.member().cardNo = QStringLiteral("V1");
        till.member().cardKind = cashier::MemberCardKind::StoredValue;
        till.computeBillTotals();
        till.assignBillNumber();
    };
    // No card key: no IC operation, the bill is saved.
    ring();
    EXPECT_EQ(till.saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::SavedLocally);
    EXPECT_TRUE(prompter.texts().isEmpty());
    EXPECT_EQ(card.debits, 0);

    // With a card key the debit runs inside the save.
    EXPECT_TRUE(hv::WriteSetting(folder.file(QStringLiteral("POS.ini")), QStringLiteral("Options"), QStringLiteral("ICPassword"), QStringLiteral("0A1B")));
    ring();
    EXPECT_EQ(till.saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::SavedLocally);
    EXPECT_EQ(card.debits, 1);
    // Both earlier bills are stored.
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), 2);

    // A debit the reader refuses aborts the save: nothing is written, and the save's failure settles it.
    card.refuse = true;
    ring();
    // The thrown message becomes the prompt text after kSaveFailedPrefix.
    EXPECT_EQ(till.saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);
    EXPECT_EQ(prompter.texts(), QStringList{cashier::kSaveFailedPrefix + QStringLiteral("读卡器上没有卡")});
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), 2);
    // settle is still called after a failed save, and it receives Failed.
    EXPECT_EQ(card.settled.back(), cashier::SaveResult::Failed);
}

TEST_F(BillLifecycleTest, GridModelShowsAndEditsOneColumn)
{
    addGoods(1, QStringLiteral("A1"), QStringLiteral("6900000000001"), QStringLiteral("铅笔"), 2.5);
    // The model reads the engine's bill directly and sends its errors to the prompter.
    cashier::BillLinesModel model(engine->bill(), &prompter);
    ASSERT_EQ(scan(QStringLiteral("A1"), 2), EntryResult::Added);
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_EQ(model.columnCount(), 9);
    const QStringList captions{QStringLiteral("序号"), QStringLiteral("货品编码"), QStringLiteral("条形码"),
                               QStringLiteral("货品名称"), QStringLiteral("单位"), QStringLiteral("数量"),
                               QStringLiteral("单价"), QStringLiteral("折扣%"), QStringLiteral("金额")};
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), captions[c]);
    // Quantity 2 at 2.50 is shown with two decimals.
    EXPECT_EQ(model.data(model.index(0, cashier::BillLinesModel::Amount)).toString(), QStringLiteral("5.00"));
    // Every column starts read-only, and setData on it is refused.
    EXPECT_FALSE(model.flags(model.index(0, cashier::BillLinesModel::Quantity)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, cashier::BillLinesModel::Quantity), 3));

    // Only the chosen column becomes editable; Price stays locked.
    model.setEditableColumn(cashier::BillLinesModel::Quantity);
    EXPECT_TRUE(model.flags(model.index(0, cashier::BillLinesModel::Quantity)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, cashier::BillLinesModel::Price)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(model.index(0, cashier::BillLinesModel::Quantity), 4));
    // post applies the edit: 4 x 2.50 = 10.
    ASSERT_TRUE(engine->bill().post());
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 10);
    EXPECT_EQ(model.data(model.index(0, cashier::BillLinesModel::Amount)).toString(), QStringLiteral("10.00"));

    // A failing recalculation (the store is gone) fails the edit with "err".
    store.exec(QStringLiteral("drop table B_Goods"));
    EXPECT_FALSE(model.setData(model.index(0, cashier::BillLinesModel::Quantity), 5));
    // The quantity keeps its last good value.
    EXPECT_DOUBLE_EQ(line(0).quantity, 4);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("err")});
    // The handlers are attached again after the error.
    EXPECT_TRUE(engine->bill().attached(cashier::LineField::Quantity));
}
