/*
 * Tests for the coupon and other-payment tenders: how coupon text is split into numbers, which
 * bills name coupons, how coupons are looked up in the store, and how the coupon and other-payment
 * sessions move the cashier's focus and settle a bill. The coupon session is driven field by field
 * through its enter methods, each returning where focus goes next, and the tests read the
 * prompter's messages after each step. The other-payment session saves the whole bill at once and
 * reports whether it settled, stayed open or failed to save.
 */
#include "TenderFixture.h"

#include "CouponClosing.h"

using cashier::CouponNumbers;
using tenders::TenderFocus;

// Spaces anywhere in the text are dropped, not just at the ends, so the quoted text in later tests
// loses its inner spaces too; empty entries between or after commas are kept by CouponNumbers, but
// text that is blank once the spaces go yields no entries at all.
TEST(CouponList, SpacesAndFullWidthCommasAreNormalised)
{
    const struct {
        QString text;
        QStringList numbers;
        // Duplicates keep their first place, so "A01,A01，A02" names A01 once, ahead of A02.
        QStringList named; // distinct, without empty numbers
    } cases[] = {
        {QStringLiteral("A01, A02，A03"), {"A01", "A02", "A03"}, {"A01", "A02", "A03"}},
        {QStringLiteral("　A01　,,A02 "), {"A01", "", "A02"}, {"A01", "A02"}},
        {QStringLiteral("A01,"), {"A01", ""}, {"A01"}},
        {QStringLiteral("A01,A01，A02"), {"A01", "A01", "A02"}, {"A01", "A02"}},
        {QStringLiteral(" 　 "), {}, {}},
        {QString(), {}, {}},
        {QStringLiteral("0"), {"0"}, {"0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.numbers, CouponNumbers(c.text)) << c.text.toStdString();
        EXPECT_EQ(c.named, cashier::NamedCoupons(c.text)) << c.text.toStdString();
    }
}

// CardNo carries the reference of any non-cash tender: only a bill paid with
// coupons names coupons, and "0" stands for a coupon amount typed by hand.
TEST(CouponList, OnlyACouponPaymentNamesCoupons)
{
    // A negative coupon amount still names the coupons; a zero amount names none whatever CardNo
    // holds, which is how payment references such as the ones below are kept out.
    const struct {
        const char* cardNo;
        double coupons;
        QStringList used;
    } cases[] = {
        {"A01,A02", 30, {"A01", "A02"}}, {"A01,A02", -30, {"A01", "A02"}}, {"4200000123", 0, {}},
        {"2024030522001", 0, {}},        {"0", 30, {}},                    {"", 30, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.used, cashier::CouponsOfBill(QString::fromLatin1(c.cardNo), hv::Money::fromDouble(c.coupons)))
            << c.cardNo << " / " << c.coupons;
}

// The sum adds only unused coupons; notOpen lists each named number that is used or absent, in the
// order named.
TEST_F(TenderFixture, CouponLookupCountsOnlyUnusedCouponsNamed)
{
    addCoupon(store, QStringLiteral("A01"), 50, 0);
    addCoupon(store, QStringLiteral("A02"), 50, 1);
    addCoupon(store, QStringLiteral("A03"), 20, 0);
    // Inserted without IsEnd, unlike addCoupon, to show a missing used flag counts as unused.
    store.exec(QStringLiteral("insert into B_GoodsTicket(TicketNo,Amount) values('A04',5)")); // IsEnd empty: unused
    // Worked case: "A01, A02，A03" adds 50 for A01 and 20 for A03, giving 70, while A02 is used and
    // lands in notOpen. The quoted cases match nothing because the quotes stay part of the number.
    const struct {
        QString text;
        double sum;
        QStringList notOpen;
    } cases[] = {{QStringLiteral("A01, A02，A03"), 70, {"A02"}},
                 {QStringLiteral("A01,A02"), 50, {"A02"}},
                 {QStringLiteral("A01,A03,"), 70, {}},
                 {QStringLiteral("A04"), 5, {}},
                 {QStringLiteral("A02"), 0, {"A02"}},
                 {QStringLiteral("x') or ('1'='1"), 0, {"x')or('1'='1"}},
                 {QStringLiteral("A01' or '1'='1"), 0, {"A01'or'1'='1"}},
                 {QStringLiteral(",,"), 0, {}}};
    for (const auto& c : cases) {
        const cashier::CouponLookup found = cashier::LookUpCoupons(store, cashier::NamedCoupons(c.text));
        EXPECT_EQ(hv::Money::fromDouble(c.sum), found.sum) << c.text.toStdString();
        EXPECT_EQ(c.notOpen, found.notOpen) << c.text.toStdString();
    }
}

// The due is 100, so each looked-up amount leaves the rest as cash: A01 at 50 leaves 50.
TEST_F(TenderFixture, CouponDialogRules)
{
    addCoupon(store, QStringLiteral("A01"), 50, 0);
    addCoupon(store, QStringLiteral("A02"), 50, 1);
    addCoupon(store, QStringLiteral("A03"), 30, 0);
    const hv::Money due = hv::Money::fromDouble(100);
    {
        tenders::TicketPaySession t(prompter, store, due);
        EXPECT_EQ(QStringLiteral("100.00"), t.dueText());
        EXPECT_FALSE(t.amountEnabled());
        EXPECT_EQ(QStringLiteral("0"), t.cashText);
        EXPECT_EQ(tenders::TicketPaySession::kLegend, QStringLiteral("说明：* 键切换找零方式"));
        // Two coupons of 50, one already used: the bill may not name it.
        t.couponText = QStringLiteral("A01,A02");
        EXPECT_EQ(TenderFocus::CouponText, t.enterCouponText());
        EXPECT_EQ(QStringLiteral("0"), t.amountText);
        EXPECT_EQ(QStringList{QStringLiteral("购物券已使用或不存在：A02")}, prompter.texts());
        prompter.clear();
        t.couponText = QStringLiteral("A01");
        EXPECT_EQ(TenderFocus::Cash, t.enterCouponText());
        EXPECT_EQ(QStringLiteral("50"), t.amountText);
        EXPECT_EQ(QStringLiteral("50"), t.cashText);
        // Cash of 40 plus the coupon's 50 falls short of 100, so focus moves back to the amount.
        t.cashText = QStringLiteral("40");
        EXPECT_EQ(TenderFocus::Amount, t.enterCash());
        EXPECT_EQ(QStringList{QStringLiteral("输入金额小于应收金额！")}, prompter.texts());
        // "*" cycles the change style.
        QStringList styles;
        // Four presses over three styles show the cycle wrapping to its first style.
        for (int i = 0; i < 4; ++i) {
            styles << t.styleText();
            t.cycleStyle();
        }
        EXPECT_EQ((QStringList{"不找零", "找现金", "找购物券", "不找零"}), styles);
    }
    {
        // A fresh session, so the first block's lookup leaves nothing behind; only the prompts of
        // this block are counted.
        prompter.clear();
        tenders::TicketPaySession t(prompter, store, due);
        for (const QString& text : {QStringLiteral("A02"), QStringLiteral("x') or ('1'='1")}) {
            t.couponText = text;
            EXPECT_EQ(TenderFocus::CouponText, t.enterCouponText());
            EXPECT_EQ(QStringLiteral("0"), t.amountText);
        }
        // A used coupon is named as such; an unknown one is not found.
        ASSERT_EQ(2u, prompter.shown().size());
        EXPECT_EQ(QStringLiteral("购物券已使用或不存在：A02"), prompter.shown()[0].text);
        EXPECT_EQ(QStringLiteral("在数据库中未找到该购物券！"), prompter.shown()[1].text);
        EXPECT_TRUE(prompter.shown()[1].title.isEmpty());
        // "0" lets the amount be typed by hand.
        t.couponText = QStringLiteral("0");
        EXPECT_EQ(TenderFocus::Amount, t.enterCouponText());
        EXPECT_TRUE(t.amountEnabled());
        // An empty amount reads as 0, so cash is set to the whole due of 100.
        t.amountText.clear();
        EXPECT_EQ(TenderFocus::Cash, t.enterAmount());
        EXPECT_EQ(QStringLiteral("0"), t.amountText);
        EXPECT_EQ(QStringLiteral("100"), t.cashText);
        // Entering 30.5 recomputes cash as 100 minus 30.5, which is 69.5.
        t.amountText = QStringLiteral("30.5");
        t.enterAmount();
        EXPECT_EQ(QStringLiteral("69.5"), t.cashText);
        // A cleared cash field is reset to "0" and focus goes back to the amount.
        t.cashText.clear();
        prompter.clear();
        EXPECT_EQ(TenderFocus::Amount, t.enterCash());
        EXPECT_EQ(QStringLiteral("0"), t.cashText);
        t.cashText = QStringLiteral("69.5");
        EXPECT_EQ(TenderFocus::Ok, t.enterCash());
    }
}

// OK confirms only coupons looked up for the text as it stands, which with
// the cash reach the due; otherwise the cashier is told where to go on.
TEST_F(TenderFixture, CouponDialogOkChecksTheAmounts)
{
    addCoupon(store, QStringLiteral("A01"), 50, 0);
    addCoupon(store, QStringLiteral("A03"), 30, 0);
    // Each case fills a fresh session, and the prompter is cleared after filling, so texts holds
    // only what confirm itself shows.
    const struct {
        const char* name;
        std::function<void(tenders::TicketPaySession&)> fill;
        bool confirmed;
        TenderFocus refusedAt;
        QStringList texts;
    } cases[] = {
        {"looked up, cash to the due",
         [](tenders::TicketPaySession& t) {
             t.couponText = QStringLiteral("A01");
             t.enterCouponText();
         },
         true, TenderFocus::Ok, {}},
        {"looked up, cash lowered",
         [](tenders::TicketPaySession& t) {
             t.couponText = QStringLiteral("A01");
             t.enterCouponText();
             t.cashText = QStringLiteral("49.99");
         },
         false, TenderFocus::Amount, {QStringLiteral("输入金额小于应收金额！")}},
        {"text never looked up",
         [](tenders::TicketPaySession& t) {
             // The amount field was never filled from a lookup, so confirm refuses at Cash without
             // a message even though the cash alone reaches the due.
             t.couponText = QStringLiteral("A01");
             t.cashText = QStringLiteral("100");
         },
         false, TenderFocus::Cash, {}},
        {"text changed after the lookup",
         [](tenders::TicketPaySession& t) {
             t.couponText = QStringLiteral("A01");
             t.enterCouponText();
             // Changing the text after its lookup makes the looked-up sum stale, so confirm
             // refuses the same way.
             t.couponText = QStringLiteral("A01,A03");
         },
         false, TenderFocus::Cash, {}},
        {"unknown coupon",
         [](tenders::TicketPaySession& t) { t.couponText = QStringLiteral("ZZ9"); },
         false, TenderFocus::CouponText, {QStringLiteral("在数据库中未找到该购物券！")}},
        {"amount typed by hand, not a number",
         [](tenders::TicketPaySession& t) {
             t.couponText = QStringLiteral("0");
             t.enterCouponText();
             t.amountText = QStringLiteral("3x");
             t.cashText = QStringLiteral("100");
         },
         false, TenderFocus::Amount, {QStringLiteral("输入的金额不是数值！")}},
        {"amount typed by hand, enough",
         [](tenders::TicketPaySession& t) {
             t.couponText = QStringLiteral("0");
             t.enterCouponText();
             t.amountText = QStringLiteral("30");
             t.cashText = QStringLiteral("70");
         },
         true, TenderFocus::Ok, {}},
    };
    // refusedAt is where confirm sends focus when it refuses; on a confirmed case it reads Ok.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.clear();
        tenders::TicketPaySession t(prompter, store, hv::Money::fromDouble(100));
        c.fill(t);
        prompter.clear();
        EXPECT_EQ(c.confirmed, t.confirm());
        EXPECT_EQ(c.confirmed, t.confirmed());
        EXPECT_EQ(c.refusedAt, t.refusedAt());
        EXPECT_EQ(c.texts, prompter.texts());
    }
}

// The due is the one scanned line of 35.50; the stale change, second card amount and CardNo set
// after readyForPayment must not reach the saved bill.
TEST_F(TenderFixture, OtherPaymentSavesTheWholeBillOnThePlatform)
{
    addGoods(1, QStringLiteral("G1"), QStringLiteral("6901"), QStringLiteral("面包"), 35.5);
    ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G1")));
    engine->bill().header().cashAmount = hv::Money::fromDouble(9); // a stale tender is reset
    engine->readyForPayment();
    // Figures no dialog of this payment posted, as an earlier attempt might leave them.
    engine->bill().header().changeAmount = hv::Money::fromDouble(20);
    engine->bill().header().cardAmount2 = hv::Money::fromDouble(5);
    engine->bill().header().cardNo = QStringLiteral("A01");
    const QString billNo = engine->bill().header().billNo;
    option(QStringLiteral("Printer"), hv::kPresent);

    // The session opens on a default kind with printing off.
    tenders::OtherPaySession s(*engine, tillDevices);
    EXPECT_EQ(QStringLiteral("35.50"), s.dueText());
    EXPECT_EQ(QStringLiteral("美团"), s.kindText());
    EXPECT_EQ(QStringLiteral("状态：不打印小票"), s.printStatus());
    EXPECT_EQ(QStringLiteral("F1：美团       F2：饿了么     F5：是否打印"), tenders::OtherPaySession::kStatusLine);

    // With no kind chosen, confirm shows an error prompt, keeps the dialog open and writes no
    // PosBill row.
    s.setKind(std::nullopt);
    EXPECT_EQ(tenders::OtherPaySession::Result::StayOpen, s.confirm());
    ASSERT_EQ(1u, prompter.shown().size());
    EXPECT_EQ(QStringLiteral("请选择支付类型！"), prompter.shown()[0].text);
    EXPECT_EQ(hv::Icon::Error, prompter.shown()[0].icon);
    EXPECT_EQ(0, value(store, QStringLiteral("select count(*) from PosBill")).toInt());

    prompter.clear();
    // Choosing the second kind settles the bill: its PayTypeId is saved, the whole due goes to
    // CardAmount1 and cash, change, CardNo and the second card amount are zero or empty.
    s.setKind(hv::PayType::Eleme);
    EXPECT_EQ(tenders::OtherPaySession::Result::Settled, s.confirm());
    EXPECT_TRUE(s.settled());
    EXPECT_EQ(5, saved(QStringLiteral("PayTypeId"), billNo).toInt());
    EXPECT_DOUBLE_EQ(35.5, saved(QStringLiteral("CardAmount1"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(0, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(0, saved(QStringLiteral("ChangeAmount"), billNo).toDouble());
    EXPECT_TRUE(saved(QStringLiteral("CardNo"), billNo).toString().isEmpty());
    EXPECT_DOUBLE_EQ(0, saved(QStringLiteral("CardAmount2"), billNo).toDouble());
    // The print flag starts off: no receipt, the half-second wait instead.
    EXPECT_TRUE(prompter.texts().isEmpty());
    EXPECT_EQ(std::vector<int>{500}, pauses);
}

// The first session keeps its default kind, whose PayTypeId is saved as 4.
TEST_F(TenderFixture, OtherPaymentPrintsOnlyAfterF5AndReportsAFailedSave)
{
    addGoods(1, QStringLiteral("G1"), QStringLiteral("6901"), QStringLiteral("面包"), 20);
    ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G1")));
    engine->readyForPayment();
    option(QStringLiteral("Printer"), hv::kPresent);
    {
        tenders::OtherPaySession s(*engine, tillDevices);
        // Toggling turns printing on, so confirm tries the receipt instead of pausing; the message
        // that follows shows the print was attempted with no print mode set.
        s.togglePrint();
        EXPECT_EQ(QStringLiteral("状态：打印小票"), s.printStatus());
        EXPECT_EQ(tenders::OtherPaySession::Result::Settled, s.confirm());
        EXPECT_EQ(QStringList{QStringLiteral("没有设置小票打印方式！")}, prompter.texts()); // the print was tried
        EXPECT_TRUE(pauses.empty());
        EXPECT_EQ(4, value(store, QStringLiteral("select PayTypeId from PosBill")).toInt());
    }
    // The same number again: the save fails and the dialog closes unsettled.
    prompter.clear();
    // This session reuses the bill number already saved by the first one, so its save fails and
    // the failure is the second prompt shown, under the error title.
    tenders::OtherPaySession again(*engine, tillDevices);
    EXPECT_EQ(tenders::OtherPaySession::Result::SaveFailed, again.confirm());
    EXPECT_FALSE(again.settled());
    ASSERT_EQ(2u, prompter.shown().size());
    EXPECT_EQ(QStringLiteral("保存数据失败！"), prompter.shown()[1].text);
    EXPECT_EQ(hv::kTitleError, prompter.shown()[1].title);
}
