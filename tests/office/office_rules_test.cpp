// The office's rules on either kind of back office; compiled once per kind.
#include "BackOfficeContract.h"
#include "BackOfficeFixture.h"
#include "ChangeLog.h"
#include "DemoData.h"
#include "Goods.h"
#include "GoodsImport.h"
#include "Gbk.h"
#include "Members.h"
#include "Operators.h"
#include "Promotions.h"
#include "Takings.h"
#include "Tills.h"

#include <algorithm>
#include <functional>

using namespace bo::demo;

namespace {

// Checks the back office's rules against a demo shop database, one test per area: sign-in, goods
// search and editing, prices, card balances, takings, rights, promotions, tills and CSV import.
// Each test first calls shop(), which builds and prepares the database that logCount() later reads
// through db_. The test then drives office:: calls and checks the rows the tills read back.
// Refusals come as office::Refused, and tests match a substring of its text rather than the whole
// message. After every refused call, the tests confirm that neither the data tables nor
// O_OfficeLog changed.
int count(const hv::Db& db, const QString& sql, const hv::Params& params = {})
{
    return db.scalar(sql, params).toInt();
}

// The acting operator for every change in these tests; its code "999" is what later log and
// journal entries are expected to carry as operatorCode.
const office::Actor kManager{3, QStringLiteral("999"), QStringLiteral("店长")};

// Fixture shared by all tests; it adds only database setup and a log counter on top of
// BackOfficeTest.
class OfficeRules : public BackOfficeTest {
protected:
    // Creates the database, then applies office::PrepareDatabase before any office call; every
    // test starts here, and logCount() reads db_, which it does not set itself.
    const hv::Db& shop()
    {
        const hv::Db& db = create();
        office::PrepareDatabase(db);
        return db;
    }
    // Counts every office log row, so a refused call that still logged something, or a repeat
    // change that logged twice, shows up as a count mismatch.
    int logCount() { return count(db_, QStringLiteral("select count(*) from O_OfficeLog")); }
};

// A draft that passes every goods check and uses barcodes and a code that do not clash with the
// demo data; the refusal cases alter one field of it at a time, so each reason can be pinned to
// that field.
office::GoodsDraft goodGoods()
{
    office::GoodsDraft d;
    d.code = QStringLiteral("T0001");
    d.barCode = QStringLiteral("6970000000019");
    d.name = QStringLiteral("测试矿泉水");
    d.model = QStringLiteral("550ml");
    d.unit = QStringLiteral("瓶");
    d.price = QStringLiteral("2.50");
    d.memberPrice = QStringLiteral("2.30");
    d.extraBarcodes = {QStringLiteral("6970000000026")};
    return d;
}

} // namespace

TAVMO_ON_BACK_OFFICES(OfficeRules);

// t0 is fixed and passed in, so the throttle's waiting time is controlled by the test rather than
// by the clock.
TEST_P(OfficeRules, SignsInWithTheTillsOperatorsAndSlowsDownRepeatedFailures)
{
    const hv::Db& db = shop();
    office::SignInThrottle throttle;
    const QDateTime t0 = QDateTime::currentDateTime();
    const QString here = QStringLiteral("127.0.0.1");

    // The manager signs in with password "9"; holding Prices without any grant shows that the
    // system-manager flag stands in for each right.
    const office::Operator manager = office::SignIn(db, throttle, QStringLiteral("999"), QStringLiteral("9"), here, t0);
    EXPECT_EQ(manager.actor.name, QStringLiteral("店长"));
    EXPECT_TRUE(manager.holds(office::Right::Prices)) << "a system manager holds every office right";

    // The cashier has the tills' rights but none of the office's.
    try {
        // Operator 001 has a correct password but lacks the SignIn right, so the refusal must come
        // from the right check, not from the password.
        office::SignIn(db, throttle, QStringLiteral("001"), QStringLiteral("1"), here, t0);
        FAIL() << "a cashier without the right signed in";
    } catch (const office::Refused& r) {
        EXPECT_EQ(r.text(), QStringLiteral("该操作员没有登录后台的权限。"));
    }
    // After the grant, the same call succeeds. Prices is still not held, which shows that only the
    // granted right was added.
    office::SetRight(db, kManager, 1, office::Right::SignIn, true);
    const office::Operator cashier = office::SignIn(db, throttle, QStringLiteral("001"), QStringLiteral("1"), here, t0);
    EXPECT_FALSE(cashier.holds(office::Right::Prices));

    // Three failures are free; then even the right password waits.
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(office::SignIn(db, throttle, QStringLiteral("002"), QStringLiteral("x"), QStringLiteral("10.1.1.1"), t0), office::Refused);
    office::SetRight(db, kManager, 2, office::Right::SignIn, true);
    try {
        office::SignIn(db, throttle, QStringLiteral("002"), QStringLiteral("2"), QStringLiteral("10.1.1.2"), t0);
        FAIL() << "no wait after three failures";
    } catch (const office::Refused& r) {
        EXPECT_TRUE(r.text().startsWith(QStringLiteral("登录失败次数过多"))) << r.text().toStdString();
    }
    // Two seconds after t0, the right password is accepted; the wait imposed after three failures
    // is over by then.
    EXPECT_EQ(office::SignIn(db, throttle, QStringLiteral("002"), QStringLiteral("2"), QStringLiteral("10.1.1.2"), t0.addSecs(2)).actor.operatorId, 2);
    // An unknown code and SQL text are plain wrong sign-ins.
    for (const QString& code : {QStringLiteral("nobody"), QStringLiteral("' or '1'='1"), QString(10000, u'9')})
        EXPECT_THROW(office::SignIn(db, throttle, code, QStringLiteral("' or '1'='1"), QStringLiteral("10.9.9.9"), t0.addSecs(600)), office::Refused);
}

