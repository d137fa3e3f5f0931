/*
 * Shows a stock lookup dialog over a cashier::StockQuery, which holds the search inputs, runs the
 * search and keeps the result rows. The dialog copies the goods text and the chosen store index
 * into the query, lets the query search, and then redraws its six-column grid from query_.rows().
 * A header click flips that column's flag in ascending_, hands the whole vector to query_.sortBy
 * and redraws. Keys are routed by the focused widget. WidgetStockQueryWindow runs the dialog
 * modally over its stored parent, and the query is held by reference, so it must outlive the
 * dialog.
 */
#include "StockQueryDialog.h"

#include "Utils.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

// ascending_ holds one flag per grid column, all false at first, so the first click on any header
// turns that column to ascending.
StockQueryDialog::StockQueryDialog(cashier::StockQuery& query, QWidget* parent)
    : BaseDialog(parent), query_(query), goods_(new QLineEdit(this)), stores_(new QComboBox(this)),
      grid_(new QTableWidget(0, 6, this)), ascending_(6, false)
{
    setObjectName(QStringLiteral("frmQueryStock"));
    setWindowTitle(QStringLiteral("查库存"));
    goods_->setObjectName(QStringLiteral("goods"));
    stores_->setObjectName(QStringLiteral("stores"));
    // Combo indexes follow the order of query_.stores(), which is what lets chosenStore pass
    // between the query and the combo as a plain index in both directions.
    for (const cashier::StockStore& s : query_.stores())
        stores_->addItem(s.name, s.storeId);
    stores_->setCurrentIndex(query_.chosenStore);

    auto* goodsLabel = new QLabel(QStringLiteral("货品(&A)："), this);
    auto* storeLabel = new QLabel(QStringLiteral("仓库(&S)："), this);
    goodsLabel->setBuddy(goods_);
    storeLabel->setBuddy(stores_);
    auto* fields = new QFormLayout;
    fields->addRow(goodsLabel, goods_);
    fields->addRow(storeLabel, stores_);

    grid_->setHorizontalHeaderLabels({QStringLiteral("商品代码"), QStringLiteral("条形码"), QStringLiteral("商品名称"),
                                      QStringLiteral("单位"), QStringLiteral("库存数量"), QStringLiteral("仓库名称")});
    // The grid is read-only and selects one whole row at a time.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->horizontalHeader()->setSectionsClickable(true);
    // Qt's own sorting is never enabled; the header only shows the mark, and the rows are ordered
    // by the query.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &StockQueryDialog::turnSortMark);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(grid_, 1);
    layout->addWidget(new QLabel(QStringLiteral("说明： F8 打印库存"), this));
    resize(800, 500);
    focusField(goods_);
}

void StockQueryDialog::search()
{
    // The search reads its inputs from the query, so the widget values must be copied in first.
    query_.goodsText = goods_->text();
    query_.chosenStore = stores_->currentIndex();
    // Closed rejects the dialog. Failed leaves the fields as typed and the grid unchanged. Only
    // Found redraws.
    switch (query_.search()) {
    case cashier::StockQuery::Outcome::Closed: reject(); return;
    case cashier::StockQuery::Outcome::Failed: return;
    case cashier::StockQuery::Outcome::Found: break;
    }
    // The query may rewrite goodsText while searching, so the field shows the query's version.
    goods_->setText(query_.goodsText);
    showRows();
    // The goods text is left selected so that Enter in the grid, which returns to this field, lets
    // the next typing replace it.
    goods_->selectAll();
    grid_->setFocus();
}

void StockQueryDialog::showRows()
{
    const auto& rows = query_.rows();
    // setRowCount grows or trims the grid, and every cell gets a new item. For example, going from
    // 3 rows to 1 removes the last two rows.
    grid_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const cashier::StockRow& s = rows[r];
        // The order of these values must match the header labels set in the constructor.
        const QStringList values{s.goodsCode, s.barcode, s.goodsName, s.unit1, hv::GeneralText(s.quantity), s.storeName};
        for (int c = 0; c < values.size(); ++c) {
            auto* item = new QTableWidgetItem(values[c]);
            // These flags leave out Qt::ItemIsEditable, so cells cannot be edited.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // Column 4 is the stock quantity, which is right-aligned.
            if (c == 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(r, c, item);
        }
    }
    // An empty result leaves no current cell.
    if (!rows.empty())
        grid_->setCurrentCell(0, 0);
}

void StockQueryDialog::turnSortMark(int column)
{
    // Rejects section indexes outside the six columns, such as -1.
    if (column < 0 || column >= int(ascending_.size()))
        return;
    // Only the clicked column's flag flips, and the others keep their last direction. Clicking
    // column 2 twice turns it from false to true (ascending) and then back to false (descending).
    ascending_[column] = !ascending_[column];
    grid_->horizontalHeader()->setSortIndicatorShown(true);
    grid_->horizontalHeader()->setSortIndicator(column, ascending_[column] ? Qt::AscendingOrder : Qt::DescendingOrder);
    // After sorting, the grid is rebuilt, so the current cell returns to the first row.
    query_.sortBy(ascending_);
    showRows();
}

void StockQueryDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (focusWidget() == goods_ || focusWidget() == stores_)) {
        search();
        return;
    }
    if (enter && focusWidget() == grid_) {
        focusField(goods_);
        return;
    }
    // The modifiers must be exactly Alt, so Alt+Shift+A does not match.
    if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_A) {
        focusField(goods_);
        return;
    }
    if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_S) {
        stores_->setFocus();
        return;
    }
    // F8 prints whatever the focus and modifiers.
    if (event->key() == Qt::Key_F8) {
        query_.printList();
        return;
    }
    // Any other key, including Esc, is handled by BaseDialog.
    BaseDialog::keyPressEvent(event);
}

void WidgetStockQueryWindow::showStockQuery(cashier::StockQuery& query)
{
    // A null parent_ opens the dialog unparented, and exec blocks until it closes.
    StockQueryDialog dialog(query, parent_);
    dialog.exec();
}

} // namespace ui
