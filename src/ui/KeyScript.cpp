/*
 * Turns a keys script into KeyAction steps and plays them as synthetic key events into the widget
 * that real typing would reach. parse reads each line one character at a time: braces go to
 * command and combination, and any other character becomes a character key. The first error
 * discards every action. A KeyScript runs step from one single-shot timer, one action per firing,
 * and it arms that timer before each key so the event loops of nested dialogs keep the script
 * going. keyTarget and rememberKeyWindow share a static list of recent windows that is used to
 * find a target when no window is active.
 */
#include <QTimer>
#include <QApplication>
#include "KeyScript.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <cstdio>

namespace ui {

// A function-local static, so the flag exists before any script runs. step sets it through the
// reference on {Quit}.
bool& QuitRequestedFlag()
{
    static bool requested = false;
    return requested;
}

bool QuitRequested()
{
    return QuitRequestedFlag();
}


namespace {

struct NamedKey {
    Qt::Key key;
    QString text;
};

// Built once, on the first call. The keys are lowercase because combination lowercases the token
// before it looks one up.
const QHash<QString, NamedKey>& namedKeys()
{
    static const QHash<QString, NamedKey> keys = [] {
        QHash<QString, NamedKey> k{
            {QStringLiteral("enter"), {Qt::Key_Return, QStringLiteral("\r")}},
            {QStringLiteral("esc"), {Qt::Key_Escape, QStringLiteral("\x1b")}},
            {QStringLiteral("tab"), {Qt::Key_Tab, QStringLiteral("\t")}},
            {QStringLiteral("backspace"), {Qt::Key_Backspace, QStringLiteral("\b")}},
            {QStringLiteral("delete"), {Qt::Key_Delete, QString()}},
            {QStringLiteral("up"), {Qt::Key_Up, QString()}},
            {QStringLiteral("down"), {Qt::Key_Down, QString()}},
            {QStringLiteral("left"), {Qt::Key_Left, QString()}},
            {QStringLiteral("right"), {Qt::Key_Right, QString()}},
            {QStringLiteral("home"), {Qt::Key_Home, QString()}},
            {QStringLiteral("end"), {Qt::Key_End, QString()}},
            {QStringLiteral("pgup"), {Qt::Key_PageUp, QString()}},
            {QStringLiteral("pgdn"), {Qt::Key_PageDown, QString()}},
            {QStringLiteral("space"), {Qt::Key_Space, QStringLiteral(" ")}},
        };
        // F1 to F12 are consecutive Qt key codes, so "f5" maps to Qt::Key_F1 + 4. Like the arrows,
        // these keys type no text.
        for (int i = 1; i <= 12; ++i)
            k.insert(QStringLiteral("f%1").arg(i), {Qt::Key(Qt::Key_F1 + i - 1), QString()});
        return k;
    }();
    return keys;
}

// Characters that need Shift on a US keyboard.
bool needsShift(QChar c)
{
    // Uppercase letters and the shifted symbols of a US layout. Lowercase letters and digits need
    // no Shift.
    return c.isUpper() || QStringLiteral("~!@#$%^&*()_+{}|:\"<>?").contains(c);
}

// The key that types a character, with its text.
KeyAction characterKey(const QString& text, int line)
{
    KeyAction a;
    a.line = line;
    a.text = text;
    // text must not be empty. Every caller passes one character or a surrogate pair.
    const QChar c = text.at(0);
    // A single printable ASCII letter maps to Key_A plus its offset: 'c' gives Key_A + 2, which is
    // Key_C. Other printable ASCII characters use their own code, so '1' gives 0x31, which is
    // Key_1. Any other text, such as a Chinese character, gets Key_unknown but keeps its text, so
    // the widget still receives the character.
    if (text.size() == 1 && c.unicode() < 0x80 && c.isPrint()) {
        if (c.isLetter())
            a.key = Qt::Key_A + (c.toUpper().unicode() - 'A');
        else
            a.key = c.unicode(); // Qt's codes of printable ASCII keys are the characters
        // 'A' or '?' is sent with Shift held, as a real keyboard would send it.
        if (needsShift(c))
            a.modifiers = Qt::ShiftModifier;
    } else {
        a.key = Qt::Key_unknown;
    }
    return a;
}

std::optional<KeyAction> combination(const QString& token, int line, QString& error)
{
    // Every part except the last is a modifier. "Ctrl+Shift+X" splits into Ctrl, Shift and X. In
    // "Ctrl+", the last part is empty and becomes a missing key error.
    const QStringList parts = token.split(u'+');
    Qt::KeyboardModifiers mods;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString m = parts[i].trimmed().toLower();
        if (m == QLatin1String("ctrl") || m == QLatin1String("control"))
            mods |= Qt::ControlModifier;
        else if (m == QLatin1String("alt"))
            mods |= Qt::AltModifier;
        else if (m == QLatin1String("shift"))
            mods |= Qt::ShiftModifier;
        else {
            error = QStringLiteral("unknown modifier \"%1\" in {%2}").arg(parts[i], token);
            return std::nullopt;
        }
    }
    const QString last = parts.last().trimmed();
    KeyAction a;
    a.line = line;
    // Key names match regardless of case, so {ENTER} and {enter} are the same key.
    if (const auto it = namedKeys().constFind(last.toLower()); it != namedKeys().constEnd()) {
        a.key = it->key;
        a.text = it->text;
        if (a.key == Qt::Key_Tab && (mods & Qt::ShiftModifier)) {
            a.key = Qt::Key_Backtab; // what a keyboard reports for Shift+Tab
            a.text.clear();
        }
    } else if (last.size() == 1 && last.at(0).unicode() < 0x80 && last.at(0).isPrint() && last != QLatin1String(" ")) {
        // The character is taken in lowercase, so X and x give the same key code. With Shift
        // written in the token, the text becomes uppercase: {Shift+a} types "A".
        a = characterKey(last.toLower(), line);
        if (mods & Qt::ShiftModifier)
            a.text = a.text.toUpper();
    } else {
        error = last.isEmpty() ? QStringLiteral("missing key in {%1}").arg(token)
                               : QStringLiteral("unknown key \"%1\" in {%2}").arg(last, token);
        return std::nullopt;
    }
    // The modifiers are exactly those written in the token; this overrides any Shift that
    // characterKey added.
    a.modifiers = mods;
    // {Ctrl+D} sends Key_D with Control held and empty text.
    if (mods & (Qt::ControlModifier | Qt::AltModifier))
        a.text.clear(); // a command key types nothing
    return a;
}

std::optional<KeyAction> command(const QString& rawToken, int line, QString& error)
{
    const QString token = rawToken.trimmed();
    if (token.isEmpty()) {
        error = QStringLiteral("empty {}");
        return std::nullopt;
    }
    // The first word chooses the command, and rest is everything after the first space: "Wait 500"
    // gives "wait" and "500". A negative or non-numeric wait is rejected.
    const QString word = token.section(u' ', 0, 0).toLower();
    const QString rest = token.section(u' ', 1).trimmed();
    KeyAction a;
    a.line = line;
    if (word == QLatin1String("wait")) {
        bool ok = false;
        const int ms = rest.toInt(&ok);
        if (!ok || ms < 0) {
            error = QStringLiteral("{Wait} needs a number of milliseconds: {%1}").arg(token);
            return std::nullopt;
        }
        a.kind = KeyAction::Kind::Wait;
        a.milliseconds = ms;
        return a;
    }
    if (word == QLatin1String("shot")) {
        if (rest.isEmpty()) {
            error = QStringLiteral("{Shot} needs a file name");
            return std::nullopt;
        }
        a.kind = KeyAction::Kind::Shot;
        a.text = rest;
        return a;
    }
    // {Quit} must be the whole token. "Quit now" falls through to the unknown-command error below.
    if (token.compare(QLatin1String("quit"), Qt::CaseInsensitive) == 0) {
        a.kind = KeyAction::Kind::Quit;
        return a;
    }
    // A token with a space but no '+' is an unknown command. Tokens with '+' may have spaces
    // around their parts, such as {Ctrl + D}, because combination trims each part.
    if (token.contains(u' ') && !token.contains(u'+')) {
        error = QStringLiteral("unknown command {%1}").arg(token);
        return std::nullopt;
    }
    return combination(token, line, error);
}

} // namespace

