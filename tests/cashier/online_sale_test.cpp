// The online sale on a back office of either kind: lookup and pricing on the
// back office, the bill save with its stock movements, and its failures.
#include "SaleFixture.h"

#include "CouponClosing.h"

#include <functional>

#include "BackOfficeContract.h"

using cashier::EntryResult;
using hv::Money;

// Goods 1 has a model and a point rate; goods 3 is sold by a package of 12 at a list package price
// of 30; goods 4 is not in use; goods 5 is on promotion at 7 instead of 10, limited to 10 units,
// of which 9 are counted already.
class OnlineSaleTest : public OnlineSaleFixture {
protected:
    void SetUp() override
    {
        OnlineSaleFixture::SetUp();
        // A back office that cannot be reached skips the test, and no goods are added.
        if (IsSkipped() || HasFatalFailure())
            return;
        addGoods(1, QStringLiteral("A001"), QStringLiteral("6901234567892"), QStringLiteral("矿泉水"), 2,
                 {{QStringLiteral("Model"), QStringLiteral("550ml")}, {QStringLiteral("PointRate"), 10.0}});
        addGoods(3, QStringLiteral("P003"), QStringLiteral("6903333333331"), QStringLiteral("啤酒"), 3,
                 {{QStringLiteral("PKBarCode"), QStringLiteral("16903333333338")}, {QStringLiteral("UnitRate"), 12.0},
                  {QStringLiteral("PKPrice"), 30.0}});
        addGoods(4, QStringLiteral("X004"), QStringLiteral("6904444444444"), QStringLiteral("停售饮料"), 4,
                 {{QStringLiteral("IsUsed"), 0}});
        addGoods(5, QStringLiteral("Q005"), QStringLiteral("6905555555555"), QStringLiteral("面包"), 10,
                 {{QStringLiteral("SPQuantity"), 10.0}, {QStringLiteral("SPMakeQty"), 9.0}, {QStringLiteral("SPPrice"), 7.0}});
        // The store sells the package cheaper than the shop's list.
        server().exec(QStringLiteral("insert into B_StorePrice(StoreId,GoodsId,PKPrice) values(1,3,24)"));
    }
    const hv::Db& server() const { return link->server(); }
    double stock(int goodsId) const
    {
        // Stock of store 1 on the back office, used to check the movements a save makes.
        return server().scalar(QStringLiteral("select Quantity from D_Stock where StoreId=1 and GoodsId=:G"),
                               {{QStringLiteral("G"), goodsId}}).toDouble();
    }
    int serverCount(const QString& sql) const { return server().scalar(sql).toInt(); }
};

TEST_P(OnlineSaleTest, LooksUpAndPricesOnTheBackOffice)
{
    ASSERT_EQ(scan(QStringLiteral("6901234567892")), EntryResult::Added);
    // An online line carries the delete mark 删除, which is saved with it below.
    EXPECT_EQ(line(0).deleteMark, QStringLiteral("删除"));
    EXPECT_EQ(line(0).pointRate, Money::fromDouble(10));
    ASSERT_EQ(scan(QStringLiteral("550ml")), EntryResult::Merged); // the model is searched online
    EXPECT_DOUBLE_EQ(line(0).quantity, 2);
    // Goods not in use are not found; the notice is cleared so the promotion check below sees only
    // its own text.
    EXPECT_EQ(scan(QStringLiteral("X004")), EntryResult::NotFound);
    prompter.clear();

    // The package price is the store's.
    ASSERT_EQ(scan(QStringLiteral("903333333338")), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(1).quantity, 12);
    EXPECT_DOUBLE_EQ(line(1).price, 2);

    // Promotion counting on the back office.
    ASSERT_EQ(scan(QStringLiteral("Q005"), 3), EntryResult::Added);
    EXPECT_DOUBLE_EQ(line(2).quantity, 1);
    EXPECT_DOUBLE_EQ(line(2).price, 7);
    // Counted when the bill is saved.
    EXPECT_DOUBLE_EQ(server().scalar(QStringLiteral("select SPMakeQty from B_Goods where GoodsId=5")).toDouble(), 9);
    ASSERT_EQ(scan(QStringLiteral("Q005")), EntryResult::Added);
    // The remaining promotion unit is already on this bill, so the next unit has the list price
    // 10; both scans raised one notice between them.
    EXPECT_DOUBLE_EQ(line(3).price, 10);
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("该货品的当前销量超出可促销量(超出数量2)\r\n超出限量的货品请另外输入。")});

    // Scanned text stays data.
    addGoods(31, QStringLiteral("H31"), QStringLiteral("6931000000001"), QStringLiteral("满50%减5"), 9);
    addGoods(32, QStringLiteral("H32"), QStringLiteral("6931000000002"), QStringLiteral("500克装"), 8);
    const int goods = serverCount(QStringLiteral("select count(*) from B_Goods"));
    // A text shaped like SQL finds nothing and changes no goods.
    EXPECT_EQ(scan(QStringLiteral("1' or '1'='1")), EntryResult::NotFound);
    EXPECT_EQ(serverCount(QStringLiteral("select count(*) from B_Goods")), goods);
    engine->clearLines();
    // The % is literal: as a wildcard, "50%" would also match 500克装 (goods 32), yet only goods 31
    // is found.
    ASSERT_EQ(scan(QStringLiteral("50%")), EntryResult::Added);
    EXPECT_EQ(line(0).goodsId, 31);
}

