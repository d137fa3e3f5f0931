#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A print server of the test's own: cupsd in the foreground with a private
// configuration, spool and state, listening only on a Unix socket.
class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool running() const { return failure_.isEmpty(); }
    // Why the server could not be started.
    QString failure() const { return failure_; }
    QString socketPath() const { return dir_.path() + QStringLiteral("/cups.sock"); }

    // A raw queue (no driver) sending every job to socket://127.0.0.1:port.
    bool addRawQueue(const QString& name, int port);
    // The queue still creates jobs but refuses every document sent into them.
    bool refuseDocuments(const QString& queue);
    // Runs a CUPS command-line tool against this server ("-h socket" is added
    // first); false when it fails.
    bool tool(const QString& program, const QStringList& arguments);
    // Freezes or thaws the server process (an unresponsive print server).
    void freeze(bool frozen);

private:
    QTemporaryDir dir_;
    QProcess cupsd_;
    QString failure_;
};

// Skips a test when cupsd cannot run here, and fails it under CI.
#define REQUIRE_CUPS(server)                                                                  \
    do {                                                                                      \
        if (!(server).running()) {                                                            \
            if (qEnvironmentVariableIsSet("CI"))                                              \
                FAIL() << "cupsd could not start: " << (server).failure().toStdString();      \
            GTEST_SKIP() << "cupsd could not start: " << (server).failure().toStdString();    \
        }                                                                                     \
    } while (0)
