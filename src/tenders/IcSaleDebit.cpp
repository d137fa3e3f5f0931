#include "IcSaleDebit.h"

#include "BillLifecycle.h"
#include "IcCard.h"
#include "IniFile.h"
#include "Utils.h"

#include <QFile>
#include <algorithm>
#include <map>
#include <vector>
#include <cmath>
#include <stdexcept>

namespace tenders {

namespace {

const QString kDebiting = QStringLiteral("debiting");
const QString kDebited = QStringLiteral("debited");

// One debit the journal follows until it is settled.
struct Journal {
    QString billNo, cardNo, state;
    qint64 fen = 0;
    qint64 before = 0;
    bool online = false; // where the bill was being saved
};

QString journalPath(const cashier::CashierEnv& env)
{
    return hv::WithSlash(env.folder()) + kIcJournalFile;
}

// Every entry of the journal, one section each, in the order they were made.
// The file is always written whole, so an entry without a known state was
// left by an older till cut off before it touched the card: it is no debit.
std::vector<Journal> readJournal(const cashier::CashierEnv& env)
{
    QFile file(journalPath(env));
    std::vector<Journal> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    std::vector<std::map<QString, QString>> sections;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']'))
            sections.emplace_back();
        else if (const qsizetype eq = line.indexOf(u'='); eq > 0 && !sections.empty())
            sections.back()[line.left(eq).trimmed().toLower()] = line.mid(eq + 1).trimmed();
    }
    for (auto& values : sections) {
        Journal j{values[QStringLiteral("billno")], values[QStringLiteral("cardno")], values[QStringLiteral("state")]};
        const hv::CheckedNumber fen = hv::ParseWhole(values[QStringLiteral("fen")], -9999999999LL, 9999999999LL);
        const hv::CheckedNumber before = hv::ParseWhole(values[QStringLiteral("before")], -9999999999LL, 9999999999LL);
        if (j.billNo.isEmpty() || !fen.ok() || !before.ok() || (j.state != kDebiting && j.state != kDebited))
            continue;
        j.fen = fen.whole();
        j.before = before.whole();
        j.online = values[QStringLiteral("online")] == QLatin1String("1");
        entries.push_back(j);
    }
    return entries;
}

// The journal written whole (temporary file, sync, rename); no entries, no file.
bool writeJournal(const cashier::CashierEnv& env, const std::vector<Journal>& entries)
{
    const QString path = journalPath(env);
    if (entries.empty())
        return !QFile::exists(path) || QFile::remove(path);
    QByteArray text;
    int n = 0;
    for (const Journal& j : entries) {
        text += "[Debit" + QByteArray::number(++n) + "]\n";
        text += "BillNo=" + j.billNo.toUtf8() + "\nCardNo=" + j.cardNo.toUtf8() + "\nFen=" + QByteArray::number(j.fen)
            + "\nBefore=" + QByteArray::number(j.before) + "\nOnline=" + (j.online ? "1" : "0") + "\nState="
            + j.state.toUtf8() + "\n\n";
    }
    return hv::ReplaceFileWhole(path, text);
}

// Line breaks would cut an entry in two.
bool fitsOneLine(const QString& value)
{
    return !value.contains(u'\n') && !value.contains(u'\r');
}

const Journal* entryOf(const std::vector<Journal>& entries, const QString& billNo)
{
    for (const Journal& j : entries)
        if (j.billNo == billNo)
            return &j;
    return nullptr;
}

// Adds the entry of a bill, or puts it in the place of the bill's entry.
void putEntry(const cashier::CashierEnv& env, const Journal& entry)
{
    std::vector<Journal> entries = readJournal(env);
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const Journal& j) { return j.billNo == entry.billNo; });
    if (same != entries.end())
        *same = entry;
    else
        entries.push_back(entry);
    if (!writeJournal(env, entries))
        throw std::runtime_error("IC卡扣款记录写入失败");
}

