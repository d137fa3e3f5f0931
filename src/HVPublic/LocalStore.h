#pragma once
#include "Db.h"
#include "Money.h"
#include "Prompter.h"

#include <QString>

namespace hv {

// The till's own store, POS.mdb, and its template DBStruct.mdb in the program folder.
namespace store {

inline const QString kStoreFile = QStringLiteral("POS.mdb");
inline const QString kTemplateFile = QStringLiteral("DBStruct.mdb");
inline const QString kSyncProgram = QStringLiteral("TillSync.exe");
// How long an opener waits for another process that holds the store locked.
inline constexpr int kStoreBusyTimeoutMs = 10000;

// What a look at a store file found. Damage is SQLite's own verdict on the
// file; anything else that keeps a store from use lies outside the file and
// never lets the file be set aside or replaced.
enum class StoreState {
    Sound,       // readable, a store, and (when checked) its pages pass the quick check
    Damaged,     // not a database, malformed, a failed quick check, or no store tables
    Locked,      // another process kept it locked past the busy time-out
    Unavailable, // missing, no access, read-only, a full disk: the file itself is not at fault
};

struct StoreCheck {
    StoreState state = StoreState::Sound;
    QString reason; // names the cause for the person; empty when sound
    bool sound() const { return state == StoreState::Sound; }
};

// A store that cannot be used, with the verdict.
class StoreError : public DbError {
public:
    explicit StoreError(StoreCheck check) : DbError(check.reason), check_(std::move(check)) {}
    StoreState state() const { return check_.state; }
    const StoreCheck& check() const { return check_; }

private:
    StoreCheck check_;
};

// Opens a store file shared with the other programs (WAL, busy time-out,
// synchronous=FULL). Throws StoreError when the file is missing, unusable or
// no store; it is then never created or changed. A file that is only locked
// by another process is waited for and, still locked, reported Locked.
// Tightens a store file readable by others to its owner.
Db OpenLocalStore(const QString& path, const QString& connectionName = QStringLiteral("conClient"));

// SQLite's verdict on the whole file (pragma quick_check) and whether this
// process can use it; changes nothing but the journal mode.
StoreCheck CheckLocalStore(const QString& path);

// The check of a start that cannot compact (TillSync runs), as quick with
// 200 000 goods as with 300: SQLite's verdict (quick_check) on every table but
// the goods, barcodes, members and the goods' search index, which only a
// download writes and the next compaction checks whole; and whether this
// process can use the file, as above.
StoreCheck CheckStoreAtStart(const QString& path);

// What a repair did.
struct RepairOutcome {
    bool repaired = false;   // the damaged file is set aside and a fresh store is in place
    QString setAsidePath;    // where the damaged file now is
    int recoveredBills = 0;  // unsent bills carried into the fresh store with their lines
    int incompleteBills = 0; // unsent bills read with lines missing, left in the damaged file
    int recoveredHeldBills = 0;
};

// Sets a damaged store aside as <yyyyMMddhhmmss>.err (its -wal and -journal
// go along) and puts the template in its place, carrying over what can still
// be read of its unsent bills with their lines, its held bills and its bill
// counter, and tells the person how many bills came over and which file holds
// the rest. The fresh store is made and filled before the damaged file is
// moved; a step that fails leaves the damaged file where it was and says why.
// Without a template says "没有找到本地数据库！". This program's connections on
// the file are closed first. A cause, when given, opens the message in place
// of "本地数据库损坏".
RepairOutcome RepairLocalStore(const QString& folder, const QString& storePath, Prompter& prompter,
                               const Clock& clock = Clock(), const QString& cause = QString());

// The tables of the template that the store lacks, in the template's order
// (names compared without case). Empty when either file cannot be read: the
// opening step names what is wrong with the file itself.
QStringList MissingStoreTables(const QString& storePath, const QString& templatePath);

// Checks the store first (CheckLocalStore) and compacts only a sound one: .bak
// copy, compact into .New, copy it back over the store through SQLite (so
// other openers and the WAL stay consistent), delete .New. A store that fails
// its check leaves the last good .bak in place. Returns the check; failures of
// the compaction itself are swallowed and leave the store as it was.
StoreCheck CompactLocalStore(const QString& path);

// Replaces POS.mdb by a newer template, carrying over hot keys, held bills,
// the bill counter and open payment trades. A store that is not sound is left
// to the opening step, which repairs or reports it. When the new store cannot
// be made whole (the template or the old store cannot be opened, a row cannot
// be carried), POS.mdb stays as it was and the text says why. Returns the text
// to show, empty when there is nothing to report.
QString UpgradeLocalStore(const QString& folder, const Clock& clock = Clock());

// Neither creates nor changes the file: missing or unreadable is version 0.
Money ReadStoreVersion(const QString& path);
// A missing or unreadable file counts as holding unsent bills.
bool StoreHasUnsentBills(const QString& path);

// The bills of the store: a bill saved offline is unsent (IsSent 0 or null)
// until the upload or TillSync delivers it; TillSync marks what it delivered
// IsSent=1, the till's upload deletes it.
inline const QString kUnsentBillCondition = QStringLiteral("(IsSent=0 or IsSent is null)");
// The same for an IsSent value read from the file: null, or a number equal to 0.
bool IsUnsentMark(const QVariant& isSent);
// The numbers of the unsent bills, smallest first.
QStringList UnsentBillNos(const Db& store);
int CountUnsentBills(const Db& store);
// Deletes a bill's header and lines in one transaction of its own. Throws DbError.
void DeleteLocalBill(const Db& store, const QString& billNo);
// The same for several bills in one transaction: one write to disk for all. Throws DbError.
void DeleteLocalBills(const Db& store, const QStringList& billNos);
// Deletes every sent bill with its lines in one transaction. Throws DbError.
void DeleteSentBills(const Db& store);

// The trigram index of the goods texts (store/goods_search.sql).
inline const QString kGoodsSearchTable = QStringLiteral("B_GoodsSearch");
// The index keeps no positions, so it is asked for the rows holding every
// trigram of the text: a wider set than the rows holding the text, which the
// caller's like condition narrows. Texts shorter than three characters have no
// trigram: the query is empty.
QString GoodsSearchMatch(const QString& text);
// A like pattern that matches the text literally: "%", "_" and the escape
// character "!" are escaped; used with " escape '!'".
QString LikeLiteral(const QString& text);
// " like " on SQLite (already blind to case), " ilike " on PostgreSQL: a
// shop's search ignores case.
QString CaseBlindLike(const Db& db);

// Copies the template in (owner-only) when POS.mdb is missing; true when it
// did. Throws StoreError (Unavailable) when the copy fails.
bool EnsureStoreFromTemplate(const QString& folder);

} // namespace store
} // namespace hv
