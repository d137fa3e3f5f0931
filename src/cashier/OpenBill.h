#pragma once
#include "PayType.h"
#include "Money.h"
#include "TableOps.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace cashier {

using hv::kFullPercent;

// The tender columns of a bill: what paid it and the change handed back.
struct BillTenders {
    hv::Money cash;        // CashAmount: cash kept, net of change
    QString cardNo;        // CardNo: reference of the card slot, or the coupon numbers
    hv::PayType payType = hv::PayType::None; // PayTypeId: what the card slot holds
    hv::Money card;        // CardAmount1: the card slot
    hv::Money coupons;     // CardAmount2
    hv::Money storedValue; // CardAmount3
    hv::Money change;      // ChangeAmount

    // What the bill's tenders keep.
    hv::Money kept() const { return cash + card + coupons + storedValue; }
};

// The header of the bill being rung up: the columns of PosBill.
struct BillHeader {
    QString billNo;
    QDateTime billDate;
    int storeId = 0;
    int operatorId = 0;
    std::optional<int> exeManId;
    int classId = 0;
    int machineId = 0;
    QString insiderCode;
    hv::Money points;
    int discount = 100;
    hv::Money amount;
    hv::Money realAmount;
    hv::Money cashAmount;
    QString cardNo;
    hv::Money cardAmount1;
    hv::Money cardAmount2;
    hv::Money cardAmount3;
    hv::Money changeAmount;
    std::optional<int> payTypeId;
    bool isCloseOff = false;
    QString teamNo;
    QString originalBillNo;
    hv::Money originalAmount;
    int originalPayTypeId = 0;
    std::optional<int> isSent;
    std::optional<int> isSend;
    // Kept in memory only (PosBill has no such column): "免单" or "挂单" make
    // the settlement save without taking payment.
    QString memo;

    static QStringList columns();
    // One row with the PosBill columns, for BuildCommonInsert/InsertEachRow.
    hv::RowSet toRows() const;
    // Every tender column at once, so that no tender of an earlier attempt stays.
    void setTenders(const BillTenders& t);
    BillTenders tenders() const;
    // Before every tender dialog: no card reference, no card kind, no tender amounts, no change.
    void resetTenders() { setTenders({}); }
    static BillHeader fromRecord(const QSqlRecord& r);
};

// A line of the open bill: the columns of PosDetail plus the goods' Code,
// BarCode, Name, Model, Unit1, PointFlag and PointRate.
struct BillLine {
    QString billNo;
    int orderId = 0;
    int goodsId = 0;
    double quantity = 0;
    double price = 0;
    hv::Money discount = kFullPercent;
    hv::Money amount;
    double sprice1 = 0;
    QString memo;
    std::optional<int> pOrderId;
    QString deleteMark; // column Delete
    QString code;
    QString barCode;
    QString name;
    QString model;
    QString unit1;
    int pointFlag = 0;
    hv::Money pointRate;
    // In memory only: sold at a promotion whose total the save counts (SPMakeQty).
    bool promotionSale = false;

    static QStringList columns();
    static BillLine fromRecord(const QSqlRecord& r);
};

hv::RowSet LineRows(const std::vector<BillLine>& lines);

// The fields whose change runs a recalculation.
enum class LineField { Quantity, Price, Discount, Amount };

// The open bill as plain data. Lines are edited like the rows of a dataset:
// a setter puts the line into edit (remembering its values), post() runs the
// checks before and after, cancel() restores the remembered values (or drops
// a line that was being appended). A change of Quantity, Price, Discount or
// Amount calls the attached change handler at once, unless detached.
class OpenBill {
public:
    struct Handlers {
        std::function<void(int row, LineField field)> fieldChanged;
        // False refuses the post; the bill then cancels the line's changes.
        std::function<bool(int row)> beforePost;
        std::function<void(int row)> afterPost;
    };
    // Told about every change of lines, for a view.
    struct Observer {
        std::function<void()> reset;
        std::function<void(int row)> rowChanged;
    };

