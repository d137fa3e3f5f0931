#pragma once
#include "BillLifecycle.h"
#include "CashierEnv.h"
#include "OpenBill.h"

#include <QString>
#include <vector>

// The sales upload of a till program: each unsent bill goes through the bill
// save of the cashier library in its delivery mode, with the save's
// collaborators of the till's engine. The library order is
// exchange -> cashier -> HVPublic.
namespace exchange {

inline const QString kUploadOfflineText = QStringLiteral("当前模式不是『连网销售』模式,不能上传数据！");
inline const QString kUploadWaitText = QStringLiteral("正在上传数据,请稍候...");
inline const QString kUploadFailedPrefix = QStringLiteral("上传数据到服务器失败！单号为：");

inline const QString kCouponCheckText = QStringLiteral("，请核查！单号为：");

// Delivers one unsent bill of an upload in one back-office transaction
// (header, lines, stock, member effects, coupons) on a link the caller has
// checked. Never debits an
// IC card and never advances the bill counter; a duplicate number moves the
// counter to the next day. Tells the person about a failure. True when the
// bill is now on the back office.
// Coupons of the bill that were closed elsewhere meanwhile (used on another
// bill) do not keep it back: it is delivered, its other coupons are closed,
// and the person is told "单据已上传，但购物券已使用或不存在：" + numbers +
// "，请核查！单号为：" + BillNo, which also goes to ErrorLog.txt in the
// program folder, so that the double use can be followed up after the box is gone.
bool DeliverBill(cashier::CashierEnv& env, const cashier::BillHeader& header, const std::vector<cashier::BillLine>& lines);

// A stored-value bill that takes the card's balance on the back office below
// 0 (another till paid from the card meanwhile) is delivered too, and reported
// the same way: "单据已上传，但会员卡" + number + "的余额已为负数：" + balance.
QString OverdrawnCardText(const QString& cardNo, hv::Money balance);

// Sends every unsent bill of the local store (IsSent 0 or null) to the back
// office and deletes the ones that arrived, headers and lines, a batch of
// them in one local transaction. The link is checked before the first bill and again only when
// it broke meanwhile, renewed only when it does not answer. A bill already on the back office under its number with the
// same date and amount (an upload cut off after the server's commit, or a
// delivery of TillSync not yet marked) counts as delivered; a bill that
// TillSync marked sent meanwhile is left to it. Offline it only says that it
// cannot upload. Returns the number of bills delivered.
int UploadUnsentBills(cashier::CashierEnv& env);

} // namespace exchange
