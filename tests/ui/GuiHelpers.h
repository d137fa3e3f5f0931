#pragma once
#include "KeyScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace guitest {

// Starts typing a key script at once with no pause between keys; the keys
// play from whatever event loop runs next (a dialog's exec() included).
inline std::unique_ptr<ui::KeyScript> startKeys(const QString& text)
{
    ui::KeyScript::Parsed parsed = ui::KeyScript::parse(text);
    EXPECT_FALSE(parsed.error.has_value()) << (parsed.error ? parsed.error->message.toStdString() : std::string());
    auto script = std::make_unique<ui::KeyScript>(std::move(parsed.actions));
    script->start(0, 0);
    return script;
}

// Runs the event loop until the script has sent its last key. The long limit
// only keeps a broken test from hanging the run.
inline void waitUntilFinished(ui::KeyScript& script)
{
    if (script.isFinished())
        return;
    QEventLoop loop;
    QObject::connect(&script, &ui::KeyScript::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, [&loop] {
        ADD_FAILURE() << "the key script did not finish";
        loop.quit();
    });
    loop.exec();
}

inline void playKeys(const QString& text)
{
    auto script = startKeys(text);
    waitUntilFinished(*script);
}

// Runs the event loop until the condition holds (a field took the focus, a
// message came and went) rather than for a fixed pause; false, failing the
// test, when it does not within the bound.
inline bool waitUntil(const std::function<bool()>& condition, const char* what, int boundMs = 10000)
{
    const bool held = QTest::qWaitFor(condition, boundMs);
    EXPECT_TRUE(held) << "waited in vain for " << what;
    return held;
}

// Calls act with the first modal window as it is shown, before any key
// reaches it. act only looks: closing the window must wait for its event loop.
class ModalWatcher : public QObject {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> act) : act_(std::move(act)) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!fired_ && e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && w->isModal()) {
                fired_ = true;
                act_(w);
            }
        }
        return false;
    }
    bool fired() const { return fired_; }

private:
    std::function<void(QWidget*)> act_;
    bool fired_ = false;
};

inline std::unique_ptr<ModalWatcher> onNextModal(std::function<void(QWidget*)> act)
{
    return std::make_unique<ModalWatcher>(std::move(act));
}

// Closes every message box as it shows and keeps its text.
class MessageBoxes : public QObject {
public:
    MessageBoxes() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o)) {
                texts << box->text();
                QTimer::singleShot(0, box, [box] { box->done(0); });
            }
        return false;
    }
    QStringList texts;
};

// The captions of every button of a window (push buttons, check boxes, ...);
// a caption-less button, such as a table's corner, is left out.
inline QStringList buttonTexts(const QWidget* window)
{
    QStringList texts;
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty() || qobject_cast<const QPushButton*>(b))
            texts << b->text();
    return texts;
}

// A caption a Chinese-reading cashier can read: some text, and no Latin
// letters once the keyboard accelerator ("(&O)", "&") is set aside.
inline bool isChineseCaption(QString text)
{
    static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)|&"));
    text.remove(accelerator);
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return !text.trimmed().isEmpty() && !latin.match(text).hasMatch();
}

// Every button caption of the window is Chinese.
inline void expectChineseButtons(const QWidget* window)
{
    const QStringList texts = buttonTexts(window);
    EXPECT_FALSE(texts.isEmpty()) << window->metaObject()->className();
    for (const QString& t : texts)
        EXPECT_TRUE(isChineseCaption(t)) << window->metaObject()->className() << ": " << t.toStdString();
}

} // namespace guitest
