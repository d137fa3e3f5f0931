/*
 * Handles electronic payment of the open bill through WeChat Pay or Alipay, with an optional cash
 * part. In code mode a scanned code picks the platform. Each trade is written open to the store
 * through OpenTrades before its request is sent, and the platform's answer is recorded against it.
 * pay() routes through charge or ask to runWeChat/runAlipay, gives up a trade through abandonTrade
 * when needed, and saves through saveCharge/save. The session fields choice_, queryMode_,
 * queries_, charged_ and chargingAmount_ carry one trade across key presses, and resumeTrade picks
 * it up again when the dialog reopens. Free functions ask about or reverse a trade without a
 * session and settle trades that a stopped till left open.
 */
#include "OnlinePaySession.h"

#include "ServerOptions.h"
#include "Utils.h"

namespace tenders {

namespace {

const QString kWrongCash = QStringLiteral("输入的现金不正确！");
const QString kCashNotBelowDue = QStringLiteral("输入的现金不正确！不能大于应收金额。");
const QString kPressF4 = QStringLiteral("请按F4查询支付结果");
// Shown both when resumeTrade finds a charged trade with an unsaved bill and when saving a
// confirmed charge fails, because in either case the money is already taken.
const QString kChargedNotSaved = QStringLiteral("顾客已付款，请按回车键保存单据，请勿再次收款！");
// pay() appends this when abandonTrade could neither confirm, reverse nor rule out the payment, so
// the trade stays open.
const QString kNotGivenUp = QStringLiteral("原交易未能撤销，支付结果未确定，请按F4查询支付结果，请勿让顾客再次付款！");
// The store refused a write: asked again this many times, this far apart.
constexpr int kRecordAttempts = 3;
// Waits fall only before attempts 2 and 3, so a write that is refused every time spends at most 2
// × 2000 = 4000 ms waiting.
constexpr int kRecordRetryMs = 2000;

// Resets the busy flag however a step ends.
struct BusyGuard {
    bool& busy;
    // Holds a reference to the session's busy_ flag, so early returns from pay() clear it too.
    explicit BusyGuard(bool& b) : busy(b) { busy = true; }
    ~BusyGuard() { busy = false; }
};

} // namespace

// Both characters are checked as digits because toInt alone would also accept text such as "+1" or
// " 1". Example: "134…" gives prefix 13, which is WeChat Pay; "28…" gives Alipay; "20…" and a
// one-character code give nothing.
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

// Example: "B0012" becomes "B0012A", "B0012A" becomes "B0012B", and "B0012Z" or an empty number is
// returned unchanged. A final character that is neither a digit nor 'Z' is replaced by the next
// code point.
QString RenumberedBillNo(const QString& billNo)
{
    if (billNo.isEmpty() || billNo.endsWith(u'Z'))
        return billNo;
    const QChar last = billNo.back();
    if (last.isDigit())
        return billNo + u'A';
    return billNo.chopped(1) + QChar(last.unicode() + 1);
}

namespace {

// Why the platform of payType cannot be reached with these settings; empty when it can.
QString AccountMissing(hv::PayType payType, const QString& weChatMachineId, const QString& alipayAuthCode,
                       const PaymentAccounts& accounts)
{
    // Every type other than WeChat Pay is checked as Alipay. A missing account returns the
    // provider's own problem text; an account that is present but lacks the shop setting returns
    // the "not configured" text.
    if (payType == hv::PayType::WeChatPay && (!accounts.weChat || weChatMachineId.isEmpty()))
        return accounts.weChat ? QStringLiteral("没有配置微信支付信息！") : accounts.weChatProblem;
    if (payType != hv::PayType::WeChatPay && (!accounts.alipay || alipayAuthCode.isEmpty()))
        return accounts.alipay ? QStringLiteral("没有配置支付宝信息！") : accounts.alipayProblem;
    return {};
}

} // namespace

PaymentOutcome QueryPayment(hv::PayType payType, const QString& outTradeNo, hv::Money amount,
                            const QString& weChatMachineId, const QString& alipayAuthCode, PaymentChannels& channels)
{
    const PaymentAccounts& accounts = channels.accounts;
    // A missing account gives Pending rather than Failed, so a trade asked about without settings
    // stays open instead of being closed.
    if (const QString cannot = AccountMissing(payType, weChatMachineId, alipayAuthCode, accounts); !cannot.isEmpty())
        return {PayResult::Pending, {}, cannot};
    PaymentOutcome out;
    RunOffThread([&] {
        if (payType == hv::PayType::WeChatPay) {
            WeChatPay client(*accounts.weChat, accounts.trust, channels.control, channels.folder);
            client.set(QStringLiteral("sub_mch_id"), weChatMachineId);
            client.set(QStringLiteral("out_trade_no"), outTradeNo);
            // total_fee is the raw money value divided by 100 with truncation; for example, raw
            // 123456 is sent as "1234".
            client.set(QStringLiteral("total_fee"), QString::number(amount.raw() / 100));
            out = client.query();
        } else {
            Alipay client(*accounts.alipay, accounts.trust, channels.control, channels.folder);
            client.setAuthToken(alipayAuthCode);
            client.prepareQuery();
            client.set(QStringLiteral("out_trade_no"), outTradeNo);
            client.expectAmount(amount.toFixed2());
            out = client.query();
        }
    });
    // out is filled inside the lambda and returned after RunOffThread returns.
    return out;
}

PaymentOutcome CancelPayment(hv::PayType payType, const QString& outTradeNo, const QString& weChatMachineId,
                             const QString& alipayAuthCode, PaymentChannels& channels)
{
    const PaymentAccounts& accounts = channels.accounts;
    if (const QString cannot = AccountMissing(payType, weChatMachineId, alipayAuthCode, accounts); !cannot.isEmpty())
        return {PayResult::Failed, {}, cannot};
    PaymentOutcome out;
    RunOffThread([&] {
        if (payType == hv::PayType::WeChatPay) {
            WeChatPay client(*accounts.weChat, accounts.trust, channels.control, channels.folder);
            client.set(QStringLiteral("sub_mch_id"), weChatMachineId);
            client.set(QStringLiteral("out_trade_no"), outTradeNo);
            out = client.reverse();
        } else {
            Alipay client(*accounts.alipay, accounts.trust, channels.control, channels.folder);
            client.setAuthToken(alipayAuthCode);
            client.prepareCancel();
            client.set(QStringLiteral("out_trade_no"), outTradeNo);
            out = client.cancel();
        }
    });
    return out;
}

QStringList SettleOpenPayments(const hv::Db& store, const hv::Db& current, PaymentChannels& channels,
                               const hv::Clock& clock)
{
    const OpenTrades trades(store, clock);
    // Returns without reading settings or asking any platform when nothing is open.
    if (trades.openTrades().isEmpty())
        return {};
    const QString machineId = hv::OptionValue(current, QStringLiteral("WeiXin_MachineId")).trimmed();
    const QString authCode = hv::OptionValue(current, QStringLiteral("Alipay_AuthCode")).trimmed();
    const PaymentAccounts& accounts = channels.accounts;
    QStringList told;
    const QList<PayTrade> closed = SettleOpenTrades(trades, [&](const PayTrade& t) -> PaymentOutcome {
        // A refund whose bill is still kept stays Pending here, so it remains open for the caller
        // to send again.
        if (t.kind == TradeKind::Refund && trades.bill(t.outTradeNo))
            return {PayResult::Pending, {}, t.message}; // sent again by SettleAndCompletePayments
        if (t.kind == TradeKind::Refund) {
            // A refund is asked about by the refund's own query, which the till does not make yet.
            told << QStringLiteral("电子支付退款 %1（单号 %2）的结果未确定，请向支付平台核对。").arg(t.outTradeNo, t.billNo);
            return {PayResult::Pending, {}, t.message};
        }
        // This is computed before the query because QueryPayment returns Pending with the reason
        // text in both cases; only this flag tells "cannot ask" apart from "asked, still unknown".
        const bool accountMissing = !AccountMissing(t.payType, machineId, authCode, accounts).isEmpty();
        const PaymentOutcome out = QueryPayment(t.payType, t.outTradeNo, t.amount, machineId, authCode, channels);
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
    // readSettings must run first, because resumeTrade depends on codeMode_ and weChatMachineId_.
    readSettings();
    resumeTrade();
}

void OnlinePaySession::resumeTrade()
{
    if (!codeMode_)
        return;
    const QString billNo = engine_.bill().header().billNo;
    try {
        const OpenTrades trades(engine_.env().link.store(), engine_.env().link.clock());
        // WeChat Pay is tried before Alipay, and the first trade that is open or
        // charged-but-unsaved wins. WeChat is skipped without a machine id because its trade
        // number cannot be formed.
        for (const hv::PayType kind : {hv::PayType::WeChatPay, hv::PayType::Alipay}) {
            if (kind == hv::PayType::WeChatPay && weChatMachineId_.isEmpty())
                continue;
            const QString number = kind == hv::PayType::WeChatPay ? weChatMachineId_ + u'-' + billNo : billNo;
            const std::optional<PayTrade> t = trades.find(number);
            if (!t || t->kind != TradeKind::Payment)
                continue;
            if (t->open()) {
                choice_ = kind;
                queryMode_ = true;
                hint_ = kPressF4;
                return;
            }
            if (t->state == PayResult::Success && !t->billSaved) {
                choice_ = kind;
                // recorded is true because the store already holds this trade as charged, so
                // saveCharged does not write Success again.
                charged_ = Charge{number, t->transactionId, t->amount, true};
                hint_ = kChargedNotSaved;
                return;
            }
        }
    } catch (const hv::DbError& e) {
        // On a store error the session starts fresh, with no query mode and no pending charge.
        hv::ShowMessageBox(engine_.env().prompter, QStringLiteral("电子支付记录无法读取：") + e.text(),
                           hv::MessageKind::Warning);
    }
}

void OnlinePaySession::readSettings()
{
    const hv::Db& db = engine_.env().current();
    weChatMachineId_ = hv::OptionValue(db, QStringLiteral("WeiXin_MachineId")).trimmed();
    alipayAuthCode_ = hv::OptionValue(db, QStringLiteral("Alipay_AuthCode")).trimmed();
    QSqlQuery q = db.exec(QStringLiteral("select Code,AlipayStoreId,Name from B_Store where StoreId=:StoreId"),
                          {{QStringLiteral(":StoreId"), engine_.env().till.storeId}});
    // When the store row is missing, the store code, name and Alipay store id stay empty and are
    // sent as such.
    if (q.next()) {
        storeCode_ = q.value(0).toString();
        alipayStoreId_ = q.value(1).toString();
        storeName_ = q.value(2).toString();
    }
    // Code mode needs only one of the two settings; the platform without its setting later fails
    // in runWeChat/runAlipay with "not configured".
    codeMode_ = !weChatMachineId_.isEmpty() || !alipayAuthCode_.isEmpty();
}

QString OnlinePaySession::dueText() const
{
    return engine_.bill().header().realAmount.toFixed2();
}

QString OnlinePaySession::choiceText() const
{
    // Any value other than Alipay is shown as WeChat.
    return choice_ == hv::PayType::Alipay ? QStringLiteral("支付宝") : QStringLiteral("微信");
}

void OnlinePaySession::chooseAlipay()
{
    // In code mode the scanned code decides the platform. In query mode, changing choice_ would
    // change outTradeNo() and lose the open trade.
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
    // Only the length is checked here; pay() parses the value and compares it with the amount due.
    if (cashText.size() > 7) {
        hv::ShowMessageBox(engine_.env().prompter, QStringLiteral("输入的现金太大！"), hv::MessageKind::Error);
        return false;
    }
    return true;
}

QString OnlinePaySession::outTradeNo() const
{
    const QString billNo = engine_.bill().header().billNo;
    // Example: machine id "123" and bill "B0012" give "123-B0012" for WeChat and "B0012" for
    // Alipay. Because the number follows the current bill number, renumber() yields a fresh trade
    // number.
    return choice_ == hv::PayType::WeChatPay ? weChatMachineId_ + u'-' + billNo : billNo;
}

OnlinePaySession::Result OnlinePaySession::pay()
{
    // Guards against a second Enter or F4 while a request or save is still running.
    if (busy_)
        return Result::StayOpen;
    hv::Prompter& prompter = engine_.env().prompter;
    // A confirmed but unsaved charge is only saved again and never charged a second time.
    if (charged_) {
        BusyGuard busy(busy_);
        hint_ = QStringLiteral("正在保存数据，请稍等...");
        return saveCharge();
    }
    const QString cashEntry = cashVisible_ ? cashText.trimmed() : QString();
    const std::optional<hv::Money> cash =
        cashEntry.isEmpty() ? std::optional<hv::Money>(hv::Money()) : hv::Money::parse(cashEntry);
    if (!cash) {
        hv::ShowMessageBox(prompter, kWrongCash, hv::MessageKind::Warning);
        return Result::StayOpen;
    }
    const hv::Money due = engine_.bill().header().realAmount;
    const auto magnitude = [](hv::Money m) { return m < hv::Money() ? -m : m; };
    // The magnitudes are compared so that negative bills work too. Example: due 50.00 with cash
    // 20.00 passes and charges 30.00, while cash 50.00 or more is refused.
    if (!(magnitude(due) > magnitude(*cash))) {
        hv::ShowMessageBox(prompter, kCashNotBelowDue, hv::MessageKind::Warning);
        return Result::StayOpen;
    }
    BusyGuard busy(busy_);
    // In query mode the choice is the open trade's.
    if (codeMode_ && !queryMode_) {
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
        // A new charge resets the query count, so the give-up rule below applies per trade.
        queries_ = 0;
        out = charge(due - *cash);
    } else {
        out = ask();
        // The first F4 that is still Pending keeps query mode. The second one turns into Renumber,
        // so the trade is given up through abandonTrade.
        if (++queries_ >= 2 && out.result == PayResult::Pending)
            out = {PayResult::Renumber, {}, QStringLiteral("支付失败！")};
    }

    auto tell = [&](const QString& then) {
        hv::ShowMessageBox(prompter, out.message + QStringLiteral("\n\n") + then, hv::MessageKind::Error);
    };
    if (out.result == PayResult::Renumber) {
        const QString why = out.message;
        // abandonTrade asks once more, so out may become Success and the bill is saved with that
        // trade.
        out = abandonTrade();
        if (out.result == PayResult::Renumber)
            out.message = why;
        else if (out.result == PayResult::Pending)
            out.message += QStringLiteral("\n") + kNotGivenUp;
    }
    switch (out.result) {
    case PayResult::Success:
        hint_ = QStringLiteral("正在保存数据，请稍等...");
        return saveCharge();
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
        hint_ = kPressF4;
        break;
    case PayResult::Renumber:
        queryMode_ = false; // renumbered by abandonTrade
        tell(QStringLiteral("请重新扫码进行支付！"));
        hint_ = QStringLiteral("支付失败，请重新扫码进行支付！");
        codeText.clear();
        break;
    }
    return Result::StayOpen;
}

PaymentOutcome OnlinePaySession::charge(hv::Money amount)
{
    // A negative bill gives a non-positive amount here and is refused as Failed before any trade
    // is opened.
    if (!(amount > hv::Money()))
        return {PayResult::Failed, {}, QStringLiteral("现金输入不正确！已大于应收金额。")};
    return choice_ == hv::PayType::WeChatPay ? runWeChat(false, amount) : runAlipay(false, amount);
}

PaymentOutcome OnlinePaySession::chargeCode(hv::PayType kind, const QString& code)
{
    choice_ = kind;
    codeText = code;
    // The self-service path charges the whole amount with no cash part; codeText is set because
    // runWeChat/runAlipay send it as auth_code.
    return charge(engine_.bill().header().realAmount);
}

PaymentOutcome OnlinePaySession::queryTrade()
{
    return ask();
}

PaymentOutcome OnlinePaySession::ask()
{
    // A query passes a zero amount; runWeChat/runAlipay replace it with the amount stored for the
    // trade.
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
    // The stored bill carries a card/cash split (for example, due 80.00 with amount 50.00 gives
    // cash 30.00), so a stopped till can save the bill from the store alone.
    TradeBill bill{engine_.bill().header(), engine_.bill().lines(), engine_.member().cardKind};
    cashier::BillTenders t;
    t.payType = payType;
    t.card = amount;
    t.cash = bill.header.realAmount - amount;
    bill.header.setTenders(t);
    // Opening the trade can throw DbError, which the caller turns into Failed before any request
    // is sent.
    trades.open(trade, bill);
    engine_.holdBillNumber();
}

void OnlinePaySession::recordOutcome(const OpenTrades& trades, const QString& number, const PaymentOutcome& out)
{
    bool recorded = false;
    QString problem;
    for (int attempt = 1; attempt <= kRecordAttempts && !recorded; ++attempt) {
        // The wait runs off-thread through the shared control before attempts 2 and 3 only.
        if (attempt > 1)
            RunOffThread([this] { channels_.control.wait(kRecordRetryMs); });
        try {
            trades.record(number, out);
            recorded = true;
        } catch (const hv::DbError& e) {
            problem = e.text();
        }
    }
    // A result the store never took is left in the error log, where it can be traced.
    if (!recorded)
        hv::AppendErrorLog(engine_.env().folder(),
                           QStringLiteral("电子支付交易 %1 的结果（%2）无法写入：%3")
                               .arg(number, QString::fromLatin1(PayResultName(out.result)), problem));
    // Only a charge is remembered. The amount comes from the store when it can be read, otherwise
    // from chargingAmount_. recorded tells saveCharged whether it still has to write Success.
    if (out.succeeded()) {
        std::optional<PayTrade> known;
        try {
            known = trades.find(number);
        } catch (const hv::DbError&) {
            // The amount of the trade being charged is the one just sent; kept below.
        }
        charged_ = Charge{number, out.tradeId, known ? known->amount : chargingAmount_, recorded};
    }
}

PaymentOutcome OnlinePaySession::abandonTrade()
{
    const QString number = outTradeNo();
    // Asking before reversing avoids cancelling a payment the customer has in fact made.
    const PaymentOutcome asked = ask();
    if (asked.succeeded())
        return asked; // paid after all: the bill is completed with this trade
    const PaymentOutcome cancelled = CancelPayment(choice_, number, weChatMachineId_, alipayAuthCode_, channels_);
    // A query saying Rescan or Renumber means the trade was never paid, so a failed reverse does
    // not block renumbering.
    const bool neverPaid = asked.result == PayResult::Rescan || asked.result == PayResult::Renumber;
    if (!cancelled.succeeded() && !neverPaid)
        return {PayResult::Pending, {}, cancelled.message.isEmpty() ? asked.message : cancelled.message};
    try {
        // The store records the trade as Renumber, so it is not settled as open later.
        OpenTrades(engine_.env().link.store(), engine_.env().link.clock())
            .record(number, {PayResult::Renumber, {}, cancelled.succeeded() ? QStringLiteral("已撤销") : asked.message});
    } catch (const hv::DbError& e) {
        // Still open in the store: the next query finds it reversed or never paid and closes it.
        hv::AppendErrorLog(engine_.env().folder(), QStringLiteral("电子支付交易 %1 的撤销无法写入：%2").arg(number, e.text()));
    }
    // After this the bill carries a new number, and the next attempt uses a fresh trade number.
    renumber();
    return {PayResult::Renumber, {}, asked.message};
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
    try {
        if (query) {
            const std::optional<PayTrade> known = trades.find(number);
            // A trade missing from the store is asked about with a zero total_fee.
            amount = known ? known->amount : hv::Money();
        } else {
            openTrade(trades, number, hv::PayType::WeChatPay, amount);
        }
    } catch (const hv::DbError& e) {
        // A store error during a query gives Pending, because the result is still unknown. During
        // a charge it gives Failed, because no request was sent.
        return {query ? PayResult::Pending : PayResult::Failed, {}, e.text()}; // nothing was sent
    }
    // Set before the request so that recordOutcome has an amount even if the store cannot be read
    // afterwards.
    chargingAmount_ = amount;
    QList<WeChatGoodsLine> goods;
    for (const cashier::BillLine& l : engine_.bill().lines())
        if (!l.barCode.isEmpty())
            goods.append({l.barCode, static_cast<qint64>(l.quantity), hv::Money::fromDouble(l.price).raw() / 100});
    const cashier::TillContext& till = engine_.env().till;
    PaymentOutcome out;
    RunOffThread([&] {
        WeChatPay client(*accounts.weChat, accounts.trust, channels_.control, channels_.folder);
        client.set(QStringLiteral("sub_mch_id"), weChatMachineId_);
        client.set(QStringLiteral("out_trade_no"), number);
        client.set(QStringLiteral("total_fee"), QString::number(amount.raw() / 100));
        // A query sends only the merchant id, trade number and fee; the store, operator, code and
        // goods detail are sent only with a charge.
        if (query) {
            out = client.query();
            return;
        }
        client.set(QStringLiteral("store_appid"), storeCode_);
        client.set(QStringLiteral("store_name"), storeName_);
        client.set(QStringLiteral("op_user"), till.operatorName);
        client.set(QStringLiteral("auth_code"), codeText.trimmed());
        client.set(QStringLiteral("device_info"), till.machineCode);
        client.set(QStringLiteral("detail"), WeChatGoodsDetail(goods));
        out = client.pay();
    });
    recordOutcome(trades, number, out);
    return out;
}

bool OnlinePaySession::goodsFlaggedForAlipay(int goodsId) const
{
    // Only a stored value of exactly 1 counts as flagged.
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
    QList<AlipayGoodsLine> goods;
    try {
        if (query) {
            const std::optional<PayTrade> known = trades.find(number);
            amount = known ? known->amount : hv::Money();
        } else {
            openTrade(trades, number, hv::PayType::Alipay, amount);
            // The goods detail is built only for a charge, after the trade is opened. With
            // alipayFlaggedOnly_ set, each line costs one store query.
            for (const cashier::BillLine& l : engine_.bill().lines())
                if (!l.barCode.isEmpty() && (!alipayFlaggedOnly_ || goodsFlaggedForAlipay(l.goodsId)))
                    goods.append({l.barCode, l.name, hv::GeneralText(l.quantity), hv::GeneralText(l.price)});
        }
    } catch (const hv::DbError& e) {
        return {query ? PayResult::Pending : PayResult::Failed, {}, e.text()};
    }
    chargingAmount_ = amount;
    PaymentOutcome out;
    RunOffThread([&] {
        Alipay client(*accounts.alipay, accounts.trust, channels_.control, channels_.folder);
        client.setAuthToken(alipayAuthCode_);
        if (query) {
            client.prepareQuery();
            client.set(QStringLiteral("out_trade_no"), number);
            // The query is checked against the amount stored for this trade.
            client.expectAmount(amount.toFixed2());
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
    recordOutcome(trades, number, out);
    return out;
}

OnlinePaySession::Result OnlinePaySession::saveCharge()
{
    // The charge is copied because saveCharged resets charged_ on success.
    const Charge charge = *charged_;
    // The cashier is warned before saving so that the customer is not charged again while the
    // store record is missing.
    if (!charge.recorded)
        hv::ShowMessageBox(engine_.env().prompter,
                           QStringLiteral("顾客已付款 %1 元（交易号 %2），电子支付记录暂时无法写入，单据正在保存，请勿再次收款！")
                               .arg(charge.card.toFixed2(), charge.transactionId),
                           hv::MessageKind::Information);
    const Result r = save(charge.transactionId, charge.card, engine_.bill().header().realAmount - charge.card);
    // charged_ is still set after a failed save, so the next Enter reaches the charged_ branch of
    // pay() and only saves.
    if (r == Result::SaveFailed) {
        // The money is taken: the dialog stays with the charge, Enter saves again.
        hv::ShowMessageBox(engine_.env().prompter, kChargedNotSaved, hv::MessageKind::Warning);
        hint_ = kChargedNotSaved;
        return Result::StayOpen;
    }
    return r;
}

bool OnlinePaySession::saveCharged(const QString& transactionId, hv::Money card, hv::Money cash)
{
    cashier::BillHeader& h = engine_.bill().header();
    cashier::BillTenders t;
    // The tenders go onto the live bill header. The card part carries the platform's transaction
    // id (empty in manual mode).
    t.payType = choice_;
    t.cardNo = transactionId;
    t.card = card;
    t.cash = cash;
    h.setTenders(t);
    if (!SaveForTender(engine_))
        return false;
    if (codeMode_) {
        try {
            const OpenTrades trades(engine_.env().link.store(), engine_.env().link.clock());
            if (charged_ && !charged_->recorded)
                trades.record(charged_->number, {PayResult::Success, charged_->transactionId, {}});
            // The trade is marked under the current bill number and choice_, so these must still
            // match the charged trade.
            trades.markBillSaved(outTradeNo());
        } catch (const hv::DbError& e) {
            // The bill is saved; the next start finds it under its number and does not save it again.
            hv::ShowMessageBox(engine_.env().prompter, QStringLiteral("电子支付记录更新失败：") + e.text(),
                               hv::MessageKind::Warning);
        }
    }
    charged_.reset();
    // Set even when updating the store failed, because the bill itself is saved.
    settled_ = true;
    return true;
}

OnlinePaySession::Result OnlinePaySession::save(const QString& transactionId, hv::Money card, hv::Money cash)
{
    if (!saveCharged(transactionId, card, cash)) {
        hint_.clear();
        // The hint is cleared so that no "please wait" text remains after a failed save.
        return Result::SaveFailed;
    }
    CompletionStyle style;
    style.tellFaults = false;
    // Faults are not told during completion, because the charge is already saved.
    RunCompletionSequence(engine_, devices_, engine_.bill().header().realAmount, hv::Money(), style);
    return Result::Settled;
}

void OnlinePaySession::renumber()
{
    // Example: "B0012" becomes "B0012A", and the next WeChat trade is "123-B0012A".
    const QString next = RenumberedBillNo(engine_.bill().header().billNo);
    engine_.bill().header().billNo = next;
    engine_.bill().stampBillNo(next);
    engine_.holdBillNumber();
}

} // namespace tenders