TEST_P(OfficeRules, ListsAndSearchesGoodsPageByPage)
{
    const hv::Db& db = shop();
    // The total row count is the reference that the paged walk below must reach exactly.
    const int all = count(db, QStringLiteral("select count(*) from B_Goods"));
    int seen = 0;
    int after = 0;
    int last = 0;
    // Keyset paging: each page starts after the last id of the previous page, and nextAfter of 0
    // ends the walk. Strictly rising ids across all pages mean no row appears twice, and seen ==
    // all means none was skipped.
    do {
        const office::GoodsPage page = office::SearchGoods(db, {}, after, 50);
        for (const office::GoodsRow& g : page.rows) {
            EXPECT_GT(g.goodsId, last);
            last = g.goodsId;
        }
        seen += page.rows.size();
        after = page.nextAfter;
    } while (after != 0);
    EXPECT_EQ(seen, all);

    struct Case {
        QString text;
        int goodsId; // expected among the results; 0: no result at all
    };
    // goodsId 0 means the search must return nothing at all. The fourth row reads an extra barcode
    // of goods 1 from B_BarCode, so it tests lookup through extra barcodes rather than the main
    // one.
    const Case cases[] = {
        {QStringLiteral("6912000000093"), 9},                                  // the barcode
        {QStringLiteral("010009"), 9},                                         // the code
        {QStringLiteral("可乐"), 9},                                           // part of the name
        {db.scalar(QStringLiteral("select BarCode from B_BarCode where GoodsId=1")).toString(), kPlainGoods}, // an extra barcode
        {QStringLiteral("100%"), 0},                                           // like characters are literal
        {QStringLiteral("' or 1=1 --"), 0},
        {QString(10000, u'x'), 0},
        {QStringLiteral("可\u0000乐"), 0},
    };
    for (const Case& c : cases) {
        const office::GoodsPage page = office::SearchGoods(db, c.text, 0, 50);
        // For the no-result cases, any row at all is a failure; the message shows only the first
        // 20 characters because one case is 10000 long.
        if (c.goodsId == 0) {
            EXPECT_TRUE(page.rows.isEmpty()) << c.text.left(20).toStdString();
            continue;
        }
        // Other cases only require the expected goods to be among the results, since a part of a
        // name may match several goods.
        const bool found = std::any_of(page.rows.begin(), page.rows.end(), [&](const office::GoodsRow& g) { return g.goodsId == c.goodsId; });
        EXPECT_TRUE(found) << c.text.toStdString();
    }
}

