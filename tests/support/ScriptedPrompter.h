#pragma once
#include "Prompter.h"
#include "QtPrinters.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Records every message and answers every question from a script. A prompt
// the script does not expect fails the running test.
class ScriptedPrompter : public hv::Prompter {
public:
    struct Shown {
        QString kind; // "message", "ask", "input", "notice", "choose"
        QString text;
        QString title;
        hv::Icon icon = hv::Icon::None;
        std::vector<QStringList> rows; // a chooser's rows
    };

    // Answers, consumed in order.
    void answerYes() { answers_.push_back(QStringLiteral("yes")); }
    void answerNo() { answers_.push_back(QStringLiteral("no")); }
    void answerInput(const QString& text) { answers_.push_back(QStringLiteral("input:") + text); }
    void answerCancel() { answers_.push_back(QStringLiteral("cancel")); }
    void answerChoose(int row) { answers_.push_back(QStringLiteral("choose:") + QString::number(row)); }

    void message(const QString& text, const QString& title, hv::Icon icon) override;
    bool ask(const QString& text, const QString& title, hv::Icon icon) override;
    std::optional<QString> input(const QString& title, const QString& label, hv::InputKind kind, const QString& initial,
                                 bool readOnly) override;
    void notice(const QString& text) override;
    int choose(const QString& title, const QStringList& columns, const std::vector<QStringList>& rows) override;
    void wait(const QString& text) override;

    const std::vector<Shown>& shown() const { return shown_; }
    // Texts of all messages, questions and notices, in order.
    QStringList texts() const;
    QStringList waits() const { return waits_; }
    bool allAnswersUsed() const { return answers_.empty(); }
    void clear() { shown_.clear(); waits_.clear(); }

private:
    QString next(const QString& what);
    std::deque<QString> answers_;
    std::vector<Shown> shown_;
    QStringList waits_;
};
