#pragma once
#include "Money.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace hv {

enum class Icon { None, Information, Warning, Error, Question };

// The kinds of the general input box.
enum class InputKind { Integer = 1, Number = 2, Text = 3 };

// How rules talk to the person at the till. The widgets implement it with
// message boxes and dialogs; tests implement it with a script.
class Prompter {
public:
    virtual ~Prompter() = default;
    // A modal message box.
    virtual void message(const QString& text, const QString& title, Icon icon) = 0;
    // A yes/no question; true for yes.
    virtual bool ask(const QString& text, const QString& title, Icon icon) = 0;
    // The general input box; nullopt when cancelled.
    virtual std::optional<QString> input(const QString& title, const QString& label, InputKind kind,
                                         const QString& initial = {}, bool readOnly = false) = 0;
    // The message window closed with Esc.
    virtual void notice(const QString& text) = 0;
    // Picks one row of a table; returns the row taken (the highlighted one,
    // also on Esc), or -1 when there were no rows.
    virtual int choose(const QString& title, const QStringList& columns, const std::vector<QStringList>& rows) = 0;
    // The non-modal wait window of long operations; an empty text closes it.
    virtual void wait(const QString& text) = 0;
};

// The prompter of a program without a screen (TillSync's delivery, a second
// process of a test, a benchmark): messages, notices and questions go to the
// sink when there is one (a log, stderr); questions are answered no, inputs
// cancelled, choices take no row, and nothing waits.
class SilentPrompter : public Prompter {
public:
    using Sink = std::function<void(const QString& text)>;
    explicit SilentPrompter(Sink sink = {}) : sink_(std::move(sink)) {}
    void message(const QString& text, const QString& title, Icon icon) override;
    bool ask(const QString& text, const QString& title, Icon icon) override;
    std::optional<QString> input(const QString& title, const QString& label, InputKind kind, const QString& initial,
                                 bool readOnly) override;
    void notice(const QString& text) override;
    int choose(const QString& title, const QStringList& columns, const std::vector<QStringList>& rows) override;
    void wait(const QString& text) override;

private:
    Sink sink_;
};

// The three message boxes of the rules: information ("提示"), warning ("警告")
// and error ("错误"), each with its icon.
enum class MessageKind { Information, Warning, Error };
void ShowMessageBox(Prompter& p, const QString& text, MessageKind kind);

inline const QString kTitleInfo = QStringLiteral("提示");
inline const QString kTitleWarning = QStringLiteral("警告");
inline const QString kTitleError = QStringLiteral("错误");

// A field that takes a number: its range and what the person is told, under
// the title "提示", when a text is no number or lies outside the range.
struct NumberField {
    Money lowest = -kNumberLimit;
    Money highest = kNumberLimit;
    QString notANumber;
    QString outOfRange = QStringLiteral("数值超出了允许范围！");
    Icon icon = Icon::Information;
};

// The number typed into a field (ParseDecimal), or nullopt after telling the
// person why it is refused; a null prompter tells nobody.
std::optional<Money> ReadNumber(Prompter* prompter, const NumberField& field, const QString& text);

// Closes the wait window when a long operation ends, also on an error.
class WaitScope {
public:
    WaitScope(Prompter& p, const QString& text) : p_(p) { p_.wait(text); }
    ~WaitScope() { p_.wait(QString()); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    Prompter& p_;
};

// The local clock; tests set it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime t) : t_(std::move(t)) {}
    QDateTime now() const override { return t_; }
    void set(const QDateTime& t) { t_ = t; }
    void advanceSeconds(qint64 s) { t_ = t_.addSecs(s); }

private:
    QDateTime t_;
};

} // namespace hv
