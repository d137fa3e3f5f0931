/*
 * Talks to the Alipay gateway for barcode payment, query, refund and cancel. A prepare call sets
 * business_ to a biz_content template that callers fill. parameters() then adds the common fields
 * and an RSA or RSA2 signature, Body form-encodes them, and send posts them through PaymentLink.
 * send parses the method's *_response member, verifies the signature over that member's exact
 * bytes and checks the merchant trade number. payOnce, queryOnce, refund and cancel map the
 * answer's code and sub_code to a PayResult, and pay moves on to follow-up queries on the same
 * out_trade_no while the result stays Pending.
 */
#include "Alipay.h"

#include "Money.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <map>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>

namespace tenders {

namespace {

// User-facing texts returned in PaymentOutcome.message or written to the pay log; the method names
// also give the *_response member looked up in each answer.
const QString kTimedOut = QStringLiteral("交易超时");
const QString kUnreadable = QStringLiteral("支付平台的应答无法识别");
const QString kBadSignature = QStringLiteral("支付平台的应答签名不正确");
const QString kOtherTrade = QStringLiteral("支付平台的应答不属于本笔交易");
const QString kRefundStopped = QStringLiteral("已停止退款，退款结果未确定，请稍后重试");
const QString kRetryRefund = QStringLiteral("请注意：系统未返回结果，请重试一次！");
const QString kPayMethod = QStringLiteral("alipay.trade.pay");
const QString kQueryMethod = QStringLiteral("alipay.trade.query");
const QString kRefundMethod = QStringLiteral("alipay.trade.refund");
const QString kCancelMethod = QStringLiteral("alipay.trade.cancel");
const QString kNotThisTrade = QStringLiteral("支付平台的成功应答与本笔交易不符（交易号或金额不一致）");
constexpr int kBeijingOffsetSeconds = 8 * 3600;

// Deleters for unique_ptr, so OpenSSL objects are freed on every return path, including the throws
// in AlipaySign.
struct BioFree {
    void operator()(BIO* b) const { BIO_free_all(b); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Text that already starts with a PEM header passes through with a trailing newline. Otherwise the
// bare base64 is cut into 64-character lines between BEGIN and END lines carrying the label; for
// example, 392 characters become 7 lines (6 × 64 + 8).
QByteArray WrapPem(const QString& stored, const char* label)
{
    const QByteArray text = stored.trimmed().toLatin1();
    if (text.startsWith("-----BEGIN "))
        return text + '\n';
    QByteArray pem = QByteArray("-----BEGIN ") + label + "-----\n";
    for (qsizetype i = 0; i < text.size(); i += 64)
        pem += text.mid(i, 64) + '\n';
    return pem + "-----END " + label + "-----\n";
}

// Returns the object value of the quoted member exactly as it appears in body, because the
// signature covers those bytes and not a re-serialised form. It finds the first occurrence of the
// quoted name, skips the colon and whitespace, then counts brace depth outside strings. The result
// is empty when the value is not an object or is never closed.
QByteArray ReadAnswerMemberText(const QByteArray& body, const QByteArray& member)
{
    const qsizetype key = body.indexOf('"' + member + '"');
    if (key < 0)
        return {};
    // The colon search starts past the name and its two quotes.
    qsizetype i = body.indexOf(':', key + member.size() + 2);
    if (i < 0)
        return {};
    ++i;
    while (i < body.size() && QChar::isSpace(uchar(body[i])))
        ++i;
    if (i >= body.size() || body[i] != '{')
        return {};
    int depth = 0;
    bool inString = false;
    for (qsizetype j = i; j < body.size(); ++j) {
        const char c = body[j];
        if (inString) {
            // A backslash skips the next byte, so an escaped quote does not end the string.
            if (c == '\\')
                ++j;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return body.mid(i, j - i + 1);
        }
    }
    return {};
}

// The answer without the members that name the buyer, for the log.
QJsonObject WithoutBuyer(QJsonObject answer)
{
    // keys() yields a separate list, so removing members inside the loop does not disturb the
    // iteration.
    for (const QString& name : answer.keys())
        if (IsBuyerIdentifier(name))
            answer.remove(name);
    return answer;
}

} // namespace

// Every type other than Rsa2 is named "RSA".
QString AlipaySignTypeName(AlipaySignType type)
{
    return type == AlipaySignType::Rsa2 ? QStringLiteral("RSA2") : QStringLiteral("RSA");
}

namespace {

// RSA2 signs and verifies with SHA-256, RSA with SHA-1.
const EVP_MD* DigestOf(AlipaySignType type)
{
    return type == AlipaySignType::Rsa2 ? EVP_sha256() : EVP_sha1();
}

// A stored private key: PEM (PKCS#1 "RSA PRIVATE KEY" or PKCS#8 "PRIVATE
// KEY"), or the base64 text of either DER structure on one line.
KeyPtr ReadPrivateKey(const QString& stored)
{
    const QByteArray text = stored.trimmed().toLatin1();
    if (text.startsWith("-----BEGIN ")) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.constData(), int(text.size())));
        // Passing an empty passphrase keeps OpenSSL's default callback from prompting for an
        // encrypted key; such a key then fails to load and yields null.
        return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")) : nullptr);
    }
    // The strict decode turns any non-base64 character into a failure instead of skipping it.
    const auto der = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!der || der.decoded.isEmpty())
        return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.decoded.constData());
    // The DER path accepts either PKCS#1 or PKCS#8, then rejects any key whose type is not RSA.
    KeyPtr key(d2i_AutoPrivateKey(nullptr, &p, long(der.decoded.size())));
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return nullptr;
    return key;
}

} // namespace

