#include "AppSupport.h"
#include "Delivery.h"
#include "Utils.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLabel>
#include <cstdio>
#include <cstring>

namespace {

// "TillSync --folder DIR --deliver N": N delivery ticks back to back, no
// window, then the number of unsent bills on stdout; for tests and scripts.
bool WantsHeadless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--deliver") == 0 || std::strncmp(argv[i], "--deliver=", 10) == 0)
            return true;
    return false;
}

int RunHeadless(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const hv::ProgramFolderOption folder;
    QCommandLineOption deliver(QStringLiteral("deliver"), QStringLiteral("delivery ticks to run"), QStringLiteral("N"));
    parser.addOption(folder.option);
    parser.addOption(deliver);
    parser.process(app);
    bool ok = false;
    const int ticks = parser.value(deliver).toInt(&ok);
    if (!ok || ticks < 0) {
        std::fprintf(stderr, "--deliver needs a number of ticks\n");
        return 2;
    }
    tillsync::DeliveryService delivery(folder.folder(parser));
    for (int i = 0; i < ticks; ++i)
        delivery.tick();
    std::printf("%d\n", delivery.unsentBills());
    return 0;
}

} // namespace

// Placeholder window until the TillSync screen exists; it takes --folder and --keys.
int main(int argc, char** argv)
{
    if (WantsHeadless(argc, argv))
        return RunHeadless(argc, argv);
    QApplication app(argc, argv);
    ui::PrepareApplication(app);
    const ui::CommandLine cmd = ui::ParseCommandLine(app);
    QLabel window(QStringLiteral("TillSync\n") + cmd.folder);
    window.setWindowTitle(QStringLiteral("TillSync"));
    window.setMinimumSize(480, 200);
    window.setAlignment(Qt::AlignCenter);
    window.show();
    return ui::RunWithKeys(app, cmd);
}
