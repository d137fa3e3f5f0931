#pragma once
#include "KioskMember.h"
#include "KioskPayment.h"
#include "KioskSale.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QCheckBox;

namespace ui {

// The smallest side of a touch target, in pixels (15 mm at 96 dpi).
inline constexpr int kTouchTarget = 60;

// The self-service sale screen: the scan prompt over the list of lines, the
// total and member panels, "返回", "会员" and "确认付款". It shows the state
// of kiosk::KioskSale and forwards keys and touches to it.
class KioskWindow : public QWidget {
    Q_OBJECT
public:
    explicit KioskWindow(kiosk::KioskSale& sale, const QString& programFolder, QWidget* parent = nullptr);

    // The member entry and the payment screen, run modally by the owner.
    std::function<std::optional<QString>()> runMemberEntry; // the card's valid date text when accepted
    std::function<bool()> runPaymentScreen; // paid
    // F6: staff end the program.
    std::function<void()> staffExit;
    // F12 prints the open bill here when Printer is "有".
    devices::RawPrinter* printer = nullptr;

    // Redraws everything from the sale's state.
    void refresh();
    // The window may close (F6 only): customers cannot close it.
    void allowClose() { closeAllowed_ = true; }
    // Plays a sound file of the program folder without waiting; a missing file is silent.
    void playSound(const QString& file);

    QWidget* scanPrompt() const { return prompt_; }
    QTableWidget* lines() const { return table_; }
    QPushButton* returnButton() const { return return_; }
    QPushButton* memberButton() const { return member_; }
    QPushButton* payButton() const { return pay_; }
    QLabel* totalLabel() const { return total_; }
    QLabel* topBar() const { return countdown_; }
    QWidget* memberPanel() const { return memberPanel_; }
    QTimer& tickTimer() { return tick_; }
    // The minus and plus buttons of a row.
    QPushButton* minusButton(int row) const;
    QPushButton* plusButton(int row) const;

signals:
    void shown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillLines();
    void afterAction();
    void onMember();
    void onPay();
    void onCell(int row, int column);
    // A bill is open: the keyboard stays with the kiosk (no window switching by keys).
    void holdKeyboard();
    template <typename F> auto modal(F work);

    kiosk::KioskSale& sale_;
    QString folder_;
    QBoxLayout* body_ = nullptr;
    QWidget* side_ = nullptr;
    QWidget* prompt_ = nullptr;
    QLabel* picture_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* return_ = nullptr;
    QPushButton* member_ = nullptr;
    QPushButton* pay_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* countdown_ = nullptr;
    QWidget* memberPanel_ = nullptr;
    QLabel* memberCard_ = nullptr;
    QLabel* memberName_ = nullptr;
    QLabel* memberBalance_ = nullptr;
    QLabel* memberValid_ = nullptr;
    QTimer tick_;
    bool closeAllowed_ = false;
    bool grabbing_ = false;
};

// "电子支付（ESC退出）": shows kiosk::KioskPayment and forwards the scanner's keys.
class KioskPayDialog : public QDialog {
    Q_OBJECT
public:
    KioskPayDialog(kiosk::KioskPayment& payment, QWidget* parent = nullptr);
    QPushButton* queryButton() const { return query_; }
    QPushButton* returnButton() const { return return_; }
    QCheckBox* printBox() const { return print_; }
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finish();

    kiosk::KioskPayment& payment_;
    QLabel* countdown_ = nullptr;
    QLabel* amount_ = nullptr;
    QLabel* instruction_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* result_ = nullptr;
    QPushButton* query_ = nullptr;
    QPushButton* return_ = nullptr;
    QCheckBox* print_ = nullptr;
    QTimer tick_;
};

// "会员卡": the card or telephone number and the password on an on-screen keypad.
class KioskMemberDialog : public QDialog {
    Q_OBJECT
public:
    KioskMemberDialog(kiosk::KioskMemberEntry& entry, QWidget* parent = nullptr);
    QLineEdit* cardField() const { return card_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* key(const QString& caption) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void syncIn();
    void show(kiosk::KioskMemberEntry::Outcome outcome);
    kiosk::KioskMemberEntry::Field focusedField() const;

    kiosk::KioskMemberEntry& entry_;
    QLineEdit* card_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* countdown_ = nullptr;
    QList<QPushButton*> keys_;
    QTimer tick_;
};

// The self-closing message window: "确定(5s)" counting down to closing.
void ShowSelfClosingMessage(QWidget* parent, const QString& text);

} // namespace ui
