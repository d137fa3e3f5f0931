#pragma once
#include "Db.h"

#include <functional>
#include "BillModel.h"
#include "InputLine.h"

#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>

class QKeyEvent;
class QLineEdit;

namespace ui {

class MainWindow;
class TillController;

// Edits a line's Quantity, Price, Discount or Amount in a plain text field and
// lets the controller see its keys first.
class BillCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    BillCellDelegate(TillController& controller, QObject* parent) : QStyledItemDelegate(parent), controller_(controller) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    TillController& controller_;
    // The message about a refused text takes the focus from the editor, which
    // then commits the same text again: that second commit is left out.
    mutable bool committing_ = false;
};

// Routes the main window's keys to the input line's rules and shows their
// state: the input line (key down, then the typed character), the side
// fields (Enter), the grid (editing keys), the labels, amount and totals. While a
// side field or grid editing is open the focus cannot leave it.
class TillController : public QObject {
    Q_OBJECT
public:
    TillController(MainWindow& window, cashier::InputLine& inputLine, cashier::BillLinesModel& model,
                   QObject* parent = nullptr);
    ~TillController() override;

    cashier::InputLine& inputLine() { return inputLine_; }
    // The screen as it is first shown.
    void showStart();
    // Mirrors the input line's state into the widgets.
    void refresh();

    // A key of the grid or of its cell editor; true when it was used up.
    bool gridKey(QKeyEvent* event, QWidget* editor);
    // A cell editor wrote its value: post and recompute.
    void cellEdited();

    static cashier::KeyStroke strokeOf(const QKeyEvent* event);

    // Where an error of a key's work goes: the program-wide handler.
    std::function<void(const std::exception&)> onError;
    // Runs a key's work; an error goes to onError and counts the key as used.
    bool guarded(const std::function<bool()>& work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QObject* watched, QKeyEvent* key);
    bool inputLineKey(QKeyEvent* event);
    bool sideFieldKey(QLineEdit* field, QKeyEvent* event);
    void readWidgets();
    QWidget* focusTarget() const;
    void applyFocus();
    void keepFocus(QWidget* now);

    MainWindow& window_;
    cashier::InputLine& inputLine_;
    cashier::BillLinesModel& model_;
    cashier::TillFocus shownFocus_ = cashier::TillFocus::Line;
    bool refreshing_ = false;
};

} // namespace ui
