/*
 * Holds two modal dialogs for the till's takings. TakingsDialog edits a start and end time held in
 * a cashier::TakingsStatistics and, on Enter, passes them to statistics_.confirm(); the outcome
 * decides which field takes the focus or whether the dialog closes. DayTakingsDialog shows three
 * money figures read-only. WidgetTakingsWindow opens either dialog over its stored parent.
 */
#include "TakingsDialog.h"

#include "Utils.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

TakingsDialog::TakingsDialog(cashier::TakingsStatistics& statistics, QWidget* parent)
    : BaseDialog(parent), statistics_(statistics), start_(new QLineEdit(this)), end_(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmTotalAmount"));
    setWindowTitle(QStringLiteral("统计收银金额"));
    // In the mask, "0" requires a digit and "9" allows a blank. The date part must therefore be
    // complete while the hours and minutes may be left empty, and "_" fills the blank positions.
    for (QLineEdit* field : {start_, end_})
        field->setInputMask(QStringLiteral("0000-00-00 99:99;_"));
    start_->setObjectName(QStringLiteral("start"));
    end_->setObjectName(QStringLiteral("end"));
    start_->setText(statistics.startText);
    end_->setText(statistics.endText);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("开始时间："), start_);
    layout->addRow(QStringLiteral("结束时间："), end_);
    resize(360, 120);
    focusField(start_);
}

// The field argument is ignored: Enter from either field saves both texts and confirms.
void TakingsDialog::finishByEnter(QWidget*)
{
    statistics_.startText = start_->text();
    statistics_.endText = end_->text();
    switch (statistics_.confirm()) {
    // A bad start or end moves the focus to that field. Printed closes the dialog. NoPrinter and
    // Failed keep it open with the values as entered.
    case cashier::TakingsStatistics::Outcome::BadStart: focusField(start_); return;
    case cashier::TakingsStatistics::Outcome::BadEnd: focusField(end_); return;
    case cashier::TakingsStatistics::Outcome::Printed: accept(); return;
    case cashier::TakingsStatistics::Outcome::NoPrinter:
    case cashier::TakingsStatistics::Outcome::Failed: return;
    }
}

DayTakingsDialog::DayTakingsDialog(const std::optional<cashier::DayTakings>& takings, QWidget* parent)
    : BaseDialog(parent)
{
    setObjectName(QStringLiteral("frmLookTotalAmount"));
    setWindowTitle(QStringLiteral("查看收银总金额"));
    auto* layout = new QFormLayout(this);
    // value_or supplies default figures so all three rows are always laid out.
    const cashier::DayTakings shown = takings.value_or(cashier::DayTakings());
    const std::pair<const char*, hv::Money> rows[] = {
        {"应收总金额：", shown.amount},
        {"实收总金额：", shown.realAmount},
        {"抹零总金额：", shown.writeOff},
    };
    for (const auto& [label, value] : rows) {
        // Without takings, the fields stay blank instead of showing the default figures. With
        // takings, each amount is shown with two decimals.
        auto* field = new QLineEdit(takings ? value.toFixed2() : QString(), this);
        field->setReadOnly(true);
        // The labels are UTF-8 byte literals, hence QString::fromUtf8.
        layout->addRow(QString::fromUtf8(label), field);
    }
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addRow(close);
    // The focus starts on the button because the three fields are read-only.
    close->setFocus();
}

void WidgetTakingsWindow::showDayTakings(const std::optional<cashier::DayTakings>& takings)
{
    DayTakingsDialog dialog(takings, parent_);
    dialog.exec();
}

void WidgetTakingsWindow::showTakings(cashier::TakingsStatistics& statistics)
{
    TakingsDialog dialog(statistics, parent_);
    dialog.exec();
}

} // namespace ui
