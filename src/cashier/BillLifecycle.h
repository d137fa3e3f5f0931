#pragma once
#include "CashierEnv.h"
#include "Db.h"
#include "ServerLink.h"
#include "OpenBill.h"

#include <QDate>
#include <QString>
#include <functional>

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

// The collaborators of a bill save: the member and coupon rules of the
// exchange library, given to the sale engine when it is built.
struct SaveHooks {
    // Online, inside the back-office transaction: the member effects of a bill
    // with an InsiderCode. Throws to abort the save.
    std::function<void(const hv::Db& server, const BillHeader& header, SaveMode mode)> memberEffects;
    // Inside the bill's transaction, online on the back office and offline on
    // the local store: marks the coupons named in CardNo used. Throws to abort the save.
    std::function<void(const hv::Db& db, const BillHeader& header, SaveMode mode)> closeCoupons;
    // A sale at the till to a stored-value member, online and offline, when an
    // IC card key is configured (POS.ini [Options] ICPassword): the IC card
    // debit of CardAmount3. Throws to abort the save. Optional: without it such
    // a bill is refused when saved.
    std::function<void(const BillHeader& header)> debitIcCard;
};

// Throws std::invalid_argument unless the member effects and the coupon
// closing are both there: a save without them would refuse bills with a member
// or coupons, which must show when the till is built, not at its first such sale.
void RequireCompleteSaveHooks(const SaveHooks& hooks);

inline const QString kSaveDuplicateText = QStringLiteral("单据保存失败！可能已存在相同的单号。请删除该单后，重新输入。");
inline const QString kSaveFailedPrefix = QStringLiteral("单据保存失败！原因：");

// Lines sold at a promotion count against its total (SPMakeQty) when the bill
// is saved; a count beyond the promotion's limit (SPQuantity) is refused with
// an error, so that two tills cannot oversell it.
void CountPromotionSales(const hv::Db& db, const std::vector<BillLine>& lines);

struct SaveFlags {
    // An earlier save of this bill ended with an unknown outcome: a copy on the
    // back office with the same number, time and amount is this bill. Always so for an upload.
    bool mayBeDelivered = false;
    // Set when the back office was lost during the save: it may hold the bill although the save failed.
    bool* outcomeUnknown = nullptr;
    // The caller made sure the link answers (the upload: once for its bills,
    // again after the link broke), so the save does not check it first.
    bool linkChecked = false;
};

// Saves a paid bill in one transaction:
// online on the back office with the stock movements, offline in the local
// store as an unsent bill; at the till the bill counter moves on with it.
// Tells the person about a failure: only a bill number really taken counts as
// a duplicate (and moves numbering to the next day); a back office lost during
// a save at the till switches to offline sale at once, in the same message.
SaveResult SaveBill(CashierEnv& env, const SaveHooks& hooks, const BillHeader& header, const std::vector<BillLine>& lines,
                    SaveMode mode, MemberCardKind memberCardKind, SaveFlags flags = {});

} // namespace cashier