TEST_P(OfficeRules, CreatesAndEditsGoodsAsTheTillsReadThem)
{
    const hv::Db& db = shop();
    // Id 0 asks for new goods, and the return value is the new GoodsId.
    const int id = office::SaveGoods(db, kManager, 0, goodGoods());
    // Read back through the same query the tills use, so the price strings must arrive as numbers
    // in SPrice1 and InSiderPrice.
    const auto rec = hv::SelectGoodsC(db, kPosStore, id);
    ASSERT_TRUE(rec);
    EXPECT_DOUBLE_EQ(hv::field(*rec, QStringLiteral("SPrice1")).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(hv::field(*rec, QStringLiteral("InSiderPrice")).toDouble(), 2.3);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_BarCode where BarCode='6970000000026' and GoodsId=:Id"), {{QStringLiteral("Id"), id}}), 1);
    // Creating goods writes exactly one log entry.
    EXPECT_EQ(logCount(), 1);

    office::GoodsDraft edited = goodGoods();
    edited.price = QStringLiteral("2.80");
    edited.extraBarcodes = {QStringLiteral("6970000000033")};
    // Saving with an existing id edits in place and returns that same id.
    EXPECT_EQ(office::SaveGoods(db, kManager, id, edited), id);
    // Extra barcodes are replaced, not appended: after the edit only 6970000000033 remains, and
    // 6970000000026 is gone.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_BarCode where GoodsId=:Id"), {{QStringLiteral("Id"), id}}), 1);
    // Creation, edit and a separate price entry make three. The front entry is the price change,
    // with old and new values written in the "售价=..." form and the actor's code attached.
    const QList<office::LogEntry> log = office::ReadLog(db, 0, 10);
    ASSERT_EQ(log.size(), 3); // the goods twice and the price change
    EXPECT_EQ(log.front().kind, QStringLiteral("价格"));
    EXPECT_TRUE(log.front().oldValue.contains(QStringLiteral("售价=2.50")));
    EXPECT_TRUE(log.front().newValue.contains(QStringLiteral("售价=2.80")));
    EXPECT_EQ(log.front().operatorCode, QStringLiteral("999"));
}

TEST_P(OfficeRules, RefusesBadGoodsWithEveryReasonAndWritesNothing)
{
    const hv::Db& db = shop();
    // Main and extra barcodes already taken by demo goods, used to provoke both kinds of barcode
    // clash.
    const QString takenBarcode = db.scalar(QStringLiteral("select BarCode from B_Goods where GoodsId=9")).toString();
    const QString extraOfOther = db.scalar(QStringLiteral("select BarCode from B_BarCode where GoodsId=1")).toString();
    struct Case {
        const char* what;
        std::function<void(office::GoodsDraft&)> change;
        QString reason;
    };
    // Each case changes one field of goodGoods() and names a substring that the Refused text must
    // contain. The cases cover clashes, number formats and ranges, unit lookup, text length,
    // control and non-printable characters, and barcode syntax.
    const Case cases[] = {
        {"barcode of other goods", [&](auto& d) { d.barCode = takenBarcode; }, QStringLiteral("已被其他商品使用")},
        {"extra barcode of other goods", [&](auto& d) { d.extraBarcodes = {extraOfOther}; }, QStringLiteral("已被其他商品使用")},
        {"code of other goods", [](auto& d) { d.code = QStringLiteral("010009"); }, QStringLiteral("商品代码 010009 已被其他商品使用")},
        {"exponent", [](auto& d) { d.price = QStringLiteral("1e5"); }, QStringLiteral("售价：不是有效的数值")},
        {"text price", [](auto& d) { d.price = QStringLiteral("abc"); }, QStringLiteral("售价：不是有效的数值")},
        {"negative", [](auto& d) { d.price = QStringLiteral("-1"); }, QStringLiteral("售价：应在")},
        {"three decimals", [](auto& d) { d.price = QStringLiteral("1.005"); }, QStringLiteral("最多两位小数")},
        {"member above list", [](auto& d) { d.memberPrice = QStringLiteral("9"); }, QStringLiteral("会员价不能高于售价")},
        {"low price on at 0", [](auto& d) { d.lowPriceOn = true; d.lowPrice = QStringLiteral("0"); }, QStringLiteral("启用特价时特价不能为0")},
        {"unknown unit", [](auto& d) { d.unit = QStringLiteral("坨"); }, QStringLiteral("单位“坨”不认识")},
        {"scale code", [](auto& d) { d.scale = true; }, QStringLiteral("称重商品的商品代码必须是5位数字")},
        {"no name", [](auto& d) { d.name = QStringLiteral("  "); }, QStringLiteral("商品名称不能为空")},
        {"10000 characters", [](auto& d) { d.name = QString(10000, u'水'); }, QStringLiteral("商品名称太长")},
        {"control character", [](auto& d) { d.name = QStringLiteral("水\x01"); }, QStringLiteral("商品名称含有控制字符")},
        {"NUL", [](auto& d) { d.model = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"); }, QStringLiteral("规格型号含有控制字符")},
        {"non-BMP", [](auto& d) { d.name = QStringLiteral("水😀"); }, QStringLiteral("商品名称含有收银机无法打印的字符")},
        {"SQL in a barcode", [](auto& d) { d.barCode = QStringLiteral("1' or '1'='1"); }, QStringLiteral("条形码只能由字母、数字和“-”组成")},
        {"same barcode twice", [](auto& d) { d.extraBarcodes = {d.barCode}; }, QStringLiteral("重复")},
    };
    // Counts taken before the loop and compared after it, to show that no refused save left a
    // partial goods or barcode row.
    const int goods = count(db, QStringLiteral("select count(*) from B_Goods"));
    const int barcodes = count(db, QStringLiteral("select count(*) from B_BarCode"));
    for (const Case& c : cases) {
        office::GoodsDraft d = goodGoods();
        c.change(d);
        try {
            // First as new goods; the catch checks the reason, and a save that goes through is
            // recorded as a failure without stopping the loop.
            office::SaveGoods(db, kManager, 0, d);
            ADD_FAILURE() << c.what << ": saved";
        } catch (const office::Refused& r) {
            EXPECT_TRUE(r.text().contains(c.reason)) << c.what << ": " << r.text().toStdString();
        }
        // The same draft as an edit of existing goods.
        EXPECT_THROW(office::SaveGoods(db, kManager, kBreadGoods, d), office::Refused) << c.what;
    }
    // Neither the new-goods path nor the edit path wrote anything, and no refused save was logged.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods")), goods);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_BarCode")), barcodes);
    EXPECT_EQ(logCount(), 0);

    // SQL text where free text belongs is kept as text.
    office::GoodsDraft d = goodGoods();
    // A name holding quote and statement text is accepted as ordinary text and must read back byte
    // for byte.
    d.name = QStringLiteral("水'); drop table B_Goods; --");
    const int id = office::SaveGoods(db, kManager, 0, d);
    EXPECT_EQ(db.scalar(QStringLiteral("select Name from B_Goods where GoodsId=:Id"), {{QStringLiteral("Id"), id}}).toString(), d.name);
}

TEST_P(OfficeRules, ChangesThePriceOfOneStoreOrOfAll)
{
    const hv::Db& db = shop();
    // Dereferences the lookup without a check, so it assumes the goods exist in the given store.
    const auto price = [&](int store, int goods) {
        return hv::field(*hv::SelectGoodsC(db, store, goods), QStringLiteral("SPrice1")).toDouble();
    };
    // The branch store sells kPlainGoods at its own 2.20.
    const double shopPrice = price(kPosStore, kPlainGoods);
    // The branch starts with its own price of 2.20 for kPlainGoods, which the all-stores change
    // below must override.
    EXPECT_DOUBLE_EQ(price(kBranchStore, kPlainGoods), 2.2);

    // A store id prices only that store; the main store's price for the same goods stays as it
    // was.
    office::ChangePrice(db, kManager, kBreadGoods, kBranchStore, QStringLiteral("6.60"), {});
    EXPECT_DOUBLE_EQ(price(kBranchStore, kBreadGoods), 6.6);
    EXPECT_NE(price(kPosStore, kBreadGoods), 6.6);

    // Store 0 means every store. This call also sets the member price, checked below through
    // InSiderPrice.
    office::ChangePrice(db, kManager, kPlainGoods, 0, QStringLiteral("3.10"), QStringLiteral("2.90"));
    EXPECT_DOUBLE_EQ(price(kPosStore, kPlainGoods), 3.1);
    EXPECT_DOUBLE_EQ(price(kBranchStore, kPlainGoods), 3.1) << "the store's own price gives way to a price for all";
    EXPECT_DOUBLE_EQ(hv::field(*hv::SelectGoodsC(db, kPosStore, kPlainGoods), QStringLiteral("InSiderPrice")).toDouble(), 2.9);

    // Two changes give two entries, newest first: log[0] is the all-stores change, and its old
    // value is the main store's earlier price formatted to two decimals, such as "售价=2.50".
    const QList<office::LogEntry> log = office::ReadLog(db, 0, 10);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].oldValue, QStringLiteral("售价=%1").arg(hv::Money::fromDouble(shopPrice).toFixed2()));
    EXPECT_TRUE(log[0].subject.contains(QStringLiteral("所有门店")));
    EXPECT_TRUE(log[1].subject.contains(QStringLiteral("东门分店")));

    // Exponent form, empty text, "nan" and a value above the allowed range are all refused.
    for (const QString& bad : {QStringLiteral("1e3"), QStringLiteral(""), QStringLiteral("nan"), QStringLiteral("99999999")})
        EXPECT_THROW(office::ChangePrice(db, kManager, kPlainGoods, 0, bad, {}), office::Refused) << bad.toStdString();
    // An unknown store (99) and unknown goods (999999) are refused too.
    EXPECT_THROW(office::ChangePrice(db, kManager, kPlainGoods, 99, QStringLiteral("1"), {}), office::Refused);
    EXPECT_THROW(office::ChangePrice(db, kManager, 999999, 0, QStringLiteral("1"), {}), office::Refused);
    // No refused change touched the price or added a log entry.
    EXPECT_DOUBLE_EQ(price(kPosStore, kPlainGoods), 3.1);
    EXPECT_EQ(logCount(), 2);
}

TEST_P(OfficeRules, MovesStoredValueAndPointsOnlyThroughTheJournal)
{
    const hv::Db& db = shop();
    const QString card = QString::fromLatin1(kStoredCard);
    // Reads the balance afresh on each call, so it sees changes made behind the office's back.
    const auto balance = [&] { return office::LoadCard(db, card)->amount; };
    const hv::Money start = balance();

    // A journal entry carries the balance before and after the change.
    const office::JournalEntry topUp = office::Adjust(db, kManager, card, office::Adjustment::TopUp, QStringLiteral("100"), {});
    EXPECT_EQ(topUp.before, start);
    EXPECT_EQ(topUp.after, start + hv::Money::fromDouble(100));
    EXPECT_EQ(balance(), topUp.after);

    // A till's sale between reading and writing is kept: the change is a move, not a new balance.
    db.exec(QStringLiteral("update B_VIPCards set Amount=Amount-30 where CardNo=:CardNo"), {{QStringLiteral("CardNo"), card}});
    // The correction is applied as a delta to the current balance. For a starting balance S: the
    // top-up makes S+100, the till takes 30 for S+70, and the -20 correction gives S+50 rather
    // than writing S+80.
    const office::JournalEntry fix = office::Adjust(db, kManager, card, office::Adjustment::StoredCorrection, QStringLiteral("-20"), QStringLiteral("多充"));
    EXPECT_EQ(fix.before, topUp.after - hv::Money::fromDouble(30));
    EXPECT_EQ(fix.after, fix.before - hv::Money::fromDouble(20));

    // Points are corrected the same way, as a delta on top of the current value.
    const hv::Money points = office::LoadCard(db, card)->points;
    const office::JournalEntry p = office::Adjust(db, kManager, card, office::Adjustment::PointsCorrection, QStringLiteral("15"), QStringLiteral("活动补积分"));
    EXPECT_EQ(p.after, points + hv::Money::fromDouble(15));

    struct Case {
        const char* what;
        QString cardNo;
        office::Adjustment kind;
        QString amount, memo, reason;
    };
    // Each row names the card, kind, amount, memo and expected reason. The cases cover sign and
    // range rules, a missing memo on corrections, zero, number format, card type, expiry,
    // card-number syntax and an unknown card.
    const Case refused[] = {
        {"below zero", card, office::Adjustment::StoredCorrection, QStringLiteral("-100000"), QStringLiteral("x"), QStringLiteral("余额不能小于0")},
        {"points below zero", card, office::Adjustment::PointsCorrection, QStringLiteral("-999999"), QStringLiteral("x"), QStringLiteral("积分不能小于0")},
        {"negative top-up", card, office::Adjustment::TopUp, QStringLiteral("-5"), {}, QStringLiteral("充值金额")},
        {"correction without reason", card, office::Adjustment::StoredCorrection, QStringLiteral("5"), {}, QStringLiteral("说明不能为空")},
        {"zero", card, office::Adjustment::StoredCorrection, QStringLiteral("0"), QStringLiteral("x"), QStringLiteral("不能为0")},
        {"not a number", card, office::Adjustment::TopUp, QStringLiteral("1e3"), {}, QStringLiteral("不是有效的数值")},
        {"no stored value", QString::fromLatin1(kLevelCards[0]), office::Adjustment::TopUp, QStringLiteral("5"), {}, QStringLiteral("不是储值卡")},
        {"expired", QString::fromLatin1(kExpiredCard), office::Adjustment::TopUp, QStringLiteral("5"), {}, QStringLiteral("过有效期")},
        {"unknown card", QStringLiteral("1' or '1'='1"), office::Adjustment::TopUp, QStringLiteral("5"), {}, QStringLiteral("卡号只能由")},
        {"missing card", QStringLiteral("123"), office::Adjustment::TopUp, QStringLiteral("5"), {}, QStringLiteral("没有卡号为 123")},
    };
    // Makes the expired card a stored-value card, so its refusal can only come from the expiry
    // check and not from the card type.
    db.exec(QStringLiteral("update B_VIPCards set CardType=:Type where CardNo=:CardNo"),
            {{QStringLiteral("Type"), QStringLiteral("储值卡")}, {QStringLiteral("CardNo"), QString::fromLatin1(kExpiredCard)}});
    // Snapshot of journal, log and balance; the refused calls below must leave all three
    // unchanged.
    const int journal = count(db, QStringLiteral("select count(*) from O_CardJournal"));
    const int log = logCount();
    const hv::Money before = balance();
    for (const Case& c : refused) {
        try {
            office::Adjust(db, kManager, c.cardNo, c.kind, c.amount, c.memo);
            ADD_FAILURE() << c.what << ": done";
        } catch (const office::Refused& r) {
            EXPECT_TRUE(r.text().contains(c.reason)) << c.what << ": " << r.text().toStdString();
        }
    }
    EXPECT_EQ(balance(), before);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from O_CardJournal")), journal);
    EXPECT_EQ(logCount(), log);

    // Only the three successful moves are in the journal, newest first: the points correction,
    // then the correction with memo "多充", then the top-up by operator 999.
    const QList<office::JournalEntry> entries = office::CardJournal(db, card, 10);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].kind, QStringLiteral("积分更正"));
    EXPECT_EQ(entries[1].memo, QStringLiteral("多充"));
    EXPECT_EQ(entries[2].operatorCode, QStringLiteral("999"));
}

