#pragma once
#include "CommandServices.h"
#include "HotKeys.h"
#include "SaleEngine.h"
#include "Sessions.h"

#include <QString>
#include <functional>

namespace cashier {

// What the main screen shows besides the grid; the widgets mirror it.
struct TillScreen {
    QString line;                       // "货品:"
    QString quantity = QStringLiteral("1");
    QString price;
    QString discount = QStringLiteral("100");
    QString totalQuantity = QStringLiteral("0.00");
    QString amount;                     // "%7.2f", empty after "10/"
    QString billNo, cashier, machine, shift, salesman, store, teamNo, member, saleMode;
    hv::Money lastDue, lastPaid, lastChange;
    QString caption;                    // window title; empty until set

    static inline const QString kOnlineSale = QStringLiteral("连网销售");
    static inline const QString kOfflineSale = QStringLiteral("断网销售");
    void showSaleMode(bool online) { saleMode = online ? kOnlineSale : kOfflineSale; }
};

// Where the keys go: the input line, an open side field, or grid editing.
enum class TillFocus { Line, Quantity, Price, Discount, Grid };

enum class DiscountMode { SingleLine, WholeBill };

// A key as the input line receives it.
struct KeyStroke {
    int code = 0; // virtual-key number
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// Whether the widget should still do what the key does by default.
enum class KeyResult { Default, Consumed };

// The cashier's input line ("货品:") with its side fields, command table, hot
// keys and grid editing: the rules behind the main screen, without widgets.
class InputLine {
public:
    static inline const QString kNoRight = QStringLiteral("您没有授权使用该操作！");

    InputLine(SaleEngine& engine, DialogHost& dialogs, CommandServices& services);

    SaleEngine& engine() { return engine_; }
    TillScreen& screen() { return screen_; }
    const TillScreen& screen() const { return screen_; }
    TillFocus focus() const { return focus_; }
    DiscountMode discountMode() const { return discountMode_; }
    // 0 none, 1 single-line discount used, 2 whole-bill discount.
    int discountState() const { return discountState_; }
    void setDiscountState(int state) { discountState_ = state; }
    // The column open for grid editing (BillLinesModel::Column), -1 when closed.
    int gridColumn() const { return gridColumn_; }

    // Screens attached to the till; two or more send the amount to the customer screen.
    void setScreenCount(int n) { screens_ = n; }
    // Closing the main window ("16/"): the window asks the exit request.
    void setCloseWindow(std::function<void()> close) { closeWindow_ = std::move(close); }

    // The screen as the main window shows it first: labels from the bill and
    // the till, side fields at their defaults, the input line focused.
    void showStart();
    // Bill number, cashier, till and shift; member, salesperson and tour team empty.
    void showNewBillLabels();

    // --- the input line ---
    // A typed character (Enter is '\r'); with text on the line a hot key of
    // (line text, key name) replaces the line and runs as Enter.
    KeyResult keyPress(QChar c);
    // A key going down: hot keys on an empty line, arrow keys into the grid.
    KeyResult keyDown(const KeyStroke& key);
    // Enter: runs the trimmed line text.
    void dispatch();
    // Runs a text as if it had been typed and confirmed.
    void run(const QString& text);

    // --- side fields (Enter finishes them) ---
    void finishQuantity();
    void finishPrice();
    void finishDiscount();

    // --- grid editing ---
    // Up, Right, Down, Left (38, 39, 40, 37): false when nothing opened.
    bool openGrid(int arrowCode);
    // A key going down in the grid; column is where its cursor stands.
    KeyResult gridKeyDown(const KeyStroke& key, int column);
    KeyResult gridKeyPress(QChar c);
    // An edited value was written to the current line: post it, show totals.
    void gridEdited();
    // The grid's cursor moved to another line.
    void setCurrentRow(int row);

private:
    CashierEnv& env() { return engine_.env(); }
    bool right(int rightId);
    bool rightOrTell(int rightId);
    void tell(const QString& text, const QString& title = QStringLiteral("提示"), hv::Icon icon = hv::Icon::Information);
    void commandTail();
    void showTotals();
    void enterGoods(const QString& text);
    bool runCommand(const QString& text);
    void startNewBill(bool resetLineCounter);
    void afterSettled(const SettleOutcome& outcome, bool amountsOnly);
    void openSideField(TillFocus field);
    void closeGrid();
    // The commands that need more than a line.
    void settle();
    void onlinePayment(const QString& command);
    void deleteLine();
    void chooseStore();
    void holdBill();
    void recallBill();
    void member();
    void changeQuantity();
    void deleteBill();
    void switchSaleMode();
    void chooseSalesman();
    void makeGift();
    void tourTeam();
    void listPriceTotal();
    void clearSentBills();

    SaleEngine& engine_;
    DialogHost& dialogs_;
    CommandServices& services_;
    TillScreen screen_;
    TillFocus focus_ = TillFocus::Line;
    DiscountMode discountMode_ = DiscountMode::SingleLine;
    int discountState_ = 0;
    int gridColumn_ = -1;
    int screens_ = 1;
    std::function<void()> closeWindow_;
};

// The calculator ("31/"): POS.ini [Options] Calculator, or else the first of
// gnome-calculator, galculator and xcalc that exists; empty when none does.
QString FindCalculator(const QString& iniPath);
// Starts it without waiting; tells the person when there is none.
void StartCalculator(const QString& iniPath, hv::Prompter& prompter);

} // namespace cashier
