/*
 * Holds the bill browser's dialogs. BillBrowserDialog copies its search fields into a
 * cashier::BillBrowser, asks it to search, and shows its bills and the current bill's lines in two
 * read-only tables; the browser keeps the results and the current bill and line. The filling_ flag
 * stops the tables' own current-cell signals from writing back into the browser while rows are
 * rebuilt. ReturnCheckDialog shows a bill number and amount for the cashier to confirm before a
 * return. WidgetBillBrowserWindow shows the browser as a modal dialog.
 */
#include "BillBrowserDialog.h"

#include "Utils.h"

#include <QFormLayout>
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

// Tables select whole rows, one at a time, and never edit; the last column stretches to the
// table's width.
QTableWidget* ReadOnlyTable(const QStringList& columns, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(columns.size()), parent);
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

void SetRow(QTableWidget* t, int row, const QStringList& values)
{
    for (int c = 0; c < values.size(); ++c) {
        auto* item = new QTableWidgetItem(values[c]);
        // ItemIsEditable is left out, so a cell cannot be edited even by a double click.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        t->setItem(row, c, item);
    }
}

// Two decimals through a double, e.g. 12.5 becomes "12.50".
QString Amount(hv::Money m) { return hv::Format("%.2f", m.toDouble()); }

} // namespace

ReturnCheckDialog::ReturnCheckDialog(const QString& billNo, hv::Money realAmount, QWidget* parent) : BaseDialog(parent)
{
    setObjectName(QStringLiteral("frmRefundCheck"));
    setWindowTitle(QStringLiteral("退货核对"));
    QFont large = font();
    // The bill number and amount are shown at twice the dialog's point size, so the cashier can
    // check them.
    large.setPointSize(large.pointSize() * 2);
    auto* number = new QLabel(QStringLiteral("单号：") + billNo, this);
    auto* amount = new QLabel(QStringLiteral("金额：") + Amount(realAmount), this);
    number->setObjectName(QStringLiteral("billNo"));
    amount->setObjectName(QStringLiteral("amount"));
    number->setFont(large);
    amount->setFont(large);
    auto* hint = new QLabel(QStringLiteral("请核对单号是否正确"), this);
    hint->setStyleSheet(QStringLiteral("color: red;"));
    auto* ok = new QPushButton(QStringLiteral("确定(F12)"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消(ESC)"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(number);
    layout->addWidget(amount);
    layout->addWidget(hint);
    layout->addLayout(buttons);
    // The focus starts on 取消, so an Enter at once clicks it through BaseDialog and rejects; only
    // F12 or a click on 确定 accepts.
    cancel->setFocus();
}

void ReturnCheckDialog::keyPressEvent(QKeyEvent* event)
{
    // F12 accepts before BaseDialog sees the key, whichever widget has the focus.
    if (event->key() == Qt::Key_F12) {
        accept();
        return;
    }
    BaseDialog::keyPressEvent(event);
}

BillBrowserDialog::BillBrowserDialog(cashier::BillBrowser& browser, QWidget* parent)
    : BaseDialog(parent), browser_(browser), start_(new QLineEdit(this)), end_(new QLineEdit(this)),
      cashier_(new QLineEdit(this)), billNo_(new QLineEdit(this)),
      bills_(ReadOnlyTable({QStringLiteral("时间"), QStringLiteral("单号"), QStringLiteral("金额"),
                            QStringLiteral("收银员"), QStringLiteral("业务员"), QStringLiteral("会员卡号"),
                            QStringLiteral("仓库"), QStringLiteral("团号")},
                           this)),
      lines_(ReadOnlyTable({QStringLiteral("商品代码"), QStringLiteral("条形码"), QStringLiteral("商品名称"),
                            QStringLiteral("单位"), QStringLiteral("数量"), QStringLiteral("单价"),
                            QStringLiteral("折扣"), QStringLiteral("金额")},
                           this))
{
    setObjectName(QStringLiteral("frmBrowseBill"));
    setWindowTitle(QStringLiteral("浏览POS单"));
    // In the mask the date digits are required and the hour and minute digits optional; unfilled
    // places show as '_'.
    for (QLineEdit* field : {start_, end_})
        field->setInputMask(QStringLiteral("0000-00-00 99:99;_"));
    start_->setObjectName(QStringLiteral("start"));
    end_->setObjectName(QStringLiteral("end"));
    cashier_->setObjectName(QStringLiteral("cashier"));
    billNo_->setObjectName(QStringLiteral("billNo"));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("开始时间："), start_);
    fields->addRow(QStringLiteral("结束时间："), end_);
    fields->addRow(QStringLiteral("收银员："), cashier_);
    fields->addRow(QStringLiteral("单号："), billNo_);
    auto* searchButton = new QPushButton(QStringLiteral("查询(F1)"), this);
    auto* printButton = new QPushButton(QStringLiteral("打印(F9)"), this);
    auto* returnButton = new QPushButton(QStringLiteral("退货(F12)"), this);
    auto* closeButton = new QPushButton(QStringLiteral("退出(ESC)"), this);
    // The buttons never take the focus, so Enter and the arrows stay on the fields and tables; the
    // buttons act only on a click or their function key.
    for (QPushButton* b : {searchButton, printButton, returnButton, closeButton})
        b->setFocusPolicy(Qt::NoFocus);
    connect(searchButton, &QPushButton::clicked, this, &BillBrowserDialog::search);
    connect(printButton, &QPushButton::clicked, this, [this] { browser_.reprintCurrent(); });
    connect(returnButton, &QPushButton::clicked, this, &BillBrowserDialog::returnBill);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {searchButton, printButton, returnButton, closeButton})
        buttons->addWidget(b);
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);

    // Signals raised while the table is refilled, a row of -1 from clearing, and a repeat of the
    // current bill are all ignored, so the lines are reloaded only when the cashier moves to
    // another bill.
    connect(bills_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (filling_ || row < 0 || row == browser_.currentBill())
            return;
        browser_.setCurrentBill(row);
        showLines();
    });
    connect(lines_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!filling_ && row >= 0)
            browser_.setCurrentLine(row);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(bills_, 3);
    layout->addWidget(lines_, 2);
    layout->addWidget(new QLabel(QStringLiteral("说明： F4 单据表格  F5 商品明细表格"), this));
    resize(900, 600);

    // The fields start with the texts held in the browser, and search writes them back.
    start_->setText(browser_.startText);
    end_->setText(browser_.endText);
    cashier_->setText(browser_.cashierCode);
    billNo_->setText(browser_.billNoText);
    showBills();
    bills_->setFocus();
}

