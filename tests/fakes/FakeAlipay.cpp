/*
 * Fake payment gateway served over HTTPS for tests. Each request's form body is decoded, its app
 * signature is checked against test public keys, and the request is recorded. A scripted answer is
 * then built, signed with a test platform key and returned. Scripts give each method a list of
 * plays served in turn, with the last one repeated, and raw replies queued for a method are served
 * before any script. The amount of each alipay.trade.pay and each successfully cancelled trade are
 * remembered, so later answers report that amount and queries for a cancelled trade report it
 * closed. Plays either change the answer's fields or spoil the reply itself.
 */
#include "FakeAlipay.h"

#include "AlipayTestKeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

// DER of a one-line base64 key, read with the plain d2i calls.
std::shared_ptr<EVP_PKEY> PrivateKey(const char* base64)
{
    // A key that fails to parse yields an empty pointer; PlatformSign and AppSignatureValid check
    // for that before use.
    const QByteArray der = QByteArray::fromBase64(base64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_PrivateKey advances the pointer it is given, hence the separate p instead of der's own
    // buffer.
    return {d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, long(der.size())), EVP_PKEY_free};
}

std::shared_ptr<EVP_PKEY> PublicKey(const char* base64)
{
    const QByteArray der = QByteArray::fromBase64(base64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_PUBKEY reads a SubjectPublicKeyInfo structure, as opposed to the raw RSA private key
    // read above.
    return {d2i_PUBKEY(nullptr, &p, long(der.size())), EVP_PKEY_free};
}

QString MemberOf(const QString& method)
{
    // For example, alipay.trade.pay becomes alipay_trade_pay_response, the member that wraps the
    // answer object.
    return QString(method).replace(u'.', u'_') + QStringLiteral("_response");
}

} // namespace

QString FakeAlipay::Received::method() const { return value(QStringLiteral("method")); }

// Returns the first parameter with this name, or an empty string when there is none.
QString FakeAlipay::Received::value(const QString& name) const
{
    for (const auto& [n, v] : parameters)
        if (n == name)
            return v;
    return {};
}

// Every request the HTTPS server receives is routed to handle on this object.
FakeAlipay::FakeAlipay(QSslCertificate cert, QSslKey key)
{
    server_ = std::make_unique<HttpsFake>(std::move(cert), std::move(key),
                                          [this](const HttpsFake::Request& r) { return handle(r); });
}

// This counts every recorded request, including those rejected for a bad signature.
int FakeAlipay::count(const QString& method) const
{
    int n = 0;
    for (const Received& r : received_)
        n += r.method() == method;
    return n;
}

// RSA2 signs with SHA-256 and the 2048-bit key, and otherwise with SHA-1 and the other key. Keys
// are parsed once into function statics. A missing key or a failed signature gives an empty
// string.
QString FakeAlipay::PlatformSign(const QByteArray& bytes, bool rsa2)
{
    static const std::shared_ptr<EVP_PKEY> rsa = PrivateKey(alipay_test_keys::kPlatformPrivate);
    static const std::shared_ptr<EVP_PKEY> rsa2Key = PrivateKey(alipay_test_keys::kPlatform2048Private);
    const std::shared_ptr<EVP_PKEY>& key = rsa2 ? rsa2Key : rsa;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char out[512];
    // On input, length is the buffer size; EVP_DigestSign replaces it with the signature length.
    // The 512 bytes fit keys up to 4096 bits.
    size_t length = sizeof out;
    if (!key || EVP_DigestSignInit(ctx.get(), nullptr, rsa2 ? EVP_sha256() : EVP_sha1(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), out, &length, reinterpret_cast<const unsigned char*>(bytes.constData()),
                       size_t(bytes.size())) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), qsizetype(length)).toBase64());
}

// The signature arrives as base64. The result is false when the key is missing, or when either EVP
// call does not return 1.
bool FakeAlipay::AppSignatureValid(const QByteArray& text, const QString& signature, bool rsa2)
{
    static const std::shared_ptr<EVP_PKEY> rsa = PublicKey(alipay_test_keys::kAppPublic);
    static const std::shared_ptr<EVP_PKEY> rsa2Key = PublicKey(alipay_test_keys::kApp2048Public);
    const std::shared_ptr<EVP_PKEY>& key = rsa2 ? rsa2Key : rsa;
    const QByteArray sig = QByteArray::fromBase64(signature.toLatin1());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return key && EVP_DigestVerifyInit(ctx.get(), nullptr, rsa2 ? EVP_sha256() : EVP_sha1(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
                            reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size())) == 1;
}

