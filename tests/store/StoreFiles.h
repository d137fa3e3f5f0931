#pragma once
#include "Db.h"
#include "LocalStore.h"
#include "Utils.h"
#include "QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <ostream>

// Small file helpers shared by the store tests.
namespace storefiles {

// A writable copy of the store template at path.
void copyTemplate(const QString& path);
// Opens a SQLite file as a local store connection, runs the statements, closes it.
void run(const QString& path, const QStringList& statements, const hv::Params& params = {});
// First column of the first row, read through a fresh connection.
QVariant scalar(const QString& path, const QString& sql);
QByteArray bytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& data);
// Names of the folder's files that match a wildcard, sorted.
QStringList files(const QString& folder, const QString& wildcard);

// Another test of the suite may run a program named TillSync; the upgrade
// rightly refuses meanwhile, so a test of it waits for that program to end.
inline bool waitUntilNoSyncProgram()
{
    for (int i = 0; i < 600 && hv::IsProcessRunning(hv::store::kSyncProgram); ++i)
        QThread::msleep(100);
    return !hv::IsProcessRunning(hv::store::kSyncProgram);
}

} // namespace storefiles
