// A return made from a stored bill on a back office of either kind: the
// browser reads the back office, the saved return raises stock and lowers the
// member's spending and points.
#include "SaleFixture.h"

#include "BillBrowser.h"

using hv::Money;

namespace {

class AllowingDialogs : public cashier::DialogHost {
public:
    bool showConnect(hv::ConnectDialogSession&) override { return false; }
    bool showLogin(cashier::LoginSession&) override { return false; }
    bool showRegister(cashier::RegisterMachineSession&) override { return false; }
    bool showAdminLogin(cashier::AdminAuthorisation&) override { return false; }
    void showChangePassword(cashier::ChangePasswordSession&) override {}
    void showLock(cashier::LockSession&) override {}
};

class Confirm : public cashier::ReturnCheck {
public:
    bool confirmReturn(const QString&, Money) override { return true; }
};

} // namespace

class OnlineReturnTest : public OnlineSaleFixture {
protected:
    void SetUp() override
    {
        OnlineSaleFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addGoods(1, QStringLiteral("A001"), QStringLiteral("6901234567892"), QStringLiteral("面包"), 10,
                 {{QStringLiteral("PointRate"), 1.0}});
        server().exec(QStringLiteral("insert into D_Stock(StoreId,GoodsId,Quantity) values(1,1,100)"));
        server().exec(QStringLiteral("insert into B_VIPCards(CardId,CardNo,CardType,DiscountType,HolderName,"
                                     "TotalAmount,UsedCount) values(1,'V1','普通卡','会员价消费','王五',500,100)"));
        server().exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name) values(7,'007','小王')"));
        server().exec(QStringLiteral("insert into PosOperatorRight(OperatorId,RightId) values(7,6)"));
    }
    const hv::Db& server() const { return link->server(); }
    double serverValue(const QString& sql) const { return server().scalar(sql).toDouble(); }
    void attachMember()
    {
        engine->bill().header().insiderCode = QStringLiteral("V1");
        engine->member().cardNo = QStringLiteral("V1");
    }

    AllowingDialogs dialogs;
};

TEST_P(OnlineReturnTest, AReturnOfAStoredBillRaisesStockAndLowersSpendingAndPoints)
{
    ASSERT_EQ(scan(QStringLiteral("A001"), 2, 0, 90), cashier::EntryResult::Added);
    attachMember();
    ASSERT_EQ(save(), cashier::SaveResult::SavedOnBackOffice);
    const QString sold = engine->bill().header().billNo;
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select Quantity from D_Stock where GoodsId=1")), 98);
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select TotalAmount from B_VIPCards where CardNo='V1'")), 518);
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select UsedCount from B_VIPCards where CardNo='V1'")), 118);
    engine->clearLines();
    engine->newBill();

    cashier::BillBrowser browser(*engine, dialogs);
    browser.showStart();
    ASSERT_EQ(browser.bills().size(), 1u);
    EXPECT_EQ(browser.bills()[0].header.billNo, sold);
    EXPECT_EQ(browser.bills()[0].operatorName, QStringLiteral("小王"));
    ASSERT_EQ(browser.lines().size(), 1u);
    EXPECT_EQ(browser.lines()[0].name, QStringLiteral("面包"));
    browser.billNoText = sold.right(3);
    EXPECT_EQ(browser.search(), cashier::BillBrowser::BadField::None);
    EXPECT_EQ(browser.bills().size(), 1u);

    Confirm confirm;
    ASSERT_TRUE(browser.chooseReturn(confirm));
    ASSERT_TRUE(cashier::MakeReturnBill(*engine, *browser.current(), browser.lines(), browser.currentLine()));
    attachMember(); // "6/" on the return bill
    ASSERT_EQ(save(), cashier::SaveResult::SavedOnBackOffice);
    const QString returned = engine->bill().header().billNo;
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();

    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select Quantity from D_Stock where GoodsId=1")), 100);
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select TotalAmount from B_VIPCards where CardNo='V1'")), 500);
    EXPECT_DOUBLE_EQ(serverValue(QStringLiteral("select UsedCount from B_VIPCards where CardNo='V1'")), 100);
    const hv::Params key{{QStringLiteral("B"), returned}};
    EXPECT_DOUBLE_EQ(server().scalar(QStringLiteral("select RealAmount from PosBill where BillNo=:B"), key).toDouble(), -18);
    EXPECT_EQ(server().scalar(QStringLiteral("select OriginalBillNo from PosBill where BillNo=:B"), key).toString(), sold);
    EXPECT_DOUBLE_EQ(server().scalar(QStringLiteral("select OriginalAmount from PosBill where BillNo=:B"), key).toDouble(), 18);
}

TAVMO_ON_BACK_OFFICES(OnlineReturnTest);
