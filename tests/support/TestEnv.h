#pragma once
#include "Db.h"
#include "QtPrinters.h"

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testenv {

// A fresh program folder holding the store template.
class ProgramFolder {
public:
    ProgramFolder();
    QString path() const { return dir_.path() + u'/'; }
    QString file(const QString& name) const { return path() + name; }
    // Copies DBStruct.mdb into the folder (and, when asked, as POS.mdb too).
    void putTemplate(bool alsoAsStore = false) const;

private:
    QTemporaryDir dir_;
};

// A test PostgreSQL server.
struct PgServer {
    QString host;     // socket folder
    QString user;
    QString password;
    // "host,port" text as POS.ini would hold it.
    QString serverName() const { return host; }
};

// The server started by scripts/test (TAVMO_PG_HOST), or, for the cases of a
// back-office program, that program's own server beside it
// (TAVMO_PG_HOST-<TAVMO_PG_PROGRAM_SERVER>); nullptr when there is none.
const PgServer* pg();
// Creates an empty database of a unique name and returns its name.
QString createPgDatabase(const QString& prefix);
void dropPgDatabase(const QString& name);
hv::Db openPg(const QString& database);

// A private cluster a test may stop and start (scripts/pgcluster).
class PrivateCluster {
public:
    PrivateCluster();
    ~PrivateCluster();
    bool start();
    void stop();
    QString host() const { return dir_; }
    // The server's processes: the postmaster first, then its children.
    std::vector<int> processes() const;

private:
    QString dir_;
};

// A server that hangs without closing its connections: every process of a
// private cluster is stopped (SIGSTOP) while this lives, and goes on
// (SIGCONT) when it goes, however the test leaves, so that the cluster can
// still be stopped. Declare it after the cluster. A test that hangs itself
// (the fault it looks for) is let go after thawAfter, well before the test
// run's own time-out would kill it and leave the cluster stopped.
class FrozenServer {
public:
    explicit FrozenServer(const PrivateCluster& cluster, std::chrono::seconds thawAfter = std::chrono::seconds(150));
    ~FrozenServer();
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;
    bool frozen() const { return !stopped_.empty(); }

private:
    void thaw();
    std::vector<int> stopped_;
    std::mutex mutex_;
    std::condition_variable gone_;
    bool thawed_ = false;
    std::thread thawer_;
};

} // namespace testenv

// Skips (or, under CI, fails) a test when the PostgreSQL server is missing.
#define REQUIRE_PG()                                                                   \
    do {                                                                               \
        if (!testenv::pg()) {                                                          \
            if (qEnvironmentVariableIsSet("CI"))                                       \
                FAIL() << "TAVMO_PG_HOST is not set: run the tests with scripts/test"; \
            GTEST_SKIP() << "no PostgreSQL server (run scripts/test)";                 \
        }                                                                              \
    } while (0)
