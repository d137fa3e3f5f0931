/*
 * Shows the hot key rows of a HotKeyEditorSession in a grid and writes the grid's edits back into
 * that session. fill rebuilds the model from session_.rows(), and post copies the two editable
 * columns back, matching rows by index. confirm posts and then saves, and it stays open when the
 * save throws a DbError. done also posts, so closing the dialog in any way (OK, Cancel, Esc or
 * Enter) first hands the grid's text to the session, but only confirm calls save.
 */
#include "HotKeyEditor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace ui {

namespace {
// Model column indices of the two editable custom keys. They follow the order of the texts in
// fill: function, sysKey, first, second, sample.
constexpr int kFirstColumn = 2;
constexpr int kSecondColumn = 3;
} // namespace

HotKeyEditor::HotKeyEditor(cashier::HotKeyEditorSession& session, hv::Prompter& prompter, QWidget* parent)
    : BaseDialog(parent), session_(session), prompter_(prompter), table_(new QTableView(this)),
      model_(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("frmPosHelp"));
    setWindowTitle(cashier::HotKeyEditorSession::kTitle);
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::DoubleClicked);
    layout->addWidget(table_, 1);
    layout->addWidget(new QLabel(cashier::HotKeyEditorSession::kHintKeys, this));
    layout->addWidget(new QLabel(cashier::HotKeyEditorSession::kHintArrows, this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    auto* restoreButton = new QPushButton(QStringLiteral("恢复缺省"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    for (QPushButton* b : {ok, restoreButton, cancel}) {
        // With autoDefault off, Enter does not press a focused button; it reaches finishByEnter
        // instead.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &HotKeyEditor::confirm);
    connect(restoreButton, &QPushButton::clicked, this, &HotKeyEditor::restore);
    connect(cancel, &QPushButton::clicked, this, &HotKeyEditor::reject);
    fill();
    // Row 0's first custom key starts as the current cell, so typing edits it at once.
    table_->setCurrentIndex(model_->index(0, kFirstColumn));
    table_->setFocus();
}

void HotKeyEditor::fill()
{
    // clear also drops the header labels, which is why they are set again straight after.
    model_->clear();
    model_->setHorizontalHeaderLabels(cashier::HotKeyEditorSession::captions());
    for (const cashier::HotKeyRow& r : session_.rows()) {
        QList<QStandardItem*> items;
        for (const QString& text : {r.function, r.sysKey, r.first, r.second, r.sample}) {
            auto* item = new QStandardItem(text);
            item->setEditable(false);
            items << item;
        }
        // Only the two custom key cells of each row accept edits.
        items[kFirstColumn]->setEditable(true);
        items[kSecondColumn]->setEditable(true);
        model_->appendRow(items);
    }
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
}

void HotKeyEditor::post()
{
    // An open cell editor is the focus widget inside the grid's viewport.
    QWidget* editor = QApplication::focusWidget();
    // A focus widget outside the grid's viewport is not a cell editor and is left alone.
    if (editor && editor != table_ && table_->viewport()->isAncestorOf(editor)) {
        // commitData and closeEditor are protected slots of the view, so they are called by name.
        // Without this, text typed into a still-open cell editor would not yet be in the model
        // when post reads it.
        QMetaObject::invokeMethod(table_, "commitData", Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(table_, "closeEditor", Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
    // Model rows follow session_.rows() in order, because fill appended them in that order.
    for (int row = 0; row < model_->rowCount(); ++row) {
        session_.setFirst(row, model_->item(row, kFirstColumn)->text());
        session_.setSecond(row, model_->item(row, kSecondColumn)->text());
    }
}

void HotKeyEditor::confirm()
{
    post();
    try {
        session_.save();
    } catch (const hv::DbError& e) {
        // On a failed save the dialog stays open, so the user can try again or cancel.
        prompter_.message(QStringLiteral("保存失败！原因：") + e.text(), hv::kTitleError, hv::Icon::Error);
        return;
    }
    accept();
}

void HotKeyEditor::restore()
{
    // The grid is refilled only when the session reports that its defaults were restored.
    if (session_.restoreDefaults())
        fill();
}

void HotKeyEditor::finishByEnter(QWidget*)
{
    // Enter closes the dialog as a cancel. done still posts the edits into the session, but
    // nothing is saved.
    reject();
}

void HotKeyEditor::done(int result)
{
    post();
    BaseDialog::done(result);
}

} // namespace ui
