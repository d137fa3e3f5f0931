// The chaos run: a till selling offline as fast as it can, uploading now and
// then, races a running TillSync delivery on the same store, against a
// PostgreSQL back office reached through a loopback TCP proxy that is cut and
// restored at random moments, while the till and TillSync are killed (SIGKILL)
// at random points and started again. At the end, with the network whole and
// every process finished, every bill the till saved is on the back office
// exactly once with all its lines, stock and member totals equal the sums of
// the bills, no local bill is left unsent and no bill number was used twice.
// TAVMO_CHAOS_BILLS sets the number of bills (2 000 by default); TAVMO_CHAOS_SEED the seed.
#include "ExchangeFixture.h"

#include "DemoData.h"
#include "IniFile.h"
#include "LocalStore.h"
#include "RunTill.h"
#include "TableOps.h"
#include "Utils.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cmath>
#include <csignal>
#include <iostream>
#include <map>
#include <set>

namespace {

const QString kChild = QStringLiteral(EXCHANGE_CHILD);
const QString kTill = QStringLiteral(CHAOS_TILL);

// socat between a loopback port and the server's socket, in a process group of
// its own so that a cut ends every forwarded connection at once.
class CutProxy {
public:
    CutProxy(QString socket) : socket_(std::move(socket))
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
    }
    ~CutProxy() { cut(); }
    quint16 port() const { return port_; }
    bool restore()
    {
        process_ = std::make_unique<QProcess>();
        process_->start(QStringLiteral("setsid"),
                        {QStringLiteral("socat"),
                         QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port_),
                         QStringLiteral("UNIX-CONNECT:") + socket_});
        if (!process_->waitForStarted(10000))
            return false;
        for (QDeadlineTimer d(10000); !d.hasExpired(); QThread::msleep(10)) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(200))
                return true;
        }
        return false;
    }
    void cut()
    {
        if (!process_)
            return;
        ::kill(-static_cast<pid_t>(process_->processId()), SIGKILL);
        process_->waitForFinished(10000);
        process_.reset();
    }

private:
    QString socket_;
    quint16 port_ = 0;
    std::unique_ptr<QProcess> process_;
};

std::unique_ptr<QProcess> Start(const QString& program, const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, args);
    EXPECT_TRUE(p->waitForStarted(10000)) << program.toStdString();
    return p;
}

} // namespace

class ChaosRun : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_PG(); }
    testenv::ProgramFolder folder;
    TestBackOffice backOffice;
};

