/*
 * Recovers electronic payments left behind by a stopped till. Refunds with an unknown outcome are
 * resent first, then SettleOpenPayments asks about the other open trades. Each charge whose bill
 * is still unsaved is then saved from the bill kept with its trade, and its receipt is printed.
 * Last, the next bill number is moved past the number of any trade still open or unsaved. Every
 * message for the cashier is collected in one list. One OpenTrades record over the local store is
 * shared by all the steps.
 */
#include "ChargedPayments.h"

#include "ReceiptPrinting.h"
#include "RefundOnlineSession.h"
#include "ServerOptions.h"
#include "StoredBillReprint.h"
#include "Utils.h"

namespace tenders {

namespace {

// Absent: no bill has the number; ThisBill: the stored bill matches this trade's bill; OtherBill:
// the number is taken by a different bill.
enum class Known { Absent, ThisBill, OtherBill };

// Whether db holds a bill under the number, and whether it is this payment's bill.
Known billUnderNumber(const hv::Db& db, const cashier::BillHeader& h)
{
    QSqlQuery q = db.exec(QStringLiteral("select PayTypeId,CardAmount1 from PosBill where BillNo=:BillNo"),
                          {{QStringLiteral(":BillNo"), h.billNo}});
    if (!q.next())
        return Known::Absent;
    // A stored bill counts as this one only when both its PayTypeId and CardAmount1 match the
    // header. A header with no pay type is compared as 0.
    return q.value(0).toInt() == h.payTypeId.value_or(0) && hv::Money::fromVariant(q.value(1)) == h.cardAmount1
               ? Known::ThisBill
               : Known::OtherBill;
}

// Whether the bill's number is taken already, locally or (online) on the back office.
Known savedBefore(cashier::CashierEnv& env, const cashier::BillHeader& h)
{
    const Known local = billUnderNumber(env.link.store(), h);
    // The back office is asked only when the local store has nothing and the link is online;
    // offline, a local miss counts as Absent.
    if (local != Known::Absent || !env.link.isOnline())
        return local;
    return billUnderNumber(env.link.server(), h);
}

void printReceipt(cashier::SaleEngine& engine, TillDevices& devices, const cashier::BillHeader& h,
                  const std::vector<cashier::BillLine>& lines)
{
    cashier::CashierEnv& env = engine.env();
    if (!devices::PrintsReceipts(env.iniPath()))
        return;
    const cashier::TillContext& till = env.till;
    const cashier::BrowsedBill bill{h, till.operatorCode, till.operatorName, till.salesmanCode, till.salesmanName,
                                    till.storeName};
    devices::ReceiptContext context = StoredBillContext(engine, bill, lines);
    context.reprint = false;
    devices::PrintBill(env.folder(), ReceiptBillOf(h), ReceiptLinesOf(lines), context, devices.printer, env.prompter);
}

// Saves the bill a charged payment paid; the text for the cashier.
QString completeBill(cashier::SaleEngine& engine, TillDevices& devices, const OpenTrades& trades, const PayTrade& t)
{
    cashier::CashierEnv& env = engine.env();
    const std::optional<TradeBill> kept = trades.bill(t.outTradeNo);
    // A trade with no kept bill has nothing to save and nothing to report.
    if (!kept)
        return {};
    cashier::BillHeader h = kept->header;
    // The trade's transaction id becomes the bill's card number before the bill is saved.
    h.cardNo = t.transactionId;
    const QString paid = t.kind == TradeKind::Refund
                             ? QStringLiteral("电子支付退款 %1（单号 %2，%3 元）已退款成功，").arg(t.outTradeNo, h.billNo, t.amount.toFixed2())
                             : QStringLiteral("电子支付交易 %1（单号 %2，%3 元）已扣款成功，").arg(t.outTradeNo, h.billNo, t.amount.toFixed2());
    Known known = Known::Absent;
    try {
        // On a database error the trade stays unmarked, so the next start checks it again.
        known = savedBefore(env, h);
    } catch (const hv::DbError& e) {
        env.link.handleTopLevelError(e);
        return paid + QStringLiteral("单据暂时无法核对（%1），下次启动时再保存。").arg(e.text());
    }
    switch (known) {
    case Known::ThisBill:
        // A bill already saved before the stop is marked silently, with no message for the
        // cashier.
        trades.markBillSaved(t.outTradeNo);
        return {};
    case Known::OtherBill:
        // Told once: the trade is settled and its kept bill goes, so no later start repeats it.
        trades.markBillSaved(t.outTradeNo);
        hv::AppendErrorLog(env.folder(), paid + QStringLiteral("但该单号已被另一张单据使用。"));
        return paid + (t.kind == TradeKind::Refund ? QStringLiteral("但该单号已被另一张单据使用，单据无法保存！请核对退款。")
                                                   : QStringLiteral("但该单号已被另一张单据使用，单据无法保存！请为顾客退款。"));
    case Known::Absent:
        break;
    }
    // A failed save leaves the trade unmarked, so the next start retries it. The receipt is
    // printed only after the trade is marked.
    const cashier::SaveResult saved = engine.saveKeptBill(h, kept->lines, kept->memberCardKind);
    if (saved == cashier::SaveResult::Failed)
        return paid + QStringLiteral("单据保存失败，下次启动时再保存。");
    trades.markBillSaved(t.outTradeNo);
    printReceipt(engine, devices, h, kept->lines);
    return paid + QStringLiteral("单据已保存。");
}

// Sends every refund whose outcome is unknown again, as it was sent.
QStringList resendOpenRefunds(cashier::SaleEngine& engine, const OpenTrades& trades, PaymentChannels& channels)
{
    cashier::CashierEnv& env = engine.env();
    QStringList told;
    std::optional<RefundRequest> shop;
    for (const PayTrade& t : trades.openTrades()) {
        if (t.kind != TradeKind::Refund)
            continue;
        const std::optional<TradeBill> kept = trades.bill(t.outTradeNo);
        if (!kept)
            continue;
        // The shop's options and store row are read once, on the first refund that has a kept
        // bill, and then copied into every request.
        if (!shop) {
            const hv::Db& db = env.current();
            shop.emplace();
            shop->weChatMachineId = hv::OptionValue(db, QStringLiteral("WeiXin_MachineId")).trimmed();
            shop->alipayAuthCode = hv::OptionValue(db, QStringLiteral("Alipay_AuthCode")).trimmed();
            QSqlQuery q = db.exec(QStringLiteral("select Code,Name from B_Store where StoreId=:StoreId"),
                                  {{QStringLiteral(":StoreId"), env.till.storeId}});
            if (q.next()) {
                shop->storeCode = q.value(0).toString();
                shop->storeName = q.value(1).toString();
            }
            shop->operatorName = env.till.operatorName;
            shop->machineCode = env.till.machineCode;
        }
        RefundRequest r = *shop;
        r.payType = t.payType;
        r.originalBillNo = kept->header.originalBillNo;
        r.originalAmount = kept->header.originalAmount;
        r.refundBillNo = kept->header.billNo;
        // A return bill carries a negative realAmount: -30.00 gives a refund of 30.00.
        r.refundAmount = -kept->header.realAmount;
        // A return settled another way meanwhile must not be paid out a second time.
        if (savedBefore(env, kept->header) == Known::OtherBill) {
            trades.record(t.outTradeNo, {PayResult::Failed, {}, QStringLiteral("退货单已用其他方式结算，退款未再发送")});
            told << QStringLiteral("电子支付退款 %1（单号 %2）未再发送：该退货单已用其他方式结算。请向支付平台核对该退款是否已到账。")
                        .arg(t.outTradeNo, t.billNo);
            continue;
        }
        // refundNo is built from the current shop settings; when it no longer gives the trade's
        // number, the refund is not sent.
        if (r.refundNo() != t.outTradeNo) {
            told << QStringLiteral("电子支付退款 %1（单号 %2）的结果未确定，商户设置已改变，请向支付平台核对。").arg(t.outTradeNo, t.billNo);
            continue;
        }
        const PaymentOutcome out = SendRefund(r, channels);
        // A refund still pending is not recorded, so the trade stays open for the next run.
        if (out.result == PayResult::Pending) {
            told << QStringLiteral("电子支付退款 %1（单号 %2）的结果仍未确定：%3").arg(t.outTradeNo, t.billNo, out.message);
            continue;
        }
        // Success and failure are both recorded; only failures are reported.
        trades.record(t.outTradeNo, out);
        if (out.result != PayResult::Success)
            told << QStringLiteral("电子支付退款 %1（单号 %2）没有成功：%3").arg(t.outTradeNo, t.billNo, out.message);
    }
    return told;
}

// The next bill must not take the number of a bill a trade may still pay.
void keepNumberFromNextBill(cashier::SaleEngine& engine, const PayTrade& t)
{
    const QString next = engine.nextBillNo(false);
    // When the trade's bill number begins with the next number, nextBillNo(true) is called to move
    // past it.
    if (!next.isEmpty() && t.billNo.startsWith(next))
        engine.nextBillNo(true);
}

} // namespace

QStringList SettleAndCompletePayments(cashier::SaleEngine& engine, TillDevices& devices, PaymentChannels& channels)
{
    cashier::CashierEnv& env = engine.env();
    const OpenTrades trades(env.link.store(), env.link.clock());
    // Refunds are resent before the other open trades are settled, and unsaved charges are read
    // only after both steps.
    QStringList told = resendOpenRefunds(engine, trades, channels);
    told << SettleOpenPayments(env.link.store(), env.current(), channels, env.link.clock());
    for (const PayTrade& t : trades.unsavedCharges()) {
        const QString text = completeBill(engine, devices, trades, t);
        if (!text.isEmpty())
            told << text;
    }
    // Both open trades and charges with unsaved bills hold their numbers back from the next bill.
    for (const PayTrade& t : trades.openTrades())
        keepNumberFromNextBill(engine, t);
    for (const PayTrade& t : trades.unsavedCharges())
        keepNumberFromNextBill(engine, t);
    return told;
}

} // namespace tenders
