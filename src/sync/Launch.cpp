#include "Launch.h"
#include "Utils.h"

#include <QFileInfo>

namespace tillsync {

bool StartBeside(const QString& executablesFolder, const QString& programFolder)
{
    const QString program = hv::WithSlash(executablesFolder) + kExecutableName;
    if (!QFileInfo(program).isExecutable())
        return false;
    // It runs for hours after the till that started it: its output goes to a
    // log of its own, not to the till's terminal or the pipe a script reads.
    return hv::StartDetached(program, {QStringLiteral("--folder"), programFolder}, programFolder,
                             hv::WithSlash(programFolder) + kOutputLog);
}

} // namespace tillsync
