#include "OnlinePaySession.h"

#include "ServerOptions.h"
#include "Utils.h"

namespace tenders {

namespace {

const QString kWrongCash = QStringLiteral("输入的现金不正确！");
const QString kCashNotBelowDue = QStringLiteral("输入的现金不正确！不能大于应收金额。");

// Resets the busy flag however a step ends.
struct BusyGuard {
    bool& busy;
    explicit BusyGuard(bool& b) : busy(b) { busy = true; }
    ~BusyGuard() { busy = false; }
};

} // namespace

std::optional<hv::PayType> PaymentCodeKind(const QString& code)
{
    bool ok = false;
    const int prefix = code.left(2).toInt(&ok);
    if (!ok || code.size() < 2 || !code[0].isDigit() || !code[1].isDigit())
        return std::nullopt;
    if (prefix >= 10 && prefix <= 15)
        return hv::PayType::WeChatPay;
    if (prefix >= 25 && prefix <= 30)
        return hv::PayType::Alipay;
    return std::nullopt;
}

QString RenumberedBillNo(const QString& billNo)
{
    if (billNo.isEmpty() || billNo.endsWith(u'Z'))
        return billNo;
    const QChar last = billNo.back();
    if (last.isDigit())
        return billNo + u'A';
    return billNo.chopped(1) + QChar(last.unicode() + 1);
}

PaymentOutcome QueryPayment(hv::PayType payType, const QString& outTradeNo, const QString& weChatMachineId,
                            const QString& alipayAuthCode, PaymentChannels& channels)
{
    const PaymentAccounts& accounts = channels.accounts;
    const bool weChat = payType == hv::PayType::WeChatPay;
    QString cannot;
    if (weChat && (!accounts.weChat || weChatMachineId.isEmpty()))
        cannot = accounts.weChat ? QStringLiteral("没有配置微信支付信息！") : accounts.weChatProblem;
    if (!weChat && (!accounts.alipay || alipayAuthCode.isEmpty()))
        cannot = accounts.alipay ? QStringLiteral("没有配置支付宝信息！") : accounts.alipayProblem;
    if (!cannot.isEmpty())
        return {PayResult::Pending, {}, cannot};
    PaymentOutcome out;
    RunOffThread([&] {
        if (weChat) {
            WeChatPay client(*accounts.weChat, accounts.trust, channels.control, channels.folder);
            client.set(QStringLiteral("sub_mch_id"), weChatMachineId);
            client.set(QStringLiteral("out_trade_no"), outTradeNo);
            out = client.query();
        } else {
            Alipay client(*accounts.alipay, accounts.trust, channels.control);
            client.setAuthToken(alipayAuthCode);
            client.prepareQuery();
            client.set(QStringLiteral("out_trade_no"), outTradeNo);
            out = client.query();
        }
    });
    return out;
}

QStringList SettleOpenPayments(const hv::Db& store, const hv::Db& current, PaymentChannels& channels,
                               const hv::Clock& clock)
{
    const OpenTrades trades(store, clock);
    if (trades.openTrades().isEmpty())
        return {};
    const QString machineId = hv::OptionValue(current, QStringLiteral("WeiXin_MachineId")).trimmed();
    const QString authCode = hv::OptionValue(current, QStringLiteral("Alipay_AuthCode")).trimmed();
    const PaymentAccounts& accounts = channels.accounts;
    QStringList told;
    const QList<PayTrade> closed = SettleOpenTrades(trades, [&](const PayTrade& t) -> PaymentOutcome {
        if (t.kind == TradeKind::Refund && trades.bill(t.outTradeNo))
            return {PayResult::Pending, {}, t.message}; // sent again by SettleAndCompletePayments
        if (t.kind == TradeKind::Refund) {
            // A refund is asked about by the refund's own query, which the till does not make yet.
            told << QStringLiteral("电子支付退款 %1（单号 %2）的结果未确定，请向支付平台核对。").arg(t.outTradeNo, t.billNo);
            return {PayResult::Pending, {}, t.message};
        }
        const bool weChat = t.payType == hv::PayType::WeChatPay;
        const bool accountMissing = weChat ? (!accounts.weChat || machineId.isEmpty())
                                           : (!accounts.alipay || authCode.isEmpty());
        const PaymentOutcome out = QueryPayment(t.payType, t.outTradeNo, machineId, authCode, channels);
        if (accountMissing)
            told << QStringLiteral("电子支付交易 %1（单号 %2）的结果未确定，无法查询：%3").arg(t.outTradeNo, t.billNo, out.message);
        else if (out.result == PayResult::Pending)
            told << QStringLiteral("电子支付交易 %1（单号 %2）的结果仍未确定，下次启动时再查询。").arg(t.outTradeNo, t.billNo);
        return out;
    });
    // A charged payment with its bill kept is saved by the caller (SettleAndCompletePayments).
    for (const PayTrade& t : closed)
        if (t.state == PayResult::Success && t.kind == TradeKind::Payment && !trades.bill(t.outTradeNo))
            told << QStringLiteral("电子支付交易 %1（单号 %2，%3 元）已扣款成功，但单据没有保存！请补录该单据或为顾客退款。")
                        .arg(t.outTradeNo, t.billNo, t.amount.toFixed2());
    return told;
}

OnlinePaySession::OnlinePaySession(cashier::SaleEngine& engine, TillDevices& devices, PaymentChannels& channels)
    : engine_(engine), devices_(devices), channels_(channels)
{
    readSettings();
}

void OnlinePaySession::readSettings()
{
    const hv::Db& db = engine_.env().current();
    weChatMachineId_ = hv::OptionValue(db, QStringLiteral("WeiXin_MachineId")).trimmed();
    alipayAuthCode_ = hv::OptionValue(db, QStringLiteral("Alipay_AuthCode")).trimmed();
    QSqlQuery q = db.exec(QStringLiteral("select Code,AlipayStoreId,Name from B_Store where StoreId=:StoreId"),
                          {{QStringLiteral(":StoreId"), engine_.env().till.storeId}});
    if (q.next()) {
        storeCode_ = q.value(0).toString();
        alipayStoreId_ = q.value(1).toString();
        storeName_ = q.value(2).toString();
    }
    codeMode_ = !weChatMachineId_.isEmpty() || !alipayAuthCode_.isEmpty();
}

QString OnlinePaySession::dueText() const
{
    return engine_.bill().header().realAmount.toFixed2();
}

QString OnlinePaySession::choiceText() const
{
    return choice_ == hv::PayType::Alipay ? QStringLiteral("支付宝") : QStringLiteral("微信");
}

void OnlinePaySession::chooseAlipay()
{
    if (!codeMode_ && !queryMode_)
        choice_ = hv::PayType::Alipay;
}

void OnlinePaySession::chooseWeChat()
{
    if (!codeMode_ && !queryMode_)
        choice_ = hv::PayType::WeChatPay;
}

void OnlinePaySession::showCash()
{
    if (!busy_ && !queryMode_)
        cashVisible_ = true;
}

bool OnlinePaySession::enterCash()
{
    if (cashText.size() > 7) {
        hv::ShowMessageBox(engine_.env().prompter, QStringLiteral("输入的现金太大！"), hv::MessageKind::Error);
        return false;
    }
    return true;
}

QString OnlinePaySession::outTradeNo() const
{
    const QString billNo = engine_.bill().header().billNo;
    return choice_ == hv::PayType::WeChatPay ? weChatMachineId_ + u'-' + billNo : billNo;
}

OnlinePaySession::Result OnlinePaySession::pay()
{
    if (busy_)
        return Result::StayOpen;
    hv::Prompter& prompter = engine_.env().prompter;
    const QString cashEntry = cashVisible_ ? cashText.trimmed() : QString();
    const std::optional<hv::Money> cash =
        cashEntry.isEmpty() ? std::optional<hv::Money>(hv::Money()) : hv::Money::parse(cashEntry);
    if (!cash) {
        hv::ShowMessageBox(prompter, kWrongCash, hv::MessageKind::Warning);
        return Result::StayOpen;
    }
    const hv::Money due = engine_.bill().header().realAmount;
    const auto magnitude = [](hv::Money m) { return m < hv::Money() ? -m : m; };
    if (!(magnitude(due) > magnitude(*cash))) {
        hv::ShowMessageBox(prompter, kCashNotBelowDue, hv::MessageKind::Warning);
        return Result::StayOpen;
    }
    BusyGuard busy(busy_);
    if (codeMode_) {
        const std::optional<hv::PayType> kind = PaymentCodeKind(codeText.trimmed());
        if (!kind) {
            hv::ShowMessageBox(prompter, QStringLiteral("扫描的条码不正确！"), hv::MessageKind::Error);
            codeText.clear();
            return Result::StayOpen;
        }
        choice_ = *kind;
    }
    hint_ = queryMode_ ? QStringLiteral("正在查询支付结果，请稍等...") : QStringLiteral("正在付款，请稍等...");
    if (!codeMode_)
        return save(QString(), due - *cash, *cash);

    PaymentOutcome out;
    if (!queryMode_) {
        queries_ = 0;
        out = charge(due - *cash);
    } else {
        out = ask();
        if (++queries_ >= 2 && out.result == PayResult::Pending)
            out = {PayResult::Renumber, {}, QStringLiteral("支付失败！")};
    }

    auto tell = [&](const QString& then) {
        hv::ShowMessageBox(prompter, out.message + QStringLiteral("\n\n") + then, hv::MessageKind::Error);
    };
    switch (out.result) {
    case PayResult::Success:
        hint_ = QStringLiteral("正在保存数据，请稍等...");
        return save(out.tradeId, due - *cash, *cash);
    case PayResult::Failed:
        queryMode_ = false;
        tell(QStringLiteral("请客户更换其他付款方式！"));
        hint_ = QStringLiteral("支付失败，请客户更换其他付款方式！");
        codeText.clear();
        break;
    case PayResult::Rescan:
        queryMode_ = false;
        tell(QStringLiteral("请重新扫码进行支付！"));
        hint_ = QStringLiteral("支付失败，请重新扫码进行支付！");
        codeText.clear();
        break;
    case PayResult::Pending:
        queryMode_ = true;
        tell(QStringLiteral("请按F4查询支付结果！"));
        hint_ = QStringLiteral("请按F4查询支付结果");
        break;
    case PayResult::Renumber:
        queryMode_ = false;
        renumber();
        tell(QStringLiteral("请重新扫码进行支付！"));
        hint_ = QStringLiteral("支付失败，请重新扫码进行支付！");
        codeText.clear();
        break;
    }
    return Result::StayOpen;
}

PaymentOutcome OnlinePaySession::charge(hv::Money amount)
{
    if (!(amount > hv::Money()))
        return {PayResult::Failed, {}, QStringLiteral("现金输入不正确！已大于应收金额。")};
    return choice_ == hv::PayType::WeChatPay ? runWeChat(false, amount) : runAlipay(false, amount);
}

PaymentOutcome OnlinePaySession::chargeCode(hv::PayType kind, const QString& code)
{
    choice_ = kind;
    codeText = code;
    return charge(engine_.bill().header().realAmount);
}

PaymentOutcome OnlinePaySession::queryTrade()
{
    return ask();
}

PaymentOutcome OnlinePaySession::ask()
{
    return choice_ == hv::PayType::WeChatPay ? runWeChat(true, {}) : runAlipay(true, {});
}

void OnlinePaySession::openTrade(const OpenTrades& trades, const QString& number, hv::PayType payType,
                                 hv::Money amount)
{
    PayTrade trade;
    trade.outTradeNo = number;
    trade.billNo = engine_.bill().header().billNo;
    trade.payType = payType;
    trade.amount = amount;
    TradeBill bill{engine_.bill().header(), engine_.bill().lines(), engine_.member().cardKind};
    cashier::BillTenders t;
    t.payType = payType;
    t.card = amount;
    t.cash = bill.header.realAmount - amount;
    bill.header.setTenders(t);
    trades.open(trade, bill);
}

PaymentOutcome OnlinePaySession::runWeChat(bool query, hv::Money amount)
{
    if (weChatMachineId_.isEmpty())
        return {PayResult::Failed, {}, QStringLiteral("没有配置微信支付信息！")};
    const PaymentAccounts& accounts = channels_.accounts;
    if (!accounts.weChat)
        return {PayResult::Failed, {}, accounts.weChatProblem};
    const OpenTrades trades(engine_.env().link.store(), engine_.env().link.clock());
    const QString number = outTradeNo();
    PaymentOutcome out;
    try {
        if (!query)
            openTrade(trades, number, hv::PayType::WeChatPay, amount);
        QList<WeChatGoodsLine> goods;
        for (const cashier::BillLine& l : engine_.bill().lines())
            if (!l.barCode.isEmpty())
                goods.append({l.barCode, static_cast<qint64>(l.quantity),
                              hv::Money::fromDouble(l.price).raw() / 100});
        const cashier::TillContext& till = engine_.env().till;
        RunOffThread([&] {
            WeChatPay client(*accounts.weChat, accounts.trust, channels_.control, channels_.folder);
            client.set(QStringLiteral("sub_mch_id"), weChatMachineId_);
            client.set(QStringLiteral("out_trade_no"), number);
            if (query) {
                out = client.query();
                return;
            }
            client.set(QStringLiteral("store_appid"), storeCode_);
            client.set(QStringLiteral("store_name"), storeName_);
            client.set(QStringLiteral("op_user"), till.operatorName);
            client.set(QStringLiteral("auth_code"), codeText.trimmed());
            client.set(QStringLiteral("device_info"), till.machineCode);
            client.set(QStringLiteral("total_fee"), QString::number(amount.raw() / 100));
            client.set(QStringLiteral("detail"), WeChatGoodsDetail(goods));
            out = client.pay();
        });
        trades.record(number, out);
    } catch (const hv::DbError& e) {
        return {PayResult::Failed, {}, e.text()};
    }
    return out;
}

bool OnlinePaySession::goodsFlaggedForAlipay(int goodsId) const
{
    return engine_.env().current()
               .scalar(QStringLiteral("select IsAliPay from B_Goods where GoodsId=:G"), {{QStringLiteral("G"), goodsId}})
               .toInt() == 1;
}

PaymentOutcome OnlinePaySession::runAlipay(bool query, hv::Money amount)
{
    if (alipayAuthCode_.isEmpty())
        return {PayResult::Failed, {}, QStringLiteral("没有配置支付宝信息！")};
    const PaymentAccounts& accounts = channels_.accounts;
    if (!accounts.alipay)
        return {PayResult::Failed, {}, accounts.alipayProblem};
    const OpenTrades trades(engine_.env().link.store(), engine_.env().link.clock());
    const QString number = outTradeNo();
    PaymentOutcome out;
    try {
        if (!query)
            openTrade(trades, number, hv::PayType::Alipay, amount);
        QList<AlipayGoodsLine> goods;
        for (const cashier::BillLine& l : engine_.bill().lines())
            if (!l.barCode.isEmpty() && (!alipayFlaggedOnly_ || goodsFlaggedForAlipay(l.goodsId)))
                goods.append({l.barCode, l.name, hv::GeneralText(l.quantity), hv::GeneralText(l.price)});
        RunOffThread([&] {
            Alipay client(*accounts.alipay, accounts.trust, channels_.control);
            client.setAuthToken(alipayAuthCode_);
            if (query) {
                client.prepareQuery();
                client.set(QStringLiteral("out_trade_no"), number);
                out = client.query();
                return;
            }
            client.preparePay();
            client.set(QStringLiteral("alipay_store_id"), alipayStoreId_);
            client.set(QStringLiteral("store_id"), storeCode_);
            client.set(QStringLiteral("subject"), storeName_);
            client.setGoods(goods);
            client.set(QStringLiteral("out_trade_no"), number);
            client.set(QStringLiteral("total_amount"), amount.toFixed2());
            client.set(QStringLiteral("auth_code"), codeText.trimmed());
            out = client.pay();
        });
        trades.record(number, out);
    } catch (const hv::DbError& e) {
        return {PayResult::Failed, {}, e.text()};
    }
    return out;
}

bool OnlinePaySession::saveCharged(const QString& transactionId, hv::Money card, hv::Money cash)
{
    cashier::BillHeader& h = engine_.bill().header();
    cashier::BillTenders t;
    t.payType = choice_;
    t.cardNo = transactionId;
    t.card = card;
    t.cash = cash;
    h.setTenders(t);
    if (!SaveForTender(engine_))
        return false;
    if (codeMode_) {
        try {
            OpenTrades(engine_.env().link.store(), engine_.env().link.clock()).markBillSaved(outTradeNo());
        } catch (const hv::DbError& e) {
            // The bill is saved; the next start finds it under its number and does not save it again.
            hv::ShowMessageBox(engine_.env().prompter, QStringLiteral("电子支付记录更新失败：") + e.text(),
                               hv::MessageKind::Warning);
        }
    }
    settled_ = true;
    return true;
}

OnlinePaySession::Result OnlinePaySession::save(const QString& transactionId, hv::Money card, hv::Money cash)
{
    if (!saveCharged(transactionId, card, cash)) {
        hint_.clear();
        return Result::SaveFailed;
    }
    CompletionStyle style;
    style.tellFaults = false;
    RunCompletionSequence(engine_, devices_, engine_.bill().header().realAmount, hv::Money(), style);
    return Result::Settled;
}

void OnlinePaySession::renumber()
{
    const QString next = RenumberedBillNo(engine_.bill().header().billNo);
    engine_.bill().header().billNo = next;
    engine_.bill().stampBillNo(next);
}

} // namespace tenders