TEST_P(OfficeRules, SumsTakingsByHourTillCashierAndTender)
{
    const hv::Db& db = shop();
    // A fixed day, so the expected sums do not depend on the clock.
    const QDate day(2026, 3, 5);
    struct Bill {
        const char* no;
        QDateTime at;
        int machine, op;
        double real, cash, card1;
        int payType;
        double coupon, stored;
    };
    // Expected sums for the day: B1 to B5 give 30+50+80+40−10 = 190 across five bills, with one
    // return of −10. B6 at midnight belongs to the next day. Hour 9 holds B1 and B2, 30+50 = 80,
    // and 20:59 still counts as hour 20.
    const Bill bills[] = {
        {"B1", QDateTime(day, QTime(9, 15)), 1, 1, 30, 30, 0, 0, 0, 0},
        {"B2", QDateTime(day, QTime(9, 50)), 1, 1, 50, 20, 30, 2, 0, 0},   // half WeChat Pay
        {"B3", QDateTime(day, QTime(14, 5)), 2, 2, 80, 0, 60, 3, 20, 0},   // Alipay and a coupon
        {"B4", QDateTime(day, QTime(20, 59)), 2, 3, 40, 0, 0, 0, 0, 40},   // stored value
        {"B5", QDateTime(day, QTime(21, 0)), 1, 1, -10, -10, 0, 0, 0, 0},  // a return
        {"B6", QDateTime(day.addDays(1), QTime(0, 0)), 1, 1, 999, 999, 0, 0, 0, 0}, // the next day
    };
    // Every bill is in store 1, with Amount and RealAmount both set to the bill's real amount.
    // CardAmount2 holds the coupon and CardAmount3 the stored-value payment.
    for (const Bill& b : bills)
        db.exec(QStringLiteral("insert into PosBill (BillNo, BillDate, StoreId, OperatorId, MachineId, Amount, RealAmount, CashAmount, "
                               "CardAmount1, PayTypeId, CardAmount2, CardAmount3) values (:BillNo, :BillDate, 1, :Op, :Machine, :Real, :Real, "
                               ":Cash, :Card1, :PayType, :Coupon, :Stored)"),
                {{QStringLiteral("BillNo"), QString::fromLatin1(b.no)}, {QStringLiteral("BillDate"), b.at}, {QStringLiteral("Op"), b.op},
                 {QStringLiteral("Machine"), b.machine}, {QStringLiteral("Real"), b.real}, {QStringLiteral("Cash"), b.cash},
                 {QStringLiteral("Card1"), b.card1}, {QStringLiteral("PayType"), b.payType}, {QStringLiteral("Coupon"), b.coupon},
                 {QStringLiteral("Stored"), b.stored}});
    // A single line of goods 12 with quantity 4 on B3; the expected topGoods bills value of 4
    // matches that quantity.
    db.exec(QStringLiteral("insert into PosDetail (BillNo, OrderId, GoodsId, Quantity, Price, Amount) values ('B3', 1, 12, 4, 20, 80)"));

    const office::Takings t = office::TakingsFor(db, day, day);
    EXPECT_EQ(t.bills, 5);
    EXPECT_EQ(t.amount, hv::Money::fromDouble(190));
    EXPECT_EQ(t.returns, 1);
    EXPECT_EQ(t.returnAmount, hv::Money::fromDouble(-10));
    EXPECT_EQ(t.byHour[9].bills, 2);
    EXPECT_EQ(t.byHour[9].amount, hv::Money::fromDouble(80));
    EXPECT_EQ(t.byHour[20].amount, hv::Money::fromDouble(40));
    EXPECT_EQ(t.byHour[21].amount, hv::Money::fromDouble(-10));
    ASSERT_EQ(t.byTill.size(), 2);
    // Till 1 rang up B1, B2 and B5: 30+50−10 = 70.
    EXPECT_EQ(t.byTill[0].label, QStringLiteral("1号收银机"));
    EXPECT_EQ(t.byTill[0].amount, hv::Money::fromDouble(70));
    ASSERT_EQ(t.byCashier.size(), 3);
    // The first cashier bucket is operator 1's name from the demo data; three operators rang up
    // bills.
    EXPECT_EQ(t.byCashier[0].label, QStringLiteral("张丽"));
    // Returns −1 when the label is missing, so a missing bucket fails differently from an empty
    // one.
    const auto tender = [&](const char* name) {
        for (const office::Bucket& b : t.byTender)
            if (b.label == QString::fromUtf8(name))
                return b.amount;
        return hv::Money::fromDouble(-1);
    };
    // Cash is 30+20−10 = 40. CardAmount1 is split by PayTypeId, 30 under type 2 and 60 under type
    // 3. The bank-card bucket exists but holds zero.
    EXPECT_EQ(tender("现金"), hv::Money::fromDouble(40));
    EXPECT_EQ(tender("微信支付"), hv::Money::fromDouble(30));
    EXPECT_EQ(tender("支付宝"), hv::Money::fromDouble(60));
    EXPECT_EQ(tender("购物券"), hv::Money::fromDouble(20));
    EXPECT_EQ(tender("储值卡"), hv::Money::fromDouble(40));
    EXPECT_EQ(tender("银行卡"), hv::Money());
    ASSERT_EQ(t.topGoods.size(), 1);
    EXPECT_EQ(t.topGoods[0].bills, 4);

    // The bill list is newest first, so B5 at 21:00 leads and operator 1's B1 is last.
    const QList<office::BillRow> list = office::ListBills(db, day, day, 100);
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list.front().billNo, QStringLiteral("B5")) << "newest first";
    EXPECT_EQ(list.back().cashier, QStringLiteral("张丽"));
    const QList<office::BillLineRow> lines = office::BillLines(db, QStringLiteral("B3"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].name, db.scalar(QStringLiteral("select Name from B_Goods where GoodsId=12")).toString());
    EXPECT_EQ(office::LoadBill(db, QStringLiteral("B3"))->coupon, hv::Money::fromDouble(20));
    // A bill number with quote text matches nothing and yields an empty result.
    EXPECT_FALSE(office::LoadBill(db, QStringLiteral("B3' or '1'='1")));

    // The end day is inclusive: extending the range by one day brings in B6.
    EXPECT_EQ(office::TakingsFor(db, day, day.addDays(1)).bills, 6);
    // A range that ends before it begins is refused, and so is a 400-day span.
    EXPECT_THROW(office::TakingsFor(db, day, day.addDays(-1)), office::Refused);
    EXPECT_THROW(office::TakingsFor(db, day, day.addDays(400)), office::Refused);
}