KeyScript::Parsed KeyScript::parse(const QString& text)
{
    Parsed out;
    // Clearing the actions means an error never comes back with a partial list of actions.
    auto fail = [&out](int line, const QString& message) {
        out.actions.clear();
        out.error = KeyScriptError{line, message};
        return out;
    };
    // Lines are split on '\n', and the '\r' is removed afterwards so CRLF files parse the same.
    // Line breaks themselves produce no action.
    const QStringList lines = text.split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QString line = lines[n];
        line.remove(u'\r');
        // Only a '#' in the very first column starts a comment; a later '#' is typed.
        if (line.startsWith(u'#'))
            continue;
        for (int i = 0; i < line.size();) {
            const QChar c = line.at(i);
            if (c == u'{') {
                // "{{" types a single '{'.
                if (i + 1 < line.size() && line.at(i + 1) == u'{') {
                    out.actions.push_back(characterKey(QStringLiteral("{"), lineNo));
                    i += 2;
                    continue;
                }
                // A command cannot span lines, because the closing brace is only searched for on
                // the same line.
                const int close = line.indexOf(u'}', i + 1);
                if (close < 0)
                    return fail(lineNo, QStringLiteral("missing } after \"%1\"").arg(line.mid(i)));
                QString error;
                const auto action = command(line.mid(i + 1, close - i - 1), lineNo, error);
                if (!action)
                    return fail(lineNo, error);
                out.actions.push_back(*action);
                i = close + 1;
            } else if (c == u'}') {
                if (i + 1 < line.size() && line.at(i + 1) == u'}') {
                    out.actions.push_back(characterKey(QStringLiteral("}"), lineNo));
                    i += 2;
                    continue;
                }
                return fail(lineNo, QStringLiteral("a single } (write }} to type a brace)"));
            } else if (c == u'\t') {
                QString unused;
                // combination always succeeds for "Tab", a named key with no modifiers, so the
                // dereference holds.
                out.actions.push_back(*combination(QStringLiteral("Tab"), lineNo, unused));
                ++i;
            } else {
                // A surrogate pair stays together as one character action, so characters outside
                // the Basic Multilingual Plane are typed whole.
                const int len = (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) ? 2 : 1;
                out.actions.push_back(characterKey(line.mid(i, len), lineNo));
                i += len;
            }
        }
    }
    // A {Quit} anywhere but at the end fails on the line where it appears.
    for (size_t i = 0; i + 1 < out.actions.size(); ++i)
        if (out.actions[i].kind == KeyAction::Kind::Quit)
            return fail(out.actions[i].line, QStringLiteral("{Quit} must be the last command"));
    return out;
}

