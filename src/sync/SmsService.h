#pragma once
#include "Prompter.h"
#include "Sms.h"

#include <optional>

// The member text messages of one TillSync: one queued bill per tick, marked
// on the back office only when its gateway accepted the message. The queue is
// read once and walked one bill per tick, and read again after its last bill,
// so a refused bill comes back then. The settings are read at the first tick
// that finds a bill, and again at each such tick while the template is empty.
namespace tillsync {

inline constexpr int kSmsIntervalMs = 6000;

class SmsService {
public:
    // libraryFolder: where the vendor library is (by default the folder of the executables).
    explicit SmsService(QString programFolder, QString libraryFolder = {});
    ~SmsService();
    SmsService(const SmsService&) = delete;
    SmsService& operator=(const SmsService&) = delete;

    enum class Outcome {
        NoBill,     // nothing queued, or the back office could not be read
        NoTemplate, // the template is empty: nothing is sent or marked
        Sent,       // accepted and marked
        Refused,    // not accepted (or not marked): the bill stays queued
    };
    struct Result {
        Outcome outcome = Outcome::NoBill;
        QString billNo;
        QString text;   // the message
        QString answer; // the gateway's refusal, or why nothing was read
    };
    // One tick; never throws.
    Result tick();
    // The gateways' time bounds, for tests with stalled gateways.
    void setTimeouts(int formPostMs, int queryMs);

private:
    std::optional<SmsBill> nextBill(Result& result);
    hv::Db connect(const char* role) const;

    QString folder_;
    QString libraryFolder_;
    hv::Db server_;
    std::vector<SmsBill> queue_;
    std::size_t cursor_ = 0;
    std::optional<SmsSettings> settings_;
    std::optional<std::pair<int, int>> timeouts_;
};

} // namespace tillsync
