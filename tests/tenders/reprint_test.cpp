// The receipt context of a stored bill printed again from the bill browser.
#include "../cashier/SaleFixture.h"

#include "StoredBillReprint.h"

using hv::Money;

TEST_F(SaleFixture, AReprintTakesTheStoredBillsPeopleQuantityAndTheCardsFiguresNowAndLeavesTheTillAlone)
{
    store.exec(QStringLiteral("insert into B_VIPCards(CardId,CardNo,CardType,HolderName,TotalAmount,UsedCount) "
                              "values(1,'V1','普通卡','王五',800,260)"));
    engine->member().cardNo = QStringLiteral("M-TILL");
    engine->member().points = Money::fromDouble(5);
    const cashier::TillContext before = till;

    cashier::BrowsedBill bill;
    bill.header.billNo = QStringLiteral("0012403050009");
    bill.header.insiderCode = QStringLiteral("V1");
    bill.operatorCode = QStringLiteral("002");
    bill.exeManCode = QStringLiteral("01");
    bill.exeManName = QStringLiteral("王芳");
    cashier::BillLine a;
    a.quantity = 2;
    a.sprice1 = 10;
    a.amount = Money::fromDouble(18);
    cashier::BillLine b;
    b.quantity = 1;
    b.sprice1 = 4.5;
    b.amount = Money::fromDouble(4.5);

    devices::ReceiptContext c = tenders::StoredBillContext(*engine, bill, {a, b});
    EXPECT_TRUE(c.reprint);
    EXPECT_EQ(c.cashierCode, QStringLiteral("002"));
    EXPECT_EQ(c.memberCardNo, QStringLiteral("V1"));
    EXPECT_EQ(c.holderName, QStringLiteral("王五"));
    EXPECT_EQ(c.memberPoints, Money::fromDouble(260));
    EXPECT_EQ(c.salesmanCode, QStringLiteral("01"));
    EXPECT_EQ(c.salesmanName, QStringLiteral("王芳"));
    EXPECT_EQ(c.discountAmount, Money::fromDouble(2));
    // 总数量 is the stored bill's, also when the till has no bill open (a bill completed at start).
    EXPECT_EQ(c.totalQuantity, 3);

    // A card the store does not know prints no holder and no points.
    bill.header.insiderCode = QStringLiteral("GONE");
    c = tenders::StoredBillContext(*engine, bill, {a});
    EXPECT_EQ(c.holderName, QString());
    EXPECT_EQ(c.memberPoints, Money());

    // The till's own values are untouched.
    EXPECT_EQ(till.operatorCode, before.operatorCode);
    EXPECT_EQ(till.salesmanName, before.salesmanName);
    EXPECT_EQ(engine->member().cardNo, QStringLiteral("M-TILL"));
    EXPECT_EQ(engine->member().points, Money::fromDouble(5));
}
