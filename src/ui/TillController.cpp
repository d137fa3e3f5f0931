/*
 * Connects the main window's widgets to a cashier::InputLine, which holds the till's screen state
 * and key rules. Key presses on the input line, the three side fields and the grid are caught by
 * eventFilter. readWidgets copies the widget texts into the screen, the InputLine handles the key,
 * and refresh writes the screen back to every widget before applyFocus places the focus.
 * BillCellDelegate edits grid cells and sends commits and editor keys through the same controller.
 * Every call into the rules goes through guarded, so exceptions stop at onError. refreshing_ marks
 * the writes made by refresh, so the row-change and focus signals ignore them.
 */
#include "TillController.h"

#include "MainWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

namespace ui {

using cashier::KeyResult;
using cashier::TillFocus;

// --- cell editor ----------------------------------------------------------------

QWidget* BillCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    // With the input method off, each key reaches the editor as a plain key press.
    editor->setAttribute(Qt::WA_InputMethodEnabled, false);
    editor->setFrame(false);
    return editor;
}

void BillCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = static_cast<QLineEdit*>(editor);
    // A typed key that opened the editor replaces the value; a double click edits it.
    if (edit->text().isEmpty())
        edit->setText(index.data(Qt::DisplayRole).toString());
}

void BillCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // A call that arrives while a commit is still running is ignored, so one edit is written only
    // once.
    if (committing_)
        return;
    committing_ = true;
    // The model checks the text and tells the cashier when it refuses it.
    const QString text = static_cast<QLineEdit*>(editor)->text();
    const bool taken = model->setData(index, text);
    committing_ = false;
    // Only accepted text tells the controller; cellEdited schedules its own refresh.
    if (taken)
        controller_.guarded([this] {
            controller_.cellEdited();
            return true;
        });
}

bool BillCellDelegate::eventFilter(QObject* editor, QEvent* event)
{
    // A key on an open cell editor goes to gridKey along with the editor, and true keeps the key
    // from the editor.
    if (event->type() == QEvent::KeyPress &&
        controller_.guarded([&] { return controller_.gridKey(static_cast<QKeyEvent*>(event), qobject_cast<QWidget*>(editor)); }))
        return true;
    return QStyledItemDelegate::eventFilter(editor, event);
}

// --- controller -----------------------------------------------------------------

TillController::TillController(MainWindow& window, cashier::InputLine& inputLine, cashier::BillLinesModel& model,
                               QObject* parent)
    : QObject(parent), window_(window), inputLine_(inputLine), model_(model)
{
    // The InputLine is told how many screens there are when the controller is built.
    inputLine_.setScreenCount(int(QGuiApplication::screens().size()));
    // Queued, so the window closes after the current InputLine call has returned rather than
    // inside it.
    inputLine_.setCloseWindow([this] { QMetaObject::invokeMethod(&window_, "close", Qt::QueuedConnection); });
    inputLine_.setScreenChanged([this] { refresh(); });
    for (QWidget* w : {static_cast<QWidget*>(window_.inputLine()), static_cast<QWidget*>(window_.quantityField()),
                       static_cast<QWidget*>(window_.priceField()), static_cast<QWidget*>(window_.discountField()),
                       static_cast<QWidget*>(window_.grid())})
        w->installEventFilter(this);
    QTableView* grid = window_.grid();
    grid->setItemDelegate(new BillCellDelegate(*this, grid));
    // Row changes made by refresh itself are not fed back into the InputLine.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (!refreshing_ && current.isValid())
            inputLine_.setCurrentRow(current.row());
    });
    // keepFocus sees every focus change in the application, not only those in this window.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
}

TillController::~TillController()
{
    // Both callbacks capture this, so they are cleared to keep the InputLine from calling a
    // destroyed controller.
    inputLine_.setCloseWindow({});
    inputLine_.setScreenChanged({});
}

cashier::KeyStroke TillController::strokeOf(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The virtual key code comes from VirtualKeyOf, with the Shift, Ctrl and Alt flags copied out
    // of the modifiers.
    return {cashier::VirtualKeyOf(event->key(), mods).code, bool(mods & Qt::ShiftModifier),
            bool(mods & Qt::ControlModifier), bool(mods & Qt::AltModifier)};
}

void TillController::showStart()
{
    inputLine_.showStart();
    // applyFocus moves the focus only when shownFocus_ differs from the InputLine's focus, so this
    // sets a different value on purpose.
    shownFocus_ = TillFocus::Grid; // forces the focus onto the input line
    refresh();
}

