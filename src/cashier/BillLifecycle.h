#pragma once
#include "CashierEnv.h"
#include "Db.h"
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
// After a failed save: the next day from 1, so the failed number is never met again.
void SkipCounterDay(const hv::Db& store);
// The statement SkipCounterDay runs, rendered for the engine.
QString SkipCounterDaySql(hv::DbKind kind);
// Puts the counter after the greatest bill number of this till found in the
// local store or on the back office (server may be invalid: local only),
// creating the counter row when the store has none.
void SyncBillCounter(const hv::Db& store, const hv::Db& server, int machineId);

// What a save needs from the member and tender rules, installed by them.
struct SaveHooks {
    // Online, inside the back-office transaction: the member effects of a bill
    // with an InsiderCode. Throws to abort the save.
    std::function<void(const hv::Db& server, const BillHeader& header, int mode)> memberEffects;
    // Online, inside the transaction: marks the coupons named in CardNo used.
    std::function<void(const hv::Db& server, const BillHeader& header)> closeCoupons;
    // A sale at the till (mode 0) to a stored-value member, online and offline,
    // when an IC card key is configured (POS.ini [Options] ICPassword): the IC
    // card debit of CardAmount3. Throws to abort the save.
    std::function<void(const BillHeader& header)> debitIcCard;
};

inline const QString kSaveDuplicateText = QStringLiteral("单据保存失败！可能已存在相同的单号。请删除该单后，重新输入。");
inline const QString kSaveFailedPrefix = QStringLiteral("单据保存失败！原因：");

// Saves a paid bill (mode 0 at the till, 1 for an upload) in one transaction:
// online on the back office with the stock movements, offline in the local
// store as an unsent bill. Tells the person about a failure. Returns 0 failed,
// 1 saved on the back office, 2 saved in the local store.
int SaveBill(CashierEnv& env, const SaveHooks& hooks, const BillHeader& header, const std::vector<BillLine>& lines,
             int mode, int memberCardKind);

} // namespace cashier