TEST_P(OfficeRules, GrantsAndWithdrawsOfficeRightsWithALogAndKeepsOneRightsManager)
{
    const hv::Db& db = shop();
    office::SetRight(db, kManager, 1, office::Right::Operators, true);
    EXPECT_TRUE(office::LoadOperator(db, 1)->holds(office::Right::Operators));
    // Granting a right that is already held changes nothing and writes no log entry, so there is
    // still one entry.
    office::SetRight(db, kManager, 1, office::Right::Operators, true); // already held: nothing to log
    const QList<office::LogEntry> log = office::ReadLog(db, 0, 10);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].kind, QStringLiteral("权限"));
    // Right entries record the old and new states as "无" and "有".
    EXPECT_EQ(log[0].oldValue, QStringLiteral("无"));
    EXPECT_EQ(log[0].newValue, QStringLiteral("有"));

    // Without a system manager, the only operator who manages rights keeps that right.
    db.exec(QStringLiteral("update PosOperator set SysManager=0"));
    // With no system managers left, operator 1 is the only holder of Operators, so withdrawing
    // that right is refused and the right stays.
    try {
        office::SetRight(db, kManager, 1, office::Right::Operators, false);
        FAIL() << "the last rights manager lost the right";
    } catch (const office::Refused& r) {
        EXPECT_TRUE(r.text().contains(QStringLiteral("最后一个")));
    }
    EXPECT_TRUE(office::LoadOperator(db, 1)->holds(office::Right::Operators));
    // Granting the right to operator 2 first is what allows operator 1 to lose it.
    office::SetRight(db, kManager, 2, office::Right::Operators, true);
    office::SetRight(db, kManager, 1, office::Right::Operators, false);
    EXPECT_FALSE(office::LoadOperator(db, 1)->holds(office::Right::Operators));
    // An unknown operator id is refused.
    EXPECT_THROW(office::SetRight(db, kManager, 77, office::Right::Goods, true), office::Refused);
    // Three entries: the grant to 1, the grant to 2 and the withdrawal from 1; the refused calls
    // added none.
    EXPECT_EQ(logCount(), 3);
}

