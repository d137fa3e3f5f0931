/*
 * Keeps the till's record of electronic payment and refund trades in the PayTrade table, and for a
 * payment the bill it charges in PayTradeBill and PayTradeDetail, all keyed by OutTradeNo. A trade
 * is written as Pending by open before the platform is asked, closed by record once an answer is
 * known, and its kept bill is dropped by record when the trade ends uncharged or by markBillSaved
 * once the bill is saved. Reads go through FromRow, which maps one PayTrade row by column name.
 * saveRefusal and keptRefunds use these rows to stop a bill from being settled or refunded twice.
 * SettleOpenTrades replays open trades against the platform.
 */
#include "OpenTrades.h"

namespace tenders {

namespace {

// Reads columns by name, so the order in kColumns does not matter. A null BillSaved reads as 0 and
// gives false, like an explicit 0.
PayTrade FromRow(const QSqlQuery& q)
{
    PayTrade t;
    t.outTradeNo = q.value(QStringLiteral("OutTradeNo")).toString();
    t.billNo = q.value(QStringLiteral("BillNo")).toString();
    t.payType = static_cast<hv::PayType>(q.value(QStringLiteral("PayTypeId")).toInt());
    t.kind = static_cast<TradeKind>(q.value(QStringLiteral("Kind")).toInt());
    t.amount = hv::Money::fromVariant(q.value(QStringLiteral("Amount")));
    t.state = static_cast<PayResult>(q.value(QStringLiteral("State")).toInt());
    t.transactionId = q.value(QStringLiteral("TransactionId")).toString();
    t.message = q.value(QStringLiteral("Message")).toString();
    t.openedAt = q.value(QStringLiteral("OpenedAt")).toDateTime();
    t.settledAt = q.value(QStringLiteral("SettledAt")).toDateTime();
    t.billSaved = q.value(QStringLiteral("BillSaved")).toInt() == 1;
    return t;
}

// The select list shared by find, openTrades, unsavedCharges and saveRefusal; every name here must
// be one that FromRow reads.
const QString kColumns = QStringLiteral(
    "OutTradeNo,BillNo,PayTypeId,Kind,Amount,State,TransactionId,Message,OpenedAt,SettledAt,BillSaved");

// Detail rows and header rows are deleted separately. Callers run this inside their own
// transaction, so both deletions land together with the trade update that goes with them.
void dropKeptBill(const hv::Db& store, const QString& outTradeNo)
{
    const hv::Params p{{QStringLiteral(":OutTradeNo"), outTradeNo}};
    store.exec(QStringLiteral("delete from PayTradeDetail where OutTradeNo=:OutTradeNo"), p);
    store.exec(QStringLiteral("delete from PayTradeBill where OutTradeNo=:OutTradeNo"), p);
}

// Rows of one kept bill, each carrying the trade's number.
void keepBill(const hv::Db& store, const QString& outTradeNo, const TradeBill& bill)
{
    // The header converts to a single row (row 0), which is stamped with the trade number and the
    // card kind that bill() reads back.
    hv::RowSet header = bill.header.toRows();
    header.set(0, QStringLiteral("OutTradeNo"), outTradeNo);
    header.set(0, QStringLiteral("MemberCardKind"), static_cast<int>(bill.memberCardKind));
    hv::InsertEachRow(hv::BuildBillInsert(QStringLiteral("PayTradeBill"), header, store), header, store);
    if (bill.lines.empty())
        return;
    // Row i of the line rows gets its PromotionSale flag from bill.lines[i], so LineRows must give
    // one row per line in the same order.
    hv::RowSet lines = cashier::LineRows(bill.lines);
    for (int row = 0; row < lines.rowCount(); ++row) {
        lines.set(row, QStringLiteral("OutTradeNo"), outTradeNo);
        lines.set(row, QStringLiteral("PromotionSale"), bill.lines[size_t(row)].promotionSale ? 1 : 0);
    }
    hv::InsertEachRow(hv::BuildBillInsert(QStringLiteral("PayTradeDetail"), lines, store), lines, store);
}

} // namespace

void OpenTrades::open(const PayTrade& trade) const
{
    // A closed trade that is neither open nor Success, such as a refused one, is deleted so that
    // the same number can be inserted again. Open or paid numbers throw before anything is
    // written.
    if (const std::optional<PayTrade> known = find(trade.outTradeNo)) {
        if (known->open() || known->state == PayResult::Success)
            throw hv::DbError(QStringLiteral("交易号 %1 已有未确定或已成功的电子支付，请先查询支付结果！")
                                  .arg(trade.outTradeNo));
        // A refused attempt leaves nothing at the platform: the number may be tried again.
        store_.exec(QStringLiteral("delete from PayTrade where OutTradeNo=:OutTradeNo"),
                    {{QStringLiteral(":OutTradeNo"), trade.outTradeNo}});
    }
    // TransactionId, SettledAt and BillSaved are left unset here; queries that filter on BillSaved
    // use coalesce(BillSaved,0) because of this.
    store_.exec(QStringLiteral("insert into PayTrade (OutTradeNo,BillNo,PayTypeId,Kind,Amount,State,Message,OpenedAt) "
                               "values (:OutTradeNo,:BillNo,:PayTypeId,:Kind,:Amount,:State,'',:OpenedAt)"),
                {{QStringLiteral(":OutTradeNo"), trade.outTradeNo},
                 {QStringLiteral(":BillNo"), trade.billNo},
                 {QStringLiteral(":PayTypeId"), static_cast<int>(trade.payType)},
                 {QStringLiteral(":Kind"), static_cast<int>(trade.kind)},
                 {QStringLiteral(":Amount"), trade.amount.toText()},
                 {QStringLiteral(":State"), static_cast<int>(PayResult::Pending)},
                 {QStringLiteral(":OpenedAt"), clock_.now()}});
}

void OpenTrades::open(const PayTrade& trade, const TradeBill& bill) const
{
    // Dropping any kept bill first clears rows left over from an earlier refused attempt under the
    // same number, so keepBill does not add a second copy. If open throws, commit is never
    // reached.
    hv::Transaction tx(store_);
    open(trade);
    dropKeptBill(store_, trade.outTradeNo);
    keepBill(store_, trade.outTradeNo, bill);
    tx.commit();
}

void OpenTrades::record(const QString& outTradeNo, const PaymentOutcome& outcome) const
{
    // Any result other than Pending closes the trade. A Pending answer only refreshes
    // TransactionId and Message, and writes a null SettledAt.
    const bool closes = outcome.result != PayResult::Pending;
    hv::Transaction tx(store_);
    store_.exec(QStringLiteral("update PayTrade set State=:State,TransactionId=:TransactionId,Message=:Message,"
                               "SettledAt=:SettledAt where OutTradeNo=:OutTradeNo"),
                {{QStringLiteral(":State"), static_cast<int>(outcome.result)},
                 {QStringLiteral(":TransactionId"), outcome.tradeId},
                 {QStringLiteral(":Message"), outcome.message},
                 {QStringLiteral(":SettledAt"), closes ? QVariant(clock_.now()) : QVariant()},
                 {QStringLiteral(":OutTradeNo"), outTradeNo}});
    // A trade that closed with a result other than Success charged nothing, so its kept bill is
    // deleted in the same transaction as the state change.
    if (closes && outcome.result != PayResult::Success)
        dropKeptBill(store_, outTradeNo);
    tx.commit();
}

std::optional<TradeBill> OpenTrades::bill(const QString& outTradeNo) const
{
    const hv::Params p{{QStringLiteral(":OutTradeNo"), outTradeNo}};
    QSqlQuery h = store_.exec(QStringLiteral("select * from PayTradeBill where OutTradeNo=:OutTradeNo"), p);
    // With no header row there is no kept bill: the trade never had one, it ended uncharged, or
    // its bill was already saved.
    if (!h.next())
        return std::nullopt;
    TradeBill bill;
    bill.header = cashier::BillHeader::fromRecord(h.record());
    bill.memberCardKind = cashier::MemberCardKindOf(hv::field(h, QStringLiteral("MemberCardKind")).toInt());
    // Lines are returned in OrderId order, and each line's PromotionSale flag is restored from its
    // own column.
    QSqlQuery l = store_.exec(QStringLiteral("select * from PayTradeDetail where OutTradeNo=:OutTradeNo order by OrderId"), p);
    while (l.next()) {
        bill.lines.push_back(cashier::BillLine::fromRecord(l.record()));
        bill.lines.back().promotionSale = hv::field(l, QStringLiteral("PromotionSale")).toInt() == 1;
    }
    return bill;
}

void OpenTrades::markBillSaved(const QString& outTradeNo) const
{
    hv::Transaction tx(store_);
    // Setting the flag and deleting the kept bill happen in one transaction, so a saved charge
    // never shows up again in unsavedCharges.
    store_.exec(QStringLiteral("update PayTrade set BillSaved=1 where OutTradeNo=:OutTradeNo"),
                {{QStringLiteral(":OutTradeNo"), outTradeNo}});
    dropKeptBill(store_, outTradeNo);
    tx.commit();
}

QList<PayTrade> OpenTrades::unsavedCharges() const
{
    // Returns trades that are Success, not marked saved, and still have a kept header row. They
    // are sorted by SettledAt, with OutTradeNo breaking ties.
    QSqlQuery q = store_.exec(
        QStringLiteral("select %1 from PayTrade where State=:State and coalesce(BillSaved,0)=0 and "
                       "OutTradeNo in (select OutTradeNo from PayTradeBill) order by SettledAt,OutTradeNo")
            .arg(kColumns),
        {{QStringLiteral(":State"), static_cast<int>(PayResult::Success)}});
    QList<PayTrade> out;
    while (q.next())
        out << FromRow(q);
    return out;
}

std::optional<PayTrade> OpenTrades::find(const QString& outTradeNo) const
{
    QSqlQuery q = store_.exec(QStringLiteral("select %1 from PayTrade where OutTradeNo=:OutTradeNo").arg(kColumns),
                              {{QStringLiteral(":OutTradeNo"), outTradeNo}});
    if (!q.next())
        return std::nullopt;
    return FromRow(q);
}

QList<PayTrade> OpenTrades::openTrades() const
{
    // Only Pending trades are returned, oldest OpenedAt first. This is the list SettleOpenTrades
    // walks.
    QSqlQuery q = store_.exec(QStringLiteral("select %1 from PayTrade where State=:State order by OpenedAt,OutTradeNo")
                                  .arg(kColumns),
                              {{QStringLiteral(":State"), static_cast<int>(PayResult::Pending)}});
    QList<PayTrade> out;
    while (q.next())
        out << FromRow(q);
    return out;
}

QString OpenTrades::saveRefusal(const QString& billNo, const QString& cardNo) const
{
    // Looks at the trades of this bill that are either a refund still Pending or a payment that
    // succeeded but is unsaved. They are checked oldest first, and the first one that blocks the
    // save decides the message.
    QSqlQuery q = store_.exec(
        QStringLiteral("select %1 from PayTrade where BillNo=:BillNo and ((Kind=:Refund and State=:Pending) or "
                       "(Kind=:Payment and State=:Success and coalesce(BillSaved,0)=0)) order by OpenedAt")
            .arg(kColumns),
        {{QStringLiteral(":BillNo"), billNo},
         {QStringLiteral(":Refund"), int(TradeKind::Refund)},
         {QStringLiteral(":Payment"), int(TradeKind::Payment)},
         {QStringLiteral(":Pending"), int(PayResult::Pending)},
         {QStringLiteral(":Success"), int(PayResult::Success)}});
    while (q.next()) {
        const PayTrade t = FromRow(q);
        if (t.kind == TradeKind::Refund)
            return QStringLiteral("该退货单的电子支付退款（%1）结果未确定，不能用其他方式结算！"
                                  "请在电子支付退货（61/）中再次退款，结果确定前请勿另行退款。")
                .arg(t.outTradeNo);
        // A confirmed charge whose TransactionId equals cardNo is the one these tenders carry, so
        // it does not block the save and the loop moves on. With no blocking trade the result is
        // an empty string.
        if (t.transactionId != cardNo)
            return QStringLiteral("该单据已通过电子支付扣款成功（交易号 %1，%2 元），请在电子支付（60/）中保存单据，"
                                  "请勿再用其他方式收款！")
                .arg(t.transactionId, t.amount.toFixed2());
    }
    return {};
}

hv::Money OpenTrades::keptRefunds(const QString& originalBillNo, const QString& exceptNo) const
{
    // Only refunds whose kept bill names originalBillNo are counted, in Pending or Success state.
    // exceptNo leaves out the trade being checked, so its own amount is not counted against
    // itself.
    QSqlQuery q = store_.exec(
        QStringLiteral("select t.Amount from PayTrade t join PayTradeBill b on b.OutTradeNo=t.OutTradeNo "
                       "where t.Kind=:Refund and t.State in (:Pending,:Success) and b.OriginalBillNo=:Original "
                       "and t.OutTradeNo<>:Except"),
        {{QStringLiteral(":Refund"), int(TradeKind::Refund)},
         {QStringLiteral(":Pending"), int(PayResult::Pending)},
         {QStringLiteral(":Success"), int(PayResult::Success)},
         {QStringLiteral(":Original"), originalBillNo},
         {QStringLiteral(":Except"), exceptNo}});
    hv::Money sum;
    // Example: kept refunds of -30.00 and -12.50 give 0 - (-30.00) - (-12.50) = 42.50.
    while (q.next())
        sum = sum - hv::Money::fromVariant(q.value(0)); // a refund's amount is negative
    return sum;
}

QList<PayTrade> SettleOpenTrades(const OpenTrades& trades, const std::function<PaymentOutcome(const PayTrade&)>& query)
{
    QList<PayTrade> closed;
    // The platform is queried once per open trade, in openTrades order, and each answer is
    // recorded before the next query.
    for (const PayTrade& t : trades.openTrades()) {
        const PaymentOutcome outcome = query(t);
        trades.record(t.outTradeNo, outcome);
        // The row is read back after record so that the returned trade carries the new state,
        // message and SettledAt.
        if (outcome.result != PayResult::Pending)
            closed << *trades.find(t.outTradeNo);
    }
    return closed;
}

} // namespace tenders
