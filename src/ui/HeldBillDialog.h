#pragma once
#include "BaseDialog.h"
#include "HeldBills.h"

class QTableWidget;

namespace ui {

// "选择挂单": the held numbers on the left, the lines of the highlighted one
// beside them; "确定" (or Enter) takes it, "取消" and Esc take none.
class HeldBillDialog : public BaseDialog {
    Q_OBJECT
public:
    HeldBillDialog(const cashier::HeldBills& held, QWidget* parent = nullptr);
    // The highlighted held number; empty when none is held.
    QString highlighted() const;

protected:
    void finishByEnter(QWidget*) override { accept(); }

private:
    void showLines();
    const cashier::HeldBills& held_;
    QTableWidget* bills_;
    QTableWidget* lines_;
};

// The chooser of the till window: the dialog above, owned by the window.
class WidgetHeldBillChooser : public cashier::HeldBillChooser {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    std::optional<QString> chooseHeldBill(const cashier::HeldBills& held) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace ui
