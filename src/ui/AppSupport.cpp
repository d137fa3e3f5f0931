#include "AppSupport.h"
#include "Utils.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFont>

namespace ui {

void PrepareApplication(QApplication& app)
{
    QFont font = app.font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    app.setFont(font);
}

CommandLine ParseCommandLine(const QApplication& app)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("program folder"), QStringLiteral("DIR"));
    QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("scripted keyboard input"), QStringLiteral("FILE"));
    parser.addOption(folder);
    parser.addOption(keys);
    parser.process(app);
    CommandLine cmd;
    cmd.folder = hv::WithSlash(QDir(parser.isSet(folder) ? parser.value(folder) : QCoreApplication::applicationDirPath()).absolutePath());
    cmd.keysFile = parser.value(keys);
    return cmd;
}

int RunWithKeys(QApplication& app, const CommandLine&)
{
    return app.exec();
}

} // namespace ui