// This runs before each key is handled, so the InputLine sees what the cashier typed into the
// widgets.
void TillController::readWidgets()
{
    cashier::TillScreen& s = inputLine_.screen();
    s.line = window_.inputLine()->text();
    s.quantity = window_.quantityField()->text();
    s.price = window_.priceField()->text();
    s.discount = window_.discountField()->text();
}

bool TillController::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses are handled; every other event passes on untouched.
    if (event->type() != QEvent::KeyPress)
        return false;
    return guarded([&] { return handleKey(watched, static_cast<QKeyEvent*>(event)); });
}

bool TillController::guarded(const std::function<bool()>& work)
{
    // Errors stop here, at the edge between the screen and the rules, rather
    // than unwinding through the toolkit's event delivery.
    try {
        // Without an exception, work's own result is returned and nothing is refreshed here.
        return work();
    } catch (const std::exception& e) {
        if (onError)
            onError(e);
    }
    // After an exception, the screen is redrawn and the event counts as handled. If onError is
    // unset, the exception is dropped.
    refresh();
    return true;
}

bool TillController::handleKey(QObject* watched, QKeyEvent* key)
{
    // The grid itself passes no editor; an open cell editor comes through BillCellDelegate
    // instead.
    if (watched == window_.inputLine())
        return inputLineKey(key);
    if (watched == window_.grid())
        return gridKey(key, nullptr);
    for (QLineEdit* field : {window_.quantityField(), window_.priceField(), window_.discountField()})
        if (watched == field)
            return sideFieldKey(field, key);
    // A watched widget matched by none of these is left to Qt.
    return false;
}

bool TillController::inputLineKey(QKeyEvent* event)
{
    readWidgets();
    // The stroke goes to keyDown first; only if that does not consume it is the first character of
    // the text offered to keyPress.
    bool used = inputLine_.keyDown(strokeOf(event)) == KeyResult::Consumed;
    const QString text = event->text();
    if (!used && !text.isEmpty())
        used = inputLine_.keyPress(text.at(0)) == KeyResult::Consumed;
    // An unused key is left to the line edit itself, and the next readWidgets picks up its result.
    if (used)
        refresh();
    return used;
}

bool TillController::sideFieldKey(QLineEdit* field, QKeyEvent* event)
{
    // Side fields handle only Enter; other keys reach the field, which takes typing only while it
    // is not read-only.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    readWidgets();
    if (field == window_.quantityField())
        inputLine_.finishQuantity();
    else if (field == window_.priceField())
        inputLine_.finishPrice();
    else
        inputLine_.finishDiscount();
    // True keeps Enter from reaching the field.
    refresh();
    return true;
}

bool TillController::gridKey(QKeyEvent* event, QWidget* editor)
{
    // Grid keys are handled only while the InputLine's focus is Grid.
    if (inputLine_.focus() != TillFocus::Grid)
        return false;
    const cashier::KeyStroke stroke = strokeOf(event);
    const QString text = event->text();
    // A printable character is offered to gridKeyPress before anything else.
    if (!text.isEmpty() && inputLine_.gridKeyPress(text.at(0)) == KeyResult::Consumed)
        return true;
    // Apart from a consumed character, only Tab and F12 go further.
    if (stroke.code != cashier::kVkTab && stroke.code != cashier::kVkF12)
        return false;
    // Tab and F12 act on the line: first write what the editor holds.
    if (editor) {
        const QModelIndex index = window_.grid()->currentIndex();
        // Writing through the delegate runs the same committing_ and cellEdited path as a normal
        // commit before gridKeyDown acts.
        window_.grid()->itemDelegate()->setModelData(editor, &model_, index);
    }
    const int column = window_.grid()->currentIndex().column();
    // Default leaves the key to Qt's normal handling.
    if (inputLine_.gridKeyDown(stroke, column) == KeyResult::Default)
        return false;
    refresh(); // the focus leaves the editor, which closes it

    return true;
}

void TillController::cellEdited()
{
    inputLine_.gridEdited();
    // The refresh waits for the next event loop turn, so it does not run while the delegate is
    // still inside its commit.
    QTimer::singleShot(0, this, &TillController::refresh);
}

