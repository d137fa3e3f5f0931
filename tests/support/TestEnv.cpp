/*
 * Prepares what the tests run against: a temporary program folder seeded with the store template,
 * and the shared PostgreSQL server named by the environment, with throwaway databases on it. It
 * also provides a private cluster driven by a shell script. FrozenServer suspends that cluster's
 * processes with SIGSTOP and resumes them with SIGCONT, either when it is destroyed or, from a
 * watcher thread, once its time bound passes.
 */
#include "TestEnv.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace testenv {

ProgramFolder::ProgramFolder()
{
    // Setting TAVMO_KEEP_TEST_DIRS keeps the folder after the test.
    dir_.setAutoRemove(!qEnvironmentVariableIsSet("TAVMO_KEEP_TEST_DIRS"));
}

void ProgramFolder::putTemplate(bool alsoAsStore) const
{
    // QFile::copy does not overwrite, so an earlier copy is removed first. Owner read and write
    // are then set so the store can be written whatever the template's mode.
    QFile::remove(file(QStringLiteral("DBStruct.mdb")));
    QFile::copy(QStringLiteral(TAVMO_TEMPLATE), file(QStringLiteral("DBStruct.mdb")));
    QFile::setPermissions(file(QStringLiteral("DBStruct.mdb")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (alsoAsStore) {
        QFile::remove(file(QStringLiteral("POS.mdb")));
        QFile::copy(QStringLiteral(TAVMO_TEMPLATE), file(QStringLiteral("POS.mdb")));
        QFile::setPermissions(file(QStringLiteral("POS.mdb")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

const PgServer* pg()
{
    static PgServer server;
    static bool known = false;
    // Read from the environment once; later calls return the same server.
    if (!known) {
        known = true;
        server.host = qEnvironmentVariable("TAVMO_PG_HOST");
        // A back-office program's own server, beside the shared one (tests/support/program_server.sh).
        const QString own = qEnvironmentVariable("TAVMO_PG_PROGRAM_SERVER");
        // The suffix applies only when a shared host is set, so /tmp/pg with program server sync
        // becomes /tmp/pg-sync.
        if (!server.host.isEmpty() && !own.isEmpty())
            server.host += u'-' + own;
        server.user = qEnvironmentVariable("TAVMO_PG_USER", QStringLiteral("postgres"));
        server.password = qEnvironmentVariable("TAVMO_PG_PASSWORD", QStringLiteral("tavmo"));
    }
    return server.host.isEmpty() ? nullptr : &server;
}

hv::Db openPg(const QString& database)
{
    // pg() must not be null here, so callers check REQUIRE_PG first.
    return hv::Db::openPostgres(pg()->host, pg()->user, pg()->password, database, 5);
}

QString createPgDatabase(const QString& prefix)
{
    // A prefix of sale gives sale_ followed by the UUID's first 12 hex digits, all lowercase.
    const QString name = (prefix + u'_' + QUuid::createUuid().toString(QUuid::Id128).left(12)).toLower();
    hv::Db admin = openPg(QStringLiteral("postgres"));
    admin.exec(QStringLiteral("create database \"%1\"").arg(name));
    admin.close();
    return name;
}

void dropPgDatabase(const QString& name)
{
    try {
        hv::Db admin = openPg(QStringLiteral("postgres"));
        // With (force) drops the database even while connections remain, and errors are swallowed
        // so cleanup never throws.
        admin.exec(QStringLiteral("drop database if exists \"%1\" with (force)").arg(name));
        admin.close();
    } catch (const hv::DbError&) {
    }
}

PrivateCluster::PrivateCluster()
{
    static QAtomicInt n;
    // The process id plus a per-process counter keep clusters apart, both across test programs and
    // within one.
    dir_ = QDir::tempPath() + QStringLiteral("/tavmo-pc-%1-%2").arg(QCoreApplication::applicationPid()).arg(n.fetchAndAddRelaxed(1));
}

PrivateCluster::~PrivateCluster()
{
    stop();
    QDir(dir_).removeRecursively();
}

static QString clusterScript()
{
    const QString s = qEnvironmentVariable("TAVMO_PGCLUSTER");
    return s.isEmpty() ? QStringLiteral(TAVMO_SOURCE_DIR "/scripts/pgcluster") : s;
}

bool PrivateCluster::start()
{
    QProcess p;
    p.start(QStringLiteral("bash"), {clusterScript(), QStringLiteral("start"), dir_});
    p.waitForFinished(60000);
    // True only when the script ends normally with exit code 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void PrivateCluster::stop()
{
    QProcess p;
    p.start(QStringLiteral("bash"), {clusterScript(), QStringLiteral("stop"), dir_});
    p.waitForFinished(60000);
}

std::vector<int> PrivateCluster::processes() const
{
    std::vector<int> pids;
    QFile pidFile(dir_ + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return pids;
    bool ok = false;
    // The first line of postmaster.pid is the postmaster's pid; without a valid one, no process is
    // listed.
    const int postmaster = QString::fromLatin1(pidFile.readLine()).trimmed().toInt(&ok);
    if (!ok || postmaster <= 0)
        return pids;
    pids.push_back(postmaster);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ")".
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // fields[1] is the parent pid, so only direct children of the postmaster are kept: "88
        // (postgres: walwriter) S 80 ..." gives S and 80.
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            pids.push_back(pid);
    }
    return pids;
}

FrozenServer::FrozenServer(const PrivateCluster& cluster, std::chrono::seconds thawAfter)
{
    // The postmaster first, so that no backend starts while the others are listed.
    const std::vector<int> before = cluster.processes();
    // If nothing runs or the postmaster cannot be stopped, nothing is frozen and frozen() stays
    // false.
    if (before.empty() || ::kill(before.front(), SIGSTOP) != 0)
        return;
    stopped_.push_back(before.front());
    for (const int pid : cluster.processes()) {
        if (pid != before.front() && ::kill(pid, SIGSTOP) == 0)
            stopped_.push_back(pid);
    }
    thawer_ = std::thread([this, thawAfter] {
        std::unique_lock lock(mutex_);
        // The destructor sets thawed_ and wakes this wait. If the bound passes first, the test
        // fails and the server resumes here, so the hung call can return.
        if (!gone_.wait_for(lock, thawAfter, [this] { return thawed_; })) {
            ADD_FAILURE() << "the server stayed frozen for " << thawAfter.count() << " s: a call did not end at its bound";
            lock.unlock();
            thaw();
        }
    });
}

FrozenServer::~FrozenServer()
{
    // The watcher is released and joined before the thaw. The thaw runs either way, and a second
    // SIGCONT to processes already running has no effect.
    if (thawer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            thawed_ = true;
        }
        gone_.notify_one();
        thawer_.join();
    }
    thaw();
}

void FrozenServer::thaw()
{
    for (const int pid : stopped_)
        ::kill(pid, SIGCONT);
}

} // namespace testenv