// A settled entry goes; every other entry stays as it was.
void removeEntry(const cashier::CashierEnv& env, const QString& billNo)
{
    std::vector<Journal> entries = readJournal(env);
    const auto kept = std::remove_if(entries.begin(), entries.end(), [&](const Journal& j) { return j.billNo == billNo; });
    if (kept == entries.end())
        return;
    entries.erase(kept, entries.end());
    if (!writeJournal(env, entries))
        hv::AppendErrorLog(env.folder(), QStringLiteral("IC卡扣款记录写入失败：单据") + billNo + QStringLiteral("已结清"));
}

QString yuan(qint64 fen)
{
    return hv::Money::fromFen(fen).toFixed2();
}

// Gives the journal's amount back to the card on the reader, which must be
// the entry's card; empty text when done. For a debit cut off in the middle
// that is its card's latest, the balance tells whether it reached the card:
// as it was before, nothing is given back; neither before nor after, the
// card is left alone.
QString giveBack(cashier::CashierEnv& env, const Journal& j, bool checkBalance)
{
    IcCard reader(env.folder(), IcSettings::read(env.iniPath()));
    QString no;
    qint64 fen = 0;
    const QString error = reader.readCard(&no, &fen);
    if (!error.isEmpty())
        return error;
    if (no != j.cardNo)
        return QStringLiteral("读卡器上不是会员卡") + j.cardNo;
    if (checkBalance) {
        if (fen == j.before)
            return {}; // the debit never reached the card
        if (fen != j.before - j.fen)
            return QStringLiteral("卡内余额与扣款记录不符");
    }
    return reader.debit(-j.fen);
}

// A number the counter would give the next bill while a debit of that number
// is still unsettled is used up: another bill under it would pass for the bill
// the journal waits for.
void keepNumberFromReuse(cashier::CashierEnv& env, const QString& billNo)
{
    try {
        const hv::Db& store = env.link.store();
        const QDate today = env.link.clock().now().date();
        if (cashier::NextBillNo(store, env.till.machineCode, today, false) == billNo)
            cashier::NextBillNo(store, env.till.machineCode, today, true);
    } catch (const std::exception& e) {
        hv::AppendErrorLog(env.folder(), QStringLiteral("单号计数器更新失败！原因：") + hv::ErrorText(e));
    }
}

// Whether the entry is the latest one still in the journal for its card: only
// then does the card's balance tell whether its debit reached the card.
bool latestOfCard(const cashier::CashierEnv& env, const Journal& j)
{
    const std::vector<Journal> entries = readJournal(env);
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (e->cardNo == j.cardNo)
            return e->billNo == j.billNo;
    return true;
}

QString notGivenBackText(const Journal& j, const QString& reason)
{
    return QStringLiteral("单据") + j.billNo + QStringLiteral("未保存，但会员卡") + j.cardNo + QStringLiteral("已扣款")
        + yuan(j.fen) + QStringLiteral("元，请将该卡放在读卡器上，下次启动时退回。原因：") + reason;
}

// At start-up, one entry: a debit whose bill was saved is closed; one whose
// bill is certainly not saved is given back (or found never taken).
void finishEntry(cashier::CashierEnv& env, const Journal& j)
{
    // The bill paid from this card, not another bill that took its number since.
    const hv::Params bill{{QStringLiteral("BillNo"), j.billNo}, {QStringLiteral("CardNo"), j.cardNo}};
    const QString count = QStringLiteral("select count(*) from PosBill where BillNo=:BillNo and InsiderCode=:CardNo");
    bool saved = false;
    // A bill saved offline is in the local store until an upload (online) delivers it.
    bool known = false;
    try {
        saved = env.link.store().scalar(count, bill).toInt() > 0;
        if (!saved && env.link.isOnline() && env.link.server().isOpen()) {
            saved = env.link.server().scalar(count, bill).toInt() > 0;
            known = true;
        }
        known = known || saved || (!j.online && !env.link.isOnline());
    } catch (const std::exception&) {
        known = false;
    }
    if (saved) {
        removeEntry(env, j.billNo);
        return;
    }
    if (!known) {
        keepNumberFromReuse(env, j.billNo);
        env.prompter.message(QStringLiteral("单据") + j.billNo + QStringLiteral("的IC卡扣款尚未核对：请连网后重新启动。"),
                             hv::kTitleInfo, hv::Icon::Warning);
        return;
    }
    const QString error = giveBack(env, j, j.state == kDebiting && latestOfCard(env, j));
    if (error.isEmpty()) {
        removeEntry(env, j.billNo);
        env.prompter.message(QStringLiteral("单据") + j.billNo + QStringLiteral("未保存，会员卡") + j.cardNo
                                 + QStringLiteral("的扣款已退回。"),
                             hv::kTitleInfo, hv::Icon::Information);
    } else {
        keepNumberFromReuse(env, j.billNo);
        env.prompter.message(notGivenBackText(j, error), hv::kTitleInfo, hv::Icon::Warning);
    }
}

} // namespace