TEST_P(OfficeRules, StartsAndEndsPromotionsTheTillsApplyAndRefusesWindowsThatMakeNoSense)
{
    const hv::Db& db = shop();
    // A fixed "now", so the already-over check in the cases below is deterministic.
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 0));
    const auto read = [&](int store) { return *hv::SelectGoodsC(db, store, kBreadGoods); };
    // A non-zero sold count, so the test can show that starting a promotion resets it.
    db.exec(QStringLiteral("update B_Goods set SPMakeQty=7 where GoodsId=:Id"), {{QStringLiteral("Id"), kBreadGoods}});

    office::PromotionDraft d;
    d.window = office::PromotionWindow::Dates;
    d.begin = QStringLiteral("2026-03-05T08:00");
    d.end = QStringLiteral("2026-03-08T21:30");
    d.price = QStringLiteral("3.50");
    d.billLimit = QStringLiteral("2");
    d.totalLimit = QStringLiteral("100");
    // Store 0 sets the promotion for every store. Each store then shows the parsed window, price,
    // per-bill limit and total limit.
    office::StartPromotion(db, kManager, kBreadGoods, 0, d, now);
    for (int store : {kPosStore, kBranchStore}) {
        const QSqlRecord r = read(store);
        EXPECT_DOUBLE_EQ(hv::field(r, QStringLiteral("SPPrice")).toDouble(), 3.5);
        EXPECT_EQ(hv::toDateTime(hv::field(r, QStringLiteral("SPBeginDate"))), QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
        EXPECT_EQ(hv::toDateTime(hv::field(r, QStringLiteral("SPEndDate"))), QDateTime(QDate(2026, 3, 8), QTime(21, 30)));
        EXPECT_DOUBLE_EQ(hv::field(r, QStringLiteral("SPBillQty")).toDouble(), 2);
        EXPECT_DOUBLE_EQ(hv::field(r, QStringLiteral("SPQuantity")).toDouble(), 100);
        EXPECT_DOUBLE_EQ(hv::field(r, QStringLiteral("SPMakeQty")).toDouble(), 0) << "a new promotion counts anew";
    }

    // The branch sells at a discount every morning instead.
    office::PromotionDraft daily;
    daily.window = office::PromotionWindow::Daily;
    daily.begin = QStringLiteral("07:00");
    daily.end = QStringLiteral("09:00");
    daily.discount = QStringLiteral("80");
    // A daily window for the branch only, priced as a discount rather than a fixed price.
    office::StartPromotion(db, kManager, kBreadGoods, kBranchStore, daily, now);
    const QSqlRecord branch = read(kBranchStore);
    // A time-only window is stored on the date 1899-12-30 with the given time of day, while the
    // main store keeps its 3.50 price.
    EXPECT_EQ(hv::toDateTime(hv::field(branch, QStringLiteral("SPBeginDate"))), QDateTime(QDate(1899, 12, 30), QTime(7, 0)));
    EXPECT_EQ(hv::field(branch, QStringLiteral("SPDiscount")).toInt(), 80);
    EXPECT_DOUBLE_EQ(hv::field(read(kPosStore), QStringLiteral("SPPrice")).toDouble(), 3.5);
    EXPECT_EQ(office::LoadPromotion(db, kBreadGoods, kBranchStore).describe(), QStringLiteral("每天 07:00-09:00，折扣 80%"));

    struct Case {
        const char* what;
        std::function<void(office::PromotionDraft&)> change;
        QString reason;
    };
    // Each case alters a copy of the dated draft d. "over already" ends at 09:59, before now at
    // 10:00, and "daily in date form" keeps d's full date strings under a daily window.
    const Case cases[] = {
        {"end before begin", [](auto& p) { p.end = QStringLiteral("2026-03-04T08:00"); }, QStringLiteral("结束时间必须晚于开始时间")},
        {"over already", [](auto& p) { p.begin = QStringLiteral("2026-03-01T08:00"); p.end = QStringLiteral("2026-03-05T09:59"); }, QStringLiteral("结束时间已经过去")},
        {"bad date", [](auto& p) { p.begin = QStringLiteral("2026-02-30T08:00"); }, QStringLiteral("开始时间应写成")},
        {"SQL date", [](auto& p) { p.end = QStringLiteral("2026-03-08'; delete from B_Goods; --"); }, QStringLiteral("结束时间应写成")},
        {"price and discount", [](auto& p) { p.discount = QStringLiteral("90"); }, QStringLiteral("只填一项")},
        {"neither", [](auto& p) { p.price.clear(); }, QStringLiteral("必须填写其中一项")},
        {"not below list", [](auto& p) { p.price = QStringLiteral("99"); }, QStringLiteral("必须低于售价")},
        {"discount 100", [](auto& p) { p.price.clear(); p.discount = QStringLiteral("100"); }, QStringLiteral("折扣：应在 1 到 99 之间")},
        {"discount fraction", [](auto& p) { p.price.clear(); p.discount = QStringLiteral("85.5"); }, QStringLiteral("折扣应为整数")},
        {"bill limit above total", [](auto& p) { p.billLimit = QStringLiteral("200"); }, QStringLiteral("每单限量不能大于促销总量")},
        {"negative limit", [](auto& p) { p.totalLimit = QStringLiteral("-1"); }, QStringLiteral("促销总量：应在")},
        {"sold out without total", [](auto& p) { p.window = office::PromotionWindow::UntilSoldOut; p.totalLimit.clear(); p.billLimit.clear(); }, QStringLiteral("必须填写促销总量")},
        {"daily in date form", [](auto& p) { p.window = office::PromotionWindow::Daily; }, QStringLiteral("开始时间应写成时:分")},
    };
    // Refused starts must not log, and the main store's promotion must stay as it was.
    const int log = logCount();
    for (const Case& c : cases) {
        office::PromotionDraft p = d;
        c.change(p);
        try {
            // All cases target the main store, which already runs d's promotion.
            office::StartPromotion(db, kManager, kBreadGoods, kPosStore, p, now);
            ADD_FAILURE() << c.what << ": started";
        } catch (const office::Refused& r) {
            EXPECT_TRUE(r.text().contains(c.reason)) << c.what << ": " << r.text().toStdString();
        }
    }
    EXPECT_EQ(logCount(), log);
    EXPECT_DOUBLE_EQ(hv::field(read(kPosStore), QStringLiteral("SPPrice")).toDouble(), 3.5);

    // Ending with store 0 also ends the branch's own daily promotion.
    office::EndPromotion(db, kManager, kBreadGoods, 0);
    EXPECT_FALSE(office::LoadPromotion(db, kBreadGoods, kPosStore).active);
    EXPECT_FALSE(office::LoadPromotion(db, kBreadGoods, kBranchStore).active) << "ending for all ends the stores' own ones";
    // Reads only the newest entry, which is the end just written.
    const QList<office::LogEntry> entries = office::ReadLog(db, 0, 1);
    EXPECT_EQ(entries.front().kind, QStringLiteral("促销"));
    EXPECT_EQ(entries.front().newValue, QStringLiteral("无促销"));
}

