#pragma once
#include "BillLifecycle.h"
#include "CashierEnv.h"
#include "Money.h"
#include "OpenBill.h"

#include <QString>
#include <optional>
#include <variant>

namespace cashier {

// Price kinds of a line.
enum PriceKind { kListPrice = 0, kPromotionPrice = 1, kLowPrice = 2, kMemberPrice = 3 };

inline const QString kMemoPromotion = QStringLiteral("促销");
inline const QString kMemoLowPrice = QStringLiteral("特价");
inline const QString kMemoMemberPrice = QStringLiteral("会员价");
inline const QString kMemoGift = QStringLiteral("赠送");
inline const QString kMemoSecondTier = QStringLiteral("[促销2]");

struct PriceResult {
    double price = 0;        // 0 when the goods is not found
    int kind = kListPrice;
    hv::Money goodsDiscount; // percent; SPDiscount for a discount promotion
    double quantity = 0;     // possibly lowered to a promotion limit
    bool promotion = false;  // sold at the promotion: counts against its total when saved
};

// What a goods entry did, for the input line.
enum class EntryResult {
    Added,     // a new line (and its components)
    Merged,    // added to the current line's quantity
    NotFound,  // "没有找到该商品！" was shown
    ZeroPrice, // "价格为0的商品不能销售！" was shown
    Stopped,   // a scale label with a zero price or weight: nothing shown, the text stays
    Refused,   // the line checks refused the new line
};

// A sellable goods as the lookup found it.
struct FoundGoods {
    int goodsId = 0;
    QString code, barCode, name, model, unit1;
    double unitRate = 0;
    double sprice1 = 0;
    double pkPrice = 0;
    int pointFlag = 0;
    hv::Money pointRate;
    int isCombine = 0;
    int isStock = 0;
};

// A found goods ready to become a line: how much, at what price and discount.
struct GoodsEntry {
    FoundGoods goods;
    double quantity = 0;
    double price = 0;
    hv::Money discount;
    int kind = kListPrice;
    bool promotionSale = false; // counts against its promotion's total when saved
    bool priceGiven = false;    // typed, or from a package or scale label: the system does not price it
    bool scale = false;         // from a scale label: never merged into the current line
};

// The find step of a goods entry: the goods to add, or why the entry stops.
using GoodsFind = std::variant<GoodsEntry, EntryResult>;

// Which discount the open bill has taken; each bars the other.
enum class DiscountState { None, SingleLine, WholeBill };

// What the discount field is open for.
enum class DiscountMode { SingleLine, WholeBill };

struct BillTotals {
    double quantity = 0;
    hv::Money discountAmount;
    hv::Money amount;
};

// The open bill of a till with its pricing, goods entry and life. Queries that
// depend on the sale mode run on the link's current connection.
class SaleEngine {
public:
    // Every sale at this counter is saved with its member effects, coupon
    // closing and, for a stored-value member, the debit of icDebit's card.
    SaleEngine(CashierEnv& env, IcCardDebit& icDebit);
    SaleEngine(const SaleEngine&) = delete;
    SaleEngine& operator=(const SaleEngine&) = delete;

    CashierEnv& env() { return env_; }
    OpenBill& bill() { return bill_; }
    const OpenBill& bill() const { return bill_; }
    CurrentMember& member() { return member_; }
    const CurrentMember& member() const { return member_; }

    // OrderId of the next line; 1 on a new bill.
    int lineCounter() const { return lineCounter_; }
    void setLineCounter(int n) { lineCounter_ = n; }
    // What the lines save against list price, and the total quantity, as of
    // the last ComputeBillTotals.
    hv::Money discountAmount() const { return discountAmount_; }
    double totalQuantity() const { return totalQuantity_; }

    // --- pricing ---
    BillTotals computeBillTotals();
    // "." : the line with this OrderId and its components; false when none has it.
    bool deleteLineWithComponents(int orderId);
    // F12 in the grid: the current line only.
    void deleteCurrentLine();

    // --- goods entry ---
    // Finds the goods of a typed or scanned text and prices it; price 0 lets
    // the system price the goods. Tells the person why an entry stops.
    GoodsFind findGoodsEntry(const QString& text, hv::Money discount, double quantity, double price);
    // The line of a found goods: merged into the current line or appended, with
    // its components. A failure halfway leaves the bill as it was.
    EntryResult addGoodsLine(const GoodsEntry& entry);
    // findGoodsEntry, then addGoodsLine.
    EntryResult enterGoods(const QString& text, hv::Money discount, double quantity, double price);

    // --- discounts, member, line changes ---
    DiscountState discountState() const { return discountState_; }
    // The percent of a whole-bill discount (the member's rate or the one
    // typed), which the discount field shows and later goods take; 100 when none.
    hv::Money wholeBillDiscount() const { return wholeBillDiscount_; }
    // A new bill's discount state: none taken.
    void clearDiscountState()
    {
        discountState_ = DiscountState::None;
        wholeBillDiscount_ = kFullPercent;
    }
    // A recalled bill's discount state, as it was held.
    void restoreDiscountState(DiscountState s, hv::Money wholeBill)
    {
        discountState_ = s;
        wholeBillDiscount_ = s == DiscountState::WholeBill ? wholeBill : kFullPercent;
    }
    // Why the discount field cannot open in this mode now; empty when it can.
    QString discountRefusal(DiscountMode mode) const;
    // A confirmed discount field. Below 100 % and with no discount taken yet, a
    // single-line discount waits for the next goods and a whole-bill discount
    // is set on every line. True when lines changed.
    bool applyDiscount(DiscountMode mode, hv::Money percent);
    // The member dialog accepted member(): its card goes on the header and
    // every line is repriced for it. True when its rate becomes the whole
    // bill's discount (card discount modes 2 and 3).
    bool applyMember();
    // The member dialog failed: the card found so far is dropped.
    void dropMember();
    // "35/": the current line becomes a gift at price 0.
    void makeCurrentLineGift();
    // "9/": the current line's new quantity.
    void changeCurrentQuantity(double quantity);
    // What the lines cost at list price.
    hv::Money listPriceTotal() const;

