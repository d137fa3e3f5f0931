/*
 * Hands the command-line arguments, minus the program name, to bo::RunCommand with console
 * streams; its result is the exit code.
 */
#include "Command.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return bo::RunCommand(app.arguments().mid(1), out, err, bo::ProcessConsole());
}
