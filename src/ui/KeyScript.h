#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

class QWidget;

namespace ui {

// True once a key script has asked the program to quit ({Quit}).
bool QuitRequested();
bool& QuitRequestedFlag();


// One step of a keys file.
struct KeyAction {
    enum class Kind { Key, Wait, Shot, Quit };
    Kind kind = Kind::Key;
    int key = 0;                       // Qt::Key; Qt::Key_unknown for a character without a key of its own
    Qt::KeyboardModifiers modifiers;   // held while the key is pressed
    QString text;                      // the character(s) the key types; for Shot the file path
    int milliseconds = 0;              // Wait
    int line = 0;                      // line of the file, from 1

    bool operator==(const KeyAction&) const = default;
};

struct KeyScriptError {
    int line = 0;
    QString message;
};

// Scripted keyboard input. A keys file is UTF-8 text: plain characters are
// typed (Chinese too); {Enter} {Esc} {Tab} {Backspace} {Delete} {Up} {Down}
// {Left} {Right} {Home} {End} {PgUp} {PgDn} {Space} {F1}..{F12} name keys;
// {Ctrl+D} {Alt+F4} {Shift+Tab} {Ctrl+Shift+X} are combinations; {Wait 500}
// pauses; {Shot path.png} saves a picture of the active window; {Quit}, only
// as the last command, ends the program; {{ and }} type braces. Newlines are
// ignored and a line starting with "#" is a comment.
class KeyScript : public QObject {
    Q_OBJECT
public:
    struct Parsed {
        std::vector<KeyAction> actions;
        std::optional<KeyScriptError> error;
    };
    static Parsed parse(const QString& text);
    // Reads and parses a file; a file that cannot be read is an error of line 0.
    static Parsed parseFile(const QString& path);

    explicit KeyScript(std::vector<KeyAction> actions, QObject* parent = nullptr);

    // Pause between two keys.
    static constexpr int kDefaultDelayMs = 30;
    // Starts playing from the event loop after the first delay. Each key is
    // sent from a timer that is armed before the key is delivered, so a key
    // that opens a modal dialog does not stop the script: the dialog's own
    // event loop plays the next keys into it.
    void start(int firstDelayMs = 300, int delayMs = kDefaultDelayMs);
    bool isFinished() const { return next_ >= actions_.size() && !running_; }
    const std::vector<KeyAction>& actions() const { return actions_; }

    // The widget keys go to: the focus widget; while a modal dialog is open,
    // the dialog's focus field even before the dialog became active; else the
    // active window.
    static QWidget* keyTarget();
    // The window a screenshot shows.
    static QWidget* shotWindow();
    // Saves a picture of the active window; returns the absolute path, or an
    // empty text when nothing could be saved.
    static QString saveShot(const QString& path);
    // Types one key action into the key target now.
    static void sendKey(const KeyAction& action);

signals:
    // Emitted after the last action has been sent (before a {Quit} quits).
    void finished();
    void shotSaved(const QString& absolutePath);

private:
    void step();

    std::vector<KeyAction> actions_;
    size_t next_ = 0;
    int delayMs_ = kDefaultDelayMs;
    int targetRetries_ = 0;
    bool running_ = false;
    QTimer timer_;
};

} // namespace ui
