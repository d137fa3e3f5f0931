/*
 * Looks up member cards and changes their stored value or points through the journal
 * O_CardJournal. FindCards and LoadCard both select kCardColumns and build each CardInfo with
 * readCard, so the column list and the indexes in readCard must change together. Adjust gathers
 * every input error first, then in one transaction loads the card, moves its figure with a guarded
 * update, reads the new balance back, writes the journal row and the office log, and commits.
 * CardJournal reads the entries back for one card.
 */
#include "Members.h"

#include "ChangeLog.h"
#include "LocalStore.h"

namespace office {

namespace {

// The card type whose Amount the tills take as payment.
const QString kStoredValueCard = QStringLiteral("储值卡");
// One million in Money's raw units, which hold four decimal places (raw 10000 is 1). It bounds a
// correction in both directions and a top-up from above.
const hv::Money kLargestAdjustment = hv::Money::fromRaw(1'000'000LL * 10000);
// readCard reads these by position, so UsedCount lands in CardInfo::points.
const QString kCardColumns = QStringLiteral("CardId, CardNo, CardType, HolderName, HolderTel, CardState, Amount, TotalAmount, UsedCount, ValidDate");

// A null ValidDate becomes an invalid QDateTime, which Adjust takes as a card that never expires.
CardInfo readCard(const QSqlQuery& q)
{
    return {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
            q.value(5).toString(), hv::Money::fromVariant(q.value(6)), hv::Money::fromVariant(q.value(7)),
            hv::Money::fromVariant(q.value(8)), q.value(9).isNull() ? QDateTime() : hv::toDateTime(q.value(9))};
}

} // namespace

// This text goes into the journal's Kind column and the log. A value outside the enum gives an
// empty text.
QString AdjustmentName(Adjustment kind)
{
    switch (kind) {
    case Adjustment::TopUp: return QStringLiteral("储值充值");
    case Adjustment::StoredCorrection: return QStringLiteral("储值更正");
    case Adjustment::PointsCorrection: return QStringLiteral("积分更正");
    }
    return {};
}

QList<CardInfo> FindCards(const hv::Db& db, const QString& textIn, int limit)
{
    const QString text = textIn.trimmed();
    QList<CardInfo> out;
    // An empty text, a text holding NUL or a text longer than kLongestText finds nothing and never
    // reaches the statement.
    if (text.isEmpty() || text.contains(QChar(u'\0')) || text.size() > kLongestText)
        return out;
    // Number and telephone must match whole. The name matches anywhere, through a case-blind LIKE
    // on the text made literal by LikeLiteral between % signs, with '!' as the escape character.
    QSqlQuery q = db.exec(QStringLiteral("select ") + kCardColumns +
                              QStringLiteral(" from B_VIPCards where CardNo=:Text or HolderTel=:Text or HolderName") +
                              hv::store::CaseBlindLike(db) + QStringLiteral(":Pattern escape '!' order by CardNo limit :Limit"),
                          {{QStringLiteral("Text"), text},
                           {QStringLiteral("Pattern"), u'%' + hv::store::LikeLiteral(text) + u'%'},
                           {QStringLiteral("Limit"), limit}});
    while (q.next())
        out.append(readCard(q));
    return out;
}

std::optional<CardInfo> LoadCard(const hv::Db& db, const QString& cardNo)
{
    QSqlQuery q = db.exec(QStringLiteral("select ") + kCardColumns + QStringLiteral(" from B_VIPCards where CardNo=:CardNo"),
                          {{QStringLiteral("CardNo"), cardNo}});
    if (!q.next())
        return std::nullopt;
    return readCard(q);
}

JournalEntry Adjust(const hv::Db& db, const Actor& by, const QString& cardNoIn, Adjustment kind, const QString& amountText,
                    const QString& memoIn)
{
    QStringList e;
    // The card number is checked as a code of at most 40 characters. A top-up runs from raw 100
    // (0.01) up to kLargestAdjustment. A correction may be negative, down to -kLargestAdjustment.
    const QString cardNo = CheckedCode(cardNoIn, QStringLiteral("卡号"), 40, true, e);
    const bool topUp = kind == Adjustment::TopUp;
    const auto amount = CheckedMoney(amountText, topUp ? QStringLiteral("充值金额") : QStringLiteral("更正数额"),
                                     topUp ? hv::Money::fromRaw(100) : -kLargestAdjustment, kLargestAdjustment, true, e);
    // Only a correction can reach zero, because a top-up's range starts at 0.01.
    if (amount && amount->isZero())
        e << QStringLiteral("更正数额不能为0。");
    // A memo of at most 100 characters, required for corrections only.
    const QString memo = CheckedText(memoIn, QStringLiteral("说明"), 100, !topUp, e);
    if (!e.isEmpty())
        throw Refused(e.join(QStringLiteral(" ")));

    // The load, the update, the read-back, the journal row and the log share this transaction. A
    // Refused thrown before commit leaves tx uncommitted.
    hv::Transaction tx(db);
    const std::optional<CardInfo> card = LoadCard(db, cardNo);
    if (!card)
        throw Refused(QStringLiteral("没有卡号为 %1 的会员卡。").arg(cardNo));
    const bool points = kind == Adjustment::PointsCorrection;
    // Points can be corrected on any card type. Stored value can be moved only on the
    // kStoredValueCard type.
    if (!points && card->cardType != kStoredValueCard)
        throw Refused(QStringLiteral("该卡不是储值卡，不能充值或更正储值。"));
    // Expiry is compared by date, so a card valid until today can still be topped up.
    if (topUp && card->validDate.isValid() && card->validDate.date() < QDate::currentDate())
        throw Refused(QStringLiteral("该卡已过有效期，不能充值。"));

    // The figure moves by the amount; the row stays locked to the end of the
    // transaction, so the balance read after is this change's own.
    const QString column = points ? QStringLiteral("UsedCount") : QStringLiteral("Amount");
    // The floor sits in the where clause, so a change that would end below 0 updates no row. For
    // example, Amount 30 with a change of -50 would give -20, so no row is updated and the refusal
    // below follows. A null figure counts as 0.
    const QSqlQuery moved = db.exec(QStringLiteral("update B_VIPCards set %1=coalesce(%1,0)+:Change where CardNo=:CardNo and "
                                                   "coalesce(%1,0)+:Change>=0")
                                        .arg(column),
                                    {{QStringLiteral("Change"), amount->toDouble()}, {QStringLiteral("CardNo"), cardNo}});
    if (moved.numRowsAffected() < 1)
        throw Refused(points ? QStringLiteral("更正后积分不能小于0。") : QStringLiteral("更正后储值余额不能小于0。"));
    // The balance is read from the row, not from the card loaded earlier, so it includes a till's
    // change saved before this update.
    const hv::Money after = hv::Money::fromVariant(
        db.scalar(QStringLiteral("select coalesce(%1,0) from B_VIPCards where CardNo=:CardNo").arg(column), {{QStringLiteral("CardNo"), cardNo}}));
    JournalEntry j;
    j.time = QDateTime::currentDateTime();
    j.cardNo = cardNo;
    j.kind = AdjustmentName(kind);
    j.amount = *amount;
    j.after = after;
    // before is derived from after. For example, after 80 with amount 30 gives before 50, so the
    // two balances always differ by exactly the amount.
    j.before = after - *amount;
    j.operatorCode = by.code;
    j.memo = memo;
    // Money is bound as double into NUMERIC(19,4) columns made by PrepareDatabase.
    db.exec(QStringLiteral("insert into O_CardJournal (JournalTime, CardNo, Kind, Amount, BalanceBefore, BalanceAfter, OperatorId, "
                           "OperatorCode, Memo) values (:JournalTime, :CardNo, :Kind, :Amount, :BalanceBefore, :BalanceAfter, "
                           ":OperatorId, :OperatorCode, :Memo)"),
            {{QStringLiteral("JournalTime"), j.time},
             {QStringLiteral("CardNo"), cardNo},
             {QStringLiteral("Kind"), j.kind},
             {QStringLiteral("Amount"), j.amount.toDouble()},
             {QStringLiteral("BalanceBefore"), j.before.toDouble()},
             {QStringLiteral("BalanceAfter"), j.after.toDouble()},
             {QStringLiteral("OperatorId"), by.operatorId},
             {QStringLiteral("OperatorCode"), by.code},
             {QStringLiteral("Memo"), memo}});
    // The log's kind is points or stored value by the adjustment, with the balances before and
    // after to two decimals.
    WriteLog(db, by, points ? QStringLiteral("积分") : QStringLiteral("储值"),
             QStringLiteral("会员卡 %1 %2：%3 %4").arg(cardNo, card->holder, j.kind, j.amount.toFixed2()), j.before.toFixed2(),
             j.after.toFixed2());
    tx.commit();
    return j;
}

QList<JournalEntry> CardJournal(const hv::Db& db, const QString& cardNo, int limit)
{
    // Newest first by JournalId, not by JournalTime. limit caps the count.
    QSqlQuery q = db.exec(QStringLiteral("select JournalId, JournalTime, CardNo, Kind, Amount, BalanceBefore, BalanceAfter, OperatorCode, Memo "
                                         "from O_CardJournal where CardNo=:CardNo order by JournalId desc limit :Limit"),
                          {{QStringLiteral("CardNo"), cardNo}, {QStringLiteral("Limit"), limit}});
    QList<JournalEntry> out;
    // The values follow JournalEntry's field order, id first.
    while (q.next())
        out.append({q.value(0).toLongLong(), hv::toDateTime(q.value(1)), q.value(2).toString(), q.value(3).toString(),
                    hv::Money::fromVariant(q.value(4)), hv::Money::fromVariant(q.value(5)), hv::Money::fromVariant(q.value(6)),
                    q.value(7).toString(), q.value(8).toString()});
    return out;
}

} // namespace office
