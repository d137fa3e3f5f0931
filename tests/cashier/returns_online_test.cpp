// A return made from a stored bill on a back office of either kind: the
// browser reads the back office, the saved return raises stock and lowers the
// member's spending and points.
#include "SaleFixture.h"

#include "BillBrowser.h"
#include "TakingsStatistics.h"

using hv::Money;

namespace {

// Every dialog this host is asked to show is declined or does nothing, so a BillBrowser built on
// it never waits on a cashier and never gets a connect, login or admin approval.
class AllowingDialogs : public cashier::DialogHost {
public:
    bool showConnect(hv::ConnectDialogSession&) override { return false; }
    bool showLogin(cashier::LoginSession&) override { return false; }
    bool showRegister(cashier::RegisterMachineSession&) override { return false; }
    bool showAdminLogin(cashier::AdminAuthorisation&) override { return false; }
    void showChangePassword(cashier::ChangePasswordSession&) override {}
    void showLock(cashier::LockSession&) override {}
};

// Says yes to every return the browser asks about, whatever the bill number and amount, so
// chooseReturn can go through without a cashier.
class Confirm : public cashier::ReturnCheck {
public:
    bool confirmReturn(const QString&, Money) override { return true; }
};

} // namespace

class OnlineReturnTest : public OnlineSaleFixture {
protected:
    // The base SetUp can skip the test when no back office of this kind is available, or fail
    // fatally; returning then keeps the inserts below off a server that is not there.
    void SetUp() override
    {
        OnlineSaleFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // PointRate 1.0 is what makes the sale of 18 raise the card's UsedCount by 18 in the
        // checks below, just as it raises TotalAmount by 18.
        addGoods(1, QStringLiteral("A001"), QStringLiteral("6901234567892"), QStringLiteral("面包"), 10,
                 {{QStringLiteral("PointRate"), 1.0}});
        // A stock of 100: the sale of two must leave 98 and the return must bring it back to 100.
        server().exec(QStringLiteral("insert into D_Stock(StoreId,GoodsId,Quantity) values(1,1,100)"));
        // The card starts at TotalAmount 500 and UsedCount 100, the baseline the sale must raise
        // and the return must restore.
        server().exec(QStringLiteral("insert into B_VIPCards(CardId,CardNo,CardType,DiscountType,HolderName,"
                                     "TotalAmount,UsedCount) values(1,'V1','普通卡','会员价消费','王五',500,100)"));
        // Operator 7 is given a name so the browser's operatorName can be checked; right 6 is
        // inserted as it stands.
        server().exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name) values(7,'007','小王')"));
        server().exec(QStringLiteral("insert into PosOperatorRight(OperatorId,RightId) values(7,6)"));
    }
    const hv::Db& server() const { return link->server(); }
    double serverValue(const QString& sql) const { return server().scalar(sql).toDouble(); }
    // The card number goes on both the bill header and the engine's member; the return bill is a
    // new bill, so this is called again before saving it.
    void attachMember()
    {
        engine->bill().header().insiderCode = QStringLiteral("V1");
        engine->member().cardNo = QStringLiteral("V1");
    }

    AllowingDialogs dialogs;
};

TEST_P(OnlineReturnTest, AReturnOfAStoredBillRaisesStockAndLowersSpendingAndPoints)
{
    // Two at 10 with the 90 argument come to 18, which every amount check below uses: 500 + 18 =
    // 518 spent and 100 + 18 = 118 points.
    ASSERT_EQ(scan(QStringLiteral("A001"), 2, 0, 90), cashier::EntryResult::Added);
    attachMember();
    ASSERT_EQ(save(), cashier::SaveResult::SavedOnBackOffice);
    const QString sold = engine->bill().header().billNo;
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select Quantity from D_Stock where GoodsId=1")), 98);
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select TotalAmount from B_VIPCards where CardNo='V1'")), 518);
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select UsedCount from B_VIPCards where CardNo='V1'")), 118);
    // The sale is cleared and a new bill is opened, so the till is empty and the return that
    // follows is built only from the browser's copy.
    engine->clearLines();
    engine->newBill();

    cashier::BillBrowser browser(*engine, dialogs);
    // showStart lists the stored bills and the lines of the first one; the back office holds only
    // this sale.
    browser.showStart();
    ASSERT_EQ(browser.bills().size(), 1u);
    EXPECT_EQ(browser.bills()[0].header.billNo, sold);
    EXPECT_EQ(browser.bills()[0].operatorName, QStringLiteral("小王"));
    ASSERT_EQ(browser.lines().size(), 1u);
    EXPECT_EQ(browser.lines()[0].name, QStringLiteral("面包"));
    // The bill number is searched by its last three characters alone, and it must still find
    // exactly that bill.
    browser.billNoText = sold.right(3);
    EXPECT_EQ(browser.search(), cashier::BillBrowser::BadField::None);
    EXPECT_EQ(browser.bills().size(), 1u);

    Confirm confirm;
    ASSERT_TRUE(browser.chooseReturn(confirm));
    // The return bill is filled from the browsed bill and its lines, starting at the browser's
    // current line.
    ASSERT_TRUE(cashier::MakeReturnBill(*engine, *browser.current(), browser.lines(), browser.currentLine()));
    attachMember(); // "6/" on the return bill
    ASSERT_EQ(save(), cashier::SaveResult::SavedOnBackOffice);
    const QString returned = engine->bill().header().billNo;
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();

    // After the return, stock, spending and points are all back at their SetUp values.
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select Quantity from D_Stock where GoodsId=1")), 100);
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select TotalAmount from B_VIPCards where CardNo='V1'")), 500);
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select UsedCount from B_VIPCards where CardNo='V1'")), 100);
    const hv::Params key{{QStringLiteral("B"), returned}};
    // The return is stored with a negative RealAmount, −18, and is linked to the sale by
    // OriginalBillNo; OriginalAmount holds the sold amount as a positive 18.
    EXPECT_DOUBLE_EQ(server().scalar(QStringLiteral("select RealAmount from PosBill where BillNo=:B"), key).toDouble(), -18);
    EXPECT_EQ(server().scalar(QStringLiteral("select OriginalBillNo from PosBill where BillNo=:B"), key).toString(), sold);
    EXPECT_DOUBLE_EQ(server().scalar(QStringLiteral("select OriginalAmount from PosBill where BillNo=:B"), key).toDouble(), 18);
}

