#pragma once
#include <QDialog>
#include <QList>
#include <QString>

class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace ui {

// The captions of the standard buttons: the toolkit's own are English.
inline const QString kOkCaption = QStringLiteral("确定");
inline const QString kCancelCaption = QStringLiteral("取消");
inline const QString kYesCaption = QStringLiteral("是");
inline const QString kNoCaption = QStringLiteral("否");

// "确定" and "取消" for a dialog: 取消 rejects it; the caller decides what
// 确定 does and places the box.
QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton** ok = nullptr);

// The base of every dialog of the tills. Enter moves to the next input field
// and, on the last one, finishes the dialog (finishByEnter); Up and Down move
// between fields where the field itself does not use them (lists, combo lists
// and grids keep them); Esc closes the dialog unless it forbids that.
class BaseDialog : public QDialog {
    Q_OBJECT
public:
    explicit BaseDialog(QWidget* parent = nullptr);

    // Whether Esc closes (rejects) the dialog; true unless the dialog forbids it.
    bool escapeCloses() const { return escapeCloses_; }

    // The input fields in focus order (not buttons).
    QList<QWidget*> inputFields() const;

protected:
    void setEscapeCloses(bool closes) { escapeCloses_ = closes; }
    // Enter on the last field, or with no field: clicks the default button when
    // there is one, otherwise accepts.
    virtual void finishByEnter(QWidget* field);
    // Puts the focus into a field and selects its text.
    static void focusField(QWidget* field);

    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* fieldOf(QWidget* w) const;
    bool escapeCloses_ = true;
};

} // namespace ui
