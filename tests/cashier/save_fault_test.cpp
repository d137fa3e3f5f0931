// A back office lost in the middle of a save at the till: one message, offline
// sale at once, and the bill keeps its number so that it is never sold twice.
#include "SaleFixture.h"

#include "IniFile.h"
#include "HeldBills.h"
#include "Upload.h"

using cashier::EntryResult;

namespace {

class SaveFaultTest : public SaleFixture {
protected:
    void SetUp() override
    {
        SaleFixture::SetUp();
        REQUIRE_PG();
        ASSERT_TRUE(cluster.start()) << "the private cluster did not start";
        goOnlineAt({cluster.host(), testenv::pg()->user, testenv::pg()->password}, QStringLiteral("shop"));
        ASSERT_FALSE(HasFatalFailure());
        addGoods(1, QStringLiteral("A001"), QStringLiteral("6901234567892"), QStringLiteral("矿泉水"), 2);
        // The till's copy for offline sale.
        addGoodsTo(store, 1, QStringLiteral("A001"), QStringLiteral("6901234567892"), QStringLiteral("矿泉水"), 2);
    }
    const hv::Db& server() const { return link->server(); }
    hv::Db admin() const
    {
        return hv::Db::openPostgres(cluster.host(), testenv::pg()->user, testenv::pg()->password, QStringLiteral("shop"), 10);
    }

    // A stored-value member's sale rung up and paid from the card, on a till
    // whose card debit (inside the bill's transaction) stops the server: the
    // back office goes down before the commit.
    void sellToAStoredValueMemberWhoseSaveStopsTheServer()
    {
        // The card on the back office and the till's copy for offline sale.
        for (const hv::Db* db : {&server(), static_cast<const hv::Db*>(&store)})
            db->exec(QStringLiteral("insert into B_VIPCards(CardId,CardNo,CardType,Amount,TotalAmount,UsedCount) "
                                    "values(1,'V1','储值卡',100,0,0)"));
        ASSERT_TRUE(hv::WriteSetting(folder.file(QStringLiteral("POS.ini")), QStringLiteral("Options"),
                                     QStringLiteral("ICPassword"), QStringLiteral("0A1B")));
        stopAtDebit.cluster = &cluster;
        engine = std::make_unique<cashier::SaleEngine>(*env, stopAtDebit);
        engine->newBill();
        ASSERT_EQ(scan(QStringLiteral("A001")), EntryResult::Added);
        engine->member().cardNo = QStringLiteral("V1");
        engine->member().cardKind = cashier::MemberCardKind::StoredValue;
        engine->bill().header().insiderCode = QStringLiteral("V1");
        engine->computeBillTotals();
        engine->assignBillNumber();
        cashier::BillTenders paid;
        paid.storedValue = engine->bill().header().realAmount;
        engine->bill().header().setTenders(paid);
    }

    testenv::PrivateCluster cluster;
    // The card reader of a stored-value sale, whose debit runs inside the
    // bill's transaction: the server goes down there, before the commit.
    struct ServerStoppedAtDebit : cashier::IcCardDebit {
        testenv::PrivateCluster* cluster = nullptr;
        void debit(const cashier::BillHeader&) override
        {
            if (cluster)
                cluster->stop();
            cluster = nullptr;
        }
        void settle(const cashier::BillHeader&, cashier::SaveResult, bool) override {}
    } stopAtDebit;
};

TEST_F(SaveFaultTest, AServerStoppedDuringTheSaveSwitchesOfflineWithOneMessageAndTheBillKeepsItsNumber)
{
    sellToAStoredValueMemberWhoseSaveStopsTheServer();
    ASSERT_FALSE(HasFatalFailure());
    const QString billNo = engine->bill().header().billNo;
    const QDateTime billDate = engine->bill().header().billDate;
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);
    ASSERT_EQ(prompter.shown().size(), 1u) << prompter.texts().join(u'\n').toStdString();
    EXPECT_TRUE(prompter.texts()[0].startsWith(cashier::kSaveFailedPrefix));
    EXPECT_TRUE(prompter.texts()[0].endsWith(hv::kNetworkFaultText));
    EXPECT_FALSE(link->isOnline()) << "offline at once, not at the next key";