TEST_P(OnlineReturnTest, TakingsAreTotalledOnTheBackOfficeByTender)
{
    const QDateTime at(QDate(2024, 3, 5), QTime(8, 0));
    // T1 and T2 belong to operator 7 and T3 to operator 8, so T3's 99 must stay out. T2 is one
    // minute after T1 and still falls before the window's end at 09:00:59.
    server().exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,RealAmount,CashAmount,PayTypeId,"
                                 "CardAmount1,CardAmount2,CardAmount3) values('T1',:At,1,7,50,20,2,30,null,0)"),
                  {{QStringLiteral("At"), at}});
    server().exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,RealAmount,CashAmount,PayTypeId,"
                                 "CardAmount1) values('T2',:At,1,7,-18,-18,0,0)"),
                  {{QStringLiteral("At"), at.addSecs(60)}});
    server().exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,RealAmount,CashAmount) "
                                 "values('T3',:At,1,8,99,99)"),
                  {{QStringLiteral("At"), at}});
    // The totals come from T1 and T2 only: realAmount is 50 − 18 = 32, which is 3200 fen, and cash
    // is 20 − 18 = 2, which is 200 fen. T1's 30 in CardAmount1 under PayTypeId 2 is expected in
    // cardAmount5, and the null CardAmount2 adds nothing.
    const cashier::TakingsTotals t = cashier::QueryTakings(server(), 7, QDateTime(QDate(2024, 3, 5), QTime(0, 0)),
                                                           QDateTime(QDate(2024, 3, 5), QTime(9, 0, 59)));
    EXPECT_EQ(t.realAmount, hv::Money::fromFen(3200));
    EXPECT_EQ(t.cashAmount, hv::Money::fromFen(200));
    EXPECT_EQ(t.cardAmount5, hv::Money::fromFen(3000));
    EXPECT_EQ(t.cardAmount4, hv::Money());
    EXPECT_EQ(t.cardAmount2, hv::Money());
}

TEST_P(OnlineReturnTest, TheDaysTakingsOfTheCashierComeFromTheBackOffice)
{
    const QDateTime now(QDate(2024, 3, 5), QTime(9, 0));
    // With no bills for cashier 7 the query gives no value at all rather than zero totals.
    EXPECT_FALSE(cashier::QueryDayTakings(server(), 7, now).has_value());
    const std::tuple<const char*, QDateTime, int, double, double> bills[] = {
        {"D1", QDateTime(QDate(2024, 3, 5), QTime(8, 0)), 7, 20.37, 20.3},
        {"D2", QDateTime(QDate(2024, 3, 5), QTime(0, 5)), 7, 10, 10},
        {"D3", QDateTime(QDate(2024, 3, 4), QTime(23, 55)), 7, 99, 99}, // yesterday
        {"D4", QDateTime(QDate(2024, 3, 5), QTime(8, 0)), 8, 55, 55},   // another cashier
    };
    for (const auto& [no, at, op, amount, real] : bills)
        server().exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,Amount,RealAmount) "
                                     "values(:No,:At,1,:Op,:Amount,:Real)"),
                      {{QStringLiteral("No"), QString::fromLatin1(no)}, {QStringLiteral("At"), at},
                       {QStringLiteral("Op"), op}, {QStringLiteral("Amount"), amount}, {QStringLiteral("Real"), real}});
    // Only D1 and D2 count: D3 falls on the day before and D4 belongs to cashier 8. Amount is
    // 20.37 + 10 and real is 20.3 + 10, so writeOff is the 7 fen between them.
    const std::optional<cashier::DayTakings> t = cashier::QueryDayTakings(server(), 7, now);
    ASSERT_TRUE(t.has_value());
    // Summed as doubles, 20.37 + 10 is 30.369999…: the totals come out to the fen.
    EXPECT_EQ(t->amount, hv::Money::fromFen(3037));
    EXPECT_EQ(t->realAmount, hv::Money::fromFen(3030));
    EXPECT_EQ(t->writeOff, hv::Money::fromFen(7));
}

// Each TEST_P above is run once for every back office the macro supplies.
TAVMO_ON_BACK_OFFICES(OnlineReturnTest);
