#pragma once
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace ui {

// The application of a till program: an exception that escapes an event
// handler goes to the program's one error handler, and the event loop goes on.
class ErrorRoutingApplication : public QApplication {
public:
    using ErrorHandler = std::function<void(const std::exception&)>;
    ErrorRoutingApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    // Until a handler is set, such an exception ends only the event it escaped from.
    void setErrorHandler(ErrorHandler handler) { handler_ = std::move(handler); }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    ErrorHandler handler_;
};

struct CommandLine {
    QString folder;   // program folder (with a trailing "/")
    QString keysFile; // scripted keyboard input, empty when none
};

// Fonts with Chinese glyphs ("Noto Sans CJK SC", then "WenQuanYi Micro Hei").
void PrepareApplication(QApplication& app);
// --folder DIR (default: the executable's folder) and --keys FILE.
CommandLine ParseCommandLine(const QApplication& app);
// Starts playing the keys file, if any, into whatever window has focus. A file
// that cannot be read or parsed is reported on stderr with its line number and
// the program goes on without it. Returns false in that case.
bool StartKeyScript(const QString& keysFile, QObject* owner);
// Runs the event loop, playing the keys file when one was given.
int RunWithKeys(QApplication& app, const CommandLine& cmd);

} // namespace ui
