// A till's part that starts TillSync, alone in a process: starts the program
// of folder argv[1] on program folder argv[2], says so and ends.
#include "Launch.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const bool started = tillsync::StartBeside(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    std::printf("started: %s\n", started ? "yes" : "no");
    return started ? 0 : 1;
}
