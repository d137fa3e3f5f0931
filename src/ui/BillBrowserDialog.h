#pragma once
#include "BaseDialog.h"
#include "BillBrowser.h"

class QLineEdit;
class QTableWidget;

namespace ui {

// "退货核对": the chosen bill's number and amount in large type; F12 or
// "确定(F12)" confirms, Esc or "取消(ESC)" cancels.
class ReturnCheckDialog : public BaseDialog {
    Q_OBJECT
public:
    ReturnCheckDialog(const QString& billNo, hv::Money realAmount, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// "浏览POS单": the search fields, the bills and the lines of the highlighted
// one. F1 searches, F4 and F5 focus the bills and the lines, F8 the start
// field, F9 reprints, F12 returns, Esc closes.
class BillBrowserDialog : public BaseDialog, public cashier::ReturnCheck {
    Q_OBJECT
public:
    BillBrowserDialog(cashier::BillBrowser& browser, QWidget* parent = nullptr);
    bool confirmReturn(const QString& billNo, hv::Money realAmount) override;

    QLineEdit* startField() const { return start_; }
    QTableWidget* billTable() const { return bills_; }
    QTableWidget* lineTable() const { return lines_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void finishByEnter(QWidget* field) override;

private:
    void search();
    void showBills();
    void showLines();
    void returnBill();

    cashier::BillBrowser& browser_;
    QLineEdit* start_;
    QLineEdit* end_;
    QLineEdit* cashier_;
    QLineEdit* billNo_;
    QTableWidget* bills_;
    QTableWidget* lines_;
    bool filling_ = false;
};

// The browser window of the till, owned by the main window.
class WidgetBillBrowserWindow : public cashier::BillBrowserWindow {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void showBrowser(cashier::BillBrowser& browser) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace ui
