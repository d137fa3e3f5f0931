#pragma once
#include <QString>

// How the till programs start TillSync beside themselves.
namespace tillsync {

inline const QString kExecutableName = QStringLiteral("TillSync");

// Starts TillSync detached from the folder of the till's own executables
// (which --folder may have put away from the data) with "--folder" and the
// till's program folder, without asking whether one already runs (a second
// one ends by itself). False when its executable is absent or does not start.
bool StartBeside(const QString& executablesFolder, const QString& programFolder);

} // namespace tillsync
