// Shipped files (store template, card reader libraries): a till folder's own
// copy wins, else the installed copy beside the executables, else the folder's
// path so that a message names where the file was expected.
#include "ShippedFiles.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(ShippedFile, TheFolderFirstThenTheInstalledCopyThenTheFolder)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    testenv::ProgramFolder folder;
    const QString name = QStringLiteral("shipped-%1.bin").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QDir executables(QCoreApplication::applicationDirPath());

    EXPECT_EQ(hv::ShippedFile(folder.path(), name), folder.file(name)) << "nowhere: the folder is named";

    for (const char* place : {"../share/tavmo/", "../lib/tavmo/"}) {
        const QString installed = QDir::cleanPath(executables.filePath(QLatin1String(place) + name));
        Touch(installed);
        EXPECT_EQ(hv::ShippedFile(folder.path(), name), installed) << place;
        Touch(folder.file(name));
        EXPECT_EQ(hv::ShippedFile(folder.path(), name), folder.file(name)) << "the folder's own copy wins";
        QFile::remove(folder.file(name));
        QFile::remove(installed);
    }
}
