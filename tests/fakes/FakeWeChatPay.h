#pragma once
#include "HttpsFake.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

// A WeChat Pay merchant API on 127.0.0.1 over HTTPS. It checks each request's
// MD5 signature with the merchant key as the platform does (every non-empty
// field but sign, by name, then &key=), demands the client certificate on the
// refund path, signs its answers, and plays what the test scripted for each path.
class FakeWeChatPay {
public:
    enum class Play {
        Success,        // paid / trade SUCCESS / refunded
        UserPaying,     // micropay USERPAYING; query trade_state USERPAYING
        AuthCodeExpire,
        OrderNotExist,
        SystemError,
        TradeStateError,
        NotPaid,        // query: trade_state NOTPAY
        Empty,          // HTTP 200 with no body
        CutBody,        // the first half of a good answer, honestly sized
        Dropped,        // the connection closes halfway through the body
        Malformed,      // not XML at all
        Stall,          // a good answer 5 s late
        WrongSignature, // a good answer signed with another key
        Http500,
        OrderPaid,      // micropay: ORDERPAID, the trade was paid before
        WrongAmount,    // SUCCESS naming total_fee 100 fen above the trade's
        NoTradeNo,      // SUCCESS without out_trade_no
        Revoked,        // query: trade_state REVOKED
    };
    struct Received {
        QString path;
        QMap<QString, QString> fields;
        QByteArray body;
        bool signatureValid = false;
        bool clientCertificate = false;
    };

    FakeWeChatPay(QSslCertificate cert, QSslKey key, QString merchantKey, QSslCertificate clientCert = QSslCertificate());
    bool listen() { return server_->listenLocal(); }
    QString baseUrl() const { return server_->baseUrl(); }
    HttpsFake& server() { return *server_; }

    // What a path answers, in turn; the last play repeats. "/secapi/pay/reverse"
    // (client certificate demanded) reverses the trade when it plays Success:
    // its queries answer REVOKED from then on, whatever is scripted.
    void script(const QString& path, QList<Play> plays) { scripts_[path] = std::move(plays); }
    // These bodies are answered first, one per request, as they are.
    void scriptRaw(const QString& path, QList<QByteArray> bodies) { raw_[path] = std::move(bodies); }
    const QList<Received>& received() const { return received_; }
    int count(const QString& path) const;
    // Called with each request's path before it is answered (on the fake's thread).
    void onRequest(std::function<void(const QString& path)> hook) { onRequest_ = std::move(hook); }
    // The amount of a trade the platform knows without having seen its micropay.
    void knowTrade(const QString& outTradeNo, qint64 totalFee) { amounts_[outTradeNo] = totalFee; }
    bool reversed(const QString& outTradeNo) const { return reversed_.contains(outTradeNo); }

    // The platform's signature of a field set.
    static QString Sign(const QMap<QString, QString>& fields, const QString& key);
    // The platform's answer document for fields, signed with key.
    static QByteArray Document(const QMap<QString, QString>& fields, const QString& key);
    // A good answer of each play, for parser tests.
    QByteArray answerFor(const QString& path, Play play, const QString& outTradeNo) const;

private:
    HttpsFake::Reply handle(const HttpsFake::Request& request);

    QString key_;
    QSslCertificate clientCert_;
    std::unique_ptr<HttpsFake> server_;
    QMap<QString, QList<Play>> scripts_;
    QMap<QString, int> served_;
    QMap<QString, QList<QByteArray>> raw_;
    QList<Received> received_;
    QMap<QString, qint64> amounts_; // total_fee of each trade seen
    std::function<void(const QString&)> onRequest_;
    QList<QString> reversed_;
    int serial_ = 0;
};
