#include "AppSupport.h"

#include <QApplication>
#include <QLabel>

// Placeholder window until the TillSync screen exists; it takes --folder and --keys.
int main(int argc, char** argv)
{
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