KeyScript::Parsed KeyScript::parseFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Parsed p;
        p.error = KeyScriptError{0, QStringLiteral("cannot read %1: %2").arg(path, f.errorString())};
        return p;
    }
    return parse(QString::fromUtf8(f.readAll()));
}

KeyScript::KeyScript(std::vector<KeyAction> actions, QObject* parent) : QObject(parent), actions_(std::move(actions))
{
    // Single-shot: step arms the timer again itself, so exactly one action runs per firing.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &KeyScript::step);
}

void KeyScript::start(int firstDelayMs, int delayMs)
{
    delayMs_ = delayMs;
    // Resetting next_ means a second start replays the script from the first action.
    next_ = 0;
    running_ = true;
    timer_.start(firstDelayMs);
}

namespace {

// The windows keys went to, latest last.
QList<QPointer<QWidget>>& keyWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

void rememberKeyWindow(QWidget* window)
{
    QList<QPointer<QWidget>>& windows = keyWindows();
    // Deleted windows show up as null pointers and are dropped. The same window is moved to the
    // end, so the list holds each window once, oldest first, and never more than 16.
    windows.removeAll(QPointer<QWidget>());
    windows.removeAll(QPointer<QWidget>(window));
    windows.append(window);
    if (windows.size() > 16)
        windows.removeFirst();
}

bool isOrdinaryWindow(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    // Only visible top-level windows and dialogs count; popups, tool windows and others do not.
    return w->isVisible() && (type == Qt::Window || type == Qt::Dialog);
}

} // namespace

// Searched in this order: an open popup, a modal dialog that does not hold focus, the focus
// widget, the active window, the most recent remembered window still shown, and then any shown
// top-level window. In the last two cases the window is also activated.
QWidget* KeyScript::keyTarget()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    QWidget* focus = QApplication::focusWidget();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A dialog that has just been opened may not be active yet: its own
        // focus field is where the person would type.
        if (!focus || (focus != modal && !modal->isAncestorOf(focus)))
            return modal->focusWidget() ? modal->focusWidget() : modal;
    }
    if (focus)
        return focus;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // Nothing is active: without a window manager nobody gives the activation
    // back to the window under a dialog that closed. Take the latest window
    // keys went to that is still shown, else any shown window.
    QWidget* window = nullptr;
    const QList<QPointer<QWidget>>& windows = keyWindows();
    for (auto it = windows.crbegin(); it != windows.crend() && !window; ++it)
        if (*it && isOrdinaryWindow(*it))
            window = *it;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!window && isOrdinaryWindow(w))
            window = w;
    if (!window)
        return nullptr;
    window->activateWindow();
    return window->focusWidget() ? window->focusWidget() : window;
}