// A 13-digit scale label online: the goods are found on the back office and
// the quantity is the label's amount over the price the back office gives the
// store, not the till's copy of the goods.
TEST_P(OnlineSaleTest, ThirteenDigitScaleLabelsArePricedOnTheBackOffice)
{
    addGoods(40, QStringLiteral("00123"), QStringLiteral("2000000001230"), QStringLiteral("散装苹果"), 5);
    // The store's price of 4 for goods 41 is the price that counts here, not its list price of 5.
    addGoods(41, QStringLiteral("00124"), QStringLiteral("2000000001247"), QStringLiteral("散装香蕉"), 5);
    server().exec(QStringLiteral("insert into B_StorePrice(StoreId,GoodsId,SPrice1) values(1,41,4)"));
    // Goods 42 has a price of 0 at the back office.
    addGoods(42, QStringLiteral("00125"), QStringLiteral("2000000001254"), QStringLiteral("称重赠品"), 0);
    // Only in the till's store, priced there: online it is not sold.
    addGoodsTo(store, 43, QStringLiteral("00126"), QStringLiteral("2000000001261"), QStringLiteral("本地散货"), 5);

    struct Case {
        const char* name;
        const char* label; // prefix 24, goods code, amount yuan and fen, check digit
        EntryResult result;
        double quantity;
        double price;
        const char* shown; // nullptr: nothing shown
    };
    // Label 2400123012347 reads prefix 24, code 00123, amount 01234 fen = 12.34 yuan and check
    // digit 7; at the list price of 5 the quantity is 12.34 / 5 = 2.468, and at the store's price
    // of 4 it is 3.085; goods at price 0 stop without a notice, while a label with an amount of 0
    // is refused with one.
    const Case cases[] = {
        {"list price", "2400123012347", EntryResult::Added, 2.468, 5, nullptr},
        {"the store's price", "2400124012347", EntryResult::Added, 3.085, 4, nullptr},
        {"no price at the back office", "2400125001007", EntryResult::Stopped, 0, 0, nullptr},
        {"no amount on the label", "2400123000007", EntryResult::ZeroPrice, 0, 0, "价格为0的商品不能销售！"},
        {"goods only in the till", "2400126012347", EntryResult::NotFound, 0, 0, "没有找到该商品！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->clearLines();
        prompter.clear();
        EXPECT_EQ(scan(QString::fromLatin1(c.label)), c.result);
        EXPECT_EQ(prompter.texts(), c.shown ? QStringList{QString::fromUtf8(c.shown)} : QStringList());
        // A label that is not sold leaves no line.
        if (c.result != EntryResult::Added) {
            EXPECT_EQ(lineCount(), 0);
            continue;
        }
        ASSERT_EQ(lineCount(), 1);
        EXPECT_DOUBLE_EQ(line(0).quantity, c.quantity);
        EXPECT_DOUBLE_EQ(line(0).price, c.price);
        // The amount stays the label's 12.34 whichever price divides it.
        EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 12.34);
        EXPECT_EQ(line(0).deleteMark, QStringLiteral("删除"));
        // The same label again is a second line: each label is one weighing.
        ASSERT_EQ(scan(QString::fromLatin1(c.label)), EntryResult::Added);
        EXPECT_EQ(lineCount(), 2);
    }
}

