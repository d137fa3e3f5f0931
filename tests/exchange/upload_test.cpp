#include "ExchangeFixture.h"

#include "BillLifecycle.h"
#include "DemoData.h"
#include "MemberEffects.h"
#include "Upload.h"

#include <QFile>

namespace {

const QString kOrdinaryCard = QString::fromLatin1(bo::demo::kLevelCards[0]);
const QString kStoredCard = QString::fromLatin1(bo::demo::kStoredCard);

struct CardTotals {
    double amount, total, points;
};

} // namespace

class Upload : public ExchangeOnBackOffice {
protected:
    int upload() { return exchange::UploadUnsentBills(*env); }
    CardTotals card(const QString& no) const
    {
        QSqlQuery q = link->server().exec("select Amount,TotalAmount,UsedCount from B_VIPCards where CardNo=:C", {{"C", no}});
        EXPECT_TRUE(q.next());
        return {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble()};
    }
    int serverBills(const QString& billNo) const
    {
        return serverValue("select count(*) from PosBill where BillNo=:B", {{"B", billNo}}).toInt();
    }
    int serverLines(const QString& billNo) const
    {
        return serverValue("select count(*) from PosDetail where BillNo=:B", {{"B", billNo}}).toInt();
    }
    int localBills() const { return localValue("select count(*) from PosBill").toInt(); }
    QString counter() const { return localValue("select BillDate || '/' || MaxNo from MaxBillNo").toString(); }
};

TAVMO_ON_BACK_OFFICES(Upload);

TEST_P(Upload, OfflineRefusesAndNothingToSendShowsNothing)
{
    PutUnsentBill(store, bill(1, {{1, 1, 10}}));
    link->setOnline(false);
    EXPECT_EQ(upload(), 0);
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, "当前模式不是『连网销售』模式,不能上传数据！");
    EXPECT_EQ(prompter.shown()[0].title, "提示");
    EXPECT_EQ(localBills(), 1);

    link->setOnline(true);
    store.exec("update PosBill set IsSent=1");
    prompter.clear();
    EXPECT_EQ(upload(), 0);
    EXPECT_TRUE(prompter.shown().empty());
    EXPECT_TRUE(prompter.waits().isEmpty()) << "no wait message without unsent bills";
    EXPECT_EQ(serverBills(bill(1, {}).billNo), 0);
}

// Plain, member, stored-value, coupon and return bills: each arrives with its
// lines and side effects in one go and leaves the local store.
TEST_P(Upload, EveryKindOfBillArrivesWithItsEffects)
{
    const double stock1 = stock(1), stock12 = stock(12);
    const CardTotals ordinary = card(kOrdinaryCard), stored = card(kStoredCard);
    store.exec("delete from MaxBillNo");
    store.exec("insert into MaxBillNo(BillDate,MaxNo) values('2024-03-05 00:00:00.000',7)");
    const QString counterBefore = counter();

    TestBill plain = bill(1, {{1, 2, 10}, {12, 1, 3.5}});
    TestBill member = bill(2, {{1, 1, 10}});
    member.insiderCode = kOrdinaryCard;
    TestBill storedValue = bill(3, {{12, 4, 3.5}});
    storedValue.insiderCode = kStoredCard;
    storedValue.cardAmount3 = 14;
    TestBill coupon = bill(4, {{1, 1, 30}});
    coupon.cardNo = "QJ0001， QJ0002";
    coupon.cardAmount2 = 30;
    TestBill giveBack = bill(5, {{12, -2, 3.5}});
    giveBack.insiderCode = kOrdinaryCard;
    for (const TestBill& b : {plain, member, storedValue, coupon, giveBack})
        PutUnsentBill(store, b);

    EXPECT_EQ(upload(), 5);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join("\n").toStdString();
    EXPECT_EQ(prompter.waits(), QStringList({"正在上传数据,请稍候...", ""}));
    EXPECT_EQ(localBills(), 0);
    EXPECT_EQ(localValue("select count(*) from PosDetail").toInt(), 0);
    for (const TestBill& b : {plain, member, storedValue, coupon, giveBack}) {
        EXPECT_EQ(serverBills(b.billNo), 1) << b.billNo.toStdString();
        EXPECT_EQ(serverLines(b.billNo), static_cast<int>(b.lines.size()));
    }
    EXPECT_DOUBLE_EQ(stock(1), stock1 - 2 - 1 - 1);
    EXPECT_DOUBLE_EQ(stock(12), stock12 - 1 - 4 + 2);
    const CardTotals ordinaryAfter = card(kOrdinaryCard), storedAfter = card(kStoredCard);
    EXPECT_DOUBLE_EQ(ordinaryAfter.total, ordinary.total + 10 - 7);
    EXPECT_DOUBLE_EQ(ordinaryAfter.points, ordinary.points + 10 - 7);
    EXPECT_DOUBLE_EQ(ordinaryAfter.amount, ordinary.amount);
    EXPECT_DOUBLE_EQ(storedAfter.amount, stored.amount - 14);
    EXPECT_DOUBLE_EQ(storedAfter.total, stored.total + 14);
    EXPECT_EQ(serverValue("select count(*) from B_GoodsTicket where IsEnd=1 and TicketNo in ('QJ0001','QJ0002')").toInt(), 2);
    EXPECT_EQ(serverValue("select count(*) from B_GoodsTicket where IsEnd=1 and TicketNo='QJ0003'").toInt(), 0);
    EXPECT_EQ(counter(), counterBefore) << "an upload never advances the bill counter";
}

