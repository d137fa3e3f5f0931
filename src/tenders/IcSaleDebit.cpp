#include "IcSaleDebit.h"

#include "IcCard.h"
#include "IniFile.h"
#include "Utils.h"

#include <QFile>
#include <stdexcept>

namespace tenders {

namespace {

const QString kSection = QStringLiteral("Pending");
const QString kDebiting = QStringLiteral("debiting");
const QString kDebited = QStringLiteral("debited");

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

std::optional<Journal> readJournal(const cashier::CashierEnv& env)
{
    const QString path = journalPath(env);
    if (!QFile::exists(path))
        return std::nullopt;
    const auto value = [&](const char* key) { return hv::ReadSetting(path, kSection, QString::fromLatin1(key)); };
    Journal j{value("BillNo"), value("CardNo"), value("State")};
    const hv::CheckedNumber fen = hv::ParseWhole(value("Fen"), -9999999999LL, 9999999999LL);
    const hv::CheckedNumber before = hv::ParseWhole(value("Before"), -9999999999LL, 9999999999LL);
    // Written state last: a journal without one was cut off before the card was touched.
    if (j.billNo.isEmpty() || !fen.ok() || !before.ok() || (j.state != kDebiting && j.state != kDebited))
        return std::nullopt;
    j.fen = fen.whole();
    j.before = before.whole();
    j.online = value("Online") == QLatin1String("1");
    return j;
}

void writeState(const cashier::CashierEnv& env, const QString& state)
{
    if (!hv::WriteSetting(journalPath(env), kSection, QStringLiteral("State"), state))
        throw std::runtime_error("IC卡扣款记录写入失败");
}

void removeJournal(const cashier::CashierEnv& env)
{
    QFile::remove(journalPath(env));
}

QString yuan(qint64 fen)
{
    return hv::Money::fromFen(fen).toFixed2();
}

// Gives the journal's amount back to the card; empty text when done.
QString giveBack(cashier::CashierEnv& env, const Journal& j, bool checkBalance)
{
    IcCard reader(env.folder(), IcSettings::read(env.iniPath()));
    if (checkBalance) {
        QString no;
        qint64 fen = 0;
        const QString error = reader.readCard(&no, &fen);
        if (!error.isEmpty())
            return error;
        if (no != j.cardNo)
            return QStringLiteral("读卡器上不是会员卡") + j.cardNo;
        if (fen == j.before)
            return {}; // the debit never reached the card
        if (fen != j.before - j.fen)
            return QStringLiteral("卡内余额与扣款记录不符");
    }
    return reader.debit(-j.fen);
}

QString notGivenBackText(const Journal& j, const QString& reason)
{
    return QStringLiteral("单据") + j.billNo + QStringLiteral("未保存，但会员卡") + j.cardNo + QStringLiteral("已扣款")
        + yuan(j.fen) + QStringLiteral("元，请将该卡放在读卡器上，下次启动时退回。原因：") + reason;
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
    const QString path = journalPath(env);
    const bool written = hv::WriteSetting(path, kSection, QStringLiteral("BillNo"), header.billNo)
        && hv::WriteSetting(path, kSection, QStringLiteral("CardNo"), cardNo)
        && hv::WriteSetting(path, kSection, QStringLiteral("Fen"), QString::number(fen))
        && hv::WriteSetting(path, kSection, QStringLiteral("Before"), QString::number(before))
        && hv::WriteSetting(path, kSection, QStringLiteral("Online"), env.link.isOnline() ? QStringLiteral("1") : QStringLiteral("0"))
        && hv::WriteSetting(path, kSection, QStringLiteral("State"), kDebiting);
    if (!written) {
        removeJournal(env);
        throw std::runtime_error("IC卡扣款记录写入失败");
    }
    if (!(error = reader.debit(fen)).isEmpty()) {
        // A failed debit leaves the card as it was.
        removeJournal(env);
        throw std::runtime_error(error.toStdString());
    }
    writeState(env, kDebited);
}

void IcJournalDebit::settle(const cashier::BillHeader& header, cashier::SaveResult result, bool outcomeUnknown)
{
    cashier::CashierEnv& env = env_;
    const std::optional<Journal> j = readJournal(env);
    if (!j || j->billNo != header.billNo)
        return;
    if (result != cashier::SaveResult::Failed) {
        removeJournal(env);
        return;
    }
    if (outcomeUnknown) {
        env.prompter.message(QStringLiteral("单据") + j->billNo + QStringLiteral("的保存结果未知，会员卡") + j->cardNo
                                 + QStringLiteral("的扣款将在下次启动时核对。"),
                             hv::kTitleInfo, hv::Icon::Warning);
        return;
    }
    const QString error = giveBack(env, *j, j->state == kDebiting);
    if (error.isEmpty())
        removeJournal(env);
    else
        env.prompter.message(notGivenBackText(*j, error), hv::kTitleInfo, hv::Icon::Warning);
}

void FinishIcDebits(cashier::CashierEnv& env)
{
    const std::optional<Journal> j = readJournal(env);
    if (!j) {
        removeJournal(env);
        return;
    }
    const hv::Params bill{{QStringLiteral("BillNo"), j->billNo}};
    const QString count = QStringLiteral("select count(*) from PosBill where BillNo=:BillNo");
    bool saved = false;
    // A bill saved offline is in the local store until an upload (online) delivers it.
    bool known = false;
    try {
        saved = env.link.store().scalar(count, bill).toInt() > 0;
        if (!saved && env.link.isOnline() && env.link.server().isOpen()) {
            saved = env.link.server().scalar(count, bill).toInt() > 0;
            known = true;
        }
        known = known || saved || (!j->online && !env.link.isOnline());
    } catch (const std::exception&) {
        known = false;
    }
    if (saved) {
        removeJournal(env);
        return;
    }
    if (!known) {
        env.prompter.message(QStringLiteral("单据") + j->billNo + QStringLiteral("的IC卡扣款尚未核对：请连网后重新启动。"),
                             hv::kTitleInfo, hv::Icon::Warning);
        return;
    }
    const QString error = giveBack(env, *j, true);
    if (error.isEmpty()) {
        removeJournal(env);
        env.prompter.message(QStringLiteral("单据") + j->billNo + QStringLiteral("未保存，会员卡") + j->cardNo
                                 + QStringLiteral("的扣款已退回。"),
                             hv::kTitleInfo, hv::Icon::Information);
    } else {
        env.prompter.message(notGivenBackText(*j, error), hv::kTitleInfo, hv::Icon::Warning);
    }
}

} // namespace tenders
