#pragma once
#include "CashierEnv.h"
#include "Db.h"
#include "ServerLink.h"
#include "OpenBill.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

namespace cashier {

// Bill number: machine code + "yyyyMMdd" + running number padded to four digits.
QString FormatBillNo(const QString& machineCode, const QDate& day, int maxNo);

// The counter MaxBillNo of the local store. A day before today starts today
// at 1; a day after today stays. A missing row is made after this till's
// greatest bill number in the local store, or today at 1.
QString NextBillNo(const hv::Db& store, const QString& machineCode, const QDate& today, bool consume);
// After a bill saved at the till.
void AdvanceBillCounter(const hv::Db& store, const QDate& today);
// The same inside a transaction the caller holds on the store.
void AdvanceCounterInTransaction(const hv::Db& store, const QDate& today);
// After a failed save: the next day from 1, so the failed number is never met again.
void SkipCounterDay(const hv::Db& store);
// The statement SkipCounterDay runs, rendered for the engine.
QString SkipCounterDaySql(hv::DbKind kind);
// Puts the counter after the greatest bill number of this till found in the
// local store or on the back office (server may be invalid: local only),
// creating the counter row when the store has none.
void SyncBillCounter(const hv::Db& store, const hv::Db& server, int machineId);

// Who saves a bill, and so what the save does besides storing it.
enum class SaveMode {
    // A sale at the till: the bill counter moves on with the bill, an IC card
    // may be debited, a back office lost during the save switches to offline sale.
    TillSale,
    // The upload's delivery of a bill saved offline before: its number and
    // counter stay as they are, and a copy on the back office with the same
    // number, time and amount is this bill, delivered already.
    UploadDelivery,
};

// Where a save left the bill.
enum class SaveResult {
    Failed,            // the person was told why
    SavedOnBackOffice, // online, with the stock movements
    SavedLocally,      // offline, in the local store as an unsent bill
};

// The IC card of a stored-value member, debited by a sale at the till. The
// card and the bill cannot change in one transaction: the debit is taken
// inside the save's transaction, before it commits, and the outcome of the
// save decides afterwards whether it stays or goes back to the card.
class IcCardDebit {
public:
    virtual ~IcCardDebit() = default;
    // Takes CardAmount3 from the member's card on the reader. Throws to abort the save.
    virtual void debit(const BillHeader& header) = 0;
    // The save of that bill ended: saved, failed for certain, or failed with an
    // outcome that is unknown (the back office was lost during it).
    virtual void settle(const BillHeader& header, SaveResult result, bool outcomeUnknown) = 0;
};

inline const QString kSaveDuplicateText = QStringLiteral("单据保存失败！可能已存在相同的单号。请删除该单后，重新输入。");
inline const QString kSaveFailedPrefix = QStringLiteral("单据保存失败！原因：");

// Lines sold at a promotion count against its total (SPMakeQty) when the bill
// is saved; a count beyond the promotion's limit (SPQuantity) is refused with
// an error, so that two tills cannot oversell it.
void CountPromotionSales(const hv::Db& db, const std::vector<BillLine>& lines);

// What the delivery of a bill sold earlier found on the back office: the bill
// is delivered all the same, and these are reported for the shop to follow up.
struct DeliveryFindings {
    QStringList couponsNotOpen;            // closed on another bill meanwhile
    std::optional<hv::Money> overdrawnBalance; // the stored-value card's balance, now below 0
};

struct SaveFlags {
    // An earlier save of this bill ended with an unknown outcome: a copy on the
    // back office with the same number, time and amount is this bill. Always so for an upload.
    bool mayBeDelivered = false;
    // Set when the back office was lost during the save: it may hold the bill although the save failed.
    bool* outcomeUnknown = nullptr;
    // The caller made sure the link answers (the upload: once for its bills,
    // again after the link broke), so the save does not check it first.
    bool linkChecked = false;
    // A delivery's findings; may be null.
    DeliveryFindings* findings = nullptr;
};

// Saves a paid bill in one transaction:
// online on the back office with the stock movements, offline in the local
// store as an unsent bill; at the till the bill counter moves on with it.
// The bill's member effects and coupon closing are part of that transaction;
// a sale at the till to a stored-value member also debits the IC card when a
// card key is configured (icDebit may be null only for a delivery).
// Tells the person about a failure: only a bill number really taken counts as
// a duplicate (and moves numbering to the next day); a back office lost during
// a save at the till switches to offline sale at once, in the same message.
SaveResult SaveBill(CashierEnv& env, IcCardDebit* icDebit, const BillHeader& header, const std::vector<BillLine>& lines,
                    SaveMode mode, MemberCardKind memberCardKind, SaveFlags flags = {});

} // namespace cashier
