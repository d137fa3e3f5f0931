// Settlements saved on the back office (embedded and PostgreSQL).
#include "TenderFixture.h"

class OnlineTenders : public TenderFixture, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        TenderFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        if (GetParam() == 1)
            REQUIRE_PG();
        goOnline(GetParam() == 0 ? Backend::Embedded : Backend::PostgreSQL);
        ASSERT_TRUE(link->isOnline());
        const hv::Db& server = link->server();
        for (const auto& [no, amount, isEnd] : {std::tuple{"A01", 50.0, 0}, std::tuple{"A02", 30.0, 0},
                                               std::tuple{"A03", 20.0, 0}, std::tuple{"A04", 10.0, 1},
                                               std::tuple{"4200000123", 10.0, 0}})
            addCoupon(server, QString::fromLatin1(no), amount, isEnd);
        // The local store has a coupon of its own that the back office lacks.
        addCoupon(store, QStringLiteral("L01"), 99, 0);
    }
    QMap<QString, int> couponStates()
    {
        QMap<QString, int> states;
        QSqlQuery q = link->server().exec(QStringLiteral("select TicketNo, IsEnd from B_GoodsTicket"));
        while (q.next())
            states[q.value(0).toString()] = q.value(1).toInt();
        return states;
    }
};

INSTANTIATE_TEST_SUITE_P(BackOffices, OnlineTenders, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param == 0 ? "Embedded" : "PostgreSQL"; });

TEST_P(OnlineTenders, CouponBillClosesExactlyItsCoupons)
{
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    tenderDialogs.ticketPay.push_back([](tenders::TicketPaySession& t) {
        // Looked up on the back office: the store's own coupon is unknown there.
        t.couponText = QStringLiteral("L01");
        EXPECT_EQ(tenders::TenderFocus::CouponText, t.enterCouponText());
        t.couponText = QStringLiteral("A01, A02，A04");
        t.enterCouponText();
        EXPECT_EQ(QStringLiteral("80"), t.amountText);
        t.cashText = QStringLiteral("20");
        t.confirm();
        return true;
    });
    auto s = charge();
    ASSERT_TRUE(s->coupons());
    ASSERT_EQ(1, prompter.texts().size());
    EXPECT_EQ(QStringLiteral("在数据库中未找到该购物券！"), prompter.texts()[0]);
    EXPECT_DOUBLE_EQ(80, saved(QStringLiteral("CardAmount2"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(20, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_EQ(QStringLiteral("A01, A02，A04"), saved(QStringLiteral("CardNo"), billNo).toString());
    const QMap<QString, int> expected{{"A01", 1}, {"A02", 1}, {"A03", 0}, {"A04", 1}, {"4200000123", 0}};
    EXPECT_EQ(expected, couponStates());
    EXPECT_EQ(0, value(store, QStringLiteral("select count(*) from PosBill")).toInt());
}

TEST_P(OnlineTenders, TradeNumberInCardNoClosesNoCouponAndInjectionMatchesNothing)
{
    const QMap<QString, int> before = couponStates();
    for (const QString& cardNo : {QStringLiteral("2024030522001"), QStringLiteral("x') or ('1'='1")}) {
        SCOPED_TRACE(cardNo.toStdString());
        engine->newBill();
        engine->clearLines();
        ringUp(10, cardNo.startsWith(u'x') ? 2 : 1);
        cashier::BillHeader& h = engine->bill().header();
        h.payTypeId = 2;
        h.cardNo = cardNo;
        h.cardAmount1 = hv::Money::fromDouble(10);
        ASSERT_EQ(1, engine->saveBill(0));
    }
    EXPECT_EQ(before, couponStates());
    tenders::CloseUsedCoupons(link->server(), QStringLiteral("A03' or '1'='1"));
    EXPECT_EQ(before, couponStates());
}

TEST_P(OnlineTenders, FailedOnlineSaveLeavesTheDialogOpenAndCouponsUnused)
{
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    link->server().exec(QStringLiteral("insert into PosBill(BillNo,RealAmount) values(:B,1)"), {{QStringLiteral("B"), billNo}});
    const QMap<QString, int> before = couponStates();
    tenderDialogs.ticketPay.push_back([](tenders::TicketPaySession& t) {
        t.couponText = QStringLiteral("A01");
        t.enterCouponText();
        t.confirm();
        return true;
    });
    auto s = charge();
    EXPECT_FALSE(s->coupons());
    EXPECT_FALSE(s->saved());
    EXPECT_FALSE(s->outcome().settled);
    EXPECT_EQ((QStringList{cashier::kSaveDuplicateText, QStringLiteral("保存数据失败！")}), prompter.texts());
    EXPECT_EQ(before, couponStates());
    EXPECT_TRUE(pauses.empty());

    // A cash settlement of the same bill, saved online in mode 0.
    engine->bill().header().billNo = QStringLiteral("01202403059999");
    engine->bill().stampBillNo(QStringLiteral("01202403059999"));
    engine->bill().header().resetTenders();
    prompter.clear();
    auto again = charge();
    again->paidText = QStringLiteral("100");
    ASSERT_TRUE(again->settle());
    EXPECT_DOUBLE_EQ(100, saved(QStringLiteral("CashAmount"), QStringLiteral("01202403059999")).toDouble());
}
