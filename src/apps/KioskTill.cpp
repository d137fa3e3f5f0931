/*
 * Starts the till in kiosk mode: errors that reach the application go to the shell, an optional
 * key script is started, and after start-up succeeds the window is shown full screen and on top.
 */
#include "AppSupport.h"
#include "KeyScript.h"
#include "KioskShell.h"

#include <QScreen>

int main(int argc, char** argv)
{
    ui::ErrorRoutingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KioskTill"));
    ui::PrepareApplication(app);
    const ui::CommandLine cmd = ui::ParseCommandLine(app);

    ui::KioskShell shell(cmd.folder);
    app.setErrorHandler([&shell](const std::exception& e) { shell.handleError(e); });
    // Key scripts also drive the start-up dialogs, so they start before it.
    if (!cmd.keysFile.isEmpty())
        ui::StartKeyScript(cmd.keysFile, &app);
    // A failed start exits with 0 when the user asked to quit, otherwise 1.
    if (!shell.start())
        return ui::QuitRequested() ? 0 : 1;
    if (ui::QuitRequested())
        return 0;
    ui::KioskWindow& window = shell.window();
    // Stays above other windows so the till covers the whole screen.
    window.setWindowFlag(Qt::WindowStaysOnTopHint);
    window.showFullScreen();
    return app.exec();
}
