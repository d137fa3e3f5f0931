#pragma once
#include "PaymentResult.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>

namespace tenders {

// How long a payment client waits and how often it asks again. The defaults
// are the platforms' pacing; tests shorten nothing here but replace the waiter.
struct PaymentPacing {
    int followUpQueries = 7;          // queries after an open payment answer
    int queryIntervalMs = 3000;       // wait before each of them
    int sliceMs = 100;                // a wait looks at the cancel flag this often
    int refundAttempts = 3;
    int weChatRefundIntervalMs = 5000;
    int alipayRefundIntervalMs = 4000;
    int cancelAttempts = 3;           // reversing a trade before its number is given up
    int cancelIntervalMs = 3000;
};

// Shared between the cashier's thread and the worker running a payment
// operation: the cancel flag, the progress report and the waiting between
// attempts.
class PaymentControl {
public:
    using Progress = std::function<void(int query, int of)>;
    // Waits this many milliseconds; false when the wait was cancelled.
    using Waiter = std::function<bool(int ms)>;

    PaymentControl();

    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

    // Called on the worker thread before each follow-up query.
    void setProgress(Progress progress) { progress_ = std::move(progress); }
    void reportQuery(int query, int of) const;

    // The default waiter sleeps in slices of pacing().sliceMs and stops early on cancel.
    void setWaiter(Waiter waiter) { waiter_ = std::move(waiter); }
    bool wait(int ms) const { return waiter_(ms); }

    PaymentPacing& pacing() { return pacing_; }
    const PaymentPacing& pacing() const { return pacing_; }

private:
    std::atomic<bool> cancelled_{false};
    Progress progress_;
    Waiter waiter_;
    PaymentPacing pacing_;
};

// The follow-up queries of a payment left open: while OUTCOME is Pending, up
// to the pacing's number of queries, each reported to the control and asked
// after the pacing's interval. A cancelled wait leaves it Pending with
// "已停止查询，支付结果未确定".
PaymentOutcome FollowUpQueries(const PaymentControl& control, PaymentOutcome outcome,
                               const std::function<PaymentOutcome()>& queryOnce);

// Whom a payment client trusts and how it shows itself: the authorities that
// may sign the platform's server certificate (empty: the system's), and the
// merchant's client certificate when there is one.
struct TlsTrust {
    QList<QSslCertificate> authorities;
    QSslCertificate clientCertificate;
    QSslKey clientKey;

    bool hasClientCertificate() const { return !clientCertificate.isNull() && !clientKey.isNull(); }
};

// The same trust without the client certificate: the merchant's WeChat Pay
// certificate is shown to the WeChat Pay host alone.
TlsTrust ServerTrustOnly(const TlsTrust& trust);

// True when no one but the file's owner may read, write or run it.
bool IsOwnerOnly(const QString& path);

// Reads apiclient_cert.pem and apiclient_key.pem of the folder into trust
// when both exist. Returns an empty text, or why a present pair is unusable
// (also when the key file may be read by anyone but its owner).
QString LoadClientCertificate(const QString& folder, TlsTrust& trust);

// Appends the entries to Pay.txt of the folder, each line stamped with the
// local time; the file is kept readable by its owner only.
void AppendPayLog(const QString& folder, const QStringList& entries);
// Names of answer fields that identify the buyer (openid, buyer_id, …): they never reach Pay.txt.
bool IsBuyerIdentifier(const QString& name);

// Reads a PEM file of one or more authority certificates; throws std::runtime_error
// with a message for the cashier when the file is missing or holds none.
QList<QSslCertificate> LoadAuthorities(const QString& path);

// One HTTPS POST with the platforms' time bounds. Any failure (connection,
// certificate check, HTTP status, time-out, cancel) gives an empty body and
// the reason in failure().
class PaymentLink {
public:
    static constexpr int kTransferTimeoutMs = 3000; // connect, and then no data for this long
    static constexpr int kExchangeBoundMs = 20000;  // the whole exchange at most

    PaymentLink(TlsTrust trust, const PaymentControl& control) : trust_(std::move(trust)), control_(control) {}

    QByteArray post(const QUrl& url, const QByteArray& contentType, const QByteArray& body);
    const QString& failure() const { return failure_; }

private:
    TlsTrust trust_;
    const PaymentControl& control_;
    QString failure_;
};

// Runs work on a worker thread while the calling thread keeps handling its
// events (the window repaints, a cancel key gets through), and returns when
// the work has ended.
void RunOffThread(const std::function<void()>& work);

} // namespace tenders