QWidget* KeyScript::shotWindow()
{
    // Tried in order: the modal dialog, the active window, the window of the focus widget, and
    // then the first visible top-level widget.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    if (QWidget* w = QApplication::focusWidget())
        return w->window();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return w;
    return nullptr;
}

QString KeyScript::saveShot(const QString& path)
{
    QWidget* w = shotWindow();
    if (!w)
        return {};
    const QFileInfo info(path);
    // Missing folders are created. A relative path resolves against the current directory, and the
    // returned path is absolute.
    QDir().mkpath(info.absolutePath());
    if (!w->grab().save(info.absoluteFilePath()))
        return {};
    return info.absoluteFilePath();
}

void KeyScript::sendKey(const KeyAction& action)
{
    QWidget* target = keyTarget();
    if (!target)
        return;
    // The window is remembered before the press, so keyTarget can return to it if pressing the key
    // closes a dialog and leaves nothing active.
    rememberKeyWindow(target->window());
    // Pressing the key may delete the target (Esc closing a dialog, for example). The release is
    // sent only when the target still exists.
    QPointer<QWidget> alive(target);
    QTest::sendKeyEvent(QTest::Press, target, Qt::Key(action.key), action.text, action.modifiers);
    if (alive)
        QTest::sendKeyEvent(QTest::Release, alive, Qt::Key(action.key), action.text, action.modifiers);
}

void KeyScript::step()
{
    if (next_ >= actions_.size()) {
        // running_ ensures that finished is emitted only once, even if the timer fires again after
        // the end.
        if (running_) {
            running_ = false;
            emit finished();
        }
        return;
    }
    const KeyAction action = actions_[next_];
    switch (action.kind) {
    case KeyAction::Kind::Key:
        // With no target yet, the same key is retried every 30 ms, up to 100 times (about 3 s).
        // After that it is sent anyway, and sendKey drops it if there is still no target. The
        // counter resets once a key goes out.
        if (!keyTarget() && targetRetries_ < 100) {
            ++targetRetries_; // no window has come up yet: wait up to 3 s for one
            timer_.start(30);
            return;
        }
        targetRetries_ = 0;
        ++next_;
        // If the key makes a dialog call exec, the timer fires inside that dialog's event loop.
        timer_.start(delayMs_); // armed first: the key may open a modal dialog
        sendKey(action);
        break;
    case KeyAction::Kind::Wait:
        ++next_;
        timer_.start(action.milliseconds);
        break;
    case KeyAction::Kind::Shot: {
        ++next_;
        timer_.start(delayMs_);
        const QString saved = saveShot(action.text);
        if (saved.isEmpty()) {
            // A failed shot is reported on stderr and the script goes on. A saved path is printed
            // to stdout and flushed at once, then announced by shotSaved.
            std::fprintf(stderr, "keys: line %d: could not save the screenshot %s\n", action.line,
                         qPrintable(action.text));
        } else {
            std::printf("%s\n", qPrintable(saved));
            std::fflush(stdout);
            emit shotSaved(saved);
        }
        break;
    }
    case KeyAction::Kind::Quit: {
        // Advancing next_ and clearing running_ make isFinished true before the program leaves.
        ++next_;
        running_ = false;
        emit finished();
        QuitRequestedFlag() = true;
        // A quit may come while a dialog's own event loop runs (the start-up
        // asks its questions before the main loop): keep closing dialogs and
        // leaving loops until the program has ended.
        auto* closer = new QTimer(QCoreApplication::instance());
        // Every 20 ms this closes the active modal dialog and leaves the innermost event loop. The
        // timer is parented to the application and is not stopped here, so it keeps firing until
        // the application ends.
        QObject::connect(closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            QCoreApplication::exit(0);
        });
        closer->start(20);
        QCoreApplication::exit(0);
        break;
    }
    }
}

} // namespace ui
