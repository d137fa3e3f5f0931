/*
 * Test helpers that copy, write and read store files and run SQL against them. Each SQL helper
 * opens its own local-store connection and closes it on both the normal and the exception path, so
 * no connection outlives a call.
 */
#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace storefiles {

void copyTemplate(const QString& path)
{
    // Removing first lets the copy succeed, since QFile::copy does not overwrite an existing file.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVMO_TEMPLATE), path)) << path.toStdString();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void run(const QString& path, const QStringList& statements, const hv::Params& params)
{
    hv::Db db = hv::Db::openSqlite(path, hv::DbKind::LocalStore);
    try {
        for (const QString& s : statements)
            db.exec(s, params);
    } catch (...) {
        db.close();
        throw;
    }
    db.close();
}

QVariant scalar(const QString& path, const QString& sql)
{
    hv::Db db = hv::Db::openSqlite(path, hv::DbKind::LocalStore);
    QVariant v;
    try {
        v = db.scalar(sql);
    } catch (...) {
        db.close();
        throw;
    }
    db.close();
    return v;
}

QByteArray bytes(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file yields an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QStringList files(const QString& folder, const QString& wildcard)
{
    return QDir(folder).entryList({wildcard}, QDir::Files, QDir::Name);
}

} // namespace storefiles
