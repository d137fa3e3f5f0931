#pragma once
#include "HttpsFake.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <memory>

// An Alipay open-platform gateway on 127.0.0.1 over HTTPS. It checks each
// request's signature by its sign_type (RSA: SHA1withRSA with the 1024-bit
// application key; RSA2: SHA256withRSA with the 2048-bit one), signs its
// answers the same way with its own key of that kind, and plays what the
// test scripted for each API method. A successful alipay.trade.cancel closes
// the trade: its queries answer TRADE_CLOSED from then on.
class FakeAlipay {
public:
    enum class Play {
        Success,          // 10000 (a query: TRADE_SUCCESS)
        Processing,       // 10003
        WaitBuyerPay,     // query: 10000 WAIT_BUYER_PAY
        TradeClosed,      // query: 10000 TRADE_CLOSED
        AuthCodeInvalid,  // 40004 ACQ.PAYMENT_AUTH_CODE_INVALID
        TradeNotExist,    // 40004 ACQ.TRADE_NOT_EXIST
        SystemError,      // 40004 ACQ.SYSTEM_ERROR
        PaymentFail,      // 40004 ACQ.PAYMENT_FAIL
        NotAllowed,       // 40004 ACQ.TRADE_NOT_ALLOW
        OtherCode,        // 40006
        ServiceBusy,      // 20000
        Empty,
        CutBody,
        Malformed,
        Stall,            // a good answer 5 s late
        WrongSignature,   // signed over other text
        Unsigned,         // no sign member
        WrongAmount,      // 10000 naming total_amount 1.00 above the trade's
        NoTradeNo,        // 10000 without out_trade_no
        TradeHasSuccess,  // pay: 40004 ACQ.TRADE_HAS_SUCCESS
        TradeFinished,    // query: 10000 TRADE_FINISHED
    };
    struct Received {
        QList<QPair<QString, QString>> parameters; // decoded, in the order sent
        QByteArray body;
        bool signatureValid = false;
        bool clientCertificate = false; // the till showed a certificate
        QString method() const;
        QString value(const QString& name) const;
    };

    FakeAlipay(QSslCertificate cert, QSslKey key);
    bool listen() { return server_->listenLocal(); }
    QString gateway() const { return server_->baseUrl() + QStringLiteral("/gateway.do"); }
    HttpsFake& server() { return *server_; }

    void script(const QString& method, QList<Play> plays) { scripts_[method] = std::move(plays); }
    void scriptRaw(const QString& method, QList<QByteArray> bodies) { raw_[method] = std::move(bodies); }
    const QList<Received>& received() const { return received_; }
    int count(const QString& method) const;

    // A good answer of each play, signed by sign_type RSA, or RSA2 when rsa2.
    QByteArray answerFor(const QString& method, Play play, const QString& outTradeNo, bool rsa2 = false) const;
    // The platform's signature of bytes.
    static QString PlatformSign(const QByteArray& bytes, bool rsa2 = false);
    // True when signature is the application's over text.
    static bool AppSignatureValid(const QByteArray& text, const QString& signature, bool rsa2 = false);
    // The amount ("0.00") of a trade the platform knows without having seen its payment.
    void knowTrade(const QString& outTradeNo, const QString& amount) { amounts_[outTradeNo] = amount; }
    bool cancelled(const QString& outTradeNo) const { return cancelled_.contains(outTradeNo); }

private:
    HttpsFake::Reply handle(const HttpsFake::Request& request);

    std::unique_ptr<HttpsFake> server_;
    QMap<QString, QList<Play>> scripts_;
    QMap<QString, QList<QByteArray>> raw_;
    QMap<QString, int> served_;
    QList<Received> received_;
    QMap<QString, QString> amounts_; // total_amount of each trade seen
    QList<QString> cancelled_;
};
