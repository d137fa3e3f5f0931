/*
 * Supplies what the payment clients share: a cancellable wait and a progress report in
 * PaymentControl, the follow-up queries of an open payment, loading of the merchant's client
 * certificate and of trusted roots, the Pay.txt log, and one bounded HTTPS POST. PaymentLink::post
 * blocks its thread in a local event loop until the reply finishes, the exchange bound passes or
 * the control's cancel flag is seen. RunOffThread is the other half: the caller's thread keeps
 * serving events while a worker thread runs the work, and the worker releases its OpenSSL thread
 * state before it ends. Both threads share one PaymentControl, and of its state only the cancel
 * flag is atomic.
 */
#include "PaymentLink.h"

#include "Utils.h"

#include <QDir>
#include <QEventLoop>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <memory>
#include <openssl/crypto.h>
#include <stdexcept>

namespace tenders {

PaymentControl::PaymentControl()
{
    // The default wait sleeps in slices, so a cancel is seen within one slice. For example, ms=250
    // and slice=100 sleeps 100, 100 and then 50; a cancel seen before any slice returns false at
    // once.
    waiter_ = [this](int ms) {
        // A sliceMs of zero or less would never advance the loop, so 100 is used in its place.
        const int slice = pacing_.sliceMs > 0 ? pacing_.sliceMs : 100;
        for (int waited = 0; waited < ms; waited += slice) {
            if (cancelled())
                return false;
            QThread::msleep(static_cast<unsigned long>(std::min(slice, ms - waited)));
        }
        // The flag is checked once more after the last slice, so a cancel during that slice still
        // makes the wait return false.
        return !cancelled();
    };
}

void PaymentControl::reportQuery(int query, int of) const
{
    // With no callback set, reports are dropped.
    if (progress_)
        progress_(query, of);
}

// An outcome that is not Pending on entry comes back unchanged with no query. With the defaults of
// 7 queries at 3000 ms, the loop waits about 21 s in all before it gives up, and it stops at the
// first answer that is no longer Pending.
PaymentOutcome FollowUpQueries(const PaymentControl& control, PaymentOutcome outcome,
                               const std::function<PaymentOutcome()>& queryOnce)
{
    static const QString stopped = QStringLiteral("已停止查询，支付结果未确定");
    const int queries = control.pacing().followUpQueries;
    for (int i = 1; i <= queries && outcome.result == PayResult::Pending; ++i) {
        control.reportQuery(i, queries);
        if (!control.wait(control.pacing().queryIntervalMs))
            return {PayResult::Pending, {}, stopped};
        outcome = queryOnce();
    }
    // A cancel that arrives during the last query replaces the platform's message, so the cashier
    // learns that the queries were stopped.
    if (outcome.result == PayResult::Pending && control.cancelled())
        outcome.message = stopped;
    return outcome;
}

namespace {

// Reads at most 1 MiB. A file that cannot be opened gives empty bytes, which the callers see as
// holding no certificates.
QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(1 << 20);
}

} // namespace

TlsTrust ServerTrustOnly(const TlsTrust& trust)
{
    // Only the authorities are copied, so the client certificate and key stay null and
    // hasClientCertificate() is false.
    TlsTrust server;
    server.authorities = trust.authorities;
    return server;
}

bool IsOwnerOnly(const QString& path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any group or other bit fails the test: mode 0640 fails on ReadGroup, while 0600 passes.
    return !(QFileInfo(path).permissions() & others);
}