// Returns an empty string when the key can be used. RSA2 also needs at least
// kAlipayRsa2MinimumBits; RSA has no size check here.
QString AlipayPrivateKeyProblem(const QString& privateKey, AlipaySignType type)
{
    const KeyPtr key = ReadPrivateKey(privateKey);
    if (!key)
        return QStringLiteral("支付宝应用私钥无法读取（应为 PKCS#1 或 PKCS#8 的 RSA 私钥）");
    const int bits = EVP_PKEY_get_bits(key.get());
    if (type == AlipaySignType::Rsa2 && bits < kAlipayRsa2MinimumBits)
        return QStringLiteral("支付宝应用私钥只有 %1 位，RSA2 签名需要至少 %2 位的密钥").arg(bits).arg(kAlipayRsa2MinimumBits);
    return {};
}

// Throws std::runtime_error with a user-facing message when the key is unusable or OpenSSL fails;
// ask, refund and cancel turn that into a Failed outcome. The key is read a second time after the
// check, because the check does not return it.
QString AlipaySign(const QString& text, const QString& privateKey, AlipaySignType type)
{
    if (const QString problem = AlipayPrivateKeyProblem(privateKey, type); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    const KeyPtr key = ReadPrivateKey(privateKey);
    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    const QByteArray bytes = text.toUtf8();
    size_t length = 0;
    // The first EVP_DigestSign call, given no buffer, only reports an upper bound for the
    // signature length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, DigestOf(type), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(bytes.constData()),
                       size_t(bytes.size())) != 1)
        throw std::runtime_error(QStringLiteral("支付宝签名失败").toStdString());
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size())) != 1)
        throw std::runtime_error(QStringLiteral("支付宝签名失败").toStdString());
    // The second call stores the actual length, which can be shorter than the bound.
    signature.truncate(qsizetype(length));
    return QString::fromLatin1(signature.toBase64());
}