TEST_P(OnlineSaleTest, SavesWithStockMovements)
{
    // Goods 1 starts with a stock of 100; goods 3 has no stock row.
    server().exec(QStringLiteral("insert into D_Stock(StoreId,GoodsId,Quantity) values(1,1,100)"));
    ASSERT_EQ(scan(QStringLiteral("A001"), 3), EntryResult::Added);
    // A quantity of -2 is a return, so the stock of goods 3 rises by 2.
    ASSERT_EQ(scan(QStringLiteral("P003"), -2), EntryResult::Added); // a return line
    engine->computeBillTotals();
    engine->assignBillNumber();
    // The number is read after assignBillNumber so that it can be compared with the back office's
    // row.
    const QString billNo = engine->bill().header().billNo;
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::SavedOnBackOffice);
    EXPECT_TRUE(prompter.texts().isEmpty());
    // 100 - 3 sold = 97.
    EXPECT_DOUBLE_EQ(stock(1), 97);
    EXPECT_DOUBLE_EQ(stock(3), 2); // raised from nothing
    EXPECT_EQ(serverCount(QStringLiteral("select count(*) from PosBill")), 1);
    EXPECT_EQ(serverCount(QStringLiteral("select count(*) from PosDetail")), 2);
    EXPECT_EQ(server().scalar(QStringLiteral("select BillNo from PosBill")).toString(), billNo);
    EXPECT_EQ(server().scalar(QStringLiteral("select [Delete] from PosDetail where OrderId=1")).toString(),
              QStringLiteral("删除"));
    // An online save writes nothing to the local PosBill, yet the local counter moves on: the bill
    // took 0001, and MaxNo now holds 2, the next number.
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosBill")).toInt(), 0);
    EXPECT_EQ(store.scalar(QStringLiteral("select MaxNo from MaxBillNo")).toInt(), 2);

    // Sync from the back office: ...0012 there, ...0009 here.
    server().exec(QStringLiteral("insert into PosBill(BillNo,MachineId,StoreId) values('01202403050012',3,1)"));
    store.exec(QStringLiteral("insert into PosBill(BillNo,MachineId,StoreId) values('01202403050009',3,1)"));
    engine->syncBillCounter();
    // Syncing takes the greatest number of either side plus one, 0012 + 1 = 13, and takes the date
    // from that number: 2024-03-05.
    EXPECT_EQ(store.scalar(QStringLiteral("select MaxNo from MaxBillNo")).toInt(), 13);
    EXPECT_EQ(hv::toDateTime(store.scalar(QStringLiteral("select BillDate from MaxBillNo"))).date(), QDate(2024, 3, 5));
}

TEST_P(OnlineSaleTest, DuplicateNumberMovesTheCounterToTomorrow)
{
    // The back office already holds 0001 of the day, which is the number the counter gives next.
    server().exec(QStringLiteral("insert into PosBill(BillNo,MachineId,StoreId) values('01202403050001',3,1)"));
    ASSERT_EQ(scan(QStringLiteral("A001")), EntryResult::Added);
    engine->assignBillNumber();
    ASSERT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050001"));
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, cashier::kSaveDuplicateText);
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(prompter.shown()[0].icon, hv::Icon::Error);
    EXPECT_EQ(serverCount(QStringLiteral("select count(*) from PosDetail")), 0);
    // The duplicate moves the counter to the next day with MaxNo 1, so the next number is
    // 01202403060001, which saves.
    EXPECT_EQ(hv::toDateTime(store.scalar(QStringLiteral("select BillDate from MaxBillNo"))).date(), QDate(2024, 3, 6));
    EXPECT_EQ(store.scalar(QStringLiteral("select MaxNo from MaxBillNo")).toInt(), 1);
    engine->assignBillNumber();
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403060001"));
    prompter.clear();
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::SavedOnBackOffice);
}

