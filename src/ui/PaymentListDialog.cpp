/*
 * Shows electronic payments from a tenders::PaymentList: four filter fields, a table of one row
 * per payment and a one-row footer of totals. search copies the filters into the list, runs its
 * search and either focuses the bad date field or redraws through showRows. F2 and F3 first ask
 * the list to requery or settle, then search again. The on-screen buttons only replay F1 to F3
 * into keyPressEvent, so keys and buttons share one path.
 */
#include "PaymentListDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

const QStringList kColumns{QStringLiteral("时间"), QStringLiteral("单号"),  QStringLiteral("收银员"),
                           QStringLiteral("POS机号"), QStringLiteral("消费金额"), QStringLiteral("微信"),
                           QStringLiteral("支付宝"), QStringLiteral("美团"), QStringLiteral("饿了么")};
// The four pay kinds in the order of columns 5 to 8, used for both the rows and the footer totals.
const hv::PayType kKinds[] = {hv::PayType::WeChatPay, hv::PayType::Alipay, hv::PayType::Meituan, hv::PayType::Eleme};

QTableWidget* makeTable(QWidget* parent, int rows)
{
    auto* t = new QTableWidget(rows, int(kColumns.size()), parent);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    return t;
}

// Columns 4 and up hold amounts and are right-aligned; a new item replaces any item already in the
// cell.
void put(QTableWidget* t, int row, int column, const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    if (column >= 4)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t->setItem(row, column, item);
}

} // namespace

PaymentListDialog::PaymentListDialog(tenders::PaymentList& list, QWidget* parent)
    : BaseDialog(parent), list_(list), start_(new QLineEdit(this)), end_(new QLineEdit(this)),
      cashier_(new QLineEdit(this)), machine_(new QLineEdit(this)), table_(makeTable(this, 0)), footer_(makeTable(this, 1))
{
    setObjectName(QStringLiteral("frmPayOnlineSale_T"));
    setWindowTitle(tenders::PaymentList::kTitle);
    for (QLineEdit* field : {start_, end_})
        field->setInputMask(QStringLiteral("0000-00-00 99:99;_"));
    start_->setObjectName(QStringLiteral("start"));
    end_->setObjectName(QStringLiteral("end"));
    cashier_->setObjectName(QStringLiteral("cashier"));
    machine_->setObjectName(QStringLiteral("machine"));
    table_->setHorizontalHeaderLabels(kColumns);
    footer_->horizontalHeader()->hide();
    footer_->setFocusPolicy(Qt::NoFocus);
    footer_->setFixedHeight(footer_->verticalHeader()->defaultSectionSize() + 4);

    auto* filters = new QHBoxLayout;
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"开始时间：", start_}, {"结束时间：", end_}, {"收银员：", cashier_}, {"POS机号：", machine_}};
    for (const auto& [label, field] : fields) {
        filters->addWidget(new QLabel(QString::fromUtf8(label), this));
        filters->addWidget(field);
    }
    auto* keys = new QHBoxLayout;
    const std::pair<const char*, int> buttons[] = {{"查询(F1)", Qt::Key_F1}, {"查询支付结果(F2)", Qt::Key_F2},
                                                   {"处理未确定交易(F3)", Qt::Key_F3}};
    for (const auto& [caption, key] : buttons) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setAutoDefault(false);
        // NoFocus keeps focus in the filter field when a button is clicked, and each click is fed
        // to keyPressEvent as the matching F-key.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, key = key] {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            keyPressEvent(&press);
        });
        keys->addWidget(b);
    }
    keys->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addLayout(keys);
    layout->addWidget(table_);
    layout->addWidget(footer_);
    resize(900, 480);

    start_->setText(list.startText);
    end_->setText(list.endText);
    cashier_->setText(list.cashierCode);
    machine_->setText(list.machineCode);
    showRows();
    focusField(start_);
}

void PaymentListDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter searches only from a filter field; elsewhere it goes to the base handler.
    const bool inFilter = focusWidget() == start_ || focusWidget() == end_ || focusWidget() == cashier_ ||
                          focusWidget() == machine_;
    switch (event->key()) {
    case Qt::Key_F1:
        search();
        return;
    case Qt::Key_F2:
        // The list learns the highlighted row (or -1) before requerying it; the search after
        // brings the table up to date.
        list_.setCurrent(table_->currentRow());
        list_.requery();
        search();
        return;
    case Qt::Key_F3:
        list_.settleOpen();
        search();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (inFilter) {
            search();
            return;
        }
        break;
    default:
        break;
    }
    BaseDialog::keyPressEvent(event);
}

void PaymentListDialog::search()
{
    list_.startText = start_->text();
    list_.endText = end_->text();
    list_.cashierCode = cashier_->text();
    list_.machineCode = machine_->text();
    // A bad start or end field gets the focus and the table keeps its old rows.
    switch (list_.search()) {
    case tenders::PaymentList::BadField::Start: focusField(start_); return;
    case tenders::PaymentList::BadField::End: focusField(end_); return;
    case tenders::PaymentList::BadField::None: break;
    }
    showRows();
}

void PaymentListDialog::showRows()
{
    const std::vector<tenders::PaymentRow>& rows = list_.rows();
    table_->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const tenders::PaymentRow& r = rows[size_t(i)];
        put(table_, i, 0, r.billDate.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        put(table_, i, 1, r.billNo);
        put(table_, i, 2, r.cashierName);
        put(table_, i, 3, r.machineCode);
        put(table_, i, 4, r.realAmount.toFixed2());
        for (int k = 0; k < 4; ++k)
            put(table_, i, 5 + k, r.amountOf(kKinds[k]).toFixed2());
    }
    // The list's current row is highlighted again after redrawing; -1 skips the selection.
    if (list_.current() >= 0)
        table_->selectRow(list_.current());
    put(footer_, 0, 0, QStringLiteral("合计"));
    // The footer shows the row count in the bill number column and the totals under their amount
    // columns.
    put(footer_, 0, 1, QString::number(rows.size()));
    put(footer_, 0, 4, list_.totalReal().toFixed2());
    for (int k = 0; k < 4; ++k)
        put(footer_, 0, 5 + k, list_.total(kKinds[k]).toFixed2());
}

void WidgetPaymentListWindow::showPaymentList(tenders::PaymentList& list)
{
    // Runs the dialog modally on the stack; parent_ is null when setParent was never called.
    PaymentListDialog dialog(list, parent_);
    dialog.exec();
}

} // namespace ui