TEST_F(ChaosRun, EveryBillArrivesExactlyOnceThroughCutsAndKills)
{
    const int bills = qEnvironmentVariableIsSet("TAVMO_CHAOS_BILLS") ? qEnvironmentVariableIntValue("TAVMO_CHAOS_BILLS") : 2000;
    const quint32 seed = qEnvironmentVariableIsSet("TAVMO_CHAOS_SEED") ? qEnvironmentVariableIntValue("TAVMO_CHAOS_SEED") : 15;
    QRandomGenerator rng(seed);
    folder.putTemplate(true);
    backOffice.create(folder, true);
    hv::Db server = backOffice.open();
    {
        hv::Db store = hv::store::OpenLocalStore(folder.file("POS.mdb"), "chaos-setup");
        hv::Transaction t(store);
        hv::CopyTableRows(server, store, "B_Goods", "B_Goods");
        t.commit();
        store.close();
    }
    CutProxy proxy(testenv::pg()->host + "/.s.PGSQL.5432");
    ASSERT_TRUE(proxy.restore());
    const QString ini = folder.file("POS.ini");
    backOffice.writeConnection(ini);
    ASSERT_TRUE(hv::WriteSetting(ini, "Connection", "ServerName", QStringLiteral("127.0.0.1,%1").arg(proxy.port())));

    const QString member = QString::fromLatin1(bo::demo::kLevelCards[1]);
    std::set<QString> before;
    {
        QSqlQuery q = server.exec("select BillNo from PosBill");
        while (q.next())
            before.insert(q.value(0).toString());
    }
    std::map<int, double> stockBefore;
    {
        QSqlQuery q = server.exec("select GoodsId,Quantity from D_Stock where StoreId=1");
        while (q.next())
            stockBefore[q.value(0).toInt()] = q.value(1).toDouble();
    }
    const double totalBefore = server.scalar("select TotalAmount from B_VIPCards where CardNo=:C", {{"C", member}}).toDouble();
    const double pointsBefore = server.scalar("select UsedCount from B_VIPCards where CardNo=:C", {{"C", member}}).toDouble();

    const QString journal = folder.file("journal.txt");
    std::unique_ptr<QProcess> till, sync;
    int cuts = 0, tillKills = 0, syncKills = 0, tillRuns = 0;
    // The whole run, the backlog included, ends within its bound; ctest's
    // time-out of the test is a little longer, so that this bound reports.
    QDeadlineTimer deadline(std::chrono::minutes(CHAOS_RUN_MINUTES));
    for (;;) {
        ASSERT_FALSE(deadline.hasExpired()) << "the chaos run took too long";
        const int saved = static_cast<int>(runtill::ReadJournal(journal).size());
        if (till && till->state() == QProcess::NotRunning) {
            if (till->exitStatus() == QProcess::NormalExit)
                ASSERT_EQ(till->exitCode(), 0) << "the till failed on its own";
            till.reset();
        }
        // All sold (the last run may have been killed before its exit upload).
        if (!till && saved >= bills)
            break;
        if (!till && saved < bills) {
            till = Start(kTill, {folder.path(), QString::number(bills - saved), QString::number(rng.generate()), journal, member});
            ++tillRuns;
        }
        if (!sync || sync->state() == QProcess::NotRunning)
            sync = Start(kChild, {"deliver", folder.path(), "100000000"});
        QThread::msleep(20 + rng.bounded(300));
        const int dice = rng.bounded(100);
        if (dice < 12) {
            proxy.cut();
            ++cuts;
            QThread::msleep(50 + rng.bounded(800));
            ASSERT_TRUE(proxy.restore());
        } else if (dice < 20 && till && till->state() == QProcess::Running) {
            till->kill();
            till->waitForFinished(10000);
            ++tillKills;
        } else if (dice < 28 && sync->state() == QProcess::Running) {
            sync->kill();
            sync->waitForFinished(10000);
            ++syncKills;
        }
    }
    // The network whole: TillSync and a last upload of the till finish the backlog.
    sync->kill();
    sync->waitForFinished(10000);
    sync.reset();
    {
        hv::Db store = hv::store::OpenLocalStore(folder.file("POS.mdb"), "chaos-count");
        for (int round = 0; round < 5 && hv::store::CountUnsentBills(store) > 0; ++round) {
            auto upload = Start(kChild, {"upload", folder.path()});
            ASSERT_TRUE(upload->waitForFinished(int(deadline.remainingTime()))) << "the chaos run took too long";
            auto deliver = Start(kChild, {"deliver", folder.path(), "3"});
            ASSERT_TRUE(deliver->waitForFinished(int(deadline.remainingTime()))) << "the chaos run took too long";
        }
        EXPECT_EQ(hv::store::CountUnsentBills(store), 0) << "no local bill may be left unsent";
        // Bills TillSync marked sent are on the back office under their number.
        QSqlQuery q = store.exec("select BillNo from PosBill");
        while (q.next())
            EXPECT_EQ(server.scalar("select count(*) from PosBill where BillNo=:B", {{"B", q.value(0).toString()}}).toInt(), 1)
                << q.value(0).toString().toStdString();
        q = QSqlQuery();
        store.close();
    }

    // Every saved bill exactly once, with all its lines; no number used twice.
    const auto saved = runtill::ReadJournal(journal);
    std::set<QString> numbers;
    for (const auto& [billNo, lines] : saved) {
        EXPECT_TRUE(numbers.insert(billNo).second) << billNo.toStdString() << " was used twice";
        EXPECT_EQ(server.scalar("select count(*) from PosBill where BillNo=:B", {{"B", billNo}}).toInt(), 1) << billNo.toStdString();
        EXPECT_EQ(server.scalar("select count(*) from PosDetail where BillNo=:B", {{"B", billNo}}).toInt(), lines)
            << billNo.toStdString();
    }
    // What the run added to the back office: only the till's bills, none renamed for a clash.
    std::map<int, double> sold;
    double memberTotal = 0, memberPoints = 0;
    int added = 0;
    {
        QSqlQuery q = server.exec("select BillNo,InsiderCode,RealAmount,Points from PosBill");
        std::vector<QString> news;
        while (q.next()) {
            const QString no = q.value(0).toString();
            if (before.count(no))
                continue;
            ++added;
            news.push_back(no);
            EXPECT_FALSE(no.endsWith(u'A')) << no.toStdString() << " clashed with another bill";
            if (q.value(1).toString() == member) {
                memberTotal += q.value(2).toDouble();
                memberPoints += hv::RoundAmount(0, q.value(3).toDouble());
            }
        }
        for (const QString& no : news) {
            QSqlQuery d = server.exec("select GoodsId,Quantity from PosDetail where BillNo=:B", {{"B", no}});
            while (d.next())
                sold[d.value(0).toInt()] += d.value(1).toDouble();
        }
    }
    // A bill saved in the instant before a kill may miss its journal line, never more than one per kill.
    EXPECT_GE(added, static_cast<int>(saved.size()));
    EXPECT_LE(added, static_cast<int>(saved.size()) + tillKills);
    for (const auto& [goods, quantity] : sold) {
        const double now = server.scalar("select Quantity from D_Stock where StoreId=1 and GoodsId=:G", {{"G", goods}}).toDouble();
        EXPECT_NEAR(now, stockBefore[goods] - quantity, 1e-6) << "goods " << goods;
    }
    EXPECT_NEAR(server.scalar("select TotalAmount from B_VIPCards where CardNo=:C", {{"C", member}}).toDouble(),
                totalBefore + memberTotal, 1e-4);
    EXPECT_NEAR(server.scalar("select UsedCount from B_VIPCards where CardNo=:C", {{"C", member}}).toDouble(),
                pointsBefore + memberPoints, 1e-4);
    std::cout << "chaos run: " << saved.size() << " bills journaled, " << added << " on the back office, " << cuts
              << " network cuts, " << tillKills << " till kills (" << tillRuns << " till runs), " << syncKills
              << " TillSync kills" << std::endl;
    RecordProperty("bills", static_cast<int>(saved.size()));
    RecordProperty("cuts", cuts);
    RecordProperty("till_kills", tillKills);
    RecordProperty("sync_kills", syncKills);
    server.close();
    backOffice.drop();
}
