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
    QString discount = kFullPercent.toShortText();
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

    // How a command answers an operator who lacks its right.
    enum class Refusal {
        Told,        // "您没有授权使用该操作！"
        Silent,      // nothing shown
        GoodsLookup, // the text goes on to the goods lookup
    };

    InputLine(SaleEngine& engine, DialogHost& dialogs, CommandServices& services);

    SaleEngine& engine() { return engine_; }
    TillScreen& screen() { return screen_; }
    const TillScreen& screen() const { return screen_; }
    TillFocus focus() const { return focus_; }
    // The column open for grid editing (BillLinesModel::Column), -1 when closed.
    int gridColumn() const { return gridColumn_; }

    // Screens attached to the till; two or more send the amount to the customer screen.
    void setScreenCount(int n) { screens_ = n; }
    // The screen changed between keys (a weight came from the scale): the window shows it again.
    void setScreenChanged(std::function<void()> changed) { screenChanged_ = std::move(changed); }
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
    // Runs a text as if it had been typed and confirmed.
    void run(const QString& text);

    // A reading of the scale after "70/": the current line's new quantity,
    // checked as a typed quantity (a return needs its right), then the totals.
    void takeScaleWeight(const hv::CheckedNumber& weight);

    // --- side fields (Enter finishes them) ---
    void finishQuantity();
    void finishPrice();
    void finishDiscount();

    // --- grid editing ---
    // A key going down in the grid; column is where its cursor stands.
    KeyResult gridKeyDown(const KeyStroke& key, int column);
    KeyResult gridKeyPress(QChar c);
    // An edited value was written to the current line: post it, show totals.
    void gridEdited();
    // The grid's cursor moved to another line.
    void setCurrentRow(int row);

private:
    CashierEnv& env() { return engine_.env(); }
    // Enter: runs the trimmed line text.
    void dispatch();
    // Up, Right, Down, Left (38, 39, 40, 37): false when nothing opened.
    bool openGrid(int arrowCode);
    struct Command;
    // Every handler of the command table takes the command's text.
    using Handler = void (InputLine::*)(const QString& command);
    static const Command* findCommand(const QString& text);

    bool right(Right id);
    bool rightOrTell(Right id);
    void tell(const QString& text, const QString& title = QStringLiteral("提示"), hv::Icon icon = hv::Icon::Information);
    void commandTail();
    void showTotals();
    void enterGoods(const QString& text);
    bool runCommand(const QString& text);
    void startNewBill(bool resetLineCounter);
    void afterSettled(const SettleOutcome& outcome, bool amountsOnly);
    void openSideField(TillFocus field);
    void closeGrid();
    void openDiscount(DiscountMode mode);
    // The handlers of the command table.
    void settle(const QString& command);
    void onlinePayment(const QString& command);
    void singleLineDiscount(const QString& command);
    void wholeBillDiscount(const QString& command);
    void priceField(const QString& command);
    void quantityField(const QString& command);
    void deleteLine(const QString& command);
    void chooseStore(const QString& command);
    void holdBill(const QString& command);
    void recallBill(const QString& command);
    void member(const QString& command);
    void lock(const QString& command);
    void changeQuantity(const QString& command);
    void deleteBill(const QString& command);
    void switchSaleMode(const QString& command);
    void upload(const QString& command);
    void download(const QString& command);
    void openDrawer(const QString& command);
    void settings(const QString& command);
    void closeWindow(const QString& command);
    void changePassword(const QString& command);
    void hotKeyEditor(const QString& command);
    void redisplay(const QString& command);
    void calculator(const QString& command);
    void other(const QString& command);
    void chooseSalesman(const QString& command);
    void makeGift(const QString& command);
    void clearHeldBills(const QString& command);
    void browseBills(const QString& command);
    void takingsStatistics(const QString& command);
    void dayTakings(const QString& command);
    void salesDetail(const QString& command);
    void queryStock(const QString& command);
    void designReceiptTemplate(const QString& command);
    void tourTeam(const QString& command);
    void listPriceTotal(const QString& command);
    void clearSentBills(const QString& command);
    void openScale(const QString& command);

    SaleEngine& engine_;
    DialogHost& dialogs_;
    CommandServices& services_;
    TillScreen screen_;
    TillFocus focus_ = TillFocus::Line;
    DiscountMode discountMode_ = DiscountMode::SingleLine;
    int gridColumn_ = -1;
    int screens_ = 1;
    std::function<void()> closeWindow_;
    std::function<void()> screenChanged_;
};

// The calculator ("31/"): POS.ini [Options] Calculator, or else the first of
// gnome-calculator, galculator and xcalc that exists; empty when none does.
QString FindCalculator(const QString& iniPath);
// Starts it without waiting; tells the person when there is none.
void StartCalculator(const QString& iniPath, hv::Prompter& prompter);

} // namespace cashier
