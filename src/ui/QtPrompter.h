#pragma once
#include "Prompter.h"

#include <QPointer>
#include <QWidget>

namespace ui {

class WaitWindow;

// The person at the till, through message boxes and the tills' dialogs.
class QtPrompter : public hv::Prompter {
public:
    // Boxes are owned by the parent when given, else by the active window.
    explicit QtPrompter(QWidget* parent = nullptr);
    ~QtPrompter() override;

    void message(const QString& text, const QString& title, hv::Icon icon) override;
    bool ask(const QString& text, const QString& title, hv::Icon icon) override;
    std::optional<QString> input(const QString& title, const QString& label, hv::InputKind kind,
                                 const QString& initial = {}, bool readOnly = false) override;
    void notice(const QString& text) override;
    int choose(const QString& title, const QStringList& columns, const std::vector<QStringList>& rows) override;
    void wait(const QString& text) override;

    void setParent(QWidget* parent) { parent_ = parent; }

    // The wait window while one is shown.
    WaitWindow* waitWindow() const { return wait_; }

private:
    QWidget* owner() const;
    QPointer<QWidget> parent_;
    QPointer<WaitWindow> wait_;
};

} // namespace ui
