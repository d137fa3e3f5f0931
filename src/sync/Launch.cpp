#include "Launch.h"
#include "Utils.h"

#include <QFileInfo>
#include <QProcess>

namespace tillsync {

bool StartBeside(const QString& executablesFolder, const QString& programFolder)
{
    const QString program = hv::WithSlash(executablesFolder) + kExecutableName;
    if (!QFileInfo(program).isExecutable())
        return false;
    return QProcess::startDetached(program, {QStringLiteral("--folder"), programFolder}, programFolder);
}

} // namespace tillsync
