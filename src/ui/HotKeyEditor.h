#pragma once
#include "BaseDialog.h"
#include "HotKeys.h"

class QStandardItemModel;
class QTableView;

namespace ui {

// frmPosHelp ("帮助"): the hot keys in a grid where only the two custom keys
// can be edited; "确定" writes them, "恢复缺省" restores every row, "取消",
// Esc and Enter close without writing.
class HotKeyEditor : public BaseDialog {
    Q_OBJECT
public:
    HotKeyEditor(cashier::HotKeyEditorSession& session, hv::Prompter& prompter, QWidget* parent = nullptr);
    QTableView* table() const { return table_; }

    void done(int result) override;

protected:
    void finishByEnter(QWidget* field) override;

private:
    void fill();
    // Posts the row being edited into the session.
    void post();
    void confirm();
    void restore();

    cashier::HotKeyEditorSession& session_;
    hv::Prompter& prompter_;
    QTableView* table_;
    QStandardItemModel* model_;
};

} // namespace ui
