#include "AppSupport.h"
#include "DataSyncWindow.h"
#include "Delivery.h"
#include "OneInstance.h"
#include "SmsService.h"
#include "SyncScheduler.h"
#include "Utils.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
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

// TillSync beside a till: one per machine, hidden in the tray, delivering the
// unsent bills and sending the members' text messages on its timers.
int main(int argc, char** argv)
{
    if (WantsHeadless(argc, argv))
        return RunHeadless(argc, argv);
    QApplication app(argc, argv);
    ui::PrepareApplication(app);
    const ui::CommandLine cmd = ui::ParseCommandLine(app);
    tillsync::OneInstance one;
    if (!one.acquire())
        return 0; // another TillSync runs on this machine
    // Closing the window only hides it; "退出(&X)" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    tillsync::SyncScheduler scheduler(cmd.folder);
    tillsync::SmsService messages(cmd.folder);
    scheduler.setMessageTick([&messages] { messages.tick(); }, tillsync::kSmsIntervalMs);
    ui::DataSyncWindow window(scheduler);
    // Hidden at start; a keys file (a demo, a training run) drives the window, so it shows.
    if (!cmd.keysFile.isEmpty())
        window.showFromTray();
    scheduler.start();
    return ui::RunWithKeys(app, cmd);
}
