#pragma once
#include <QString>

// How the till programs start TillSync beside themselves.
namespace tillsync {

inline const QString kExecutableName = QStringLiteral("TillSync");
// What TillSync started by a till writes on its output and error, in the program folder.
inline const QString kOutputLog = QStringLiteral("TillSyncOutput.txt");

// Starts TillSync detached from the folder of the till's own executables
// (which --folder may have put away from the data) with "--folder" and the
// till's program folder, without asking whether one already runs (a second
// one ends by itself), reading nothing and writing to kOutputLog. False
// when its executable is absent or does not start.
bool StartBeside(const QString& executablesFolder, const QString& programFolder);

} // namespace tillsync
