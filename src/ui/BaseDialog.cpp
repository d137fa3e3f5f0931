/*
 * Gives every till dialog the same keyboard handling. inputFields walks the focus chain to list
 * the fields that Enter and the arrow keys move between. fieldOf maps a focused child back to its
 * field. keyPressEvent uses both, and falls back to finishByEnter on the last field.
 */
#include "BaseDialog.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton** ok)
{
    auto* buttons = new QDialogButtonBox(dialog);
    // The confirm button is not connected to accept; the caller wires it, and only rejection is
    // connected here.
    QPushButton* confirm = buttons->addButton(kOkCaption, QDialogButtonBox::AcceptRole);
    buttons->addButton(kCancelCaption, QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    if (ok)
        *ok = confirm;
    return buttons;
}

BaseDialog::BaseDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QList<QWidget*> BaseDialog::inputFields() const
{
    QList<QWidget*> fields;
    // A widget inside a listed field, a combo box or a spin box is skipped, so a composite control
    // counts as one field, not as its inner line edit.
    auto insideField = [&fields](QWidget* w) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (fields.contains(p) || qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p))
                return true;
        return false;
    };
    QWidget* w = const_cast<BaseDialog*>(this);
    // The walk starts after the dialog itself and ends when the focus chain wraps back to it.
    while ((w = w->nextInFocusChain()) != this) {
        if (!isAncestorOf(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (qobject_cast<QAbstractButton*>(w) || insideField(w))
            continue;
        fields << w;
    }
    return fields;
}

QWidget* BaseDialog::fieldOf(QWidget* w) const
{
    const QList<QWidget*> fields = inputFields();
    // Climbs from the focused widget through its parents to the field that contains it, stopping
    // at the dialog.
    for (; w && w != this; w = w->parentWidget())
        if (fields.contains(w))
            return w;
    return nullptr;
}

void BaseDialog::focusField(QWidget* field)
{
    if (!field)
        return;
    field->setFocus(Qt::TabFocusReason);
    // Selecting the text lets typing replace the old value.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
}

void BaseDialog::finishByEnter(QWidget*)
{
    // The first visible, enabled default button in findChildren order is clicked; accept runs only
    // when there is none.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->isDefault() && b->isVisible() && b->isEnabled()) {
            b->click();
            return;
        }
    accept();
}

void BaseDialog::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is ignored, so keypad Enter and arrows count as plain; with any other
    // modifier the key goes to QDialog.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!plain)
            break;
        QWidget* focus = focusWidget();
        if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
            button->click();
            return;
        }
        const QList<QWidget*> fields = inputFields();
        const int at = fields.indexOf(fieldOf(focus));
        // With 3 fields: focus on field 1 moves to field 2, focus on field 2 calls
        // finishByEnter(fields[2]), and focus outside all fields (at = -1) calls
        // finishByEnter(nullptr).
        if (at >= 0 && at + 1 < fields.size())
            focusField(fields[at + 1]);
        else
            finishByEnter(at >= 0 ? fields[at] : nullptr);
        return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!plain)
            break;
        const QList<QWidget*> fields = inputFields();
        const int at = fields.indexOf(fieldOf(focusWidget()));
        const int to = at + (event->key() == Qt::Key_Down ? 1 : -1);
        // Up on the first field or Down on the last does nothing, but the key is still consumed.
        if (at >= 0 && to >= 0 && to < fields.size())
            focusField(fields[to]);
        return;
    }
    case Qt::Key_Escape:
        // Esc is always consumed here, so QDialog's own Esc handling never runs when escapeCloses_
        // is false.
        if (escapeCloses_)
            reject();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

} // namespace ui
