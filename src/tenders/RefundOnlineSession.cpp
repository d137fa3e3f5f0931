#include "RefundOnlineSession.h"

#include "ServerOptions.h"

namespace tenders {

namespace {

const QString kChooseKind = QStringLiteral("请选择支付类型！");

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
    choice_ = h.originalPayTypeId == int(hv::PayType::WeChatPay) ? hv::PayType::WeChatPay : hv::PayType::Alipay;
    const hv::Db& db = engine_.env().current();
    weChatMachineId_ = hv::OptionValue(db, QStringLiteral("WeiXin_MachineId")).trimmed();
    alipayAuthCode_ = hv::OptionValue(db, QStringLiteral("Alipay_AuthCode")).trimmed();
    QSqlQuery q = db.exec(QStringLiteral("select Code,Name from B_Store where StoreId=:StoreId"),
                          {{QStringLiteral(":StoreId"), engine_.env().till.storeId}});
    if (q.next()) {
        storeCode_ = q.value(0).toString();
        storeName_ = q.value(1).toString();
    }
}

QString RefundOnlineSession::refundText() const
{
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
    if (busy_)
        return Result::StayOpen;
    hv::Prompter& prompter = engine_.env().prompter;
    if (!choice_) {
        hv::ShowMessageBox(prompter, kChooseKind, hv::MessageKind::Error);
        return Result::StayOpen;
    }
    if (!engine_.env().link.isOnline()) {
        prompter.message(QStringLiteral("退款要在连网模式进行！请切换到连网模式！"), QString(), hv::Icon::Warning);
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
    originalAmount_ = hv::Money::fromVariant(q.value(0));
    const auto magnitude = [](hv::Money m) { return m < hv::Money() ? -m : m; };
    if (magnitude(engine_.bill().header().realAmount) > magnitude(originalAmount_)) {
        prompter.message(QStringLiteral("退款金额不能大于原支付金额！"), QString(), hv::Icon::Warning);
        originalBillNo.clear();
        return Result::StayOpen;
    }
    return refund();
}

RefundOnlineSession::Result RefundOnlineSession::refund()
{
    if (busy_)
        return Result::StayOpen;
    hv::Prompter& prompter = engine_.env().prompter;
    BusyGuard busy(busy_);
    if (!choice_) {
        hv::ShowMessageBox(prompter, kChooseKind, hv::MessageKind::Error);
        return Result::StayOpen;
    }
    hint_ = QStringLiteral("正在退款，请稍等...");
    const PaymentOutcome out = *choice_ == hv::PayType::WeChatPay ? runWeChat() : runAlipay();
    if (!out.succeeded()) {
        hint_.clear();
        hv::ShowMessageBox(prompter, out.message, hv::MessageKind::Error);
        return Result::StayOpen;
    }
    hint_ = QStringLiteral("正在保存数据，请稍等...");
    return save(out.tradeId);
}

PaymentOutcome RefundOnlineSession::runWeChat()
{
    if (weChatMachineId_.isEmpty())
        return {PayResult::Failed, {}, QStringLiteral("没有配置微信支付信息！")};
    const PaymentAccounts& accounts = channels_.accounts;
    if (!accounts.weChat)
        return {PayResult::Failed, {}, accounts.weChatProblem};
    const cashier::BillHeader& h = engine_.bill().header();
    const QString refundNo = weChatMachineId_ + u'-' + h.billNo;
    const OpenTrades trades(engine_.env().link.store(), engine_.env().link.clock());
    PaymentOutcome out;
    try {
        PayTrade trade;
        trade.outTradeNo = refundNo;
        trade.billNo = h.billNo;
        trade.payType = hv::PayType::WeChatPay;
        trade.kind = TradeKind::Refund;
        trade.amount = h.realAmount;
        trades.open(trade);
        const cashier::TillContext& till = engine_.env().till;
        RunOffThread([&] {
            WeChatPay client(*accounts.weChat, accounts.trust, channels_.control, channels_.folder);
            client.set(QStringLiteral("sub_mch_id"), weChatMachineId_);
            client.set(QStringLiteral("store_appid"), storeCode_);
            client.set(QStringLiteral("store_name"), storeName_);
            client.set(QStringLiteral("op_user"), till.operatorName);
            client.set(QStringLiteral("op_user_id"), weChatMachineId_);
            client.set(QStringLiteral("device_info"), till.machineCode);
            client.set(QStringLiteral("out_trade_no"), weChatMachineId_ + u'-' + originalBillNo.trimmed());
            client.set(QStringLiteral("out_refund_no"), refundNo);
            client.set(QStringLiteral("total_fee"), QString::number(originalAmount_.raw() / 100));
            client.set(QStringLiteral("refund_fee"), QString::number((-h.realAmount).raw() / 100));
            out = client.refund();
        });
        trades.record(refundNo, out);
    } catch (const hv::DbError& e) {
        return {PayResult::Failed, {}, e.text()};
    }
    return out;
}

PaymentOutcome RefundOnlineSession::runAlipay()
{
    if (alipayAuthCode_.isEmpty())
        return {PayResult::Failed, {}, QStringLiteral("没有配置支付宝信息！")};
    const PaymentAccounts& accounts = channels_.accounts;
    if (!accounts.alipay)
        return {PayResult::Failed, {}, accounts.alipayProblem};
    const cashier::BillHeader& h = engine_.bill().header();
    const OpenTrades trades(engine_.env().link.store(), engine_.env().link.clock());
    PaymentOutcome out;
    try {
        PayTrade trade;
        trade.outTradeNo = h.billNo;
        trade.billNo = h.billNo;
        trade.payType = hv::PayType::Alipay;
        trade.kind = TradeKind::Refund;
        trade.amount = h.realAmount;
        trades.open(trade);
        RunOffThread([&] {
            Alipay client(*accounts.alipay, accounts.trust, channels_.control);
            client.setAuthToken(alipayAuthCode_);
            client.prepareRefund();
            client.set(QStringLiteral("out_trade_no"), originalBillNo.trimmed());
            client.set(QStringLiteral("refund_amount"), (-h.realAmount).toFixed2());
            client.set(QStringLiteral("out_request_no"), h.billNo);
            out = client.refund();
        });
        trades.record(h.billNo, out);
    } catch (const hv::DbError& e) {
        return {PayResult::Failed, {}, e.text()};
    }
    return out;
}

RefundOnlineSession::Result RefundOnlineSession::save(const QString& refundId)
{
    cashier::BillHeader& h = engine_.bill().header();
    cashier::BillTenders t;
    t.payType = *choice_;
    t.cardNo = refundId;
    t.card = h.realAmount;
    h.setTenders(t);
    if (!SaveForTender(engine_)) {
        hint_.clear();
        return Result::SaveFailed;
    }
    settled_ = true;
    CompletionStyle style;
    style.tellFaults = false;
    style.waitWhenNotPrinting = false;
    RunCompletionSequence(engine_, devices_, h.realAmount, hv::Money(), style);
    return Result::Settled;
}

} // namespace tenders
