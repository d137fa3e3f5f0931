#include "AppSupport.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::PrepareApplication(app);
    const ui::CommandLine cmd = ui::ParseCommandLine(app);
    QLabel window(QStringLiteral("KioskTill"));
    window.setWindowTitle(QStringLiteral("KioskTill"));
    window.setMinimumSize(480, 200);
    window.setAlignment(Qt::AlignCenter);
    window.show();
    return ui::RunWithKeys(app, cmd);
}
