#pragma once
#include "Completion.h"
#include "RawPrinter.h"
#include "SaleEngine.h"

#include <QChar>
#include <QString>
#include <optional>

// The self-service checkout's sale screen as rules: what it shows and what
// its keys, touches and ticks do to the open bill of the shared sale engine.
namespace kiosk {

inline const QString kAppTitle = QStringLiteral("岚栩自助收银系统");
inline const QString kScanTitle = QStringLiteral("扫描商品");
inline const QString kScanHint = QStringLiteral("请将商品上的条码对准扫描口");
inline const QString kPictureFile = QStringLiteral("ClientPicture.jpg");
inline const QString kPayFailSound = QStringLiteral("payfail.wav");
inline const QString kPayOkSound = QStringLiteral("payok.wav");
inline const QString kStoredValuePaid = QStringLiteral("会员卡支付成功！");
inline constexpr int kIdleSeconds = 60;

// Digits a keyboard-type scanner typed since its last Enter. Anything but a
// digit empties it, so codes with letters and stray bytes never reach the
// lookup; a run of digits longer than any code is kept only up to kLimit.
class KeystrokeBuffer {
public:
    static constexpr int kLimit = 128;
    // A typed character; Enter answers the code (possibly empty) and empties the buffer.
    std::optional<QString> type(QChar c);
    std::optional<QString> enter();
    void clear() { text_.clear(); overlong_ = false; }
    const QString& text() const { return text_; }

private:
    QString text_;
    bool overlong_ = false;
};

// The total panel.
QString TotalText(hv::Money due);
// The top bar's countdown.
QString CountdownText(int seconds);

// Prints the open bill as it stands when the till prints receipts; a printer's problem is logged in the
// program folder and never reaches the customer.
void PrintOpenBill(cashier::SaleEngine& engine, devices::RawPrinter& printer);
// The whole due of the open bill settles from the member's stored value:
// a stored-value card whose balance covers it, or nothing to pay at all.
bool BalanceCoversBill(const cashier::SaleEngine& engine);

class KioskSale {
public:
    KioskSale(cashier::SaleEngine& engine, devices::RawPrinter& printer);

    // --- what the screen shows ---
    bool scanPromptShown() const { return scanPrompt_; }
    bool returnShown() const { return returnShown_; }
    const QString& topBar() const { return topBar_; }
    const QString& totalText() const { return totalText_; }
    int idleSeconds() const { return idle_; }
    bool tickRunning() const { return ticking_; }
    bool memberPanelShown() const { return memberPanel_; }
    QString memberCardText() const;
    QString memberNameText() const;
    QString memberBalanceText() const;
    QString memberValidText() const;
    // The (hidden) whole-bill discount field.
    const QString& discountField() const { return discountField_; }

    // The window shows: empty buffer, countdown 60, ticking, scan prompt.
    void shown();
    // Any key down, before the character arrives.
    void keyDown();
    // A character typed into the window (a scanner's digit or Enter).
    void type(QChar c);
    void enter();

    // Adds the goods of a scanned code: quantity 1, discount 100, no price.
    // Then refreshes the total whatever happened.
    cashier::EntryResult addCode(const QString& code);
    // The line buttons and cells.
    void minus(int row);
    void plus(int row);
    void deleteLine(int row);
    // A quantity typed into the quantity cell; false (told) when it is no number.
    bool typeQuantity(int row, const QString& text);

    // The one-second tick; true when it reset the kiosk.
    bool tick();
    // "返回", or the countdown at 0: the open bill is dropped unsaved.
    void reset();

    // "会员": the tick stops while the member entry is open.
    void memberEntryOpened();
    // The member entry closed: accepted with its card's valid date text, or not.
    void memberEntryClosed(bool accepted, const QString& validDateText);

    // "确认付款". NeedsScreen: the electronic payment screen takes over and
    // paymentScreenClosed follows.
    enum class Payment { Refused, StoredValuePaid, StoredValueFailed, NeedsScreen };
    Payment startPayment();
    // The payment screen closed; paid or not. False answers: play payfail.wav.
    void paymentScreenClosed(bool paid);
    // The balance covers the bill: CardAmount3 takes it all, saved, printed. Empty on success.
    QString payFromStoredValue();

    void refreshTotal();
    cashier::SaleEngine& engine() { return engine_; }

private:
    void restartIdle();
    void startNewBill();
    void changeQuantity(int row, double quantity);
    bool hasGoods(int row) const;
    hv::Prompter& prompter() { return engine_.env().prompter; }

    cashier::SaleEngine& engine_;
    devices::RawPrinter& printer_;
    KeystrokeBuffer buffer_;
    bool scanPrompt_ = true;
    bool returnShown_ = false;
    bool ticking_ = false;
    bool memberPanel_ = false;
    int idle_ = kIdleSeconds;
    QString topBar_;
    QString totalText_;
    QString validDateText_;
    QString discountField_ = QStringLiteral("100");
};

} // namespace kiosk
