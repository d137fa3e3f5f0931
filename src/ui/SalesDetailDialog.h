#pragma once
#include "BaseDialog.h"
#include "SalesDetail.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ui {

// "班次销售明细表": the time range and the codes, the goods sold with the
// "合计" row; "查询(&S)" searches, "导出(&E)" writes a workbook, "打印(&P)"
// prints and the "↓" menu's "修改打印格式" edits the report's layout.
class SalesDetailDialog : public BaseDialog {
    Q_OBJECT
public:
    SalesDetailDialog(cashier::SalesDetail& detail, QWidget* parent = nullptr);

    QLineEdit* startField() const { return start_; }
    QLineEdit* endField() const { return end_; }
    QTableWidget* grid() const { return grid_; }
    // Runs "查询(&S)" as its button does.
    void search();
    // Writes the workbook to a chosen name, as "导出(&E)" does after its file dialog.
    void exportTo(const QString& fileName);

protected:
    void finishByEnter(QWidget* field) override;

private:
    void showRows();
    void askExport();

    cashier::SalesDetail& detail_;
    QLineEdit* start_;
    QLineEdit* end_;
    QLineEdit* shift_;
    QLineEdit* till_;
    QLineEdit* cashier_;
    QLineEdit* salesman_;
    QTableWidget* grid_;
};

class WidgetSalesDetailWindow : public cashier::SalesDetailWindow {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void showSalesDetail(cashier::SalesDetail& detail) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace ui