    // --- bill life ---
    QString nextBillNo(bool consume);
    // At start-up in online sale mode.
    void syncBillCounter();
    // Header reset, current member and discount state cleared, discount amount 0, salesperson cleared.
    void newBill();
    // Empties the lines and sets the line counter to 1 (the callers' part of a new bill).
    void clearLines();
    void assignBillNumber();
    // Before the settlement dialog ("+"), the online payments and "62/": the
    // check (its reason is returned and nothing changes), then readyForPayment().
    QString prepareSettlement();
    // The bill number and business time, the totals and no tenders yet.
    void readyForPayment();
    // Saves the open bill (SaveBill). A bill whose earlier save ended with an
    // unknown outcome keeps its number and time. A sale saved at the till adds
    // its points to the member and takes its card part from a stored-value
    // member's balance, so that its receipt shows them after the sale.
    SaveResult saveBill(SaveMode mode);
    // A bill kept beside a payment trade that the platform charged (or a
    // refund it made) while its save had not ended: saved as a sale at the till
    // under its own number and time, with the same rules as the open bill's
    // save; a copy already on the back office with that number, time and
    // amount is this bill. The open bill is untouched.
    SaveResult saveKeptBill(const BillHeader& header, const std::vector<BillLine>& lines, MemberCardKind memberCardKind);
    // The last save failed in a way that may have reached the back office.
    bool saveOutcomeUnknown() const { return doubtfulSave_.has_value(); }
    // A payment trade went out under the bill's number (or the bill was
    // renumbered after one): the bill keeps this number and time until it is
    // saved or a new bill starts, and a new bill never takes it again, so the
    // platform never sees it reused.
    void holdBillNumber();

    // --- a recalled held bill ---
    // The held number the open bill was recalled from, empty when none. Its
    // held rows stay in the store until the bill ends (saved, held again, or
    // dropped for the next bill), so that a till stopped meanwhile offers it again.
    const QString& recalledHeldNo() const { return recalledHeldNo_; }
    void setRecalledHeldNo(const QString& heldNo) { recalledHeldNo_ = heldNo; }

private:
    PriceResult priceGoods(int goodsId, double quantity);
    // The second-tier price for the quantity, or 0.
    double quantityBreakPrice(int goodsId, double quantity);
    void recalcLine(int row, LineField changed);
    void amountEdited(int row);
    void expandCombination(int goodsId, int parentOrderId);
    // PosOptions ScaleBarcodePrefix on the current connection, "24" when empty.
    QString scaleBarcodePrefix() const;
    // Empty text, or the reason the bill cannot be settled.
    QString checkBillBeforeSettle() const;
    // The line checks run before every post; false refuses the post.
    bool checkLine(int row);
    // A return of a stored bill takes back no more of a goods than that bill
    // sold less earlier returns of it: the refusal naming the goods, or nullopt.
    std::optional<QString> returnLimitRefusal(std::optional<int> onlyGoods = {}) const;
    void afterPost(int row);
    void rescaleComponents(int row);
    EntryResult placeGoodsLine(const GoodsEntry& entry);
    // Appends a line for the goods under the next line number; the caller prices and posts it.
    int appendGoodsLine(int goodsId, const QString& code, const QString& barCode, const QString& name,
                        const QString& unit1);
    QDate today() const;
    // Business time; a back office lost on the way switches to offline sale and the local clock answers.
    QDateTime businessTimeOrLocal();
    SaveResult save(const BillHeader& header, const std::vector<BillLine>& lines, MemberCardKind memberCardKind, SaveFlags flags);
    // The open bill ended: the held rows it was recalled from go.
    void releaseRecalledHeldBill();

    CashierEnv& env_;
    OpenBill bill_;
    CurrentMember member_;
    IcCardDebit& icDebit_;
    int lineCounter_ = 1;
    DiscountState discountState_ = DiscountState::None;
    hv::Money wholeBillDiscount_ = kFullPercent;
    hv::Money discountAmount_;
    double totalQuantity_ = 0;
    bool rescaling_ = false;
    QString recalledHeldNo_;
    // A save whose outcome is unknown (the back office was lost during it):
    // until the bill is saved, it keeps this number and time, so that a copy
    // the back office may hold is recognised as this bill.
    struct DoubtfulSave {
        QString billNo;
        QDateTime billDate;
    };
    std::optional<DoubtfulSave> doubtfulSave_;
    std::optional<DoubtfulSave> heldNumber_;
};

// A line of quantity 0 is never posted, however its quantity was typed.
inline const QString kZeroQuantityText = QStringLiteral("输入的数量不能为0！");

// Rounds like decimal formatting with the given number of decimals ("#.00"):
// the value's 15 significant digits, halves away from zero.
double FormatRound(double value, int decimals);

} // namespace cashier
