#include "Launch.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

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
