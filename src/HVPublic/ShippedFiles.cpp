/*
 * Finds a shipped file in the given folder first, then in two install folders relative to the
 * executable's folder, falling back to the folder's path.
 */
#include "ShippedFiles.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace hv {

QString ShippedFile(const QString& folder, const QString& fileName)
{
    const QString own = WithSlash(folder) + fileName;
    // Without an application object the executable's folder cannot be asked for, so only the
    // folder's own path is given.
    if (QFileInfo::exists(own) || !QCoreApplication::instance())
        return own;
    const QDir executables(QCoreApplication::applicationDirPath());
    for (const char* installed : {"../lib/tavmo/", "../share/tavmo/"}) {
        const QString path = QDir::cleanPath(executables.filePath(QLatin1String(installed) + fileName));
        if (QFileInfo::exists(path))
            return path;
    }
    return own;
}

} // namespace hv
