/*
 * Prepares a till program's QApplication: Chinese fonts, the --folder and --keys options, an
 * optional scripted key playback, and the event loop, with exceptions thrown in event handlers
 * routed to one handler.
 */
#include "AppSupport.h"
#include "KeyScript.h"
#include "Utils.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFont>
#include <cstdio>

namespace ui {

bool ErrorRoutingApplication::notify(QObject* receiver, QEvent* event)
{
    // Only std::exception is caught; returning false afterwards reports the event as unhandled,
    // and the loop goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (handler_)
            handler_(e);
    }
    return false;
}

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
    const hv::ProgramFolderOption folder;
    QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("scripted keyboard input"), QStringLiteral("FILE"));
    parser.addOption(folder.option);
    parser.addOption(keys);
    // QCommandLineParser::process prints help or an error and ends the program for --help or an
    // unknown option.
    parser.process(app);
    CommandLine cmd;
    cmd.folder = folder.folder(parser);
    cmd.keysFile = parser.value(keys);
    return cmd;
}

bool StartKeyScript(const QString& keysFile, QObject* owner)
{
    KeyScript::Parsed parsed = KeyScript::parseFile(keysFile);
    if (parsed.error) {
        // A positive line number marks a parse error inside the file; otherwise the message stands
        // alone.
        if (parsed.error->line > 0)
            std::fprintf(stderr, "%s:%d: %s; going on without the keys file\n", qPrintable(keysFile),
                         parsed.error->line, qPrintable(parsed.error->message));
        else
            std::fprintf(stderr, "%s; going on without the keys file\n", qPrintable(parsed.error->message));
        return false;
    }
    // The script is a child of owner, so it is deleted along with it.
    auto* script = new KeyScript(std::move(parsed.actions), owner);
    script->start();
    return true;
}

int RunWithKeys(QApplication& app, const CommandLine& cmd)
{
    // A bad keys file is only reported; the event loop runs either way.
    if (!cmd.keysFile.isEmpty())
        StartKeyScript(cmd.keysFile, &app);
    return app.exec();
}

} // namespace ui
