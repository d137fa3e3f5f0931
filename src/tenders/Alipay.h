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

// How requests are signed and answers checked: sign_type "RSA" is SHA1withRSA,
// "RSA2" SHA256withRSA with a key of at least 2048 bits, the only kind the
// platform gives a new application.
enum class AlipaySignType { Rsa, Rsa2 };
inline constexpr int kAlipayRsa2MinimumBits = 2048;
QString AlipaySignTypeName(AlipaySignType type);

// The operator's Alipay application. It comes from the shop's settings,
// never from the program.
struct AlipayAccount {
    QString appId;
    // The application's RSA private key: the base64 text of its PKCS#1 or
    // PKCS#8 structure on one line, or PEM with its header and footer lines.
    QString privateKey;
    QString serviceProviderId; // sys_service_provider_id of every payment
    // The platform's public key (PEM, or base64 of its SubjectPublicKeyInfo):
    // every answer must carry the platform's signature made with it.
    QString platformPublicKey;
    QUrl gateway; // https://host[:port]/gateway.do
    AlipaySignType signType = AlipaySignType::Rsa2;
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

// The RSA PKCS#1 v1.5 signature of text (UTF-8) in base64, over SHA-1 (RSA)
// or SHA-256 (RSA2); throws std::runtime_error when the key cannot be read
// or is too short for the sign type.
QString AlipaySign(const QString& text, const QString& privateKey, AlipaySignType type);
// Why the stored private key cannot sign with the sign type; empty when it can.
QString AlipayPrivateKeyProblem(const QString& privateKey, AlipaySignType type);
// True when signature (base64) is the platform's signature of bytes by the sign type.
bool AlipayVerify(const QByteArray& bytes, const QString& signature, const QString& publicKey, AlipaySignType type);
// True when the text is a public key the answers can be checked with.
bool AlipayPublicKeyReadable(const QString& publicKey);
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
    // logFolder holds Pay.txt. The WeChat Pay client certificate of trust is never shown here.
    Alipay(AlipayAccount account, TlsTrust trust, const PaymentControl& control, QString logFolder);

    void setAuthToken(const QString& token) { authToken_ = token; }
    // The clock of the timestamp parameter (now by default); the timestamp is
    // written in Beijing time whatever the till's time zone.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    // The amount ("0.00") a query's paid answer must name; a payment expects its total_amount.
    void expectAmount(const QString& amount) { expectedAmount_ = amount; }

    // Clear the business fields and fill them as each operation starts.
    void preparePay();
    void prepareQuery();
    void prepareRefund();
    void prepareCancel();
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
    // alipay.trade.cancel of out_trade_no: Success when the platform closed the
    // trade (or gave a paid one back); asked again while it says retry_flag Y.
    PaymentOutcome cancel();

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
    // The business fields of a query of the same trade.
    void switchToQuery();
    // A paid answer counts only when it names this trade and exactly this amount.
    PaymentOutcome paidAnswer(const QJsonObject& answer, const QString& method) const;
    void log(const QString& method, const QString& what, const QJsonObject& answer) const;

    AlipayAccount account_;
    TlsTrust trust_;
    const PaymentControl& control_;
    QString authToken_;
    std::function<QDateTime()> clock_;
    QString logFolder_;
    QJsonObject business_;
    QString expectedAmount_;
    QString refundCode_;
};

} // namespace tenders
