#pragma once
#include "OpenBill.h"
#include "SaleEngine.h"
#include "Sessions.h"

#include <QString>
#include <functional>
#include <vector>

namespace cashier {

// A stored bill as the bill browser lists it: its header with the names of
// its cashier, salesperson and store.
struct BrowsedBill {
    BillHeader header;
    QString operatorCode, operatorName;
    QString exeManCode, exeManName;
    QString storeName;
};

// The return check window "退货核对": the bill's number and amount in large
// type; true when the cashier confirms (F12), false on Esc.
class ReturnCheck {
public:
    virtual ~ReturnCheck() = default;
    virtual bool confirmReturn(const QString& billNo, hv::Money realAmount) = 0;
};

// The bill browser "浏览POS单" ("37/"): the bills of the till's store over a
// time range, online from the back office, offline from the local store, with
// the lines of the highlighted one. Every typed text reaches the query as a
// bound value.
class BillBrowser {
public:
    // Date-time fields are typed as "yyyy-MM-dd hh:mm".
    static inline const QString kFieldFormat = QStringLiteral("yyyy-MM-dd hh:mm");
    static inline const QString kBadDate = QStringLiteral("输入的日期格式不对！");
    static inline const QString kNoRight = QStringLiteral("你没有权限使用该功能！");

    BillBrowser(SaleEngine& engine, DialogHost& dialogs);

    // On showing: today from 00:00 to the business time, the cashier's own code.
    void showStart();

    // The search fields.
    QString startText, endText, cashierCode, billNoText;

    enum class BadField { None, Start, End };
    // F1, or Enter in a date field: a field that is no date-time is told
    // "输入的日期格式不对！" and named, and the list stays as it was. Query
    // errors are told. The first bill becomes the highlighted one.
    BadField search();

    const std::vector<BrowsedBill>& bills() const { return bills_; }
    int currentBill() const { return currentBill_; }
    // Highlights a bill and reads its lines (the first line current).
    void setCurrentBill(int row);
    const std::vector<BillLine>& lines() const { return lines_; }
    int currentLine() const { return currentLine_; }
    void setCurrentLine(int row) { currentLine_ = lines_.empty() ? -1 : std::clamp(row, 0, int(lines_.size()) - 1); }

    // F12: right 6, then the return check of the highlighted bill. True when
    // confirmed: the browser closes with its return mark set.
    bool chooseReturn(ReturnCheck& check);
    bool returnChosen() const { return returnChosen_; }

    // The highlighted bill; null when none.
    const BrowsedBill* current() const;

    // F9: prints the highlighted bill again; set by the till (it needs the printer).
    std::function<void(const BrowsedBill& bill, const std::vector<BillLine>& lines)> reprint;
    void reprintCurrent()
    {
        if (const BrowsedBill* bill = current(); bill && reprint)
            reprint(*bill, lines_);
    }

private:
    CashierEnv& env() { return engine_.env(); }
    void readLines();

    SaleEngine& engine_;
    DialogHost& dialogs_;
    std::vector<BrowsedBill> bills_;
    int currentBill_ = -1;
    std::vector<BillLine> lines_;
    int currentLine_ = -1;
    bool returnChosen_ = false;
};

// The store's bills between two typed times ("yyyy-MM-dd hh:mm", seconds :00
// and :59 added), of one cashier's code when given: the condition over
// PosBill a and PosOperator b with its bound values. A field that is no
// date-time is told "输入的日期格式不对！" and named.
struct StoreBillRange {
    BillBrowser::BadField bad = BillBrowser::BadField::None;
    QString filter;
    hv::Params params;
};
StoreBillRange ReadStoreBillRange(CashierEnv& env, const QString& startText, const QString& endText,
                                  const QString& cashierCode);

// What the bill browser hands back when it closes with a return: the chosen
// bill, its lines and the line the cashier stood on.
struct ReturnChoice {
    BrowsedBill bill;
    std::vector<BillLine> lines;
    int fromLine = 0;
};

// The window of the bill browser, shown by widgets.
class BillBrowserWindow {
public:
    virtual ~BillBrowserWindow() = default;
    // Runs the browser until it closes (Esc, or a confirmed return).
    virtual void showBrowser(BillBrowser& browser) = 0;
};

// Back on the main screen after a return was chosen: the open bill, which must
// have no lines ("当前单没有结帐，不能新增退货！" otherwise), takes the chosen
// bill as its origin (OriginalBillNo, OriginalAmount, OriginalPayTypeId) and its
// lines from fromLine to the last, with Quantity and Amount negated and
// everything else as stored. False when nothing was copied.
bool MakeReturnBill(SaleEngine& engine, const BrowsedBill& bill, const std::vector<BillLine>& lines, int fromLine);

} // namespace cashier
