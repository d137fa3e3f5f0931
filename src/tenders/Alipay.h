#pragma once
#include "PaymentLink.h"
#include "PaymentResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

namespace tenders {

// The operator's Alipay application. It comes from the shop's settings,
// never from the program.
struct AlipayAccount {
    QString appId;
    // The application's RSA private key: the base64 text of its PKCS#1
    // structure on one line, or the same with PEM header and footer lines.
    QString privateKey;
    QString serviceProviderId; // sys_service_provider_id of every payment
    // The platform's public key (PEM, or base64 of its SubjectPublicKeyInfo):
    // every answer must carry the platform's signature made with it.
    QString platformPublicKey;
    QUrl gateway; // https://host[:port]/gateway.do
};

// One bill line with a barcode, as the goods of a payment carry it: all four
// as the line shows them.
struct AlipayGoodsLine {
    QString barcode;
    QString name;
    QString quantity;
    QString price;
};

using AlipayParameters = QList<QPair<QString, QString>>;

// The RSA PKCS#1 v1.5 SHA-1 signature of text (UTF-8) in base64; throws
// std::runtime_error when the key cannot be read.
QString AlipaySign(const QString& text, const QString& privateKey);
// True when signature (base64) is the platform's SHA-1 signature of bytes.
bool AlipayVerify(const QByteArray& bytes, const QString& signature, const QString& publicKey);
// True when the text is a public key the answers can be checked with.
bool AlipayPublicKeyReadable(const QString& publicKey);
// A stored key as PEM: one base64 line gets the RSA private key header and
// footer and lines of 64 characters; a key with its header stays as it is.
QByteArray AlipayKeyPem(const QString& storedKey);
// The form encoding of the gateway: letters, digits and !$'()*-.@_ stay,
// a space becomes "+", every other UTF-8 byte %XX in upper case.
QByteArray AlipayFormEncode(const QString& value);
// The signed text: the parameters (without sign) by name, name=value joined by "&".
QString AlipaySignedText(const AlipayParameters& parameters);

// The answer object of an API (method "alipay.trade.pay" answers in
// "alipay_trade_pay_response"), its exact text as sent, and the platform's
// signature; nothing when the body is not such a JSON document.
struct AlipayAnswer {
    QJsonObject fields;
    QByteArray signedBytes;
    QString sign;
};
std::optional<AlipayAnswer> ReadAlipayAnswer(const QByteArray& body, const QString& method);

// The Alipay open-platform client for a shop that authorised the operator's
// application: barcode payment with follow-up queries, query, refund. One
// object serves one operation. Blocking: run it off the window's thread
// (RunOffThread) and cancel through the control.
class Alipay {
public:
    Alipay(AlipayAccount account, TlsTrust trust, const PaymentControl& control);

    void setAuthToken(const QString& token) { authToken_ = token; }
    // The clock of the timestamp parameter (the local time by default).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // Clear the business fields and fill them as each operation starts.
    void preparePay();
    void prepareQuery();
    void prepareRefund();
    void set(const QString& name, const QJsonValue& value) { business_.insert(name, value); }
    void setGoods(const QList<AlipayGoodsLine>& lines);
    const QJsonObject& business() const { return business_; }

    PaymentOutcome pay();
    PaymentOutcome query();
    // Success with the trade number when the final code is "10000"; the
    // final code is in refundCode(). Pending when the last attempt sent had no
    // answer to trust (the refund may be made).
    PaymentOutcome refund();
    const QString& refundCode() const { return refundCode_; }

    // The public parameters of a request in sending order, sign last; throws
    // std::runtime_error when the private key cannot sign.
    AlipayParameters parameters(const QString& method) const;
    static QByteArray Body(const AlipayParameters& parameters);

private:
    struct Exchange {
        std::optional<QJsonObject> answer; // nothing: no usable answer
        QString problem;
        bool answered = false;             // a body came back
    };
    Exchange send(const QString& method, const QByteArray& body);
    // One signed request of METHOD and the platform's answer, or the outcome
    // without one to read: Failed when the request cannot be signed, Pending
    // when no answer came or none to trust (the trade may stand).
    std::variant<QJsonObject, PaymentOutcome> ask(const QString& method);
    PaymentOutcome payOnce();
    PaymentOutcome queryOnce();

    AlipayAccount account_;
    TlsTrust trust_;
    const PaymentControl& control_;
    QString authToken_;
    std::function<QDateTime()> clock_;
    QJsonObject business_;
    QString refundCode_;
};

} // namespace tenders