// A failing bill shows the delivery's message, then the upload's, stays
// unsent with nothing of it on the back office, and the next bill goes on.
TEST_P(Upload, FailuresAreReportedPerBill)
{
    store.exec("delete from MaxBillNo");
    store.exec("insert into MaxBillNo(BillDate,MaxNo) values('2024-03-05 00:00:00.000',7)");
    const double stock1 = stock(1);
    TestBill unknownMember = bill(1, {{1, 1, 10}});
    unknownMember.insiderCode = "NO-SUCH-CARD";
    TestBill taken = bill(2, {{1, 1, 10}});
    TestBill fine = bill(3, {{12, 1, 3.5}});
    for (const TestBill& b : {unknownMember, taken, fine})
        PutUnsentBill(store, b);
    // Another bill holds the second number on the back office.
    link->server().exec("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,Amount) values(:B,:D,1,1,99)",
                        {{"B", taken.billNo}, {"D", taken.billDate}});

    EXPECT_EQ(upload(), 1);
    EXPECT_EQ(prompter.texts(),
              QStringList({"单据保存失败！原因：没有找到会员卡号：NO-SUCH-CARD", "上传数据到服务器失败！单号为：" + unknownMember.billNo,
                           "单据保存失败！可能已存在相同的单号。请删除该单后，重新输入。", "上传数据到服务器失败！单号为：" + taken.billNo}));
    EXPECT_EQ(prompter.shown()[0].title, "提示");
    EXPECT_EQ(prompter.shown()[0].icon, hv::Icon::Error);
    EXPECT_EQ(prompter.shown()[1].title, "错误");
    EXPECT_EQ(serverBills(unknownMember.billNo), 0);
    EXPECT_EQ(serverLines(unknownMember.billNo), 0);
    EXPECT_DOUBLE_EQ(stock(1), stock1) << "the failed bills' stock movements were rolled back";
    EXPECT_EQ(serverBills(fine.billNo), 1);
    EXPECT_EQ(localValue("select count(*) from PosBill where IsSent is null").toInt(), 2);
    // Only the duplicate moves the counter, to the next day from 1.
    EXPECT_EQ(counter(), "2024-03-06 00:00:00.000/1");
}

