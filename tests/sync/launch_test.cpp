#include "Launch.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stand-in TillSync that writes its arguments beside itself.
void putRecordingProgram(const QString& folder)
{
    const QString path = folder + QStringLiteral("/TillSync");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner));
}

// A stand-in TillSync that writes on its output and error, says what its input
// is and then runs on (for a minute), as the real one runs for hours.
void putLingeringProgram(const QString& folder)
{
    const QString path = folder + QStringLiteral("/TillSync");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n"
            "readlink /proc/$$/fd/0 > \"$0.stdin\"\n"
            "echo \"$$\" > \"$0.pid.tmp\" && mv \"$0.pid.tmp\" \"$0.pid\"\n"
            "echo 'on the output'\n"
            "echo 'on the error' >&2\n"
            "exec sleep 60\n");
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner));
}

// Ends the stand-in of a folder when the test ends, however it ends.
struct StopLingering {
    QString folder;
    ~StopLingering()
    {
        QFile f(folder + QStringLiteral("/TillSync.pid"));
        for (QDeadlineTimer deadline(5000); !deadline.hasExpired() && !f.exists(); QThread::msleep(20)) {
        }
        if (f.open(QIODevice::ReadOnly)) {
            const int pid = f.readAll().trimmed().toInt();
            if (pid > 0)
                ::kill(pid, SIGTERM);
        }
    }
};

QByteArray waitForArguments(const QString& folder)
{
    QFile f(folder + QStringLiteral("/TillSync.args"));
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(20))
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    return {};
}

} // namespace

// The data kept away from the executables (--folder): TillSync is found beside
// the till's executables and told the same program folder.
TEST(SyncLaunch, StartsTheProgramBesideTheExecutablesOnTheSameProgramFolder)
{
    QTemporaryDir executables, data;
    putRecordingProgram(executables.path());
    const QString programFolder = data.path() + u'/';
    ASSERT_TRUE(tillsync::StartBeside(executables.path(), programFolder));
    EXPECT_EQ(waitForArguments(executables.path()), "--folder\n" + QFile::encodeName(programFolder) + "\n");
}

// A script reading the till's output through a pipe (scripts/demo does) sees
// it end when the till ends: TillSync, running on, holds neither that pipe nor
// the terminal's input; what it writes goes to its own log in the program folder.
TEST(SyncLaunch, TheStartedProgramLeavesTheCallersPipeAndInputAlone)
{
    QTemporaryDir executables, data;
    putLingeringProgram(executables.path());
    const StopLingering stop{executables.path()};
    const QString programFolder = data.path() + u'/';

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const QByteArray caller = LAUNCH_CALLER;
    const QByteArray exe = QFile::encodeName(executables.path());
    const QByteArray folder = QFile::encodeName(programFolder);
    char* argv[] = {const_cast<char*>(caller.constData()), const_cast<char*>(exe.constData()),
                    const_cast<char*>(folder.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, caller.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);

    // Everything the caller wrote, up to the end of the pipe, within 15 s.
    QByteArray said;
    bool ended = false;
    for (QDeadlineTimer deadline(15000); !ended && !deadline.hasExpired();) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            said.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            ended = true;
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said.toStdString();
    EXPECT_TRUE(ended) << "the pipe stayed open after the caller ended";
    EXPECT_EQ(said.toStdString(), "started: yes\n");

    QFile input(executables.path() + QStringLiteral("/TillSync.stdin"));
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && input.size() == 0; QThread::msleep(20)) {
    }
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_EQ(input.readAll().trimmed(), "/dev/null");
    QFile log(programFolder + tillsync::kOutputLog);
    QByteArray logged;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && !logged.contains("on the error"); QThread::msleep(20)) {
        if (log.open(QIODevice::ReadOnly)) {
            logged = log.readAll();
            log.close();
        }
    }
    EXPECT_TRUE(logged.contains("on the output")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("on the error")) << logged.toStdString();
}
