#include "TenderFixture.h"

using tenders::CouponNumbers;
using tenders::TenderFocus;

TEST(CouponList, SpacesAndFullWidthCommasAreNormalised)
{
    const struct {
        QString text;
        QStringList numbers;
    } cases[] = {
        {QStringLiteral("A01, A02，A03"), {"A01", "A02", "A03"}},
        {QStringLiteral("　A01　,,A02 "), {"A01", "", "A02"}},
        {QStringLiteral("A01,"), {"A01", ""}},
        {QStringLiteral(" 　 "), {}},
        {QString(), {}},
        {QStringLiteral("0"), {"0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.numbers, CouponNumbers(c.text)) << c.text.toStdString();
}

TEST_F(TenderFixture, CouponLookupCountsOnlyUnusedCouponsNamed)
{
    addCoupon(store, QStringLiteral("A01"), 50, 0);
    addCoupon(store, QStringLiteral("A02"), 50, 1);
    addCoupon(store, QStringLiteral("A03"), 20, 0);
    store.exec(QStringLiteral("insert into B_GoodsTicket(TicketNo,Amount) values('A04',5)")); // IsEnd empty: unused
    const struct {
        QString text;
        double sum;
    } cases[] = {{QStringLiteral("A01, A02，A03"), 70},
                 {QStringLiteral("A01,A02"), 50},
                 {QStringLiteral("A04"), 5},
                 {QStringLiteral("A02"), 0},
                 {QStringLiteral("x') or ('1'='1"), 0},
                 {QStringLiteral("A01' or '1'='1"), 0},
                 {QStringLiteral(",,"), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(hv::Money::fromDouble(c.sum), tenders::UnusedCouponSum(store, c.text)) << c.text.toStdString();
}

TEST_F(TenderFixture, CouponDialogRules)
{
    addCoupon(store, QStringLiteral("A01"), 50, 0);
    addCoupon(store, QStringLiteral("A02"), 50, 1);
    const hv::Money due = hv::Money::fromDouble(100);
    {
        tenders::TicketPaySession t(prompter, store, due);
        EXPECT_EQ(QStringLiteral("100.00"), t.dueText());
        EXPECT_FALSE(t.amountEnabled());
        EXPECT_EQ(QStringLiteral("0"), t.cashText);
        EXPECT_EQ(tenders::TicketPaySession::kLegend, QStringLiteral("说明：* 键切换找零方式"));
        // Two coupons of 50, one already used.
        t.couponText = QStringLiteral("A01,A02");
        EXPECT_EQ(TenderFocus::Cash, t.enterCouponText());
        EXPECT_EQ(QStringLiteral("50"), t.amountText);
        EXPECT_EQ(QStringLiteral("50"), t.cashText);
        t.cashText = QStringLiteral("40");
        EXPECT_EQ(TenderFocus::Amount, t.enterCash());
        EXPECT_EQ(QStringList{QStringLiteral("输入金额小于应收金额！")}, prompter.texts());
        // OK takes the amounts as they stand.
        t.confirm();
        EXPECT_TRUE(t.confirmed());
        EXPECT_EQ(hv::Money::fromDouble(40), t.cash());
        // "*" cycles the change style.
        QStringList styles;
        for (int i = 0; i < 4; ++i) {
            styles << t.styleText();
            t.cycleStyle();
        }
        EXPECT_EQ((QStringList{"不找零", "找现金", "找购物券", "不找零"}), styles);
    }
    {
        prompter.clear();
        tenders::TicketPaySession t(prompter, store, due);
        for (const QString& text : {QStringLiteral("A02"), QStringLiteral("x') or ('1'='1")}) {
            t.couponText = text;
            EXPECT_EQ(TenderFocus::CouponText, t.enterCouponText());
            EXPECT_EQ(QStringLiteral("0"), t.amountText);
        }
        ASSERT_EQ(2u, prompter.shown().size());
        EXPECT_EQ(QStringLiteral("在数据库中未找到该购物券！"), prompter.shown()[0].text);
        EXPECT_TRUE(prompter.shown()[0].title.isEmpty());
        // "0" lets the amount be typed by hand.
        t.couponText = QStringLiteral("0");
        EXPECT_EQ(TenderFocus::Amount, t.enterCouponText());
        EXPECT_TRUE(t.amountEnabled());
        t.amountText.clear();
        EXPECT_EQ(TenderFocus::Cash, t.enterAmount());
        EXPECT_EQ(QStringLiteral("0"), t.amountText);
        EXPECT_EQ(QStringLiteral("100"), t.cashText);
        t.amountText = QStringLiteral("30.5");
        t.enterAmount();
        EXPECT_EQ(QStringLiteral("69.5"), t.cashText);
        t.cashText.clear();
        prompter.clear();
        EXPECT_EQ(TenderFocus::Amount, t.enterCash());
        EXPECT_EQ(QStringLiteral("0"), t.cashText);
        t.cashText = QStringLiteral("69.5");
        EXPECT_EQ(TenderFocus::Ok, t.enterCash());
    }
}

TEST_F(TenderFixture, OtherPaymentSavesTheWholeBillOnThePlatform)
{
    addGoods(1, QStringLiteral("G1"), QStringLiteral("6901"), QStringLiteral("面包"), 35.5);
    ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G1")));
    engine->bill().header().cashAmount = hv::Money::fromDouble(9); // a stale tender is reset
    engine->readyForPayment();
    const QString billNo = engine->bill().header().billNo;
    option(QStringLiteral("Printer"), hv::kPresent);

    tenders::OtherPaySession s(*engine, tillDevices);
    EXPECT_EQ(QStringLiteral("35.50"), s.dueText());
    EXPECT_EQ(QStringLiteral("美团"), s.kindText());
    EXPECT_EQ(QStringLiteral("状态：不打印小票"), s.printStatus());
    EXPECT_EQ(QStringLiteral("F1：美团       F2：饿了么     F5：是否打印"), tenders::OtherPaySession::kStatusLine);

    s.setKind(std::nullopt);
    EXPECT_EQ(tenders::OtherPaySession::Result::StayOpen, s.confirm());
    ASSERT_EQ(1u, prompter.shown().size());
    EXPECT_EQ(QStringLiteral("请选择支付类型！"), prompter.shown()[0].text);
    EXPECT_EQ(hv::Icon::Error, prompter.shown()[0].icon);
    EXPECT_EQ(0, value(store, QStringLiteral("select count(*) from PosBill")).toInt());

    prompter.clear();
    s.setKind(tenders::OtherPaySession::kEleme);
    EXPECT_EQ(tenders::OtherPaySession::Result::Settled, s.confirm());
    EXPECT_TRUE(s.settled());
    EXPECT_EQ(5, saved(QStringLiteral("PayTypeId"), billNo).toInt());
    EXPECT_DOUBLE_EQ(35.5, saved(QStringLiteral("CardAmount1"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(0, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(0, saved(QStringLiteral("ChangeAmount"), billNo).toDouble());
    EXPECT_TRUE(saved(QStringLiteral("CardNo"), billNo).toString().isEmpty());
    // The print flag starts off: no receipt, the half-second wait instead.
    EXPECT_TRUE(prompter.texts().isEmpty());
    EXPECT_EQ(std::vector<int>{500}, pauses);
}

TEST_F(TenderFixture, OtherPaymentPrintsOnlyAfterF5AndReportsAFailedSave)
{
    addGoods(1, QStringLiteral("G1"), QStringLiteral("6901"), QStringLiteral("面包"), 20);
    ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G1")));
    engine->readyForPayment();
    option(QStringLiteral("Printer"), hv::kPresent);
    {
        tenders::OtherPaySession s(*engine, tillDevices);
        s.togglePrint();
        EXPECT_EQ(QStringLiteral("状态：打印小票"), s.printStatus());
        EXPECT_EQ(tenders::OtherPaySession::Result::Settled, s.confirm());
        EXPECT_EQ(QStringList{QStringLiteral("没有设置小票打印方式！")}, prompter.texts()); // the print was tried
        EXPECT_TRUE(pauses.empty());
        EXPECT_EQ(4, value(store, QStringLiteral("select PayTypeId from PosBill")).toInt());
    }
    // The same number again: the save fails and the dialog closes unsettled.
    prompter.clear();
    tenders::OtherPaySession again(*engine, tillDevices);
    EXPECT_EQ(tenders::OtherPaySession::Result::SaveFailed, again.confirm());
    EXPECT_FALSE(again.settled());
    ASSERT_EQ(2u, prompter.shown().size());
    EXPECT_EQ(QStringLiteral("保存数据失败！"), prompter.shown()[1].text);
    EXPECT_EQ(hv::kTitleError, prompter.shown()[1].title);
}
