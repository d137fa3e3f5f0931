/*
 * Shows the shift sales detail held by a cashier::SalesDetail. Its six filter fields start from
 * the texts stored in the detail, and search writes them back before the detail runs the query.
 * showRows fills the grid from the detail's rows and adds one bold totals row. Export, printing
 * and print design are passed straight to the detail. WidgetSalesDetailWindow shows the dialog
 * modally over its parent.
 */
#include "SalesDetailDialog.h"

#include "Utils.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

SalesDetailDialog::SalesDetailDialog(cashier::SalesDetail& detail, QWidget* parent)
    : BaseDialog(parent), detail_(detail), start_(new QLineEdit(this)), end_(new QLineEdit(this)),
      shift_(new QLineEdit(this)), till_(new QLineEdit(this)), cashier_(new QLineEdit(this)),
      salesman_(new QLineEdit(this)), grid_(new QTableWidget(0, 9, this))
{
    setObjectName(QStringLiteral("frmPosSaleDetail"));
    setWindowTitle(QStringLiteral("班次销售明细表"));
    // In the mask, 0 is a required digit and 9 an optional one, so the date must be complete but
    // the time may be left blank.
    for (QLineEdit* field : {start_, end_})
        field->setInputMask(QStringLiteral("0000-00-00 99:99:99;_"));
    // Gives each field a plain object name, taken from this table.
    const std::pair<QLineEdit*, const char*> names[] = {{start_, "start"},   {end_, "end"},
                                                        {shift_, "shift"},   {till_, "till"},
                                                        {cashier_, "cashier"}, {salesman_, "salesman"}};
    for (const auto& [field, name] : names)
        field->setObjectName(QString::fromLatin1(name));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("开始时间："), start_);
    fields->addRow(QStringLiteral("结束时间："), end_);
    fields->addRow(QStringLiteral("班次："), shift_);
    fields->addRow(QStringLiteral("收银机："), till_);
    fields->addRow(QStringLiteral("收银员："), cashier_);
    fields->addRow(QStringLiteral("业务员："), salesman_);

    auto* searchButton = new QPushButton(QStringLiteral("查询(&S)"), this);
    auto* exportButton = new QPushButton(QStringLiteral("导出(&E)"), this);
    auto* printButton = new QPushButton(QStringLiteral("打印(&P)"), this);
    auto* moreButton = new QToolButton(this);
    moreButton->setText(QStringLiteral("↓"));
    moreButton->setObjectName(QStringLiteral("more"));
    moreButton->setPopupMode(QToolButton::InstantPopup);
    // The menu is a child of the button, so the two are deleted together.
    auto* menu = new QMenu(moreButton);
    QAction* design = menu->addAction(QStringLiteral("修改打印格式"));
    moreButton->setMenu(menu);
    searchButton->setObjectName(QStringLiteral("search"));
    exportButton->setObjectName(QStringLiteral("export"));
    printButton->setObjectName(QStringLiteral("print"));
    connect(searchButton, &QPushButton::clicked, this, &SalesDetailDialog::search);
    connect(exportButton, &QPushButton::clicked, this, &SalesDetailDialog::askExport);
    // Printing and layout editing keep no state in the dialog; the detail does all the work.
    connect(printButton, &QPushButton::clicked, this, [this] { detail_.print(); });
    connect(design, &QAction::triggered, this, [this] { detail_.designPrint(); });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(searchButton);
    buttons->addWidget(exportButton);
    auto* printRow = new QHBoxLayout;
    printRow->addWidget(printButton, 1);
    printRow->addWidget(moreButton);
    buttons->addLayout(printRow);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);

    grid_->setHorizontalHeaderLabels({QStringLiteral("代码"), QStringLiteral("条码"), QStringLiteral("货品名称"),
                                      QStringLiteral("型号规格"), QStringLiteral("单位"), QStringLiteral("数量"),
                                      QStringLiteral("折扣"), QStringLiteral("单价"), QStringLiteral("金额")});
    // Read-only grid; a click selects the whole row.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid_, 1);
    resize(900, 600);

    // Fields start from the detail's stored texts, so reopening the window keeps the last filter.
    start_->setText(detail_.startText);
    end_->setText(detail_.endText);
    shift_->setText(detail_.shiftCode);
    till_->setText(detail_.tillCode);
    cashier_->setText(detail_.cashierCode);
    salesman_->setText(detail_.salesmanCode);
    // Shows the rows the detail already holds, before any search.
    showRows();
    focusField(start_);
}

void SalesDetailDialog::search()
{
    // All six texts are copied back before the search, so the detail searches what is on screen.
    detail_.startText = start_->text();
    detail_.endText = end_->text();
    detail_.shiftCode = shift_->text();
    detail_.tillCode = till_->text();
    detail_.cashierCode = cashier_->text();
    detail_.salesmanCode = salesman_->text();
    switch (detail_.search()) {
    // A bad start or end time moves focus to that field and leaves the grid as it was.
    case cashier::SalesDetail::BadField::Start: focusField(start_); return;
    case cashier::SalesDetail::BadField::End: focusField(end_); return;
    case cashier::SalesDetail::BadField::None: break;
    }
    showRows();
}

void SalesDetailDialog::showRows()
{
    const auto& rows = detail_.rows();
    // One extra row for the totals: 3 data rows give a row count of 4, with totals at index 3. No
    // data rows give a totals row alone. A smaller count drops the leftover rows.
    grid_->setRowCount(int(rows.size()) + 1);
    auto put = [this](int row, const QStringList& values, bool bold) {
        for (int c = 0; c < values.size(); ++c) {
            auto* item = new QTableWidgetItem(values[c]);
            // The totals row is enabled but cannot be selected.
            item->setFlags(bold ? Qt::ItemIsEnabled : Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // Columns 5 to 8, the quantity, discount, price and amount, are right-aligned.
            if (c >= 5)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (bold) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            // setItem replaces, and deletes, any item already in the cell, so repeated searches do
            // not pile up items.
            grid_->setItem(row, c, item);
        }
    };
    for (int r = 0; r < int(rows.size()); ++r) {
        const cashier::SalesDetailRow& d = rows[r];
        put(r,
            {d.goodsCode, d.barcode, d.goodsName, d.model, d.unit1, hv::GeneralText(d.quantity),
             d.discount.toShortText(), d.price.toFixed2(), d.amount.toFixed2()},
            false);
    }
    const cashier::SalesDetailTotals totals = detail_.totals();
    put(int(rows.size()),
        {QStringLiteral("合计"), QString(), QString(), QString(), QString(), hv::GeneralText(totals.quantity), QString(),
         QString(), totals.amount.toFixed2()},
        true);
}

void SalesDetailDialog::askExport()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("导出"), QString(),
                                                      QStringLiteral("电子表格 (*.xlsx)"));
    // An empty name means the file dialog was cancelled.
    if (!name.isEmpty())
        exportTo(name);
}

void SalesDetailDialog::exportTo(const QString& fileName)
{
    detail_.exportTo(fileName);
}

void SalesDetailDialog::finishByEnter(QWidget*)
{
    search(); // Enter on the last field searches; the window stays
}

void WidgetSalesDetailWindow::showSalesDetail(cashier::SalesDetail& detail)
{
    // The detail is passed by reference, so filters and results changed in the dialog stay in it
    // after the dialog closes.
    SalesDetailDialog dialog(detail, parent_);
    dialog.exec();
}

} // namespace ui