QByteArray FakeAlipay::answerFor(const QString& method, Play play, const QString& outTradeNo, bool rsa2) const
{
    const bool query = method == QStringLiteral("alipay.trade.query");
    // A query for a trade cancelled earlier answers TRADE_CLOSED, whatever the script says.
    if (query && cancelled_.contains(outTradeNo))
        play = Play::TradeClosed;
    // The amount a paid answer names: the trade's, or 1.00 more when playing a wrong one.
    QString amount = amounts_.value(outTradeNo);
    // For example, a paid amount of 10.00 becomes 11.00. With no pay seen for the trade, the
    // amount stays empty and total_amount is left out.
    if (play == Play::WrongAmount && !amount.isEmpty())
        amount = QString::number(amount.toDouble() + 1, 'f', 2);
    // NoTradeNo leaves out_trade_no out of the success answer.
    const QString tradeNo = play == Play::NoTradeNo ? QString() : outTradeNo;
    // Builds the object text by hand in the given field order, so the bytes signed are exactly the
    // bytes sent. Each value is serialized as {"v":value} and trimmed: dropping the first 5 bytes
    // and the closing brace leaves the quoted, escaped string, so {"v":"10.00"} gives "10.00".
    // Names are not escaped.
    auto fields = [&](QList<QPair<QByteArray, QString>> f) {
        QByteArray text = "{";
        for (const auto& [name, value] : f) {
            // text is just "{" until the first field is added, so only later fields get a leading
            // comma.
            if (text.size() > 1)
                text += ',';
            text += '"' + name + "\":" + QJsonDocument(QJsonObject{{"v", value}}).toJson(QJsonDocument::Compact).mid(5).chopped(1);
        }
        return text + '}';
    };
    // Business failures share code 40004 and differ in sub_code and sub_msg.
    auto error = [&](const char* sub, const QString& text) {
        return fields({{"code", "40004"}, {"msg", "Business Failed"}, {"sub_code", sub}, {"sub_msg", text}});
    };
    QByteArray object;
    switch (play) {
    case Play::Processing: object = fields({{"code", "10003"}, {"msg", QStringLiteral("等待用户付款")}, {"out_trade_no", outTradeNo}}); break;
    case Play::ServiceBusy: object = fields({{"code", "20000"}, {"msg", "Service Currently Unavailable"}, {"sub_code", "isp.unknow-error"}, {"sub_msg", QStringLiteral("系统繁忙")}}); break;
    case Play::WaitBuyerPay: object = fields({{"code", "10000"}, {"msg", "Success"}, {"out_trade_no", outTradeNo}, {"trade_status", "WAIT_BUYER_PAY"}}); break;
    case Play::TradeClosed: object = fields({{"code", "10000"}, {"msg", "Success"}, {"out_trade_no", outTradeNo}, {"trade_status", "TRADE_CLOSED"}}); break;
    case Play::AuthCodeInvalid: object = error("ACQ.PAYMENT_AUTH_CODE_INVALID", QStringLiteral("支付失败，获取顾客账户信息失败，请顾客刷新付款码后重新收款")); break;
    case Play::TradeNotExist: object = error("ACQ.TRADE_NOT_EXIST", QStringLiteral("交易不存在")); break;
    case Play::SystemError: object = error("ACQ.SYSTEM_ERROR", QStringLiteral("系统错误")); break;
    case Play::PaymentFail: object = error("ACQ.PAYMENT_FAIL", QStringLiteral("支付失败")); break;
    case Play::NotAllowed: object = error("ACQ.TRADE_NOT_ALLOW", QStringLiteral("交易不允许")); break;
    case Play::TradeHasSuccess: object = error("ACQ.TRADE_HAS_SUCCESS", QStringLiteral("交易已被支付")); break;
    case Play::OtherCode: object = fields({{"code", "40006"}, {"msg", "Insufficient Permissions"}, {"sub_code", "isv.insufficient-isv-permissions"}, {"sub_msg", QStringLiteral("ISV权限不足")}}); break;
    // Plays not listed above, including those that only spoil the signature or the transport, get
    // a success answer shaped by the method.
    default: {
        QList<QPair<QByteArray, QString>> f{{"code", "10000"}, {"msg", "Success"}};
        if (!tradeNo.isEmpty())
            f.append({"out_trade_no", tradeNo});
        if (method == QStringLiteral("alipay.trade.refund")) {
            f.append({{"trade_no", "2026121322001400000000000001"}, {"fund_change", "Y"}});
        } else if (method == QStringLiteral("alipay.trade.cancel")) {
            f.append({{"trade_no", "2026121322001400000000000004"}, {"retry_flag", "N"}, {"action", "close"}});
        } else {
            f.append(QPair<QByteArray, QString>("trade_no", query ? "2026121322001400000000000002" : "2026121322001400000000000003"));
            f.append({{"buyer_logon_id", "159****5620"}, {"buyer_user_id", "2088101117955611"}});
            if (!amount.isEmpty())
                f.append({"total_amount", amount});
            // Only queries carry a trade status: TradeFinished gives TRADE_FINISHED, and any other
            // play here gives TRADE_SUCCESS.
            if (query)
                f.append(QPair<QByteArray, QString>("trade_status", play == Play::TradeFinished ? "TRADE_FINISHED" : "TRADE_SUCCESS"));
        }
        object = fields(f);
    }
    }
    // Only the inner object is signed, not the wrapper around it.
    QString sign = PlatformSign(object, rsa2);
    if (play == Play::WrongSignature)
        sign = PlatformSign(object + ' ', rsa2);
    QByteArray body = "{\"" + MemberOf(method).toUtf8() + "\":" + object;
    // Unsigned leaves out the sign member entirely.
    if (play != Play::Unsigned)
        body += ",\"sign\":\"" + sign.toLatin1() + '"';
    return body + '}';
}

