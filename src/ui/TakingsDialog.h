#pragma once
#include "BaseDialog.h"
#include "TakingsStatistics.h"

class QLineEdit;

namespace ui {

// "统计收银金额": the start and end of the range; Enter in the end field
// totals and prints, Esc closes.
class TakingsDialog : public BaseDialog {
    Q_OBJECT
public:
    TakingsDialog(cashier::TakingsStatistics& statistics, QWidget* parent = nullptr);
    QLineEdit* startField() const { return start_; }
    QLineEdit* endField() const { return end_; }

protected:
    void finishByEnter(QWidget* field) override;

private:
    cashier::TakingsStatistics& statistics_;
    QLineEdit* start_;
    QLineEdit* end_;
};

// "查看收银总金额": the day's amount, real amount and write-offs, read-only; "关闭" closes.
class DayTakingsDialog : public BaseDialog {
    Q_OBJECT
public:
    DayTakingsDialog(const std::optional<cashier::DayTakings>& takings, QWidget* parent = nullptr);
};

class WidgetTakingsWindow : public cashier::TakingsWindow {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void showTakings(cashier::TakingsStatistics& statistics) override;
    void showDayTakings(const std::optional<cashier::DayTakings>& takings) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace ui
