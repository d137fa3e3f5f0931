/*
 * Checks that unsent till bills reach the back office exactly once, both when a till upload and a
 * TillSync delivery run as two child processes at the same time and when an upload is killed
 * partway. MakeBills builds repeatable bills from a seed. The fixture's put writes each bill
 * unsent into the local store and also keeps it in all. ReadBaseline takes the server's stock and
 * member cards in SetUp, before any bill exists. After the children finish, CheckInvariants
 * applies every kept bill to that baseline and compares the result with the server's rows, stock,
 * card totals and closed coupons, and with the local IsSent marks.
 */
#include "ExchangeFixture.h"

#include "DemoData.h"
#include "LocalStore.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <map>
#include <set>

namespace {

// Path of the helper executable, fixed at build time by the EXCHANGE_CHILD macro; StartChild
// launches it with an "upload" or "deliver" argument list.
const QString kChild = QStringLiteral(EXCHANGE_CHILD);

// Bills of every kind: plain, with an ordinary or a stored-value member, with
// coupons, returns; one to five lines each.
std::vector<TestBill> MakeBills(int first, int count, quint32 seed)
{
    // A given seed always gives the same line counts, goods and quantities, so a failing run can
    // be repeated exactly.
    QRandomGenerator rng(seed);
    std::vector<TestBill> bills;
    for (int i = first; i < first + count; ++i) {
        TestBill b;
        // The index is zero-padded to four digits, so i=7 ends the number in "0007"; distinct
        // indexes give distinct numbers, which CheckInvariants relies on to count each bill once.
        b.billNo = QStringLiteral("0120240305%1").arg(i, 4, 10, QChar(u'0'));
        // Each bill is 61.123 s after the previous one, so dates rise with the index; i=60 lands
        // 3,667,380 ms after the start time.
        b.billDate = QDateTime(QDate(2024, 3, 5), QTime(8, 0)).addMSecs(i * 61'123LL);
        // Every seventh bill from i=3 (3, 10, 17, …) is a return, and its quantities and card
        // amounts are negated.
        const bool giveBack = i % 7 == 3;
        // bounded(5) yields 0..4, so each bill has 1 to 5 lines.
        const int lineCount = 1 + rng.bounded(5);
        for (int l = 0; l < lineCount; ++l) {
            // Goods ids run 1..20 and the price is 2.5 plus the id, so goods 12 sells at 14.5.
            const int goods = 1 + rng.bounded(20);
            // Quantities are 1..3, negative on a return, which makes CheckInvariants expect the
            // stock to rise.
            const double quantity = (1 + rng.bounded(3)) * (giveBack ? -1 : 1);
            b.lines.push_back({goods, quantity, 2.5 + goods});
        }
        // By i % 5, remainder 1 gets the level card, 2 gets the stored-value card, and the rest
        // have no member.
        if (i % 5 == 1)
            b.insiderCode = QString::fromLatin1(bo::demo::kLevelCards[1]);
        if (i % 5 == 2) {
            b.insiderCode = QString::fromLatin1(bo::demo::kStoredNoPwdCard);
            // One unit is paid from stored value (minus one on a return); CheckInvariants
            // subtracts it from that card's expected Amount.
            b.cardAmount3 = giveBack ? -1 : 1;
        }
        // Coupon bills share their coupons: a later bill finds them closed and is delivered all the same.
        if (i % 6 == 4) {
            // Coupon bills are i = 4, 10, 16, 22, …; those with i % 12 == 4 (4, 16, 28, …) name
            // one coupon, and the others name two, joined by the full-width comma that
            // CheckInvariants splits on.
            b.cardNo = i % 12 == 4 ? QStringLiteral("QJ0001") : QStringLiteral("QJ0002，QJ0003");
            b.cardAmount2 = giveBack ? -1 : 1;
        }
        bills.push_back(b);
    }
    return bills;
}

// Expected values of one B_VIPCards row: amount follows Amount, total follows TotalAmount, points
// follows UsedCount, in the same order ReadBaseline reads them.
struct CardState {
    double amount = 0, total = 0, points = 0;
};

// What the back office held before any bill, to compare with what the bills imply.
struct Baseline {
    std::map<int, double> stock;
    std::map<QString, CardState> cards;
};

Baseline ReadBaseline(const hv::Db& server)
{
    Baseline b;
    // Only store 1 is read, matching the StoreId=1 rows that CheckInvariants compares against.
    QSqlQuery s = server.exec("select GoodsId,Quantity from D_Stock where StoreId=1");
    while (s.next())
        b.stock[s.value(0).toInt()] = s.value(1).toDouble();
    // Cards absent here start at zero in CheckInvariants, because operator[] creates them.
    QSqlQuery c = server.exec("select CardNo,Amount,TotalAmount,UsedCount from B_VIPCards");
    while (c.next())
        b.cards[c.value(0).toString()] = {c.value(1).toDouble(), c.value(2).toDouble(), c.value(3).toDouble()};
    return b;
}

// Every bill is on the back office exactly once with all its lines, the
// stock and member totals are what the bills imply, and every local bill is
// either deleted or marked sent.
void CheckInvariants(const hv::Db& server, const hv::Db& store, const std::vector<TestBill>& bills, const Baseline& base)
{
    // Works on copies so that the baseline stays intact; UploadKilledAtRandomPoints checks twice
    // per run against the same baseline.
    std::map<int, double> stock = base.stock;
    std::map<QString, CardState> cards = base.cards;
    std::set<QString> usedCoupons;
    for (const TestBill& b : bills) {
        EXPECT_EQ(server.scalar("select count(*) from PosBill where BillNo=:B", {{"B", b.billNo}}).toInt(), 1) << b.billNo.toStdString();
        // A copy under the number plus "A" would be the same sale renamed on delivery, so it
        // counts as a second delivery.
        EXPECT_EQ(server.scalar("select count(*) from PosBill where BillNo=:A", {{"A", b.billNo + "A"}}).toInt(), 0)
            << b.billNo.toStdString() << " was delivered twice";
        EXPECT_EQ(server.scalar("select count(*) from PosDetail where BillNo=:B", {{"B", b.billNo}}).toInt(),
                  static_cast<int>(b.lines.size()));
        // coalesce turns a null IsSent into 0, so null counts as unsent; an invalid result means
        // the local row is gone, which is accepted only if its details are gone too.
        const QVariant sent = store.scalar("select coalesce(IsSent,0) from PosBill where BillNo=:B", {{"B", b.billNo}});
        EXPECT_TRUE(!sent.isValid() || sent.toInt() == 1) << b.billNo.toStdString() << " is on the server but unsent here";
        if (!sent.isValid()) {
            EXPECT_EQ(store.scalar("select count(*) from PosDetail where BillNo=:B", {{"B", b.billNo}}).toInt(), 0);
        }
        // A line subtracts its quantity; a return line of -2 therefore adds 2 to its goods.
        for (const TestBill::Line& l : b.lines)
            stock[l.goodsId] -= l.quantity;
        if (!b.insiderCode.isEmpty()) {
            // operator[] gives a card missing from the baseline a zeroed state, so its expected
            // totals are just the bills' sums.
            CardState& c = cards[b.insiderCode];
            c.total += b.amount();
            c.points += b.points();
            // Only the stored-value card's balance moves; the level card changes only in its total
            // and points.
            if (b.insiderCode == QLatin1String(bo::demo::kStoredNoPwdCard))
                c.amount -= b.cardAmount3;
        }
        if (!b.cardNo.isEmpty())
            for (const QString& t : b.cardNo.split(QStringLiteral("，")))
                usedCoupons.insert(t);
    }
    // Every goods in the baseline or touched by a bill is compared, within 1e-6 to absorb sums of
    // doubles.
    for (const auto& [goods, quantity] : stock)
        EXPECT_NEAR(server.scalar("select Quantity from D_Stock where StoreId=1 and GoodsId=:G", {{"G", goods}}).toDouble(), quantity, 1e-6)
            << "goods " << goods;
    // Only the two cards MakeBills uses are compared.
    for (const QString& no : {QString::fromLatin1(bo::demo::kLevelCards[1]), QString::fromLatin1(bo::demo::kStoredNoPwdCard)}) {
        QSqlQuery q = server.exec("select Amount,TotalAmount,UsedCount from B_VIPCards where CardNo=:C", {{"C", no}});
        // A failed ASSERT here returns only from CheckInvariants, which is why the callers test
        // HasFailure afterwards.
        ASSERT_TRUE(q.next());
        EXPECT_NEAR(q.value(0).toDouble(), cards[no].amount, 1e-6) << no.toStdString();
        EXPECT_NEAR(q.value(1).toDouble(), cards[no].total, 1e-6) << no.toStdString();
        EXPECT_NEAR(q.value(2).toDouble(), cards[no].points, 1e-6) << no.toStdString();
    }
    for (const QString& t : usedCoupons)
        EXPECT_EQ(server.scalar("select IsEnd from B_GoodsTicket where TicketNo=:T", {{"T", t}}).toInt(), 1) << t.toStdString();
}

QProcess* StartChild(QObject* owner, const QStringList& args)
{
    // The process belongs to owner and is deleted with it; the child's stderr goes straight to the
    // test's stderr so its messages show in the log.
    auto* p = new QProcess(owner);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(kChild, args);
    // A failed start is only recorded, and the process is still returned, so callers then wait on
    // a process that never ran.
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

void RunChild(const QStringList& args)
{
    QObject owner;
    QProcess* p = StartChild(&owner, args);
    // Failing the five-minute bound returns from RunChild only, leaving the caller to continue.
    ASSERT_TRUE(p->waitForFinished(300000));
    EXPECT_EQ(p->exitCode(), 0) << args.join(' ').toStdString();
}

// SetUp creates the back office and the local store in the program folder and reads the baseline
// before any bill is put; TearDown closes both handles before dropping the back office.
class ExactlyOnce : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PG();
        folder.putTemplate(true);
        backOffice.create(folder, true);
        backOffice.writeConnection(folder.file("POS.ini"));
        server = backOffice.open();
        // The store is opened under its own connection name, separate from any the children open
        // on the same file.
        store = hv::store::OpenLocalStore(folder.file("POS.mdb"), "exactly-once-store");
        base = ReadBaseline(server);
    }
    void TearDown() override
    {
        server.close();
        store.close();
        backOffice.drop();
    }
    // Writes bills unsent into the local store and keeps them in all, so CheckInvariants sees
    // every bill of every run.
    void put(const std::vector<TestBill>& bills)
    {
        for (const TestBill& b : bills) {
            PutUnsentBill(store, b);
            all.push_back(b);
        }
    }

    testenv::ProgramFolder folder;
    TestBackOffice backOffice;
    hv::Db server;
    hv::Db store;
    Baseline base;
    std::vector<TestBill> all;
};

} // namespace

