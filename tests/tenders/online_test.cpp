// Settlements saved on the back office (embedded and PostgreSQL).
#include "TenderFixture.h"

#include "CouponClosing.h"
#include "Upload.h"

class OnlineTenders : public TenderFixture, public testenv::OnBackOffice {
protected:
    void SetUp() override
    {
        TenderFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        REQUIRE_BACK_OFFICE(kind());
        goOnline(onPostgres() ? Backend::PostgreSQL : Backend::Embedded);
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

TAVMO_ON_BACK_OFFICES(OnlineTenders);

TEST_P(OnlineTenders, CouponBillClosesExactlyItsCoupons)
{
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    tenderDialogs.ticketPay.push_back([](tenders::TicketPaySession& t) {
        // Looked up on the back office: the store's own coupon is unknown there.
        t.couponText = QStringLiteral("L01");
        EXPECT_EQ(tenders::TenderFocus::CouponText, t.enterCouponText());
        // A04 is used: the list must go without it.
        t.couponText = QStringLiteral("A01, A02，A04");
        EXPECT_EQ(tenders::TenderFocus::CouponText, t.enterCouponText());
        t.couponText = QStringLiteral("A01, A02，");
        EXPECT_EQ(tenders::TenderFocus::Cash, t.enterCouponText());
        EXPECT_EQ(QStringLiteral("80"), t.amountText);
        EXPECT_EQ(QStringLiteral("20"), t.cashText);
        return t.confirm();
    });
    auto s = charge();
    ASSERT_TRUE(s->coupons());
    EXPECT_EQ((QStringList{QStringLiteral("在数据库中未找到该购物券！"), QStringLiteral("购物券已使用或不存在：A04")}),
              prompter.texts());
    EXPECT_DOUBLE_EQ(80, saved(QStringLiteral("CardAmount2"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(20, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_EQ(QStringLiteral("A01, A02，"), saved(QStringLiteral("CardNo"), billNo).toString());
    const QMap<QString, int> expected{{"A01", 1}, {"A02", 1}, {"A03", 0}, {"A04", 1}, {"4200000123", 0}};
    EXPECT_EQ(expected, couponStates());
    EXPECT_EQ(0, value(store, QStringLiteral("select count(*) from PosBill")).toInt());
}

// CardNo carries the reference of every non-cash tender: a bank-card or
// platform payment saves whatever its reference, and closes no coupon, even
// one whose number equals it.
TEST_P(OnlineTenders, CardReferencesCloseNoCouponAndInjectionMatchesNothing)
{
    const QMap<QString, int> before = couponStates();
    const struct {
        const char* cardNo;
        hv::PayType payType;
    } cases[] = {{"2024030522001", hv::PayType::WeChatPay},
                 {"4200000123", hv::PayType::BankCard},
                 {"A01", hv::PayType::Meituan},
                 {"x') or ('1'='1", hv::PayType::Alipay}};
    int goods = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cardNo);
        engine->newBill();
        engine->clearLines();
        ringUp(10, goods++);
        cashier::BillTenders t;
        t.payType = c.payType;
        t.cardNo = QString::fromLatin1(c.cardNo);
        t.card = hv::Money::fromDouble(10);
        engine->bill().header().setTenders(t);
        ASSERT_EQ(cashier::SaveResult::SavedOnBackOffice, engine->saveBill(cashier::SaveMode::TillSale)) << prompter.texts().join(u'|').toStdString();
    }
    EXPECT_EQ(before, couponStates());
    EXPECT_EQ(QStringList{QStringLiteral("A03'or'1'='1")},
              cashier::CloseCoupons(link->server(), cashier::NamedCoupons(QStringLiteral("A03' or '1'='1"))));
    EXPECT_EQ(before, couponStates());
}

// A coupon pays once, online on the back office.
TEST_P(OnlineTenders, ACouponPaysOnlyOnce)
{
    checkACouponPaysOnlyOnce();
}

TEST_P(OnlineTenders, FailedOnlineSaveLeavesTheDialogOpenAndCouponsUnused)
{
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    link->server().exec(QStringLiteral("insert into PosBill(BillNo,RealAmount) values(:B,1)"), {{QStringLiteral("B"), billNo}});
    const QMap<QString, int> before = couponStates();
    payWithCoupons(QStringLiteral("A01"));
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

// A coupon the back office saw used meanwhile (another till's online sale)
// does not keep an offline sale that used the till's copy of it from the back
// office: the upload delivers the bill and reports the double use.
TEST_P(OnlineTenders, UploadDeliversAnOfflineCouponSaleWhoseCouponWasUsedMeanwhile)
{
    addCoupon(store, QStringLiteral("A01"), 50, 0); // the till's copy, as the last download left it
    ASSERT_TRUE(sellOnAnotherTill(QStringLiteral("A01"), 50));
    ASSERT_EQ(1, couponEnd(QStringLiteral("A01")));

    link->setOnline(false);
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    payWithCoupons(QStringLiteral("A01"));
    ASSERT_TRUE(charge()->coupons());
    EXPECT_EQ(1, value(store, QStringLiteral("select IsEnd from B_GoodsTicket where TicketNo='A01'")).toInt());

    link->setOnline(true);
    prompter.clear();
    EXPECT_EQ(1, exchange::UploadUnsentBills(*env));
    EXPECT_EQ(QStringList{QStringLiteral("单据已上传，但购物券已使用或不存在：A01，请核查！单号为：") + billNo},
              prompter.texts());
    EXPECT_DOUBLE_EQ(50, saved(QStringLiteral("CardAmount2"), billNo).toDouble());
    EXPECT_EQ(0, value(store, QStringLiteral("select count(*) from PosBill")).toInt());
}
