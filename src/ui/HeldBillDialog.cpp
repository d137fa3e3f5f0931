/*
 * Lists the held bills by number on the left and previews the highlighted bill's lines on the
 * right, both in read-only tables that select one whole row at a time. Moving the current cell
 * refills the preview from HeldBills::previewLines. A double click or OK accepts the dialog.
 * WidgetHeldBillChooser runs the dialog modally and returns the highlighted number, or nothing
 * when the dialog was cancelled or no bill was highlighted.
 */
#include "HeldBillDialog.h"

#include "Utils.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

QTableWidget* ReadOnlyTable(const QStringList& columns, QWidget* parent)
{
    // The table starts with no rows and one column per header; callers set the row count before
    // filling it.
    auto* t = new QTableWidget(0, int(columns.size()), parent);
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    return t;
}

void SetRow(QTableWidget* t, int row, const QStringList& values)
{
    for (int c = 0; c < values.size(); ++c) {
        auto* item = new QTableWidgetItem(values[c]);
        // Leaving out ItemIsEditable keeps each cell read-only, alongside the table's
        // NoEditTriggers.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        t->setItem(row, c, item);
    }
}

} // namespace

HeldBillDialog::HeldBillDialog(const cashier::HeldBills& held, QWidget* parent)
    : BaseDialog(parent), held_(held),
      bills_(ReadOnlyTable({QStringLiteral("顺序号")}, this)),
      lines_(ReadOnlyTable({QStringLiteral("货品代码"), QStringLiteral("条码"), QStringLiteral("货品名称"),
                            QStringLiteral("型号规格"), QStringLiteral("数量"), QStringLiteral("折扣"),
                            QStringLiteral("单价"), QStringLiteral("金额")},
                           this))
{
    setObjectName(QStringLiteral("frmSelectHaltBill"));
    setWindowTitle(QStringLiteral("选择挂单"));
    const QStringList numbers = held.heldNumbers();
    // Rows must exist before SetRow fills them, because setItem does nothing outside the table's
    // range.
    bills_->setRowCount(int(numbers.size()));
    for (int r = 0; r < numbers.size(); ++r)
        SetRow(bills_, r, {numbers[r]});
    bills_->horizontalHeader()->setStretchLastSection(true);
    bills_->setMaximumWidth(140);
    lines_->horizontalHeader()->setStretchLastSection(true);
    lines_->setFocusPolicy(Qt::NoFocus);
    connect(bills_, &QTableWidget::currentCellChanged, this, [this] { showLines(); });
    // The click has already made the double-clicked row current, so highlighted() returns that
    // row's number.
    connect(bills_, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);

    auto* buttons = OkCancelButtons(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* tables = new QHBoxLayout;
    tables->addWidget(bills_);
    tables->addWidget(lines_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tables);
    layout->addWidget(buttons);
    resize(820, 420);
    // Setting the first cell fires currentCellChanged, so the first bill's lines show at once.
    // With no held bills, both tables stay empty.
    if (!numbers.isEmpty())
        bills_->setCurrentCell(0, 0);
    bills_->setFocus();
}

QString HeldBillDialog::highlighted() const
{
    const int row = bills_->currentRow();
    // No current row, or a row without an item, gives an empty string, which showLines and the
    // chooser treat as no bill.
    if (row < 0 || !bills_->item(row, 0))
        return {};
    return bills_->item(row, 0)->text();
}

void HeldBillDialog::showLines()
{
    // The preview is cleared first, so an empty number or a failed read leaves nothing of the
    // previous bill.
    lines_->setRowCount(0);
    const QString number = highlighted();
    if (number.isEmpty())
        return;
    std::vector<cashier::HeldLinePreview> lines;
    try {
        lines = held_.previewLines(number);
    } catch (const std::exception&) {
        return; // the store is busy or gone: the preview stays empty, taking the bill still tells why
    }
    lines_->setRowCount(int(lines.size()));
    for (int r = 0; r < int(lines.size()); ++r) {
        const cashier::HeldLinePreview& l = lines[r];
        // Price and amount are shown to two decimals, for example 3.5 as "3.50"; quantity and
        // discount use their own short forms.
        SetRow(lines_, r, {l.goodsCode, l.barCode, l.goodsName, l.model, hv::GeneralText(l.quantity),
                           l.discount.toShortText(), hv::Format("%.2f", l.price),
                           hv::Format("%.2f", l.amount.toDouble())});
    }
    lines_->resizeColumnsToContents();
}

std::optional<QString> WidgetHeldBillChooser::chooseHeldBill(const cashier::HeldBills& held)
{
    HeldBillDialog dialog(held, parent_);
    // The number is read after exec returns, so accepting with OK on an empty list still yields no
    // bill.
    if (dialog.exec() != QDialog::Accepted || dialog.highlighted().isEmpty())
        return std::nullopt;
    return dialog.highlighted();
}

} // namespace ui
