// The load run: 20 tills, each a process of its own, sell for a few minutes
// against one PostgreSQL back office (scans looked up there, two bills in three
// saved there, the others saved offline and uploaded by the till or delivered
// by TillSync running beside it). Afterwards every bill is on the back office
// exactly once with all its lines and no local bill is left unsent. Prints
// the scans and saves per second with their p50 and p99.
// TAVMO_LOAD_TILLS and TAVMO_LOAD_SECONDS change the number of tills (20) and
// the selling time (90 s).
#include "../exchange/ExchangeFixture.h"

#include "IniFile.h"
#include "LocalStore.h"
#include "RunTill.h"
#include "TableOps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace {

const QString kTill = QStringLiteral(LOAD_TILL);
const QString kTillSync = QStringLiteral(TILL_SYNC);

int FromEnv(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Timings {
    std::vector<qint64> scans, saves;
    void read(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("scan "))
                scans.push_back(line.mid(5).toLongLong());
            else if (line.startsWith("save "))
                saves.push_back(line.mid(5).toLongLong());
        }
    }
};

// The value below which the given share of the sorted durations lies, in milliseconds.
double PercentileMs(std::vector<qint64> us, double share)
{
    if (us.empty())
        return 0;
    std::sort(us.begin(), us.end());
    const size_t at = std::min(us.size() - 1, static_cast<size_t>(share * static_cast<double>(us.size())));
    return static_cast<double>(us[at]) / 1000.0;
}

std::unique_ptr<QProcess> Start(const QString& program, const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, args);
    EXPECT_TRUE(p->waitForStarted(10000)) << program.toStdString();
    return p;
}

} // namespace

class LoadRun : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_PG(); }
};

TEST_F(LoadRun, TwentyTillsSellAndEveryBillArrivesOnce)
{
    const int tills = FromEnv("TAVMO_LOAD_TILLS", 20);
    const int seconds = FromEnv("TAVMO_LOAD_SECONDS", 90);
    testenv::ProgramFolder shop;
    TestBackOffice backOffice;
    backOffice.create(shop, true);
    hv::Db server = backOffice.open();

    std::vector<std::unique_ptr<testenv::ProgramFolder>> folders;
    for (int t = 0; t < tills; ++t) {
        auto& f = folders.emplace_back(std::make_unique<testenv::ProgramFolder>());
        f->putTemplate(true);
        backOffice.writeConnection(f->file("POS.ini"));
        ASSERT_TRUE(hv::WriteSetting(f->file("POS.ini"), "Options", "MachineId", QString::number(t + 1)));
        // The goods the offline saves price from, as a download leaves them.
        hv::Db store = hv::store::OpenLocalStore(f->file("POS.mdb"), QStringLiteral("load-setup-%1").arg(t));
        hv::Transaction tx(store);
        hv::CopyTableRows(server, store, "B_Goods", "B_Goods");
        tx.commit();
        store.close();
    }

    std::vector<std::unique_ptr<QProcess>> running(tills), sync(tills);
    QElapsedTimer selling;
    selling.start();
    for (int t = 0; t < tills; ++t)
        running[t] = Start(kTill, {folders[t]->path(), QString::number(t + 1), QString::number(seconds),
                                   QString::number(1000 + t), folders[t]->file("journal.txt"), folders[t]->file("timings.txt")});
    // TillSync delivers each till's store in short runs while the tills sell.
    QDeadlineTimer deadline(std::chrono::seconds(seconds + 240));
    for (int left = tills; left > 0;) {
        ASSERT_FALSE(deadline.hasExpired()) << "the tills did not finish in time";
        left = 0;
        for (int t = 0; t < tills; ++t) {
            if (!running[t])
                continue;
            if (running[t]->state() == QProcess::NotRunning) {
                EXPECT_EQ(running[t]->exitStatus(), QProcess::NormalExit) << "till " << t + 1;
                EXPECT_EQ(running[t]->exitCode(), 0) << "till " << t + 1 << " failed";
                running[t].reset();
                continue;
            }
            ++left;
            if (!sync[t] || sync[t]->state() == QProcess::NotRunning)
                sync[t] = Start(kTillSync, {"--folder", folders[t]->path(), "--deliver", "5"});
        }
        // A finished process is seen through the event loop.
        QThread::msleep(300);
        QCoreApplication::processEvents();
    }
    const double sellingSeconds = static_cast<double>(selling.elapsed()) / 1000.0;
    for (auto& s : sync) {
        if (s) {
            s->waitForFinished(120000); // false also when it had already ended
            ASSERT_EQ(s->state(), QProcess::NotRunning);
        }
    }

    // The backlog: TillSync runs until each store has nothing unsent.
    for (int t = 0; t < tills; ++t) {
        QByteArray unsent;
        for (int round = 0; round < 20 && unsent.trimmed() != "0"; ++round) {
            QProcess p;
            p.start(kTillSync, {"--folder", folders[t]->path(), "--deliver", "50"});
            ASSERT_TRUE(p.waitForFinished(120000));
            unsent = p.readAllStandardOutput();
        }
        EXPECT_EQ(unsent.trimmed(), "0") << "till " << t + 1 << " kept unsent bills";
    }

    // Every journaled bill once on the back office with all its lines, and no other bill of these tills.
    std::map<QString, int> onServer, linesOnServer;
    {
        QSqlQuery q = server.exec("select BillNo,count(*) from PosBill where BillNo like 'L%' group by BillNo");
        while (q.next())
            onServer[q.value(0).toString()] = q.value(1).toInt();
        q = server.exec("select BillNo,count(*) from PosDetail where BillNo like 'L%' group by BillNo");
        while (q.next())
            linesOnServer[q.value(0).toString()] = q.value(1).toInt();
    }
    Timings timings;
    size_t journaled = 0;
    for (int t = 0; t < tills; ++t) {
        for (const auto& [billNo, lines] : runtill::ReadJournal(folders[t]->file("journal.txt"))) {
            ++journaled;
            EXPECT_EQ(onServer[billNo], 1) << billNo.toStdString();
            EXPECT_EQ(linesOnServer[billNo], lines) << billNo.toStdString();
        }
        timings.read(folders[t]->file("timings.txt"));
    }
    EXPECT_EQ(onServer.size(), journaled) << "the back office holds bills no till journaled";
    EXPECT_GT(journaled, static_cast<size_t>(tills));

    const double scansPerSecond = static_cast<double>(timings.scans.size()) / sellingSeconds;
    const double savesPerSecond = static_cast<double>(timings.saves.size()) / sellingSeconds;
    std::cout << "load run: " << tills << " tills, " << sellingSeconds << " s selling, " << journaled << " bills; "
              << timings.scans.size() << " scans (" << scansPerSecond << "/s, p50 " << PercentileMs(timings.scans, 0.5)
              << " ms, p99 " << PercentileMs(timings.scans, 0.99) << " ms); " << timings.saves.size() << " saves ("
              << savesPerSecond << "/s, p50 " << PercentileMs(timings.saves, 0.5) << " ms, p99 "
              << PercentileMs(timings.saves, 0.99) << " ms)" << std::endl;
    RecordProperty("bills", static_cast<int>(journaled));
    RecordProperty("scans_per_second", static_cast<int>(scansPerSecond));
    RecordProperty("saves_per_second", static_cast<int>(savesPerSecond));
    server.close();
    backOffice.drop();
}
