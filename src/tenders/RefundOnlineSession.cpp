/*
 * Drives an online refund of a bill paid by WeChat Pay or Alipay. The constructor takes the
 * original bill and pay kind from the current bill's header and reads the merchant options and the
 * store. enterOriginal checks the original number and amount against the database; refund applies
 * the cap set by earlier refunds and sends; and save puts the refund id into the bill and
 * completes it. Each refund is opened as a trade in OpenTrades under its refund number, with a
 * copy of the bill, before it is sent, and its answer is recorded there, so an unanswered refund
 * can be resent later with the same number and amounts. Only a saved bill returns Settled.
 */
#include "RefundOnlineSession.h"

#include "ServerOptions.h"

namespace tenders {

namespace {

const QString kChooseKind = QStringLiteral("请选择支付类型！");
const QString kRefundOpenText =
    QStringLiteral("退款结果未确定，请勿重复退款！同一退款申请将在电子支付查询或下次启动时重新发送。");

// Sets the flag for its scope and clears it on every way out, including an exception.
struct BusyGuard {
    bool& busy;
    explicit BusyGuard(bool& b) : busy(b) { busy = true; }
    ~BusyGuard() { busy = false; }
};

} // namespace

RefundOnlineSession::RefundOnlineSession(cashier::SaleEngine& engine, TillDevices& devices, PaymentChannels& channels)
    : engine_(engine), devices_(devices), channels_(channels)
{
    const cashier::BillHeader& h = engine_.bill().header();
    originalBillNo = h.originalBillNo;
    originalAmount_ = h.originalAmount;
    // Any original kind other than WeChat Pay preselects Alipay.
    choice_ = h.originalPayTypeId == int(hv::PayType::WeChatPay) ? hv::PayType::WeChatPay : hv::PayType::Alipay;
    const hv::Db& db = engine_.env().current();
    weChatMachineId_ = hv::OptionValue(db, QStringLiteral("WeiXin_MachineId")).trimmed();
    alipayAuthCode_ = hv::OptionValue(db, QStringLiteral("Alipay_AuthCode")).trimmed();
    QSqlQuery q = db.exec(QStringLiteral("select Code,Name from B_Store where StoreId=:StoreId"),
                          {{QStringLiteral(":StoreId"), engine_.env().till.storeId}});
    // When the store has no row, its code and name stay empty.
    if (q.next()) {
        storeCode_ = q.value(0).toString();
        storeName_ = q.value(1).toString();
    }
}

QString RefundOnlineSession::refundText() const
{
    // The header's amount is formatted with two decimals, keeping its sign.
    return engine_.bill().header().realAmount.toFixed2();
}

QString RefundOnlineSession::choiceText() const
{
    if (!choice_)
        return {};
    return *choice_ == hv::PayType::WeChatPay ? QStringLiteral("微信") : QStringLiteral("支付宝");
}

RefundOnlineSession::Result RefundOnlineSession::enterOriginal()
{
    // A call made while a refund is running is ignored.
    if (busy_)
        return Result::StayOpen;
    hv::Prompter& prompter = engine_.env().prompter;
    if (!choice_) {
        hv::ShowMessageBox(prompter, kChooseKind, hv::MessageKind::Error);
        return Result::StayOpen;
    }
    if (!engine_.env().link.isOnline()) {
        prompter.message(QStringLiteral("退款要在连网模式进行！请切换到连网模式！"), QString(), hv::Icon::Warning);
        // Clearing the number makes the cashier enter it again.
        originalBillNo.clear();
        return Result::StayOpen;
    }
    originalBillNo = originalBillNo.trimmed();
    QSqlQuery q = engine_.env().current().exec(QStringLiteral("select CardAmount1 from PosBill where BillNo=:BillNo"),
                                               {{QStringLiteral(":BillNo"), originalBillNo}});
    if (!q.next()) {
        prompter.message(QStringLiteral("没有找到该单号，无法退款！"), QString(), hv::Icon::Warning);
        originalBillNo.clear();
        return Result::StayOpen;
    }
    // The amount paid on the original bill replaces the one from the header.
    originalAmount_ = hv::Money::fromVariant(q.value(0));
    // Magnitudes are compared because the refund bill's amount is negative: a refund of -30.00
    // against 25.00 paid is refused.
    const auto magnitude = [](hv::Money m) { return m < hv::Money() ? -m : m; };
    if (magnitude(engine_.bill().header().realAmount) > magnitude(originalAmount_)) {
        prompter.message(QStringLiteral("退款金额不能大于原支付金额！"), QString(), hv::Icon::Warning);
        originalBillNo.clear();
        return Result::StayOpen;
    }
    return refund();
}

QString RefundOnlineSession::capRefusal()
{
    const cashier::BillHeader& h = engine_.bill().header();
    const QString original = originalBillNo.trimmed();
    // Refunds saved before (on the back office online), and those kept with their trade here.
    QSqlQuery q = engine_.env().current().exec(
        QStringLiteral("select sum(CardAmount1) from PosBill where OriginalBillNo=:Original and PayTypeId in (2,3) "
                       "and CardAmount1<0 and BillNo<>:BillNo"),
        {{QStringLiteral(":Original"), original}, {QStringLiteral(":BillNo"), h.billNo}});
    // The sum of negative amounts is negated into a positive total refunded.
    hv::Money refunded = q.next() ? -hv::Money::fromVariant(q.value(0)) : hv::Money();
    // Refunds still kept in open trades count too, all but the one under this refund's own number.
    refunded = refunded + OpenTrades(engine_.env().link.store(), engine_.env().link.clock()).keptRefunds(original, refundNo());
    // When nothing has been refunded yet, enterOriginal's check is the only limit.
    if (refunded == hv::Money())
        return {};
    const auto magnitude = [](hv::Money m) { return m < hv::Money() ? -m : m; };
    // If 100.00 was paid and 70.00 refunded, 30.00 is left; a refund of 40.00 is then refused,
    // naming 70.00 and 30.00. A negative remainder is shown as 0.00.
    const hv::Money left = magnitude(originalAmount_) - refunded;
    if (magnitude(h.realAmount) <= left)
        return {};
    return QStringLiteral("原单 %1 已退款 %2 元，本次最多还可退 %3 元！")
        .arg(original, refunded.toFixed2(), (left < hv::Money() ? hv::Money() : left).toFixed2());
}

RefundOnlineSession::Result RefundOnlineSession::refund()
{
    if (busy_)
        return Result::StayOpen;
    hv::Prompter& prompter = engine_.env().prompter;
    // Placed after the busy check, so every return below clears the flag.
    BusyGuard busy(busy_);
    if (!choice_) {
        hv::ShowMessageBox(prompter, kChooseKind, hv::MessageKind::Error);
        return Result::StayOpen;
    }
    // What refunds of the same paid bill took already caps this one, as the platform would.
    QString capped;
    try {
        capped = capRefusal();
    } catch (const hv::DbError& e) {
        engine_.env().link.handleTopLevelError(e);
        // A database error becomes a refusal, so no refund is sent without the cap being checked.
        capped = QStringLiteral("已退款金额无法核对：") + e.text();
    }
    if (!capped.isEmpty()) {
        prompter.message(capped, QString(), hv::Icon::Warning);
        return Result::StayOpen;
    }
    hint_ = QStringLiteral("正在退款，请稍等...");
    const PaymentOutcome out = run(*choice_);
    // A refund with an open outcome must not be repeated by hand; the text says the same request
    // will be resent later.
    if (out.result == PayResult::Pending) {
        hint_.clear();
        hv::ShowMessageBox(prompter, out.message + QStringLiteral("\n\n") + kRefundOpenText, hv::MessageKind::Error);
        return Result::StayOpen;
    }
    if (!out.succeeded()) {
        hint_.clear();
        hv::ShowMessageBox(prompter, out.message, hv::MessageKind::Error);
        return Result::StayOpen;
    }
    hint_ = QStringLiteral("正在保存数据，请稍等...");
    return save(out.tradeId);
}

QString RefundRequest::refundNo() const
{
    // The same pattern as the payment numbers: the machine id and a hyphen for WeChat Pay, and the
    // bill number alone for Alipay.
    return payType == hv::PayType::WeChatPay ? weChatMachineId + u'-' + refundBillNo : refundBillNo;
}

PaymentOutcome SendRefund(const RefundRequest& r, PaymentChannels& channels)
{
    const PaymentAccounts& accounts = channels.accounts;
    PaymentOutcome out;
    if (r.payType == hv::PayType::WeChatPay) {
        // The machine-id option is checked before the account, so a till without it reports that
        // it is not set up.
        if (r.weChatMachineId.isEmpty())
            return {PayResult::Failed, {}, QStringLiteral("没有配置微信支付信息！")};
        if (!accounts.weChat)
            return {PayResult::Failed, {}, accounts.weChatProblem};
        // The client is built and used only on the worker; out is written there and read after
        // RunOffThread returns.
        RunOffThread([&] {
            WeChatPay client(*accounts.weChat, accounts.trust, channels.control, channels.folder);
            client.set(QStringLiteral("sub_mch_id"), r.weChatMachineId);
            client.set(QStringLiteral("store_appid"), r.storeCode);
            client.set(QStringLiteral("store_name"), r.storeName);
            client.set(QStringLiteral("op_user"), r.operatorName);
            client.set(QStringLiteral("op_user_id"), r.weChatMachineId);
            client.set(QStringLiteral("device_info"), r.machineCode);
            // The payment's own number is built again with the same machine-id prefix.
            client.set(QStringLiteral("out_trade_no"), r.weChatMachineId + u'-' + r.originalBillNo);
            client.set(QStringLiteral("out_refund_no"), r.refundNo());
            // WeChat Pay takes whole numbers, here raw()/100 with the remainder dropped; Alipay
            // below takes a two-decimal string.
            client.set(QStringLiteral("total_fee"), QString::number(r.originalAmount.raw() / 100));
            client.set(QStringLiteral("refund_fee"), QString::number(r.refundAmount.raw() / 100));
            out = client.refund();
        });
        return out;
    }
    if (r.alipayAuthCode.isEmpty())
        return {PayResult::Failed, {}, QStringLiteral("没有配置支付宝信息！")};
    if (!accounts.alipay)
        return {PayResult::Failed, {}, accounts.alipayProblem};
    RunOffThread([&] {
        Alipay client(*accounts.alipay, accounts.trust, channels.control, channels.folder);
        client.setAuthToken(r.alipayAuthCode);
        client.prepareRefund();
        client.set(QStringLiteral("out_trade_no"), r.originalBillNo);
        client.set(QStringLiteral("refund_amount"), r.refundAmount.toFixed2());
        client.set(QStringLiteral("out_request_no"), r.refundNo());
        out = client.refund();
    });
    return out;
}

PaymentOutcome RefundOnlineSession::run(hv::PayType payType)
{
    const cashier::BillHeader& h = engine_.bill().header();
    const cashier::TillContext& till = engine_.env().till;
    RefundRequest r;
    r.payType = payType;
    r.weChatMachineId = weChatMachineId_;
    r.alipayAuthCode = alipayAuthCode_;
    r.storeCode = storeCode_;
    r.storeName = storeName_;
    r.operatorName = till.operatorName;
    r.machineCode = till.machineCode;
    r.originalBillNo = originalBillNo.trimmed();
    r.originalAmount = originalAmount_;
    r.refundBillNo = h.billNo;
    // The refund bill's amount is negated, so a bill of -30.00 asks for a refund of 30.00.
    r.refundAmount = -h.realAmount;
    const PaymentAccounts& accounts = channels_.accounts;
    const bool weChat = payType == hv::PayType::WeChatPay;
    if (weChat ? (r.weChatMachineId.isEmpty() || !accounts.weChat) : (r.alipayAuthCode.isEmpty() || !accounts.alipay))
        return SendRefund(r, channels_); // only tells what is missing
    const OpenTrades trades(engine_.env().link.store(), engine_.env().link.clock());
    PaymentOutcome out;
    try {
        // A refund of this bill sent before: its outcome is asked for by sending it again as it was.
        if (const std::optional<PayTrade> known = trades.find(r.refundNo()); known && known->kind == TradeKind::Refund) {
            const std::optional<TradeBill> kept = trades.bill(known->outTradeNo);
            // A refund that already succeeded with its bill kept returns the stored id without
            // sending, and save goes on from there.
            if (known->state == PayResult::Success && kept) {
                refundNo_ = known->outTradeNo;
                return {PayResult::Success, known->transactionId, {}};
            }
            if (known->open() && kept) {
                // An open refund is resent with the original number and amounts of the kept bill,
                // not the current header, so the request repeats exactly.
                r.originalBillNo = kept->header.originalBillNo;
                r.originalAmount = kept->header.originalAmount;
                r.refundAmount = -kept->header.realAmount;
                refundNo_ = known->outTradeNo;
                out = SendRefund(r, channels_);
                trades.record(known->outTradeNo, out);
                return out;
            }
        }
        // Otherwise a new trade is opened before sending, so an unanswered request still leaves a
        // record to resend.
        PayTrade trade;
        trade.outTradeNo = r.refundNo();
        trade.billNo = h.billNo;
        trade.payType = payType;
        trade.kind = TradeKind::Refund;
        trade.amount = h.realAmount;
        TradeBill bill{h, engine_.bill().lines(), engine_.member().cardKind};
        bill.header.originalBillNo = r.originalBillNo;
        bill.header.originalAmount = r.originalAmount;
        cashier::BillTenders t;
        t.payType = payType;
        t.card = h.realAmount;
        // The kept bill carries the card tender, so it can be saved later without this window.
        bill.header.setTenders(t);
        trades.open(trade, bill);
        engine_.holdBillNumber();
        refundNo_ = trade.outTradeNo;
        out = SendRefund(r, channels_);
        // The answer is recorded whatever its result.
        trades.record(trade.outTradeNo, out);
    } catch (const hv::DbError& e) {
        return {PayResult::Failed, {}, e.text()};
    }
    return out;
}

RefundOnlineSession::Result RefundOnlineSession::save(const QString& refundId)
{
    cashier::BillHeader& h = engine_.bill().header();
    cashier::BillTenders t;
    // choice_ is set here, because refund checked it before reaching save.
    t.payType = *choice_;
    t.cardNo = refundId;
    t.card = h.realAmount;
    h.setTenders(t);
    // When saving fails, the trade stays unsaved in OpenTrades and the window stays open.
    if (!SaveForTender(engine_)) {
        hint_.clear();
        return Result::SaveFailed;
    }
    try {
        OpenTrades(engine_.env().link.store(), engine_.env().link.clock()).markBillSaved(refundNo_);
    } catch (const hv::DbError& e) {
        // The bill is saved; the next start finds it under its number and does not save it again.
        hv::ShowMessageBox(engine_.env().prompter, QStringLiteral("电子支付记录更新失败：") + e.text(),
                           hv::MessageKind::Warning);
    }
    // The bill counts as settled even when the trade record could not be marked.
    settled_ = true;
    CompletionStyle style;
    style.tellFaults = false;
    style.waitWhenNotPrinting = false;
    // Completion runs without reporting device faults or waiting, with zero change.
    RunCompletionSequence(engine_, devices_, h.realAmount, hv::Money(), style);
    return Result::Settled;
}

} // namespace tenders