QString LoadClientCertificate(const QString& folder, TlsTrust& trust)
{
    const QDir dir(folder);
    const QString certPath = dir.filePath(QStringLiteral("apiclient_cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("apiclient_key.pem"));
    // A missing file is no error: the result is empty and trust is left without a client
    // certificate.
    if (!QFile::exists(certPath) || !QFile::exists(keyPath))
        return {};
    // The check comes before the key is read, so a key open to others is never loaded.
    if (!IsOwnerOnly(keyPath))
        return QStringLiteral("商户证书私钥 apiclient_key.pem 只能允许所有者读写（权限 0600），微信支付未启用！");
    const QList<QSslCertificate> certs = QSslCertificate::fromData(ReadSmallFile(certPath), QSsl::Pem);
    const QByteArray keyPem = ReadSmallFile(keyPath);
    // RSA is tried first, then EC; a key of any other type stays null and is reported below.
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (certs.isEmpty() || key.isNull())
        return QStringLiteral("商户证书文件 apiclient_cert.pem / apiclient_key.pem 无法读取");
    // Only the first certificate of the PEM file is shown to the server.
    trust.clientCertificate = certs.first();
    trust.clientKey = key;
    return {};
}

void AppendPayLog(const QString& folder, const QStringList& entries)
{
    const QString path = QDir(folder).filePath(QStringLiteral("Pay.txt"));
    QFile f(path);
    // When the log cannot be opened, nothing is written and the caller is not told.
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    // Answers name trades and amounts: the log is the owner's alone, also when it was made wider.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // One stamp is taken for the whole call, so all of its entries carry the same time.
    const QString stamp = QDateTime::currentDateTime().toString(QLatin1String(hv::kDateTimeFormat));
    for (const QString& entry : entries)
        f.write((stamp + u' ' + entry + u'\n').toUtf8());
    f.flush();
}

bool IsBuyerIdentifier(const QString& name)
{
    static const QStringList names{QStringLiteral("openid"),        QStringLiteral("sub_openid"),
                                   QStringLiteral("open_id"),       QStringLiteral("buyer_id"),
                                   QStringLiteral("buyer_user_id"), QStringLiteral("buyer_logon_id"),
                                   QStringLiteral("buyer_open_id"), QStringLiteral("buyer_user_type")};
    // Whole names only, in any case: "OpenID" matches, but "openid_x" does not.
    return names.contains(name, Qt::CaseInsensitive);
}

QList<QSslCertificate> LoadAuthorities(const QString& path)
{
    // A missing file reads as empty bytes, so it throws the same error as a file that holds no
    // certificate.
    const QList<QSslCertificate> certs = QSslCertificate::fromData(ReadSmallFile(path), QSsl::Pem);
    if (certs.isEmpty())
        throw std::runtime_error(QStringLiteral("根证书文件无法读取：%1").arg(path).toStdString());
    return certs;
}

QByteArray PaymentLink::post(const QUrl& url, const QByteArray& contentType, const QByteArray& body)
{
    // Cleared first, so a success never reports the reason from an earlier call.
    failure_.clear();
    if (control_.cancelled()) {
        failure_ = QStringLiteral("已取消");
        return {};
    }
    if (!url.isValid() || url.scheme() != QStringLiteral("https")) {
        failure_ = QStringLiteral("支付接口地址不正确：") + url.toString();
        return {};
    }

    // Each call builds its own manager on this thread and bypasses any proxy; nothing is shared
    // between exchanges.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setCookieJar(nullptr);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Redirects are not followed: a 3xx answer arrives as a status other than 200 and fails below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(kTransferTimeoutMs);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Empty authorities keep the default CA list.
    if (!trust_.authorities.isEmpty())
        tls.setCaCertificates(trust_.authorities);
    if (trust_.hasClientCertificate()) {
        tls.setLocalCertificate(trust_.clientCertificate);
        tls.setPrivateKey(trust_.clientKey);
    }
    request.setSslConfiguration(tls);

    // The reply is declared after the manager, so it is deleted first when the call returns.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QTimer cancelWatch;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&cancelWatch, &QTimer::timeout, &loop, [&] {
        if (control_.cancelled())
            loop.quit();
    });
    bound.start(kExchangeBoundMs);
    // The cancel flag is polled every 100 ms, because a cancel sends no signal of its own.
    cancelWatch.start(100);
    // A reply that has already finished skips the loop, which would otherwise run until the 20 s
    // bound.
    if (!reply->isFinished())
        loop.exec();

    // The loop ended without a finished reply, so either the bound passed or the call was
    // cancelled; the flag tells the two apart.
    if (!reply->isFinished()) {
        reply->abort();
        failure_ = control_.cancelled() ? QStringLiteral("已取消") : QStringLiteral("交易超时");
        return {};
    }
    if (reply->error() != QNetworkReply::NoError) {
        failure_ = reply->errorString();
        return {};
    }
    // When there is no status attribute, toInt gives 0 and the failure reads "HTTP 0".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        failure_ = QStringLiteral("HTTP %1").arg(status);
        return {};
    }
    return reply->readAll();
}

namespace {

// Releases the OpenSSL state of the thread it lives on (its error queue, its
// random generator) when the work ends. Left to the thread's own exit it is
// released only after a waiting caller has been told the thread finished, so
// a process that ends right after a payment could lose it.
struct ThreadCryptoState {
    ThreadCryptoState() = default;
    ThreadCryptoState(const ThreadCryptoState&) = delete;
    ThreadCryptoState& operator=(const ThreadCryptoState&) = delete;
    ~ThreadCryptoState() { OPENSSL_thread_stop(); }
};

} // namespace

void RunOffThread(const std::function<void()>& work)
{
    // work is held by reference, which stays valid because this function returns only after the
    // thread has been waited for.
    std::unique_ptr<QThread> worker(QThread::create([&work] {
        // Declared before work runs, so its destructor releases the OpenSSL state after work
        // returns, on the worker thread.
        const ThreadCryptoState release;
        work();
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    if (!worker->isFinished())
        loop.exec();
    // Waiting for the thread to exit before the unique_ptr deletes the QThread.
    worker->wait();
}

} // namespace tenders