// The member effects and the coupon closing are part of the bill's own
// transaction: a member the back office does not know or a coupon used
// elsewhere rolls back the bill, its stock and the counter with the reason.
TEST_P(OnlineSaleTest, MemberAndCouponEffectsCommitOrRollBackWithTheBill)
{
    server().exec(QStringLiteral("insert into D_Stock(StoreId,GoodsId,Quantity) values(1,1,100)"));
    // V001 is known to the back office with a total spending of 0; IsEnd=1 marks coupon Q-1, which
    // the refusal reports as not open.
    server().exec(QStringLiteral("insert into B_VIPCards(CardId,CardNo,CardType,TotalAmount,UsedCount) values(1,'V001','普通卡',0,0)"));
    server().exec(QStringLiteral("insert into B_GoodsTicket(TicketNo,Amount,IsEnd) values('Q-1',5,1)"));
    struct Case {
        const char* name;
        const char* member;
        const char* coupon;
        QString refusal; // empty: saved
    };
    const Case cases[] = {
        {"unknown member", "V404", "", QStringLiteral("没有找到会员卡号：V404")},
        {"coupon used elsewhere", "V001", "Q-1", cashier::CouponsNotOpenText({QStringLiteral("Q-1")})},
        {"known member", "V001", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new bill on the same counter.
        engine->newBill();
        engine->clearLines();
        ASSERT_EQ(scan(QStringLiteral("A001")), EntryResult::Added);
        engine->computeBillTotals();
        engine->assignBillNumber();
        cashier::BillHeader& h = engine->bill().header();
        h.insiderCode = QString::fromLatin1(c.member);
        cashier::BillTenders t;
        t.cash = h.realAmount;
        // With a coupon, 1 yuan is paid by the coupon and the rest in cash; without one, cash
        // covers all of it.
        if (*c.coupon) {
            t.cardNo = QString::fromLatin1(c.coupon);
            t.coupons = hv::Money::fromDouble(1);
            t.cash = h.realAmount - t.coupons;
        }
        h.setTenders(t);
        // Bill count, stock and counter are taken before the save so that a refusal can be shown
        // to leave all three as they were.
        const int bills = serverCount(QStringLiteral("select count(*) from PosBill"));
        const double stockBefore = stock(1);
        const int counter = store.scalar(QStringLiteral("select MaxNo from MaxBillNo")).toInt();
        prompter.clear();
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::SavedOnBackOffice);
            EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'|').toStdString();
            // The earlier cases rolled back, so V001's total is still 0 and becomes exactly this
            // bill's amount.
            EXPECT_DOUBLE_EQ(server().scalar(QStringLiteral("select TotalAmount from B_VIPCards where CardNo='V001'")).toDouble(),
                             h.realAmount.toDouble());
            continue;
        }
        EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);
        // One notice: the save failure prefix followed by the reason.
        EXPECT_EQ(prompter.texts(), QStringList{cashier::kSaveFailedPrefix + c.refusal});
        EXPECT_EQ(serverCount(QStringLiteral("select count(*) from PosBill")), bills);
        EXPECT_DOUBLE_EQ(stock(1), stockBefore);
        EXPECT_EQ(store.scalar(QStringLiteral("select MaxNo from MaxBillNo")).toInt(), counter);
    }
}

TEST_P(OnlineSaleTest, PromotionSalesCountOnTheBackOfficeWhenSavedAndNeverBeyondTheLimit)
{
    const auto made = [this] { return server().scalar(QStringLiteral("select SPMakeQty from B_Goods where GoodsId=5")).toDouble(); };
    ASSERT_EQ(scan(QStringLiteral("Q005")), EntryResult::Added);
    // The last promotion unit is sold: the saved bill raises the count from 9 to 10.
    ASSERT_EQ(save(), cashier::SaveResult::SavedOnBackOffice);
    EXPECT_DOUBLE_EQ(made(), 10);

    // Sold out by another till between the scan and the payment.
    server().exec(QStringLiteral("update B_Goods set SPMakeQty=9 where GoodsId=5"));
    engine->newBill();
    engine->clearLines();
    ASSERT_EQ(scan(QStringLiteral("Q005")), EntryResult::Added);
    // The count is set back to 9 so the scan is allowed, then raised to 10 before the save, the
    // way a sale at another till would.
    server().exec(QStringLiteral("update B_Goods set SPMakeQty=10 where GoodsId=5"));
    prompter.clear();
    EXPECT_EQ(save(), cashier::SaveResult::Failed);
    EXPECT_EQ(prompter.texts(),
              QStringList{cashier::kSaveFailedPrefix + QStringLiteral("货品Q005的可促销量已不足，请删除该行后重新输入。")});
    // The refused save leaves the count at 10 and adds no bill to the one saved first.
    EXPECT_DOUBLE_EQ(made(), 10);
    EXPECT_EQ(serverCount(QStringLiteral("select count(*) from PosBill")), 1);
}

