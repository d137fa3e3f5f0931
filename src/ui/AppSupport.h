#pragma once
#include <QApplication>
#include <QString>

namespace ui {

struct CommandLine {
    QString folder;   // program folder (with a trailing "/")
    QString keysFile; // scripted keyboard input, empty when none
};

// Fonts with Chinese glyphs, application names.
void PrepareApplication(QApplication& app);
// --folder DIR (default: the executable's folder) and --keys FILE.
CommandLine ParseCommandLine(const QApplication& app);
// Runs the event loop, playing the keys file when one was given.
int RunWithKeys(QApplication& app, const CommandLine& cmd);

} // namespace ui
