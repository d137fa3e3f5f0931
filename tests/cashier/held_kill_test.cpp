// A till killed between the recall of a held bill and its settlement: what it
// leaves on disk still holds the bill, and the next start recalls it whole.
#include "SaleFixture.h"

#include "HeldBills.h"

#include <QProcess>
#include <csignal>

namespace {

class TakeOne : public cashier::HeldBillChooser {
public:
    std::optional<QString> chooseHeldBill(const cashier::HeldBills& held) override
    {
        shown = held.heldNumbers();
        return shown.isEmpty() ? std::nullopt : std::optional<QString>(shown.first());
    }
    QStringList shown;
};

} // namespace

TEST_F(SaleFixture, ATillKilledAfterARecallOffersTheHeldBillAgain)
{
    addGoods(1, QStringLiteral("A01"), QStringLiteral("6901"), QStringLiteral("面包"), 10);
    addGoods(2, QStringLiteral("A02"), QStringLiteral("6902"), QStringLiteral("牛奶"), 4.5);
    ASSERT_EQ(scan(QStringLiteral("6901"), 2), cashier::EntryResult::Added);
    ASSERT_EQ(scan(QStringLiteral("6902")), cashier::EntryResult::Added);
    ASSERT_TRUE(cashier::HeldBills(*engine).hold());
    engine->clearLines();
    engine->newBill();
    engine.reset();
    link.reset();
    store.close();

    QProcess till;
    till.start(QStringLiteral(HELD_TILL), {folder.path(), QStringLiteral("0001")});
    ASSERT_TRUE(till.waitForStarted());
    QByteArray said;
    while (!said.contains('\n') && till.waitForReadyRead(30'000))
        said += till.readAllStandardOutput();
    ASSERT_EQ(said.trimmed(), QByteArray("recalled 2")) << till.readAllStandardError().toStdString();
    ::kill(pid_t(till.processId()), SIGKILL);
    ASSERT_TRUE(till.waitForFinished(30'000));
    ASSERT_EQ(till.exitStatus(), QProcess::CrashExit);

    // The next start, on the files the killed till left.
    openTill();
    TakeOne chooser;
    ASSERT_TRUE(cashier::HeldBills(*engine).recall(chooser));
    EXPECT_EQ(chooser.shown, QStringList{QStringLiteral("0001")});
    ASSERT_EQ(engine->bill().lineCount(), 2);
    EXPECT_EQ(engine->bill().lines()[0].goodsId, 1);
    EXPECT_DOUBLE_EQ(engine->bill().lines()[0].quantity, 2);
    EXPECT_EQ(engine->bill().lines()[1].goodsId, 2);
    EXPECT_EQ(save(), cashier::SaveResult::SavedLocally);
    EXPECT_EQ(value(store, QStringLiteral("select count(*) from hPosBill")).toInt(), 0);
}
