/*
 * Stands in for the user in tests. Each message, question, input box, notice and chooser is logged
 * in shown_, while waits go to waits_. Questions, input boxes and choosers take the next scripted
 * answer, a tagged string queued by the answer methods. A missing or wrongly tagged answer records
 * a test failure, yet still returns a value so the code under test goes on.
 */
#include "ScriptedPrompter.h"
#include <gtest/gtest.h>

QString ScriptedPrompter::next(const QString& what)
{
    // An unscripted prompt fails the test but still yields an empty answer.
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected prompt: " << what.toStdString();
        return {};
    }
    QString a = answers_.front();
    answers_.pop_front();
    return a;
}

void ScriptedPrompter::message(const QString& text, const QString& title, hv::Icon icon)
{
    shown_.push_back({QStringLiteral("message"), text, title, icon});
}

bool ScriptedPrompter::ask(const QString& text, const QString& title, hv::Icon icon)
{
    shown_.push_back({QStringLiteral("ask"), text, title, icon});
    const QString a = next(QStringLiteral("question ") + text);
    // Anything other than yes or no fails the test and counts as no.
    if (a != QLatin1String("yes") && a != QLatin1String("no"))
        ADD_FAILURE() << "question answered with " << a.toStdString() << ": " << text.toStdString();
    return a == QLatin1String("yes");
}

std::optional<QString> ScriptedPrompter::input(const QString& title, const QString& label, hv::InputKind, const QString&,
                                               bool readOnly)
{
    shown_.push_back({QStringLiteral("input"), label, title, hv::Icon::None});
    const QString a = next(QStringLiteral("input box ") + title);
    if (a == QLatin1String("cancel"))
        return std::nullopt;
    if (!a.startsWith(QLatin1String("input:"))) {
        ADD_FAILURE() << "input box answered with " << a.toStdString();
        return std::nullopt;
    }
    // Drops the six-character "input:" tag: "input:42" gives "42".
    return a.mid(6);
}

void ScriptedPrompter::notice(const QString& text)
{
    shown_.push_back({QStringLiteral("notice"), text, QString(), hv::Icon::None});
}

int ScriptedPrompter::choose(const QString& title, const QStringList&, const std::vector<QStringList>& rows)
{
    shown_.push_back({QStringLiteral("choose"), QString::number(rows.size()), title, hv::Icon::None, rows});
    const QString a = next(QStringLiteral("chooser ") + title);
    if (!a.startsWith(QLatin1String("choose:"))) {
        ADD_FAILURE() << "chooser answered with " << a.toStdString();
        // A wrong answer picks row 0, or -1 when the chooser has no rows.
        return rows.empty() ? -1 : 0;
    }
    // Drops the seven-character "choose:" tag, so "choose:2" gives 2.
    return a.mid(7).toInt();
}

void ScriptedPrompter::wait(const QString& text)
{
    waits_ << text;
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const auto& s : shown_)
        if (s.kind != QLatin1String("input") && s.kind != QLatin1String("choose"))
            out << s.text;
    return out;
}
