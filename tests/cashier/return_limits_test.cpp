// A return of a stored bill takes back no more of each goods than the bill
// sold less what earlier returns of it took back, on the till's own store
// offline and on a back office of either kind online; a free return without
// an original bill is not limited.
#include "SaleFixture.h"

#include "BillBrowser.h"

namespace {

template <class Base>
class ReturnLimitsCheck : public Base {
protected:
    void checkReturnLimits()
    {
        const hv::Db& db = this->goodsDb();
        this->addGoods(1, QStringLiteral("A001"), QStringLiteral("6901234567892"), QStringLiteral("面包"), 10);
        this->addGoods(2, QStringLiteral("B002"), QStringLiteral("6901234567893"), QStringLiteral("牛奶"), 5);
        auto& engine = *this->engine;
        engine.newBill();
        ASSERT_EQ(cashier::EntryResult::Added, this->scan(QStringLiteral("A001"), 3));
        ASSERT_EQ(cashier::EntryResult::Added, this->scan(QStringLiteral("B002"), 1));
        ASSERT_NE(cashier::SaveResult::Failed, this->save());
        cashier::BrowsedBill sold;
        sold.header = engine.bill().header();
        const std::vector<cashier::BillLine> soldLines = engine.bill().lines();
        // Yesterday another till returned one of the three.
        db.exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,MachineId,Amount,RealAmount,OriginalBillNo) "
                               "values('022024030400009',:D,1,2,-10,-10,:O)"),
                {{QStringLiteral("D"), QDateTime(QDate(2024, 3, 4), QTime(18, 0))}, {QStringLiteral("O"), sold.header.billNo}});
        db.exec(QStringLiteral("insert into PosDetail(BillNo,OrderId,GoodsId,Quantity,Price,Amount) "
                               "values('022024030400009',1,1,-1,10,-10)"));

        const double keep = 1; // the copied quantity stays
        const struct {
            double a, b; // new quantities of the copied lines; 0 deletes the line
            const char* told; // nullptr: the return is saved
        } cases[] = {
            {-3, -1, "货品A001 面包最多还能退2，不能超过原单所售数量！"},
            {-1, -1, nullptr},
            {-2, keep, "货品A001 面包最多还能退1，不能超过原单所售数量！"},
            {keep, -2, "货品B002 牛奶最多还能退0，不能超过原单所售数量！"},
            {-1, 0, nullptr},
            {keep, keep, "货品A001 面包最多还能退0，不能超过原单所售数量！"}, // told when it is settled
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
            engine.newBill();
            engine.clearLines();
            ASSERT_TRUE(cashier::MakeReturnBill(engine, sold, soldLines, 0));
            this->prompter.clear();
            const auto change = [&](int row, double quantity) {
                if (quantity == keep || !this->prompter.texts().isEmpty())
                    return;
                engine.bill().setCurrentRow(row);
                if (quantity == 0)
                    engine.deleteCurrentLine();
                else
                    engine.changeCurrentQuantity(quantity);
            };
            change(1, c.b);
            change(0, c.a);
            QString told = this->prompter.texts().join(u'|');
            if (told.isEmpty())
                told = engine.prepareSettlement();
            EXPECT_EQ(c.told ? QString::fromUtf8(c.told) : QString(), told);
            if (!told.isEmpty())
                continue;
            EXPECT_NE(cashier::SaveResult::Failed, engine.saveBill(cashier::SaveMode::TillSale))
                << this->prompter.texts().join(u'|').toStdString();
        }
        const auto returned = [&](int goodsId) {
            return db.scalar(QStringLiteral("select sum(d.Quantity) from PosDetail d inner join PosBill b on d.BillNo=b.BillNo "
                                            "where b.OriginalBillNo=:O and d.GoodsId=:G"),
                             {{QStringLiteral("O"), sold.header.billNo}, {QStringLiteral("G"), goodsId}})
                .toDouble();
        };
        EXPECT_DOUBLE_EQ(-3, returned(1));
        EXPECT_DOUBLE_EQ(-1, returned(2));

        // A free return names no bill: nothing limits it.
        engine.newBill();
        engine.clearLines();
        this->prompter.clear();
        EXPECT_EQ(cashier::EntryResult::Added, this->scan(QStringLiteral("A001"), -5));
        EXPECT_EQ(QString(), engine.prepareSettlement());
        EXPECT_NE(cashier::SaveResult::Failed, engine.saveBill(cashier::SaveMode::TillSale));
        EXPECT_TRUE(this->prompter.texts().isEmpty()) << this->prompter.texts().join(u'|').toStdString();
    }
};

class OfflineReturnLimits : public ReturnLimitsCheck<SaleFixture> {};
class OnlineReturnLimits : public ReturnLimitsCheck<OnlineSaleFixture> {};

} // namespace

TEST_F(OfflineReturnLimits, AReturnTakesBackAtMostWhatTheBillSoldLessEarlierReturns)
{
    checkReturnLimits();
}

TEST_P(OnlineReturnLimits, AReturnTakesBackAtMostWhatTheBillSoldLessEarlierReturns)
{
    checkReturnLimits();
}

TAVMO_ON_BACK_OFFICES(OnlineReturnLimits);