HttpsFake::Reply FakeAlipay::handle(const HttpsFake::Request& request)
{
    Received r;
    r.body = request.body;
    // Splits the form body on &. A pair with no '=' has index -1, so mid(0) makes its value the
    // whole pair.
    for (const QByteArray& pair : request.body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        QByteArray value = pair.mid(eq + 1);
        // Plus signs turn into spaces before percent-decoding, so an encoded %2B still decodes to
        // a literal plus.
        value.replace('+', ' ');
        r.parameters.append({QString::fromUtf8(pair.left(eq)), QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    // std::map orders the names and drops sign. Name=value pairs are joined with & and left
    // unencoded, which is the text the app signature must cover. A repeated name keeps its last
    // value.
    std::map<QString, QString> sorted;
    for (const auto& [name, value] : r.parameters)
        if (name != QStringLiteral("sign"))
            sorted[name] = value;
    QByteArray signedText;
    for (const auto& [name, value] : sorted)
        signedText += (signedText.isEmpty() ? "" : "&") + name.toUtf8() + '=' + value.toUtf8();
    // Any sign_type other than RSA2, including a missing one, selects the SHA-1 key pair.
    const bool rsa2 = r.value(QStringLiteral("sign_type")) == QStringLiteral("RSA2");
    r.signatureValid = AppSignatureValid(signedText, r.value(QStringLiteral("sign")), rsa2);
    r.clientCertificate = !request.clientCertificate.isNull();
    // The request is recorded before the verdict is acted on, so rejected requests also show up in
    // received_ and count.
    received_.append(r);

    const QString method = r.method();
    const QJsonObject biz = QJsonDocument::fromJson(r.value(QStringLiteral("biz_content")).toUtf8()).object();
    const QString trade = biz.value("out_trade_no").toString();
    // The rejection is answered with code 40002 and still carries a platform signature. It
    // bypasses raw replies, scripts and the turn counters.
    if (!r.signatureValid) {
        QByteArray object = "{\"code\":\"40002\",\"msg\":\"Invalid Arguments\",\"sub_code\":\"isv.invalid-signature\","
                            "\"sub_msg\":\"" + QStringLiteral("验签出错").toUtf8() + "\"}";
        return {200, "{\"" + MemberOf(method).toUtf8() + "\":" + object + ",\"sign\":\"" + PlatformSign(object, rsa2).toLatin1() + "\"}"};
    }
    // Amounts are kept only for pay requests with a valid signature; a later pay for the same
    // trade overwrites them.
    if (method == QStringLiteral("alipay.trade.pay"))
        amounts_[trade] = biz.value("total_amount").toString();
    // operator[] creates an empty list for a new method. Raw replies go out first in, first out,
    // and do not advance that method's turn.
    if (!raw_[method].isEmpty())
        return {200, raw_[method].takeFirst()};
    // An unscripted method or an empty script plays Success. Turns past the end repeat the last
    // play, so {ServiceBusy, Success} gives busy once and then success on every later call.
    const QList<Play> plays = scripts_.value(method, {Play::Success});
    const int turn = served_[method]++;
    const Play play = plays.isEmpty() ? Play::Success : plays.value(std::min<int>(turn, int(plays.size()) - 1));
    const QByteArray good = answerFor(method, play, trade, rsa2);
    // Only a successful cancel marks the trade, and only once.
    if (method == QStringLiteral("alipay.trade.cancel") && play == Play::Success && !cancelled_.contains(trade))
        cancelled_.append(trade);
    // Transport plays reuse the signed answer. Empty sends no body, Malformed sends JSON with a
    // trailing comma, and Stall sends the full answer with 5000 as the reply's third value.
    switch (play) {
    case Play::Empty: return {200, {}};
    // Integer division cuts the answer at its middle byte, which leaves invalid JSON.
    case Play::CutBody: return {200, good.left(good.size() / 2)};
    case Play::Malformed: return {200, "{\"" + MemberOf(method).toUtf8() + "\":{\"code\":\"10000\",}"};
    case Play::Stall: return {200, good, 5000};
    default: return {200, good};
    }
}
