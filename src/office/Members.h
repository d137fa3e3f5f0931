#pragma once
#include "OfficeBase.h"

#include <QList>
#include <optional>

// Member cards (B_VIPCards) seen from the office. Stored value (Amount) and
// points (UsedCount) change only through the journal O_CardJournal: each
// entry says who, when, how much, and the balance before and after, and the
// card's figure moves by the entry's amount in the same transaction, so that
// a till's sale saved meanwhile is never overwritten.
namespace office {

struct CardInfo {
    int cardId = 0;
    QString cardNo, cardType, holder, tel, state;
    hv::Money amount, totalAmount, points;
    QDateTime validDate;
};

// Cards whose number or holder's telephone is the text, or whose holder's
// name holds it; at most limit.
QList<CardInfo> FindCards(const hv::Db& db, const QString& text, int limit);
std::optional<CardInfo> LoadCard(const hv::Db& db, const QString& cardNo);

enum class Adjustment {
    TopUp,              // stored value paid in by the member: above 0
    StoredCorrection,   // a correction of the stored value: either sign, never below 0 after
    PointsCorrection,   // a correction of the points: either sign, never below 0 after
};
QString AdjustmentName(Adjustment kind);

struct JournalEntry {
    qint64 id = 0;
    QDateTime time;
    QString cardNo, kind;
    hv::Money amount, before, after;
    QString operatorCode, memo;
};

// Writes the entry and moves the card's figure; logged. Refused (nothing
// written) for an unknown card, a bad amount, a missing reason for a
// correction, a top-up of a card that holds no stored value or has expired,
// or a balance that would fall below 0.
JournalEntry Adjust(const hv::Db& db, const Actor& by, const QString& cardNo, Adjustment kind, const QString& amount,
                    const QString& memo);

// The card's journal, newest first.
QList<JournalEntry> CardJournal(const hv::Db& db, const QString& cardNo, int limit);

} // namespace office