QWidget* TillController::focusTarget() const
{
    // Line, and any value not listed, falls through to the input line.
    switch (inputLine_.focus()) {
    case TillFocus::Quantity: return window_.quantityField();
    case TillFocus::Price: return window_.priceField();
    case TillFocus::Discount: return window_.discountField();
    case TillFocus::Grid: return window_.grid();
    case TillFocus::Line: break;
    }
    return window_.inputLine();
}

void TillController::keepFocus(QWidget* now)
{
    // The focus is held only while it belongs away from the input line, and never while a modal
    // dialog is open or during refresh.
    if (inputLine_.focus() == TillFocus::Line || !now || QApplication::activeModalWidget() || refreshing_)
        return;
    QWidget* target = focusTarget();
    // Nothing is done when the focus is already on the target, inside it (such as the grid's cell
    // editor) or in another window.
    if (now == target || target->isAncestorOf(now) || now->window() != target->window())
        return;
    // A line edit taking the focus back by "Tab" selects its text again.
    QTimer::singleShot(0, target, [target] { target->setFocus(Qt::TabFocusReason); });
}

void TillController::applyFocus()
{
    QWidget* target = focusTarget();
    // A side field takes typing only while it is open, so that its Enter
    // checks every value the next goods will take from it.
    window_.quantityField()->setReadOnly(inputLine_.focus() != TillFocus::Quantity);
    window_.priceField()->setReadOnly(inputLine_.focus() != TillFocus::Price);
    window_.discountField()->setReadOnly(inputLine_.focus() != TillFocus::Discount);
    QTableView* grid = window_.grid();
    // The grid is editable only while it holds the till's focus. Otherwise ClickFocus keeps Tab
    // from landing on it.
    if (inputLine_.focus() == TillFocus::Grid) {
        grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::DoubleClicked);
        grid->setFocusPolicy(Qt::StrongFocus);
    } else {
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setFocusPolicy(Qt::ClickFocus);
    }
    // Because refresh runs after nearly every key, the focus moves only when the InputLine's focus
    // has changed, which leaves the cursor and selection alone otherwise.
    if (shownFocus_ == inputLine_.focus())
        return;
    shownFocus_ = inputLine_.focus();
    target->setFocus(Qt::OtherFocusReason);
    // An opened side field shows its text selected, so typing replaces it.
    if (auto* edit = qobject_cast<QLineEdit*>(target); edit && edit != window_.inputLine()) {
        edit->selectAll();
        // The selection is set again after pending events, so a change made while the focus
        // settles is overwritten.
        QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    }
}

void TillController::refresh()
{
    // refreshing_ stays set through every write below, including applyFocus, so the row and focus
    // handlers ignore them.
    refreshing_ = true;
    const cashier::TillScreen& s = inputLine_.screen();
    // Setting only changed text keeps the cursor and selection of fields that did not change.
    auto setText = [](QLineEdit* edit, const QString& text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    setText(window_.inputLine(), s.line);
    setText(window_.quantityField(), s.quantity);
    setText(window_.priceField(), s.price);
    setText(window_.discountField(), s.discount);
    if (window_.amountDisplay()->text() != s.amount)
        window_.setAmountText(s.amount);
    window_.setTotalQuantity(s.totalQuantity);
    window_.setLastBill(s.lastDue, s.lastPaid, s.lastChange);
    window_.setBillNo(s.billNo);
    window_.setCashier(s.cashier);
    window_.setMachine(s.machine);
    window_.setShift(s.shift);
    window_.setSalesman(s.salesman);
    window_.setStore(s.store);
    window_.setTeamNo(s.teamNo);
    window_.setMember(s.member);
    window_.setSaleMode(s.saleMode);
    if (window_.windowTitle() != s.caption)
        window_.setWindowTitle(s.caption);

    model_.setEditableColumn(inputLine_.gridColumn());
    QTableView* grid = window_.grid();
    const int row = inputLine_.engine().bill().currentRow();
    // A row outside the model, such as -1 for no current row, leaves the grid's current cell as it
    // is.
    if (row >= 0 && row < model_.rowCount()) {
        // A negative grid column places the current cell on the Name column.
        const int column = inputLine_.gridColumn() >= 0 ? inputLine_.gridColumn() : cashier::BillLinesModel::Name;
        const QModelIndex index = model_.index(row, column);
        if (grid->currentIndex() != index)
            grid->setCurrentIndex(index);
        grid->scrollTo(index);
    }
    // The focus is placed last, after the texts and the current cell are written.
    applyFocus();
    refreshing_ = false;
}

} // namespace ui
