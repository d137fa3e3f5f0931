#pragma once
#include "BaseDialog.h"
#include "PaymentList.h"

class QLineEdit;
class QTableWidget;

namespace ui {

// "电子支付查询": the filter fields, the list of electronic payments and its
// footer. F1 (or Enter in a filter field) searches, F2 asks the platform
// about the highlighted payment, F3 settles the open trades; Esc closes.
class PaymentListDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit PaymentListDialog(tenders::PaymentList& list, QWidget* parent = nullptr);
    QLineEdit* startField() const { return start_; }
    QLineEdit* endField() const { return end_; }
    QLineEdit* cashierField() const { return cashier_; }
    QTableWidget* table() const { return table_; }
    QTableWidget* footer() const { return footer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void search();
    void showRows();

    tenders::PaymentList& list_;
    QLineEdit* start_;
    QLineEdit* end_;
    QLineEdit* cashier_;
    QLineEdit* machine_;
    QTableWidget* table_;
    QTableWidget* footer_;
};

class WidgetPaymentListWindow : public tenders::PaymentListWindow {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void showPaymentList(tenders::PaymentList& list) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace ui
