#pragma once
#include "BaseDialog.h"
#include "StockQuery.h"

#include <vector>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace ui {

// "查库存": the goods text and the store list; Enter in either searches, Enter
// in the list returns to the goods field; a click on a column title turns its
// sort mark; Alt+A and Alt+S focus the goods field and the store list, F8
// prints the stock printout, Esc closes.
class StockQueryDialog : public BaseDialog {
    Q_OBJECT
public:
    StockQueryDialog(cashier::StockQuery& query, QWidget* parent = nullptr);

    QLineEdit* goodsField() const { return goods_; }
    QComboBox* storeList() const { return stores_; }
    QTableWidget* grid() const { return grid_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void search();
    void showRows();
    void turnSortMark(int column);

    cashier::StockQuery& query_;
    QLineEdit* goods_;
    QComboBox* stores_;
    QTableWidget* grid_;
    std::vector<bool> ascending_;
};

class WidgetStockQueryWindow : public cashier::StockQueryWindow {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void showStockQuery(cashier::StockQuery& query) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace ui