namespace {

KeyPtr ReadPublicKey(const QString& publicKey)
{
    const QByteArray pem = WrapPem(publicKey, "PUBLIC KEY");
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return KeyPtr(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

} // namespace

bool AlipayPublicKeyReadable(const QString& publicKey)
{
    return ReadPublicKey(publicKey) != nullptr;
}

// Returns false instead of throwing when the key cannot be read, the base64 signature is malformed
// or empty, or verification fails. The digest follows the account's sign type.
bool AlipayVerify(const QByteArray& bytes, const QString& signature, const QString& publicKey, AlipaySignType type)
{
    const KeyPtr key = ReadPublicKey(publicKey);
    const auto decoded = QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || !decoded || decoded.decoded.isEmpty())
        return false;
    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, DigestOf(type), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                            size_t(decoded.decoded.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                            size_t(bytes.size())) == 1;
}

// Encodes the value's UTF-8 bytes. Letters, digits and the listed punctuation stay as they are, a
// space becomes '+', and every other byte becomes %XX in uppercase; for example, "a b/é" becomes
// "a+b%2F%C3%A9".
QByteArray AlipayFormEncode(const QString& value)
{
    static const QByteArray kept = "!$'()*-.@_";
    QByteArray out;
    for (const char c : value.toUtf8()) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || kept.contains(c))
            out += c;
        else if (c == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

// Builds the text that gets signed: every parameter except "sign", ordered by name through
// std::map, joined as name=value with '&' and without encoding. Empty values stay in, such as
// "app_auth_token=" when no token is set. For a repeated name, the later value wins.
QString AlipaySignedText(const AlipayParameters& parameters)
{
    std::map<QString, QString> sorted;
    for (const auto& [name, value] : parameters)
        if (name != QStringLiteral("sign"))
            sorted[name] = value;
    QStringList parts;
    for (const auto& [name, value] : sorted)
        parts << name + u'=' + value;
    return parts.join(u'&');
}

// Returns nullopt when the body is not a JSON object or lacks the member for the method; for
// example, alipay.trade.pay gives alipay_trade_pay_response. signedBytes may come back empty, and
// send then rejects the answer as badly signed.
std::optional<AlipayAnswer> ReadAlipayAnswer(const QByteArray& body, const QString& method)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QString member = QString(method).replace(u'.', u'_') + QStringLiteral("_response");
    const QJsonValue answer = doc.object().value(member);
    if (!answer.isObject())
        return std::nullopt;
    AlipayAnswer a;
    a.fields = answer.toObject();
    a.sign = doc.object().value(QStringLiteral("sign")).toString();
    a.signedBytes = ReadAnswerMemberText(body, member.toUtf8());
    // The text found must be the object parsed, or the signature would vouch for something else.
    if (QJsonDocument::fromJson(a.signedBytes).object() != a.fields)
        a.signedBytes.clear();
    return a;
}

// clock_ gives the UTC instant used for each request's timestamp.
Alipay::Alipay(AlipayAccount account, TlsTrust trust, const PaymentControl& control, QString logFolder)
    : account_(std::move(account)), trust_(ServerTrustOnly(trust)), control_(control),
      clock_([] { return QDateTime::currentDateTimeUtc(); }), logFolder_(std::move(logFolder))
{
}

void Alipay::preparePay()
{
    // Empty strings and "0" are placeholders for the caller to fill. Members left Null are
    // serialised as JSON null in biz_content.
    business_ = QJsonObject{
        {"out_trade_no", ""},
        {"scene", "bar_code"},
        {"auth_code", ""},
        {"subject", "Goods"},
        {"total_amount", "0"},
        {"discountable_amount", "0"},
        {"undiscountable_amount", QJsonValue::Null},
        {"body", QJsonValue::Null},
        {"operator_id", QJsonValue::Null},
        {"terminal_id", QJsonValue::Null},
        {"goods_detail", QJsonValue::Null},
        {"alipay_store_id", QJsonValue::Null},
        {"store_id", QJsonValue::Null},
        {"extend_params", QJsonObject{{"sys_service_provider_id", account_.serviceProviderId}}},
        {"timeout_express", "1m"},
    };
}

void Alipay::prepareQuery()
{
    // Query, refund and cancel name the trade by out_trade_no or trade_no; both start as null.
    business_ = QJsonObject{{"out_trade_no", QJsonValue::Null}, {"trade_no", QJsonValue::Null}};
}

void Alipay::prepareRefund()
{
    business_ = QJsonObject{{"out_trade_no", QJsonValue::Null}, {"trade_no", QJsonValue::Null},
                            {"refund_amount", QJsonValue::Null}, {"out_request_no", QJsonValue::Null},
                            {"operator_id", QJsonValue::Null}, {"store_id", QJsonValue::Null}};
}

void Alipay::prepareCancel()
{
    business_ = QJsonObject{{"out_trade_no", QJsonValue::Null}, {"trade_no", QJsonValue::Null}};
}

void Alipay::setGoods(const QList<AlipayGoodsLine>& lines)
{
    QJsonArray goods;
    for (const AlipayGoodsLine& l : lines)
        goods.append(QJsonObject{{"goods_id", l.barcode}, {"goods_name", l.name}, {"quantity", l.quantity},
                                 {"price", l.price}});
    // Replaces any earlier goods_detail with one object per line.
    business_.insert(QStringLiteral("goods_detail"), goods);
}

// The timestamp is taken anew on each call, so every call yields a fresh signature. AlipaySign may
// throw, so every caller wraps this in a try block.
AlipayParameters Alipay::parameters(const QString& method) const
{
    AlipayParameters p{
        {"app_id", account_.appId},
        {"method", method},
        {"charset", "utf-8"},
        {"format", "json"},
        {"sign_type", AlipaySignTypeName(account_.signType)},
        // The platform reads the timestamp as Beijing time (UTC+8, no daylight saving).
        {"timestamp", clock_().toOffsetFromUtc(kBeijingOffsetSeconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {"version", "1.0"},
        {"app_auth_token", authToken_},
        {"biz_content", QString::fromUtf8(QJsonDocument(business_).toJson(QJsonDocument::Compact))},
    };
    // The signature covers all the other parameters and is appended last, so it is also the last
    // pair in the body.
    p.append({QStringLiteral("sign"), AlipaySign(AlipaySignedText(p), account_.privateKey, account_.signType)});
    return p;
}

// Only values are form-encoded; names go out as raw UTF-8, in parameter order.
QByteArray Alipay::Body(const AlipayParameters& parameters)
{
    QByteArrayList parts;
    for (const auto& [name, value] : parameters)
        parts << name.toUtf8() + '=' + AlipayFormEncode(value);
    return parts.join('&');
}

// The answer is set only when every stage passes. An empty reply counts as no answer, and the
// link's failure text is kept. A reply that is unreadable, badly signed or for another
// out_trade_no is answered but untrusted. The trade-number check is skipped when the answer has no
// out_trade_no or when business_ holds none, as in a request by trade_no only.
Alipay::Exchange Alipay::send(const QString& method, const QByteArray& body)
{
    PaymentLink link(trust_, control_);
    Exchange e;
    const QByteArray raw =
        link.post(account_.gateway, QByteArrayLiteral("application/x-www-form-urlencoded;charset=utf-8"), body);
    if (raw.isEmpty()) {
        e.problem = link.failure();
        return e;
    }
    e.answered = true;
    const std::optional<AlipayAnswer> a = ReadAlipayAnswer(raw, method);
    if (!a) {
        e.problem = kUnreadable;
        return e;
    }
    if (a->signedBytes.isEmpty() ||
        !AlipayVerify(a->signedBytes, a->sign, account_.platformPublicKey, account_.signType)) {
        e.problem = kBadSignature;
        return e;
    }
    const QString ours = business_.value(QStringLiteral("out_trade_no")).toString();
    if (a->fields.contains(QStringLiteral("out_trade_no")) && !ours.isEmpty() &&
        a->fields.value(QStringLiteral("out_trade_no")).toString() != ours) {
        e.problem = kOtherTrade;
        return e;
    }
    e.answer = a->fields;
    return e;
}

// Yields either a trusted answer object or a finished outcome. A signing failure gives Failed. No
// reply gives Pending with the timeout text, and the link's failure text is dropped. An untrusted
// reply gives Pending with the problem, so the caller keeps checking rather than treating the
// payment as refused.
std::variant<QJsonObject, PaymentOutcome> Alipay::ask(const QString& method)
{
    QByteArray body;
    try {
        body = Body(parameters(method));
    } catch (const std::runtime_error& e) {
        return PaymentOutcome{PayResult::Failed, {}, QString::fromStdString(e.what())};
    }
    const Exchange e = send(method, body);
    if (!e.answered)
        return PaymentOutcome{PayResult::Pending, {}, kTimedOut};
    if (!e.answer)
        return PaymentOutcome{PayResult::Pending, {}, e.problem};
    return *e.answer;
}

// Code 10000 goes to the trade check, 10003 and 20000 give Pending, and any code but 40004 gives
// Failed with no message. Under 40004, the sub_code picks Rescan, Renumber, Pending or Failed,
// each carrying sub_msg.
PaymentOutcome Alipay::payOnce()
{
    const std::variant<QJsonObject, PaymentOutcome> asked = ask(kPayMethod);
    if (const auto* unanswered = std::get_if<PaymentOutcome>(&asked))
        return *unanswered;
    const QJsonObject& a = std::get<QJsonObject>(asked);
    const QString code = a.value(QStringLiteral("code")).toString();
    if (code == QStringLiteral("10000"))
        return paidAnswer(a, kPayMethod);
    if (code == QStringLiteral("10003") || code == QStringLiteral("20000"))
        return {PayResult::Pending, {}, {}};
    if (code != QStringLiteral("40004"))
        return {PayResult::Failed, {}, {}};
    static const QStringList rescan{"ACQ.PAYMENT_AUTH_CODE_INVALID", "ACQ.PULL_MOBILE_CASHIER_FAIL"};
    static const QStringList renumber{"ACQ.CONTEXT_INCONSISTENT", "ACQ.TRADE_HAS_CLOSE", "ACQ.TRADE_BUYER_NOT_MATCH",
                                      "ACQ.PAYMENT_FAIL"};
    const QString subCode = a.value(QStringLiteral("sub_code")).toString();
    const QString message = a.value(QStringLiteral("sub_msg")).toString();
    // The trade is paid already: its query gives the platform's trade number and amount.
    if (subCode == QStringLiteral("ACQ.TRADE_HAS_SUCCESS")) {
        // From here on, business_ is a query, so later asks use the query method.
        switchToQuery();
        return queryOnce();
    }
    if (rescan.contains(subCode))
        return {PayResult::Rescan, {}, message};
    if (subCode == QStringLiteral("ACQ.SYSTEM_ERROR"))
        return {PayResult::Pending, {}, message};
    if (renumber.contains(subCode))
        return {PayResult::Renumber, {}, message};
    return {PayResult::Failed, {}, message};
}

// The amount is recorded first, because switchToQuery drops total_amount from business_ while
// paidAnswer still compares against it. Only a Pending first answer leads to queries through
// FollowUpQueries, with queryOnce as the step.
PaymentOutcome Alipay::pay()
{
    expectedAmount_ = business_.value(QStringLiteral("total_amount")).toString();
    PaymentOutcome out = payOnce();
    if (out.result != PayResult::Pending)
        return out;
    switchToQuery();
    return FollowUpQueries(control_, out, [this] { return queryOnce(); });
}

void Alipay::switchToQuery()
{
    // out_trade_no is copied before prepareQuery resets business_, then put back into the query.
    const QJsonValue tradeNo = business_.value(QStringLiteral("out_trade_no"));
    prepareQuery();
    business_.insert(QStringLiteral("out_trade_no"), tradeNo);
}

// Success needs a non-empty out_trade_no that matches the answer's, and amounts that both parse
// and are equal. expectedAmount_ is set only by pay(). Any mismatch is logged and reported as
// Pending with kNotThisTrade rather than Failed.
PaymentOutcome Alipay::paidAnswer(const QJsonObject& a, const QString& method) const
{
    const QString ours = business_.value(QStringLiteral("out_trade_no")).toString();
    const std::optional<hv::Money> named = hv::Money::parse(a.value(QStringLiteral("total_amount")).toString());
    const std::optional<hv::Money> expected = hv::Money::parse(expectedAmount_);
    if (ours.isEmpty() || a.value(QStringLiteral("out_trade_no")).toString() != ours || !named || !expected ||
        *named != *expected) {
        log(method, kNotThisTrade, a);
        return {PayResult::Pending, {}, kNotThisTrade};
    }
    return {PayResult::Success, a.value(QStringLiteral("trade_no")).toString(), {}};
}

PaymentOutcome Alipay::query()
{
    return queryOnce();
}

// Code 10000 is read by trade_status. TRADE_SUCCESS or TRADE_FINISHED goes to the trade check,
// WAIT_BUYER_PAY gives Pending, and any other status gives Renumber. Code 20000 gives Pending, and
// any code but 40004 gives Failed. Under 40004, TRADE_NOT_EXIST gives Rescan and SYSTEM_ERROR
// gives Pending.
PaymentOutcome Alipay::queryOnce()
{
    const std::variant<QJsonObject, PaymentOutcome> asked = ask(kQueryMethod);
    if (const auto* unanswered = std::get_if<PaymentOutcome>(&asked))
        return *unanswered;
    const QJsonObject& a = std::get<QJsonObject>(asked);
    const QString code = a.value(QStringLiteral("code")).toString();
    if (code == QStringLiteral("10000")) {
        const QString status = a.value(QStringLiteral("trade_status")).toString();
        // TRADE_FINISHED: paid, and past the time a refund could be asked for.
        if (status == QStringLiteral("TRADE_SUCCESS") || status == QStringLiteral("TRADE_FINISHED"))
            return paidAnswer(a, kQueryMethod);
        if (status == QStringLiteral("WAIT_BUYER_PAY"))
            return {PayResult::Pending, {}, QStringLiteral("等待客户输入支付密码")};
        return {PayResult::Renumber, {}, {}};
    }
    if (code == QStringLiteral("20000"))
        return {PayResult::Pending, {}, {}};
    if (code != QStringLiteral("40004"))
        return {PayResult::Failed, {}, {}};
    const QString subCode = a.value(QStringLiteral("sub_code")).toString();
    const QString message = a.value(QStringLiteral("sub_msg")).toString();
    if (subCode == QStringLiteral("ACQ.TRADE_NOT_EXIST"))
        return {PayResult::Rescan, {}, message};
    if (subCode == QStringLiteral("ACQ.SYSTEM_ERROR"))
        return {PayResult::Pending, {}, message};
    return {PayResult::Failed, {}, message};
}

// The body is signed once and resent unchanged on each attempt. Only the retried sub_codes lead to
// another attempt after the pacing wait; any other code fails at once. refundCode_ ends as the
// last code seen, and it is cleared when signing fails.
PaymentOutcome Alipay::refund()
{
    QByteArray body;
    try {
        body = Body(parameters(kRefundMethod));
    } catch (const std::runtime_error& e) {
        refundCode_.clear();
        return {PayResult::Failed, {}, QString::fromStdString(e.what())};
    }
    static const QStringList retried{"aop.unknow-error", "isp.unknow-error", "ACQ.SYSTEM_ERROR"};
    const PaymentPacing& pacing = control_.pacing();
    QString message;
    // No answer, or none to trust, to the last attempt sent: the refund may have been made.
    bool unknown = false;
    for (int attempt = 1; attempt <= pacing.refundAttempts; ++attempt) {
        if (attempt > 1 && !control_.wait(pacing.alipayRefundIntervalMs))
            return {unknown ? PayResult::Pending : PayResult::Failed, {}, kRefundStopped};
        const Exchange e = send(kRefundMethod, body);
        unknown = !e.answer;
        if (e.answer) {
            refundCode_ = e.answer->value(QStringLiteral("code")).toString();
            if (refundCode_ == QStringLiteral("10000"))
                return {PayResult::Success, e.answer->value(QStringLiteral("trade_no")).toString(), {}};
            refundCode_ = e.answer->value(QStringLiteral("sub_code")).toString();
            message = e.answer->value(QStringLiteral("sub_msg")).toString();
        } else {
            // No answer, or one that cannot be trusted: the refund may or may not have happened.
            refundCode_ = QStringLiteral("isp.unknow-error");
            message = e.answered ? e.problem : kTimedOut;
        }
        if (!retried.contains(refundCode_))
            return {PayResult::Failed, {}, message};
    }
    // With three attempts that all time out, the refund ends as Pending with kTimedOut. If the
    // last attempt was answered ACQ.SYSTEM_ERROR, it ends as Failed with kRetryRefund.
    if (control_.cancelled())
        return {unknown ? PayResult::Pending : PayResult::Failed, {}, kRefundStopped};
    return {unknown ? PayResult::Pending : PayResult::Failed, {}, unknown ? message : kRetryRefund};
}

// out starts as Pending with the timeout text, so zero attempts or an interrupted wait report
// Pending. A missing or untrusted answer is retried. A retry flag of "Y" or SYSTEM_ERROR keeps the
// result Pending and retries, even when the code is 10000. Only 10000 without a retry gives
// Success; any other answer fails and is logged.
PaymentOutcome Alipay::cancel()
{
    QByteArray body;
    try {
        body = Body(parameters(kCancelMethod));
    } catch (const std::runtime_error& e) {
        return {PayResult::Failed, {}, QString::fromStdString(e.what())};
    }
    const PaymentPacing& pacing = control_.pacing();
    PaymentOutcome out{PayResult::Pending, {}, kTimedOut};
    for (int attempt = 1; attempt <= pacing.cancelAttempts; ++attempt) {
        if (attempt > 1 && !control_.wait(pacing.cancelIntervalMs))
            return out;
        const Exchange e = send(kCancelMethod, body);
        if (!e.answer) {
            out = {PayResult::Pending, {}, e.answered ? e.problem : kTimedOut};
            continue;
        }
        const QString code = e.answer->value(QStringLiteral("code")).toString();
        const bool retry = e.answer->value(QStringLiteral("retry_flag")).toString() == QStringLiteral("Y") ||
                           e.answer->value(QStringLiteral("sub_code")).toString() == QStringLiteral("ACQ.SYSTEM_ERROR");
        if (code == QStringLiteral("10000") && !retry)
            return {PayResult::Success, e.answer->value(QStringLiteral("trade_no")).toString(), {}};
        out = {retry ? PayResult::Pending : PayResult::Failed, {}, e.answer->value(QStringLiteral("sub_msg")).toString()};
        if (!retry) {
            log(kCancelMethod, out.message, *e.answer);
            return out;
        }
    }
    return out;
}

// Writes the method, the answer without buyer-identifying members as compact JSON, the message,
// and an empty entry.
void Alipay::log(const QString& method, const QString& what, const QJsonObject& answer) const
{
    AppendPayLog(logFolder_, {QStringLiteral("AliPay======>") + method,
                              QStringLiteral("Result: ") +
                                  QString::fromUtf8(QJsonDocument(WithoutBuyer(answer)).toJson(QJsonDocument::Compact)),
                              QStringLiteral("ErrorMsg: ") + what, QString()});
}

} // namespace tenders
