// "50/" on a back office of either kind: the shift sales detail of the till's
// store, grouped by goods, price and discount, every typed code bound.
#include "SaleFixture.h"
#include "SalesSample.h"

class OnlineSalesDetailTest : public OnlineSaleFixture {
protected:
    void SetUp() override
    {
        OnlineSaleFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AddSalesSample(link->server());
    }
};

TEST_P(OnlineSalesDetailTest, TheBackOfficesBillsAreGroupedByGoodsPriceAndDiscount)
{
    cashier::SalesDetail detail(*env);
    detail.showStart();
    EXPECT_EQ(detail.tillCode, QStringLiteral("01"));
    ExpectSalesRows(detail.rows(), {{"A001", 8, 100, 1, 8}, {"A001", 10, 100, 3, 30}, {"B002", 5, 100, 1, 5}},
                    "on showing");
    ASSERT_FALSE(detail.rows().empty());
    EXPECT_EQ(detail.rows()[0].goodsName, QStringLiteral("面包"));
    EXPECT_EQ(detail.rows()[0].model, QStringLiteral("大号"));
    EXPECT_EQ(detail.rows()[0].unit1, QStringLiteral("个"));
    EXPECT_EQ(detail.rows()[0].barcode, QStringLiteral("6901"));
    EXPECT_DOUBLE_EQ(detail.totals().quantity, 5);
    EXPECT_EQ(detail.totals().amount, hv::Money::fromDouble(43));

    ExpectSalesFilterCases(detail);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'\n').toStdString();
}

TAVMO_ON_BACK_OFFICES(OnlineSalesDetailTest);