    // Paid again, now offline: the same number and time, so that an upload
    // recognises a copy the back office may have committed.
    clock.set(clock.now().addSecs(60));
    prompter.clear();
    engine->assignBillNumber();
    engine->bill().header().billDate = clock.now(); // a tender dialog stamps its own time
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::SavedLocally) << prompter.texts().join(u'\n').toStdString();
    EXPECT_EQ(store.scalar(QStringLiteral("select BillNo from PosBill")).toString(), billNo);
    EXPECT_EQ(hv::toDateTime(store.scalar(QStringLiteral("select BillDate from PosBill"))), billDate);

    // The next bill is a new one.
    engine->newBill();
    EXPECT_NE(engine->bill().header().billNo, billNo);
}

TEST_F(SaveFaultTest, ABillWhoseSaveOutcomeIsUnknownIsNotHeldToComeBackUnderAFreshNumber)
{
    sellToAStoredValueMemberWhoseSaveStopsTheServer();
    ASSERT_FALSE(HasFatalFailure());
    const QString billNo = engine->bill().header().billNo;
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);
    ASSERT_TRUE(engine->saveOutcomeUnknown());
    prompter.clear();
    EXPECT_FALSE(cashier::HeldBills(*engine).hold());
    EXPECT_EQ(prompter.texts(), QStringList{cashier::kHoldAfterUnknownSaveText});
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from hPosBill")).toInt(), 0);
    EXPECT_EQ(lineCount(), 1) << "the bill stays open, to be paid again under its number";
    engine->assignBillNumber();
    EXPECT_EQ(engine->bill().header().billNo, billNo);
}

TEST_F(SaveFaultTest, ABillCutOffAtTheCommitIsDeliveredOnceByTheUpload)
{
    // The server's process ends while it commits the bill.
    admin().exec(QStringLiteral(
        "create function cut_at_commit() returns trigger language plpgsql as "
        "$$ begin perform pg_terminate_backend(pg_backend_pid()); return null; end $$"));
    admin().exec(QStringLiteral("create constraint trigger cut_at_commit after insert on PosBill "
                                "deferrable initially deferred for each row execute function cut_at_commit()"));
    ASSERT_EQ(scan(QStringLiteral("A001")), EntryResult::Added);
    engine->computeBillTotals();
    engine->assignBillNumber();
    const QString billNo = engine->bill().header().billNo;
    EXPECT_EQ(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);
    ASSERT_EQ(prompter.shown().size(), 1u) << prompter.texts().join(u'\n').toStdString();

    // Whether or not the commit went through, the copy the back office may hold is this bill.
    admin().exec(QStringLiteral("drop trigger cut_at_commit on PosBill"));
    const cashier::BillHeader& h = engine->bill().header();
    admin().exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,MachineId,Amount,RealAmount) "
                                "values(:B,:D,1,3,:A,:A2)"),
                 {{QStringLiteral("B"), h.billNo}, {QStringLiteral("D"), h.billDate},
                  {QStringLiteral("A"), h.amount.toDouble()}, {QStringLiteral("A2"), h.amount.toDouble()}});
    prompter.clear();
    engine->assignBillNumber();
    EXPECT_EQ(engine->bill().header().billNo, billNo);
    const cashier::SaveResult saved = engine->saveBill(cashier::SaveMode::TillSale);
    EXPECT_NE(saved, cashier::SaveResult::Failed) << prompter.texts().join(u'\n').toStdString();
    if (saved == cashier::SaveResult::SavedLocally) {
        // Saved offline: the upload finds it on the back office and does not deliver it twice.
        ASSERT_TRUE(link->switchSaleMode(true));
        exchange::UploadUnsentBills(*env);
    }
    EXPECT_EQ(admin().scalar(QStringLiteral("select count(*) from PosBill where BillNo=:B"), {{QStringLiteral("B"), billNo}}).toInt(), 1);
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosBill where IsSent is null or IsSent=0")).toInt(), 0);
}

TEST_F(SaveFaultTest, TheBillAfterASaleStartsOfflineWhenTheServerIsLostMeanwhile)
{
    ASSERT_EQ(scan(QStringLiteral("A001")), EntryResult::Added);
    ASSERT_EQ(save(), cashier::SaveResult::SavedOnBackOffice);
    cluster.stop();
    prompter.clear();
    engine->clearLines();
    EXPECT_NO_THROW(engine->newBill());
    EXPECT_FALSE(link->isOnline());
    EXPECT_EQ(prompter.texts(), QStringList{hv::kNetworkFaultText});
    EXPECT_EQ(engine->bill().header().billDate, clock.now()) << "the local clock gives the time";
}

} // namespace