// The till's upload and TillSync's delivery run at the same time on one store.
TEST_F(ExactlyOnce, TillUploadAndTillSyncTogether)
{
    // Both children start without waiting for each other, so the upload and the 70 delivery ticks
    // compete for the same 60 bills.
    put(MakeBills(1, 60, 20240305));
    QObject owner;
    QProcess* till = StartChild(&owner, {"upload", folder.path()});
    QProcess* sync = StartChild(&owner, {"deliver", folder.path(), "70"});
    ASSERT_TRUE(till->waitForFinished(300000));
    ASSERT_TRUE(sync->waitForFinished(300000));
    EXPECT_EQ(till->exitCode(), 0);
    EXPECT_EQ(sync->exitCode(), 0);
    CheckInvariants(server, store, all, base);
    // Besides the invariants, no local bill may be left with IsSent 0 or null.
    EXPECT_EQ(store.scalar("select count(*) from PosBill where IsSent=0 or IsSent is null").toInt(), 0);
}

// The upload is killed at random points; a restarted upload and a delivery
// tick leave every bill delivered exactly once.
TEST_F(ExactlyOnce, UploadKilledAtRandomPoints)
{
    // A fixed seed makes the kill delays repeat from run to run.
    QRandomGenerator rng(77);
    int next = 1;
    int interrupted = 0;
    for (int run = 0; run < 8; ++run) {
        // Each run adds 15 new bills, numbered on from next, so 8 runs put 120 bills in total.
        put(MakeBills(next, 15, 1000 + run));
        next += 15;
        QObject owner;
        QProcess* till = StartChild(&owner, {"upload", folder.path()});
        // Waits 30 to 429 ms before trying the kill.
        QThread::msleep(30 + rng.bounded(400));
        // A quick upload may already have finished, so only a process still running is killed and
        // counted.
        if (till->state() == QProcess::Running) {
            ++interrupted;
            till->kill(); // SIGKILL
        }
        // Reaps the killed process before the next child touches the same store.
        till->waitForFinished(30000);
        // The till's own restart must finish the job; TillSync's tick must not disturb it.
        RunChild({"upload", folder.path()});
        CheckInvariants(server, store, all, base);
        // HasFailure also covers earlier runs, and FAIL ends the test with the run and the stage
        // named.
        if (HasFailure())
            FAIL() << "after the restarted upload of run " << run;
        RunChild({"deliver", folder.path(), "1"});
        CheckInvariants(server, store, all, base);
        if (HasFailure())
            FAIL() << "after the delivery tick of run " << run;
    }
    // If no run was cut off, the kills were never exercised, so that also fails.
    EXPECT_GT(interrupted, 0) << "no upload was cut off";
}