TEST_P(OfficeRules, AddsTillsAndFreesARegistrationForATillToRegisterAnew)
{
    const hv::Db& db = shop();
    // A new till starts unregistered, with IsRegister 0.
    const int id = office::AddTill(db, kManager, QStringLiteral("04"), QStringLiteral("4号收银机"));
    EXPECT_EQ(db.scalar(QStringLiteral("select IsRegister from PosMachine where MachineId=:Id"), {{QStringLiteral("Id"), id}}).toInt(), 0);
    // A duplicate till code and a code with a quote are refused.
    EXPECT_THROW(office::AddTill(db, kManager, QStringLiteral("04"), QStringLiteral("重复")), office::Refused);
    EXPECT_THROW(office::AddTill(db, kManager, QStringLiteral("0'5"), QStringLiteral("x")), office::Refused);
    // Freeing needs a till that is registered, so the new till cannot be freed.
    EXPECT_THROW(office::FreeTill(db, kManager, id), office::Refused) << "not registered yet";
    office::FreeTill(db, kManager, 1); // the demo's till 1 is registered
    EXPECT_EQ(db.scalar(QStringLiteral("select IsRegister from PosMachine where MachineId=1")).toInt(), 0);
    // Four tills after the addition. The two log entries are the addition and the freeing; the
    // refused calls added none.
    EXPECT_EQ(office::ListTills(db).size(), 4);
    EXPECT_EQ(logCount(), 2);
}

