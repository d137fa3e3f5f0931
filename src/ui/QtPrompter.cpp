/*
 * Implements the prompter with modal Qt windows: message boxes for message and ask, and the input,
 * notice, chooser and wait windows for the rest. Each window is parented to owner(). Only the wait
 * window lives past its call: it stays in wait_ until wait gets empty text or the prompter is
 * destroyed.
 */
#include "QtPrompter.h"
#include "PromptDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace ui {

namespace {

// Maps the interface's icon onto Qt's; None, and any value not listed, falls through to NoIcon.
QMessageBox::Icon boxIcon(hv::Icon icon)
{
    switch (icon) {
    case hv::Icon::Information: return QMessageBox::Information;
    case hv::Icon::Warning: return QMessageBox::Warning;
    case hv::Icon::Error: return QMessageBox::Critical;
    case hv::Icon::Question: return QMessageBox::Question;
    case hv::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QtPrompter::QtPrompter(QWidget* parent) : parent_(parent) {}

QtPrompter::~QtPrompter()
{
    delete wait_;
}

QWidget* QtPrompter::owner() const
{
    // parent_ is a QPointer, so a destroyed parent reads as null and the search moves on; the
    // result can still be null.
    if (parent_)
        return parent_;
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

void QtPrompter::message(const QString& text, const QString& title, hv::Icon icon)
{
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::NoButton, owner());
    QPushButton* ok = box.addButton(kOkCaption, QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // OK is also the escape button, so Escape closes the box with the same outcome as OK.
    box.setEscapeButton(ok);
    box.exec();
}

bool QtPrompter::ask(const QString& text, const QString& title, hv::Icon icon)
{
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::NoButton, owner());
    QPushButton* yes = box.addButton(kYesCaption, QMessageBox::YesRole);
    QPushButton* no = box.addButton(kNoCaption, QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape presses No, so only Yes, clicked or chosen with Enter as the default, returns true.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<QString> QtPrompter::input(const QString& title, const QString& label, hv::InputKind kind,
                                         const QString& initial, bool readOnly)
{
    InputBox box(title, label, kind, initial, readOnly, owner());
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.value();
}

void QtPrompter::notice(const QString& text)
{
    MessageWindow window(text, owner());
    window.exec();
}

int QtPrompter::choose(const QString& title, const QStringList& columns, const std::vector<QStringList>& rows)
{
    // With no rows there is nothing to pick, so -1 is returned and no window is shown.
    if (rows.empty())
        return -1;
    ChooserDialog chooser(title, columns, rows, owner());
    chooser.exec();
    return chooser.highlightedRow();
}

void QtPrompter::wait(const QString& text)
{
    // Deleting through the QPointer sets wait_ to null, so a later wait builds a new window.
    if (text.isEmpty()) {
        delete wait_;
        return;
    }
    if (!wait_)
        wait_ = new WaitWindow(owner());
    wait_->setText(text);
    wait_->adjustSize();
    // On a 1920x1080 screen (centre 959,539), a 300x100 window (centre 149,49) moves to 810,490.
    const QScreen* screen = wait_->parentWidget() ? wait_->parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen)
        wait_->move(screen->geometry().center() - wait_->rect().center());
    wait_->show();
    wait_->raise();
    wait_->repaint(); // the long operation that follows blocks the event loop
}

} // namespace ui