    // Before the first NewBill there is no header row.
    bool hasHeader() const { return header_.has_value(); }
    BillHeader& header();
    const BillHeader& header() const;
    void setHeader(const BillHeader& h) { header_ = h; }

    const std::vector<BillLine>& lines() const { return lines_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }
    const BillLine& line(int row) const { return lines_.at(row); }

    // The line the grid is on; -1 when there are no lines.
    int currentRow() const { return current_; }
    void setCurrentRow(int row);

    // Appends an empty line in edit state and makes it current.
    int appendLine();
    // Starts editing (a no-op when the line is already being edited).
    void edit(int row);
    bool isEditing() const { return editRow_ >= 0; }
    int editingRow() const { return editRow_; }
    // Runs beforePost; on refusal cancels the changes and returns false.
    // On success runs afterPost and returns true. No-op without an edit.
    bool post();
    void cancel();

    // Setters that run the change handler.
    void setQuantity(int row, double v);
    void setPrice(int row, double v);
    void setDiscount(int row, hv::Money v);
    void setAmount(int row, hv::Money v);
    // Plain fields (no handler).
    BillLine& mutableLine(int row);

    // Writes the bill number into every line, outside any edit.
    void stampBillNo(const QString& billNo);
    void removeLine(int row);
    void clearLines();
    // Replaces the lines without running any handler (recalled bills).
    void loadLines(std::vector<BillLine> lines);

    void setHandlers(Handlers h) { handlers_ = std::move(h); }
    void setObserver(Observer o) { observer_ = std::move(o); }

    // Detaches the change handler of some fields while it lives; reattaches
    // them when it goes, also when an error unwinds the stack.
    class Detach {
    public:
        Detach(OpenBill& bill, std::initializer_list<LineField> fields);
        ~Detach();
        Detach(const Detach&) = delete;
        Detach& operator=(const Detach&) = delete;

    private:
        OpenBill& bill_;
        unsigned saved_;
    };
    bool attached(LineField f) const { return (detached_ & bit(f)) == 0; }

private:
    static unsigned bit(LineField f) { return 1u << static_cast<unsigned>(f); }
    void changed(int row, LineField f);
    void notifyRow(int row);

    std::optional<BillHeader> header_;
    std::vector<BillLine> lines_;
    int current_ = -1;
    int editRow_ = -1;
    bool editIsAppend_ = false;
    BillLine editSnapshot_;
    unsigned detached_ = 0;
    Handlers handlers_;
    Observer observer_;
};

// How a member's card prices the bill.
enum class MemberDiscount {
    None = 0,        // no member
    MemberPrice = 1, // "会员价消费": the goods' member price of the card's level
    BySpending = 2,  // "累计消费折扣": a rate from the accumulated spending
    CardDiscount = 3 // any other kind: the card's fixed rate
};

// The kind of a member's card as held bills and open trades store it
// (MemberCardKind): a stored-value card pays from its balance.
enum class MemberCardKind { Ordinary = 1, StoredValue = 2 };
// The kind a stored number names: 2 is a stored-value card, anything else an ordinary one.
inline MemberCardKind MemberCardKindOf(int stored)
{
    return stored == static_cast<int>(MemberCardKind::StoredValue) ? MemberCardKind::StoredValue
                                                                    : MemberCardKind::Ordinary;
}

// The member card attached to the open bill; reset by every new bill.
struct CurrentMember {
    QString cardNo;
    QString holderName;
    QString holderTel;
    QString holderAddr;
    MemberCardKind cardKind = MemberCardKind::Ordinary;
    MemberDiscount discountMode = MemberDiscount::None;
    hv::Money rate = kFullPercent; // percent
    hv::Money balance;
    hv::Money spending;
    hv::Money points;

    bool isSet() const { return !cardNo.isEmpty(); }
    void reset() { *this = CurrentMember(); }
};

} // namespace cashier