void IcJournalDebit::debit(const cashier::BillHeader& header)
{
    cashier::CashierEnv& env = env_;
    IcCard reader(env.folder(), IcSettings::read(env.iniPath()));
    QString cardNo;
    qint64 before = 0;
    QString error = reader.readCard(&cardNo, &before);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    if (cardNo != header.insiderCode)
        throw std::runtime_error(QStringLiteral("读卡器上的IC卡不是会员卡%1！").arg(header.insiderCode).toStdString());
    const qint64 fen = header.cardAmount3.toFen();
    Journal entry{header.billNo, cardNo, kDebiting, fen, before, env.link.isOnline()};
    if (const Journal* earlier = entryOf(readJournal(env), header.billNo)) {
        // A save again after one whose outcome was unknown: the card paid for this bill already.
        if (earlier->state == kDebited && earlier->cardNo == cardNo && earlier->fen == fen)
            return;
        throw std::runtime_error(QStringLiteral("单据%1的IC卡扣款尚未核对，请重新启动后再收款！")
                                     .arg(header.billNo)
                                     .toStdString());
    }
    if (!fitsOneLine(entry.billNo) || !fitsOneLine(entry.cardNo))
        throw std::runtime_error("IC卡扣款记录写入失败");
    putEntry(env, entry);
    if (!(error = reader.debit(fen)).isEmpty()) {
        // A failed debit leaves the card as it was.
        removeEntry(env, header.billNo);
        throw std::runtime_error(error.toStdString());
    }
    entry.state = kDebited;
    putEntry(env, entry);
}

void IcJournalDebit::settle(const cashier::BillHeader& header, cashier::SaveResult result, bool outcomeUnknown)
{
    cashier::CashierEnv& env = env_;
    const std::vector<Journal> entries = readJournal(env);
    const Journal* found = entryOf(entries, header.billNo);
    if (!found)
        return;
    const Journal j = *found;
    if (result != cashier::SaveResult::Failed) {
        removeEntry(env, j.billNo);
        return;
    }
    if (outcomeUnknown) {
        env.prompter.message(QStringLiteral("单据") + j.billNo + QStringLiteral("的保存结果未知，会员卡") + j.cardNo
                                 + QStringLiteral("的扣款将在下次启动时核对。"),
                             hv::kTitleInfo, hv::Icon::Warning);
        return;
    }
    const QString error = giveBack(env, j, j.state == kDebiting && latestOfCard(env, j));
    if (error.isEmpty()) {
        removeEntry(env, j.billNo);
        return;
    }
    keepNumberFromReuse(env, j.billNo);
    env.prompter.message(notGivenBackText(j, error), hv::kTitleInfo, hv::Icon::Warning);
}

void FinishIcDebits(cashier::CashierEnv& env)
{
    const std::vector<Journal> entries = readJournal(env);
    if (entries.empty()) {
        // Nothing but what no debit left (an older till cut off before the card).
        QFile::remove(journalPath(env));
        return;
    }
    // The latest first: a card's balance then answers for each entry in turn.
    for (auto j = entries.rbegin(); j != entries.rend(); ++j)
        finishEntry(env, *j);
}

} // namespace tenders