// The rows of a bill go to the back office together with its BEGIN and
// COMMIT; a line refused after the header and earlier lines went in leaves
// nothing of that bill there, and the bills before and after it still arrive.
TEST_P(Upload, ABillRefusedMidwayLeavesNothingAndTheOthersGo)
{
    const double stock1 = stock(1), stock12 = stock(12);
    // The back office refuses a second line of the same goods in one bill.
    link->server().exec("create unique index IX_Test_OneLinePerGoods on PosDetail (BillNo, GoodsId)");
    TestBill before = bill(1, {{1, 1, 10}});
    TestBill refused = bill(2, {{12, 1, 3.5}, {1, 2, 10}, {1, 1, 10}});
    TestBill after = bill(3, {{12, 2, 3.5}});
    for (const TestBill& b : {before, refused, after})
        PutUnsentBill(store, b);

    EXPECT_EQ(upload(), 2);
    const QStringList texts = prompter.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].startsWith("单据保存失败！原因：")) << texts[0].toStdString();
    EXPECT_EQ(texts[1], "上传数据到服务器失败！单号为：" + refused.billNo);
    EXPECT_EQ(serverBills(refused.billNo), 0);
    EXPECT_EQ(serverLines(refused.billNo), 0);
    EXPECT_EQ(serverBills(before.billNo), 1);
    EXPECT_EQ(serverBills(after.billNo), 1);
    EXPECT_DOUBLE_EQ(stock(1), stock1 - 1) << "only the delivered bill moved the stock";
    EXPECT_DOUBLE_EQ(stock(12), stock12 - 2);
    EXPECT_EQ(localBills(), 1);
    EXPECT_EQ(localValue("select BillNo from PosBill").toString(), refused.billNo);
}

// An upload cut off after the back office committed leaves the bill unsent
// here; the next upload recognises it (same number, date and amount) and
// deletes it instead of failing as a duplicate forever.
TEST_P(Upload, BillAlreadyOnTheServerCountsAsDelivered)
{
    TestBill b = bill(1, {{1, 3, 10}});
    PutUnsentBill(store, b);
    ASSERT_EQ(upload(), 1);
    PutUnsentBill(store, b); // as if the local delete had been lost
    const double stockAfterFirst = stock(1);
    const QString counterBefore = counter();
    prompter.clear();
    EXPECT_EQ(upload(), 1);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join("\n").toStdString();
    EXPECT_EQ(counter(), counterBefore) << "a bill recognised as delivered is no duplicate";
    EXPECT_EQ(localBills(), 0);
    EXPECT_EQ(serverBills(b.billNo), 1);
    EXPECT_DOUBLE_EQ(stock(1), stockAfterFirst);
}

TEST_P(Upload, MemberEffectsOfAnUnknownCardAbortWithTheCardNumber)
{
    hv::Transaction t(link->server());
    try {
        cashier::PostMemberEffects(link->server(), {"X-1", hv::Money::fromDouble(10), hv::Money::fromDouble(10), hv::Money()}, cashier::BalanceRule::AsSold);
        FAIL() << "an unknown card must abort the save";
    } catch (const hv::DbError& e) {
        EXPECT_EQ(e.text(), "没有找到会员卡号：X-1");
    }
}

// A bill paid at the till is delivered even when coupons it names were closed
// on the back office meanwhile (used on another bill): its other coupons are
// closed with it, and the double use is told and written to ErrorLog.txt.
// Only a coupon payment names coupons.
TEST_P(Upload, CouponsClosedMeanwhileDoNotKeepTheBillBack)
{
    int n = 1;
    for (const CouponClashCase& c : CouponClashCases()) {
        SCOPED_TRACE(c.cardNo);
        TestBill b = bill(n++, {{1, 1, 200}});
        b.cardNo = QString::fromUtf8(c.cardNo);
        b.cardAmount2 = c.coupons;
        PutUnsentBill(store, b);
        if (c.closedMeanwhile)
            link->server().exec("update B_GoodsTicket set IsEnd=1 where TicketNo=:T", {{"T", c.closedMeanwhile}});
        prompter.clear();
        EXPECT_EQ(upload(), 1);
        EXPECT_EQ(localBills(), 0);
        EXPECT_EQ(serverBills(b.billNo), 1);
        for (const auto& [no, isEnd] : c.couponsAfter)
            EXPECT_EQ(serverValue("select coalesce(IsEnd,0) from B_GoodsTicket where TicketNo=:T", {{"T", no}}).toInt(), isEnd) << no;
        if (!c.reported) {
            EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join("\n").toStdString();
            continue;
        }
        const QString report = "单据已上传，但购物券已使用或不存在：" + QString::fromLatin1(c.reported) + "，请核查！单号为：" + b.billNo;
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown()[0].text, report);
        EXPECT_EQ(prompter.shown()[0].icon, hv::Icon::Warning);
        QFile log(folder.file("ErrorLog.txt"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).trimmed().endsWith(report));
    }
}