void BillBrowserDialog::search()
{
    browser_.startText = start_->text();
    browser_.endText = end_->text();
    browser_.cashierCode = cashier_->text();
    browser_.billNoText = billNo_->text();
    // A bad start or end field gets the focus, and the tables are not refreshed.
    switch (browser_.search()) {
    case cashier::BillBrowser::BadField::Start: focusField(start_); return;
    case cashier::BillBrowser::BadField::End: focusField(end_); return;
    case cashier::BillBrowser::BadField::None: break;
    }
    showBills();
}

void BillBrowserDialog::showBills()
{
    filling_ = true;
    const auto& bills = browser_.bills();
    // setRowCount keeps existing rows, and SetRow replaces every item in each row.
    bills_->setRowCount(int(bills.size()));
    for (int r = 0; r < int(bills.size()); ++r) {
        const cashier::BrowsedBill& b = bills[r];
        SetRow(bills_, r, {b.header.billDate.toString(QString::fromLatin1(hv::kDateTimeFormat)), b.header.billNo,
                           Amount(b.header.amount), b.operatorName, b.exeManName, b.header.insiderCode, b.storeName,
                           b.header.teamNo});
    }
    // The selection is restored while filling_ is still set, so the bills handler does not treat
    // it as a move.
    if (browser_.currentBill() >= 0)
        bills_->setCurrentCell(browser_.currentBill(), 0);
    filling_ = false;
    // The lines are always redrawn after the bills, because a search can change the current bill.
    showLines();
}

void BillBrowserDialog::showLines()
{
    filling_ = true;
    const auto& lines = browser_.lines();
    lines_->setRowCount(int(lines.size()));
    for (int r = 0; r < int(lines.size()); ++r) {
        const cashier::BillLine& l = lines[r];
        SetRow(lines_, r, {l.code, l.barCode, l.name, l.unit1, hv::GeneralText(l.quantity),
                           hv::Format("%.2f", l.price), l.discount.toShortText(), Amount(l.amount)});
    }
    if (browser_.currentLine() >= 0)
        lines_->setCurrentCell(browser_.currentLine(), 0);
    filling_ = false;
}

void BillBrowserDialog::returnBill()
{
    // The browser is given this dialog; only when it reports that a return was chosen is the
    // browser closed as accepted.
    if (browser_.chooseReturn(*this))
        accept();
}

bool BillBrowserDialog::confirmReturn(const QString& billNo, hv::Money realAmount)
{
    // The check is modal over the browser; only an accepted check counts as confirmation.
    ReturnCheckDialog check(billNo, realAmount, this);
    return check.exec() == QDialog::Accepted;
}

// An empty override means Enter on the last field neither clicks a default button nor accepts.
void BillBrowserDialog::finishByEnter(QWidget*)
{
    // Enter on the last field does not close the browser.
}

void BillBrowserDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // In either time field, Enter searches at once instead of moving to the next field.
    if (enter && (focusWidget() == start_ || focusWidget() == end_)) {
        search();
        return;
    }
    // Function keys are handled before BaseDialog; Esc falls through to it, which rejects the
    // dialog.
    switch (event->key()) {
    case Qt::Key_F1: search(); return;
    case Qt::Key_F4: bills_->setFocus(); return;
    case Qt::Key_F5: lines_->setFocus(); return;
    case Qt::Key_F8: focusField(start_); return;
    case Qt::Key_F9: browser_.reprintCurrent(); return;
    case Qt::Key_F12: returnBill(); return;
    default: break;
    }
    BaseDialog::keyPressEvent(event);
}

void WidgetBillBrowserWindow::showBrowser(cashier::BillBrowser& browser)
{
    // The dialog lives on the stack under parent_; exec blocks until it closes, and its result is
    // not used here.
    BillBrowserDialog dialog(browser, parent_);
    dialog.exec();
}

} // namespace ui
