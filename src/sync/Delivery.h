#pragma once
#include "Db.h"
#include "Prompter.h"
#include "TableOps.h"

#include <QDate>
#include <QString>
#include <utility>

// TillSync's delivery of the local store's unsent bills to the back office,
// without any window: one bill per tick, the smallest number first; delivered
// bills are marked IsSent=1 and purged after the retention period. Refusals,
// and coupons a delivered bill named that were closed elsewhere, are logged
// in SyncErrorLog.txt with the bill number.
namespace tillsync {

inline const QString kLogFile = QStringLiteral("SyncErrorLog.txt");
inline const QString kDelivered = QStringLiteral("YES");
inline constexpr int kTickIntervalMs = 10000;
inline constexpr int kStoreMissingIntervalMs = 200000;
inline constexpr int kRetentionDays = 15;

// Delivers one bill in one back-office transaction: the header (exactly one
// row) and its lines over the common columns, the stock per line, the member
// card (an unknown card is no error) and, for a bill paid with coupons, the
// coupons named in CardNo. Coupons already closed elsewhere do not keep the
// bill back: the others are closed and reported in followUps, as is a
// stored-value balance the bill took below 0 (the sale happened at the till).
// Returns "YES", or the refusal or error text; rolls back on any error.
QString SyncDeliverBill(const hv::Db& remote, hv::RowSet& header, hv::RowSet& lines,
                        QStringList* followUps = nullptr);

// Deletes, one local transaction per bill, the sent bills whose date lies more
// than the retention period before today; a bill that fails is left for later.
// Returns the number of bills purged.
int PurgeSentBills(const hv::Db& store, const QDate& today, int days = kRetentionDays);

// The back office of the till in programFolder (POS.ini [Connection], the
// address resolved through DNS.ini), on a connection of that name. Throws DbError.
hv::Db OpenBackOffice(const QString& programFolder, const hv::Clock& clock, const QString& connectionName);
// A connection name no other connection of this process has: role + a number.
QString UniqueConnectionName(const char* role);

// The delivery state of one TillSync process on its program folder: it reads
// POS.ini [Connection] and logs to SyncErrorLog.txt there.
class DeliveryService {
public:
    explicit DeliveryService(QString programFolder, const hv::Clock& clock = defaultClock());
    ~DeliveryService();
    DeliveryService(const DeliveryService&) = delete;
    DeliveryService& operator=(const DeliveryService&) = delete;

    // One delivery tick; skipped (false) while another runs.
    bool tick();
    // The delivery timer's interval after the last tick.
    int intervalMs() const { return interval_; }
    // The unsent bills counted at the end of the last tick (-1 before any).
    int unsentBills() const { return unsent_; }
    const hv::Db& remote() const { return remote_; }

private:
    static const hv::Clock& defaultClock();
    void runTick(const QString& logPath);
    bool openLocal();
    bool openRemote();
    void deliverOne(const QString& logPath);
    void reopenRemote();

    QString folder_;
    const hv::Clock& clock_;
    hv::Db local_;
    std::pair<quint64, quint64> localFile_; // inode and device of the store file local_ opened
    hv::Db remote_;
    bool busy_ = false;
    int interval_ = kTickIntervalMs;
    int unsent_ = -1;
};

} // namespace tillsync