TEST_P(OfficeRules, ImportsGoodsFromCsvOnlyWhenEveryRowIsRight)
{
    const hv::Db& db = shop();
    // The demo goods' own code, so the update row below edits existing goods instead of adding new
    // ones.
    const QString plainCode = db.scalar(QStringLiteral("select Code from B_Goods where GoodsId=:Id"), {{QStringLiteral("Id"), kPlainGoods}}).toString();
    const int extras = count(db, QStringLiteral("select count(*) from B_BarCode where GoodsId=:Id"), {{QStringLiteral("Id"), kPlainGoods}});
    const int goods = count(db, QStringLiteral("select count(*) from B_Goods"));
    // The header names columns; rows end in CRLF here and in LF in the row-limit case further
    // down.
    const QString header = QStringLiteral("商品代码,条形码,商品名称,规格型号,单位,售价\r\n");
    // A quoted field that holds a comma.
    const QString good1 = QStringLiteral("N0001,6970000000101,\"饼干, 原味\",100g,包,4.50\r\n");
    // An empty barcode and a quoted name with doubled quotes, which must come back as single quote
    // characters.
    const QString update = plainCode + QStringLiteral(",,\"改名的\"\"纯净水\"\"\",550ml,瓶,2.20\r\n");
    const QString badPrice = QStringLiteral("N0002,6970000000118,薯片,70g,包,abc\r\n");
    // Reuses good1's barcode and an unknown unit, so one row carries two errors and both must be
    // reported.
    const QString dupBarcode = QStringLiteral("N0003,6970000000101,薯条,70g,坨,5\r\n");

    // Prefixed with a UTF-8 byte-order mark.
    const QByteArray withErrors = "\xEF\xBB\xBF" + (header + good1 + update + badPrice + dupBarcode).toUtf8();
    const office::ImportPreview preview = office::PreviewGoodsCsv(db, withErrors);
    ASSERT_TRUE(preview.fileError.isEmpty()) << preview.fileError.toStdString();
    ASSERT_EQ(preview.rows.size(), 4);
    EXPECT_EQ(preview.badRows(), 2);
    EXPECT_EQ(preview.rows[0].draft.name, QStringLiteral("饼干, 原味"));
    EXPECT_EQ(preview.rows[1].goodsId, kPlainGoods);
    EXPECT_EQ(preview.rows[1].draft.name, QStringLiteral("改名的\"纯净水\""));
    EXPECT_EQ(preview.rows[2].line, 4);
    EXPECT_TRUE(preview.rows[2].errors.join(u' ').contains(QStringLiteral("售价：不是有效的数值")));
    const QString dup = preview.rows[3].errors.join(u' ');
    EXPECT_TRUE(dup.contains(QStringLiteral("条码 6970000000101 与第 2 行重复"))) << dup.toStdString();
    EXPECT_TRUE(dup.contains(QStringLiteral("单位“坨”不认识"))) << dup.toStdString();
    try {
        // One bad row refuses the whole file, and nothing is written or logged.
        office::ImportGoods(db, kManager, withErrors);
        ADD_FAILURE() << "imported a file with bad rows";
    } catch (const office::Refused& r) {
        EXPECT_TRUE(r.text().startsWith(QStringLiteral("有 2 行不正确，没有导入任何商品。"))) << r.text().toStdString();
    }
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods")), goods);
    EXPECT_EQ(logCount(), 0);

    // The fixed file, in GBK.
    const QByteArray fixed = hv::ToGbk(header + good1 + update + QStringLiteral("N0002,6970000000118,薯片,70g,包,6.00\r\n"));
    // Three rows imported, but only two new goods, because the update row edits kPlainGoods, whose
    // price becomes 2.20.
    EXPECT_EQ(office::ImportGoods(db, kManager, fixed), 3);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods")), goods + 2);
    EXPECT_DOUBLE_EQ(hv::field(*hv::SelectGoodsC(db, kPosStore, kPlainGoods), QStringLiteral("SPrice1")).toDouble(), 2.2);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_BarCode where GoodsId=:Id"), {{QStringLiteral("Id"), kPlainGoods}}), extras)
        << "an update keeps the extra barcodes the file does not name";
    // The imported barcode is searchable right away.
    EXPECT_EQ(office::SearchGoods(db, QStringLiteral("6970000000118"), 0, 10).rows.size(), 1);

    struct Case {
        const char* what;
        QByteArray file;
        QString reason;
    };
    // Rows numbered 0 to kMostImportRows inclusive give one row over the limit.
    QByteArray many = header.toUtf8();
    for (int i = 0; i <= office::kMostImportRows; ++i)
        many += "M" + QByteArray::number(i) + ",,x,,包,1\n";
    // File-level refusals: too many rows, required columns missing, a header with no rows, a zip
    // archive's bytes, and one byte over the size limit.
    const Case refused[] = {
        {"too many rows", many, QStringLiteral("文件超过 50000 行")},
        {"missing columns", QStringLiteral("代码,名称\nA,B\n").toUtf8(), QStringLiteral("缺少列：商品代码、商品名称、单位、售价")},
        {"header only", header.toUtf8(), QStringLiteral("没有商品行")},
        {"a zip", QByteArray("PK\x03\x04\x14\x00\x80\xff\xfe\x00\x00", 11), QStringLiteral("")},
        {"too large", QByteArray(office::kLargestImportFile + 1, 'a'), QStringLiteral("文件太大")},
    };
    // None of the refused files may add goods, whether previewed or imported.
    const int now = count(db, QStringLiteral("select count(*) from B_Goods"));
    for (const Case& c : refused) {
        const office::ImportPreview p = office::PreviewGoodsCsv(db, c.file);
        EXPECT_FALSE(p.fileError.isEmpty()) << c.what;
        EXPECT_TRUE(p.fileError.contains(c.reason)) << c.what << ": " << p.fileError.toStdString();
        EXPECT_THROW(office::ImportGoods(db, kManager, c.file), office::Refused) << c.what;
    }
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods")), now);
}
