#pragma once
#include "BaseDialog.h"
#include "Prompter.h"

#include <QStringList>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace ui {

// The general input box ("通用输入框"): one labelled field of kind integer,
// number or text; OK takes only a valid value (or an empty one).
class InputBox : public BaseDialog {
    Q_OBJECT
public:
    InputBox(const QString& title, const QString& label, hv::InputKind kind, const QString& initial, bool readOnly,
             QWidget* parent = nullptr);
    QString value() const;
    QLineEdit* field() const { return field_; }
    // Empty, or a whole number / a number as the kind asks.
    static bool isValid(hv::InputKind kind, const QString& text);

private:
    void confirm();
    hv::InputKind kind_;
    QLineEdit* field_;
};

// The message window frmShowMessage ("按ESC键关闭"): modal, closed with Esc.
class MessageWindow : public BaseDialog {
    Q_OBJECT
public:
    explicit MessageWindow(const QString& text, QWidget* parent = nullptr);
    static inline const QString kTitle = QStringLiteral("按ESC键关闭");

protected:
    void finishByEnter(QWidget*) override {}
};

// The chooser (frmGoodsList and the other lists): a table whose first row is
// highlighted; Enter, Esc or a double click closes it and the highlighted row
// is the one taken.
class ChooserDialog : public BaseDialog {
    Q_OBJECT
public:
    ChooserDialog(const QString& title, const QStringList& columns, const std::vector<QStringList>& rows,
                  QWidget* parent = nullptr);
    int highlightedRow() const;
    QTableWidget* table() const { return table_; }

protected:
    void finishByEnter(QWidget*) override { accept(); }

private:
    QTableWidget* table_;
};

// The wait window of long operations: no buttons, one line of text and a
// running animation; shown without blocking.
class WaitWindow : public QWidget {
    Q_OBJECT
public:
    explicit WaitWindow(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* label_;
};

} // namespace ui