// Only a number that the back office really holds is a duplicate; any other
// failure tells its own reason, keeps the bill open and leaves the counter alone.
TEST_P(OnlineSaleTest, FailuresOtherThanATakenNumberKeepTheCounter)
{
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        QString reasonStart;
    };
    // Breaks the bill insert on either back office: on SQLite a trigger aborts with a text that
    // names BillNo; elsewhere a check allowing fewer than 5 characters rejects any 14-character
    // number.
    const auto failingInsert = [this] {
        // An error whose text names the bill number without any clash.
        if (server().isSqlite())
            server().exec(QStringLiteral("create trigger BillNoRule before insert on PosBill "
                                         "begin select raise(abort,'BillNo does not follow the rule'); end"));
        else
            server().exec(QStringLiteral("alter table PosBill add constraint BillNo_rule check (length(BillNo) < 5)"));
    };
    // A trigger on the local store makes every update of the counter fail.
    const auto failingCounter = [this] {
        store.exec(QStringLiteral("create trigger CounterStuck before update on MaxBillNo "
                                  "begin select raise(abort,'counter stuck'); end"));
    };
    const Case cases[] = {
        {"an error naming BillNo", failingInsert, cashier::kSaveFailedPrefix},
        {"a counter that cannot move", failingCounter,
         cashier::kSaveFailedPrefix + QStringLiteral("单号计数器更新失败！原因：counter stuck")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->newBill();
        engine->clearLines();
        ASSERT_EQ(scan(QStringLiteral("A001")), EntryResult::Added);
        c.breakIt();
        prompter.clear();
        EXPECT_EQ(save(), cashier::SaveResult::Failed);
        ASSERT_EQ(prompter.texts().size(), 1);
        EXPECT_TRUE(prompter.texts()[0].startsWith(c.reasonStart)) << prompter.texts()[0].toStdString();
        // Neither failure may be reported as a taken number.
        EXPECT_NE(prompter.texts()[0], cashier::kSaveDuplicateText);
        EXPECT_EQ(serverCount(QStringLiteral("select count(*) from PosBill")), 0);
        // The counter keeps its day of 2024-03-05 and its MaxNo of 1, so the mended bill below
        // saves as 0001.
        EXPECT_EQ(hv::toDateTime(store.scalar(QStringLiteral("select BillDate from MaxBillNo"))).date(), QDate(2024, 3, 5));
        EXPECT_EQ(store.scalar(QStringLiteral("select MaxNo from MaxBillNo")).toInt(), 1);
        EXPECT_EQ(lineCount(), 1);
        // Mended, the same bill saves under the same number.
        if (server().isSqlite())
            server().exec(QStringLiteral("drop trigger if exists BillNoRule"));
        else
            server().exec(QStringLiteral("alter table PosBill drop constraint if exists BillNo_rule"));
        // Both repairs run in each case; dropping what was never created does nothing because of
        // "if exists".
        store.exec(QStringLiteral("drop trigger if exists CounterStuck"));
        prompter.clear();
        EXPECT_EQ(save(), cashier::SaveResult::SavedOnBackOffice) << prompter.texts().join(u'\n').toStdString();
        EXPECT_EQ(serverCount(QStringLiteral("select count(*) from PosBill where BillNo='01202403050001'")), 1);
        // The back office is emptied and the counter is set back to 1, so the next case starts
        // from the same state.
        server().exec(QStringLiteral("delete from PosDetail"));
        server().exec(QStringLiteral("delete from PosBill"));
        store.exec(QStringLiteral("update MaxBillNo set MaxNo=1"));
    }
}

TAVMO_ON_BACK_OFFICES(OnlineSaleTest);

// The till keeps the back office's columns between bills; when the back
// office's table changes under a running till, one save fails with the
// server's reason and the next reads the table again.
TEST_P(OnlineSaleTest, AChangedBackOfficeTableIsReadAgainAfterAFailedSave)
{
    // Each call sells one unit of A001 on a fresh set of lines, numbers the bill and saves it
    // straight away.
    auto sellOne = [this] {
        engine->clearLines();
        EXPECT_EQ(scan(QStringLiteral("A001")), EntryResult::Added);
        engine->computeBillTotals();
        engine->assignBillNumber();
        prompter.clear();
        return engine->saveBill(cashier::SaveMode::TillSale);
    };
    ASSERT_EQ(sellOne(), cashier::SaveResult::SavedOnBackOffice);
    // The column is dropped after a save, so the till still holds the columns it read with Memo
    // among them.
    server().exec(QStringLiteral("alter table PosDetail drop column Memo"));
    EXPECT_EQ(sellOne(), cashier::SaveResult::Failed);
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.texts()[0].startsWith(cashier::kSaveFailedPrefix)) << prompter.texts()[0].toStdString();
    // The third save succeeds, so the two PosDetail rows are those of the first and third bills,
    // one line each.
    EXPECT_EQ(sellOne(), cashier::SaveResult::SavedOnBackOffice) << prompter.texts().join(u'\n').toStdString();
    EXPECT_EQ(serverCount(QStringLiteral("select count(*) from PosDetail")), 2);
}
