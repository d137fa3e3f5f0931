/*
 * Backs the electronic-payment list. search reads the store's bills whose pay type id is above 1,
 * within the filter range, into rows_; the footer sums those rows; requery asks the platform about
 * the highlighted WeChat Pay or Alipay bill; and settleOpen settles open trades. These use the
 * SaleEngine, TillDevices and PaymentChannels held by reference. showStart settles first, then
 * fills the filter fields and searches. Database errors are shown to the cashier and passed to the
 * link's top-level handler instead of leaving these methods.
 */
#include "PaymentList.h"

#include "ServerOptions.h"

#include <algorithm>

namespace tenders {

namespace {

QString outcomeText(const PaymentOutcome& out)
{
    // Success shows the platform's trade id and Pending shows the open message; Failed, Rescan and
    // Renumber all read as not paid.
    switch (out.result) {
    case PayResult::Success:
        return QStringLiteral("支付成功！交易号：") + out.tradeId;
    case PayResult::Pending:
        return QStringLiteral("支付结果未确定：") + out.message;
    default:
        return QStringLiteral("没有支付成功：") + out.message;
    }
}

} // namespace

PaymentList::PaymentList(cashier::SaleEngine& engine, TillDevices& devices, PaymentChannels& channels)
    : engine_(engine), devices_(devices), channels_(channels)
{
}

void PaymentList::showStart()
{
    // Settling runs before the search, so bills that settling saves can appear in the list.
    settleOpen();
    const QDateTime now = env().link.businessTime();
    // A business time of 14:35 gives the range from 00:00 of that day to 14:35.
    startText = QDateTime(now.date(), QTime(0, 0)).toString(kFieldFormat);
    endText = now.toString(kFieldFormat);
    cashierCode = env().till.operatorCode;
    machineCode = env().till.machineCode;
    search();
}

PaymentList::BadField PaymentList::search()
{
    cashier::StoreBillRange range = cashier::ReadStoreBillRange(env(), startText, endText, cashierCode);
    // A time that does not parse returns early and leaves the previous rows and highlight
    // untouched.
    if (range.bad != BadField::None)
        return range.bad;
    const QString filter = QStringLiteral("a.PayTypeId>1 and ") + range.filter;
    const hv::Params& params = range.params;
    std::vector<PaymentRow> found;
    try {
        QSqlQuery q = env().current().exec(
            QStringLiteral("select a.BillDate,a.BillNo,b.Name as OperatorName,m.MachineCode,a.RealAmount,a.PayTypeId,"
                           "a.CardAmount1,a.CardNo from ((PosBill a left join PosOperator b on a.OperatorId=b.OperatorId) "
                           "left join PosMachine m on a.MachineId=m.MachineId) where ") +
                filter + QStringLiteral(" order by a.BillDate,a.BillNo"),
            params);
        while (q.next()) {
            PaymentRow r;
            r.billDate = hv::toDateTime(q.value(0));
            r.billNo = q.value(1).toString();
            r.cashierName = q.value(2).toString();
            r.machineCode = q.value(3).toString();
            r.realAmount = hv::Money::fromVariant(q.value(4));
            // The stored id is cast to PayType without a check.
            r.payType = static_cast<hv::PayType>(q.value(5).toInt());
            r.card = hv::Money::fromVariant(q.value(6));
            r.cardNo = q.value(7).toString();
            found.push_back(std::move(r));
        }
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env().prompter, QStringLiteral("查询电子支付失败！原因：") + e.text(), hv::MessageKind::Error);
        env().link.handleTopLevelError(e);
        // After a database error the old rows stay, since rows_ is replaced only once the whole
        // query has been read.
        return BadField::None;
    }
    rows_ = std::move(found);
    // Each new search highlights the first row, or none when nothing matched.
    setCurrent(rows_.empty() ? -1 : 0);
    return BadField::None;
}

void PaymentList::setCurrent(int row)
{
    // Out-of-range rows are clamped: with 5 rows, 9 gives 4 and -3 gives 0; with no rows the
    // highlight is -1.
    current_ = rows_.empty() ? -1 : std::clamp(row, 0, int(rows_.size()) - 1);
}

hv::Money PaymentList::total(hv::PayType kind) const
{
    hv::Money sum;
    for (const PaymentRow& r : rows_)
        sum += r.amountOf(kind);
    return sum;
}

hv::Money PaymentList::totalReal() const
{
    hv::Money sum;
    for (const PaymentRow& r : rows_)
        sum += r.realAmount;
    return sum;
}

QString PaymentList::requery()
{
    // With no highlighted row, nothing is asked and nothing is shown.
    if (current_ < 0)
        return {};
    const PaymentRow& row = rows_[size_t(current_)];
    if (row.payType != hv::PayType::WeChatPay && row.payType != hv::PayType::Alipay) {
        const QString text = QStringLiteral("只能查询微信支付和支付宝的支付结果！");
        hv::ShowMessageBox(env().prompter, text, hv::MessageKind::Warning);
        return text;
    }
    QString text;
    try {
        const hv::Db& db = env().current();
        const QString machineId = hv::OptionValue(db, QStringLiteral("WeiXin_MachineId")).trimmed();
        const QString authCode = hv::OptionValue(db, QStringLiteral("Alipay_AuthCode")).trimmed();
        // WeChat Pay trade numbers carry the machine id and a hyphen, so machine "M1" with bill
        // "0001" gives "M1-0001"; Alipay uses the bill number alone.
        const QString number = row.payType == hv::PayType::WeChatPay ? machineId + u'-' + row.billNo : row.billNo;
        const OpenTrades trades(env().link.store(), env().link.clock());
        const std::optional<PayTrade> known = trades.find(number);
        // The amount comes from the open-trade record when there is one, otherwise from the bill's
        // card amount.
        const PaymentOutcome out =
            QueryPayment(row.payType, number, known ? known->amount : row.card, machineId, authCode, channels_);
        text = QStringLiteral("单号 %1：").arg(row.billNo) + outcomeText(out);
        // The trade is looked up again after the query, and the answer is recorded only while it
        // is still open, so a trade already settled keeps its outcome.
        if (const std::optional<PayTrade> t = trades.find(number); t && t->open())
            trades.record(number, out);
        for (const QString& more : SettleAndCompletePayments(engine_, devices_, channels_))
            text += u'\n' + more;
    } catch (const hv::DbError& e) {
        text = QStringLiteral("查询支付结果失败！原因：") + e.text();
        env().link.handleTopLevelError(e);
    }
    // The text is shown in every case, including the database-error text.
    hv::ShowMessageBox(env().prompter, text, hv::MessageKind::Information);
    return text;
}

QStringList PaymentList::settleOpen()
{
    QStringList told;
    try {
        told = SettleAndCompletePayments(engine_, devices_, channels_);
    } catch (const hv::DbError& e) {
        told << QStringLiteral("未确定的电子支付无法查询：") + e.text();
        env().link.handleTopLevelError(e);
    }
    // Each settled or failed trade is shown in its own warning box.
    for (const QString& text : told)
        hv::ShowMessageBox(env().prompter, text, hv::MessageKind::Warning);
    return told;
}

} // namespace tenders
