/*
 * Builds, signs and sends WeChat Pay merchant API requests for barcode payment, order query,
 * refund and reverse, and turns each XML answer into a PaymentOutcome. Request fields live in one
 * name-to-value map that the caller fills through set(). value() adds the derived attach, body and
 * spbill_create_ip fields, and signedText() joins the listed names with the account key. Each
 * document builder refreshes nonce_str before writing the XML and its MD5 signature. exchange()
 * posts a document through a PaymentLink, parses the answer and marks it untrusted when the
 * signature or the trade number do not match; the operation methods then map return_code,
 * result_code, err_code and trade_state onto Success, Pending, Renumber, Rescan or Failed.
 */
#include "WeChatPay.h"

#include "Money.h"
#include "Utils.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <openssl/evp.h>

namespace tenders {

namespace {

// kFail and kSuccess are compared against return_code, result_code and trade_state; the other
// texts are the messages given when an answer is missing or cannot be trusted.
const QString kFail = QStringLiteral("FAIL");
const QString kSuccess = QStringLiteral("SUCCESS");
const QString kTimedOut = QStringLiteral("交易超时");
const QString kNoAnswer = QStringLiteral("服务器未响应");
const QString kUnreadable = QStringLiteral("支付平台的应答无法识别");
const QString kBadSignature = QStringLiteral("支付平台的应答签名不正确");
const QString kOtherTrade = QStringLiteral("支付平台的应答不属于本笔交易");
const QString kRefundStopped = QStringLiteral("已停止退款，退款结果未确定，请稍后重试");
// Upper bound of the ParseWhole checks in paidAnswer. The lower bound there is 1, so a zero or
// negative total_fee never counts as a match.
constexpr std::int64_t kMaxFen = 100000000000; // a billion yuan: no bill comes near

// Used by paidAnswer when a SUCCESS answer differs in out_trade_no or total_fee. The outcome is
// then Pending rather than Success, so the trade stays open for a query instead of being booked.
const QString kNotThisTrade = QStringLiteral("支付平台的成功应答与本笔交易不符（交易号或金额不一致）");

// Elements whose text never reaches a log: secrets, the payment code and whatever names the buyer.
bool Hidden(const QString& name)
{
    // The match ignores case, so Sign or KEY are masked too. IsBuyerIdentifier adds the elements
    // that name the buyer.
    static const QStringList secret{QStringLiteral("sign"), QStringLiteral("auth_code"), QStringLiteral("key")};
    return secret.contains(name, Qt::CaseInsensitive) || IsBuyerIdentifier(name);
}

// The answer as one log line, without any signature, payment code or buyer.
QString LoggableAnswer(const QByteArray& raw)
{
    // Only the first 4000 bytes are logged. The cut may end inside an element; the pattern's "$"
    // alternatives still mask such a hidden element up to the end of the text.
    const QString text = QString::fromUtf8(raw.left(4000));
    // An element's text (CDATA or plain), also when a cut answer ends inside it.
    static const QRegularExpression element(
        QStringLiteral("<([A-Za-z_][A-Za-z0-9_]*)>((?:<!\\[CDATA\\[.*?(?:\\]\\]>|$)|[^<])*)(?:</\\1>|$)"),
        QRegularExpression::DotMatchesEverythingOption);
    // Text between hidden elements is copied unchanged, and only a hidden element's inner text
    // (capture 2) is replaced, so its tags stay visible. For example, <sign>AB12</sign> is logged
    // as <sign>***</sign>, while <appid>a</appid> is kept as it is.
    QString out;
    qsizetype at = 0;
    for (auto it = element.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!Hidden(m.captured(1)))
            continue;
        out += text.mid(at, m.capturedStart(2) - at) + QStringLiteral("***");
        at = m.capturedEnd(2);
    }
    out += text.mid(at);
    // Runs of CR and LF become one space, so the whole answer stays on one log line.
    out.replace(QRegularExpression(QStringLiteral("[\\r\\n]+")), QStringLiteral(" "));
    return out;
}

} // namespace

// The detail field of a payment: one object per line, in list order. An empty list gives an empty
// goods_detail array.
QString WeChatGoodsDetail(const QList<WeChatGoodsLine>& lines)
{
    QJsonArray goods;
    for (const WeChatGoodsLine& line : lines)
        goods.append(QJsonObject{{QStringLiteral("goods_id"), line.barcode},
                                 {QStringLiteral("quantity"), line.quantity},
                                 {QStringLiteral("price"), line.priceFen}});
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("goods_detail"), goods}}).toJson(QJsonDocument::Compact));
}

// The first start element is taken as the root and skipped. readElementText with
// IncludeChildElements consumes each later element together with its descendants, so only the
// root's direct children become fields, with nested text folded into the value. A repeated name
// keeps the last value. An XML error, or a body with no element at all (an empty one, for
// example), gives nullopt.
std::optional<QMap<QString, QString>> ReadWeChatAnswer(const QByteArray& body)
{
    QXmlStreamReader reader(body);
    QMap<QString, QString> fields;
    bool inRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (!inRoot) {
                inRoot = true;
                continue;
            }
            const QString name = reader.name().toString();
            fields.insert(name, reader.readElementText(QXmlStreamReader::IncludeChildElements));
        }
    }
    if (reader.hasError() || !inRoot)
        return std::nullopt;
    return fields;
}

QString WeChatDigest(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty string is returned when EVP_Digest fails.
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    // The raw digest (16 bytes for MD5) becomes 32 hex digits, upper-cased.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toUpper());
}

// For example, fields {appid:a, nonce_str:(empty), return_code:SUCCESS, sign:X} with key K give
// the text "appid=a&return_code=SUCCESS&key=K". sign and the empty nonce_str are left out, and the
// names follow QMap's ordering.
QString WeChatAnswerSignature(const QMap<QString, QString>& fields, const QString& key)
{
    QStringList parts;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) // QMap keeps names in order
        if (it.key() != QStringLiteral("sign") && !it.value().isEmpty())
            parts << it.key() + u'=' + it.value();
    parts << QStringLiteral("key=") + key;
    return WeChatDigest(parts.join(u'&'));
}

// The fixed account fields go into the map once. The first nonce made here is replaced by every
// document builder.
WeChatPay::WeChatPay(WeChatAccount account, TlsTrust trust, const PaymentControl& control, QString logFolder)
    : account_(std::move(account)), trust_(std::move(trust)), control_(control), logFolder_(std::move(logFolder))
{
    fields_.insert(QStringLiteral("appid"), account_.appId);
    fields_.insert(QStringLiteral("mch_id"), account_.mchId);
    fields_.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    freshNonce();
}

void WeChatPay::freshNonce()
{
    // 128 bits from the system generator, written as 32 lower-case hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    fields_.insert(QStringLiteral("nonce_str"),
                   QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex()));
}

// attach packs store_appid, store_name and op_user into one text, body repeats store_name, and
// spbill_create_ip is a fixed loopback address. Any other name is read from the map, and an unset
// name gives an empty string.
QString WeChatPay::value(const QString& name) const
{
    if (name == QStringLiteral("attach"))
        return QStringLiteral("`store_appid=") + fields_.value(QStringLiteral("store_appid")) +
               QStringLiteral("#store_name=") + fields_.value(QStringLiteral("store_name")) +
               QStringLiteral("#op_user=") + fields_.value(QStringLiteral("op_user"));
    if (name == QStringLiteral("body"))
        return fields_.value(QStringLiteral("store_name"));
    if (name == QStringLiteral("spbill_create_ip"))
        return QStringLiteral("127.0.0.1");
    return fields_.value(name);
}

// signedText joins these names in the order listed here, which is ASCII order. goods_tag,
// time_expire and time_start are absent because payDocument always writes them empty.
const QStringList& WeChatPay::PaySigned()
{
    static const QStringList names{
        QStringLiteral("appid"),     QStringLiteral("attach"),       QStringLiteral("auth_code"),
        QStringLiteral("body"),      QStringLiteral("detail"),       QStringLiteral("device_info"),
        QStringLiteral("mch_id"),    QStringLiteral("nonce_str"),    QStringLiteral("out_trade_no"),
        QStringLiteral("spbill_create_ip"), QStringLiteral("sub_mch_id"), QStringLiteral("total_fee"),
        QStringLiteral("version")};
    return names;
}

const QStringList& WeChatPay::QuerySigned()
{
    // Shared by the query and reverse documents. transaction_id is absent because queryDocument
    // always writes it empty.
    static const QStringList names{QStringLiteral("appid"), QStringLiteral("mch_id"), QStringLiteral("nonce_str"),
                                   QStringLiteral("out_trade_no"), QStringLiteral("sub_mch_id")};
    return names;
}

const QStringList& WeChatPay::RefundSigned()
{
    // The same names as the refund document carries, sorted here for signing.
    static const QStringList names{
        QStringLiteral("appid"),        QStringLiteral("device_info"),   QStringLiteral("mch_id"),
        QStringLiteral("nonce_str"),    QStringLiteral("op_user_id"),    QStringLiteral("out_refund_no"),
        QStringLiteral("out_trade_no"), QStringLiteral("refund_fee"),    QStringLiteral("sub_mch_id"),
        QStringLiteral("total_fee")};
    return names;
}

// The order follows the list, not the map. For example, names {appid, mch_id} with appid=a, mch_id
// unset and key K give "appid=a&key=K".
QString WeChatPay::signedText(const QStringList& names) const
{
    QStringList parts;
    for (const QString& name : names) {
        const QString v = value(name);
        if (!v.isEmpty())
            parts << name + u'=' + v;
    }
    parts << QStringLiteral("key=") + account_.key;
    return parts.join(u'&');
}

namespace {

// Writes <xml> with the elements in order; names in cdata get a CDATA section,
// names missing from values are written empty. sign comes last as CDATA.
QByteArray WriteDocument(const QStringList& order, const QStringList& cdata,
                         const std::function<QString(const QString&)>& valueOf, const QString& sign)
{
    // No document start is written and formatting is off, so the body is the bare <xml> element on
    // a single line.
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(false);
    w.writeStartElement(QStringLiteral("xml"));
    auto element = [&](const QString& name, const QString& v, bool asCdata) {
        w.writeStartElement(name);
        if (asCdata)
            w.writeCDATA(v);
        else
            w.writeCharacters(v);
        w.writeEndElement();
    };
    for (const QString& name : order)
        element(name, valueOf(name), cdata.contains(name));
    // sign is always the last child, carrying the value the caller computed before writing began.
    element(QStringLiteral("sign"), sign, true);
    w.writeEndElement();
    return out;
}

} // namespace

QByteArray WeChatPay::payDocument()
{
    // The nonce must be renewed before signedText runs; nonce_str is one of the PaySigned names,
    // so the signature covers the new value.
    freshNonce();
    static const QStringList order{
        QStringLiteral("appid"),      QStringLiteral("attach"),     QStringLiteral("auth_code"),
        QStringLiteral("body"),       QStringLiteral("detail"),     QStringLiteral("device_info"),
        QStringLiteral("goods_tag"),  QStringLiteral("mch_id"),     QStringLiteral("nonce_str"),
        QStringLiteral("out_trade_no"), QStringLiteral("spbill_create_ip"), QStringLiteral("sub_mch_id"),
        QStringLiteral("time_expire"), QStringLiteral("time_start"), QStringLiteral("total_fee"),
        QStringLiteral("version")};
    static const QStringList cdata{QStringLiteral("attach"), QStringLiteral("body"), QStringLiteral("detail")};
    // These elements are written empty whatever was set, which keeps them out of the signature as
    // well.
    static const QStringList alwaysEmpty{QStringLiteral("goods_tag"), QStringLiteral("time_expire"),
                                         QStringLiteral("time_start")};
    return WriteDocument(order, cdata,
                         [this](const QString& n) { return alwaysEmpty.contains(n) ? QString() : value(n); },
                         WeChatDigest(signedText(PaySigned())));
}

QByteArray WeChatPay::queryDocument()
{
    freshNonce();
    static const QStringList order{QStringLiteral("appid"),     QStringLiteral("mch_id"),
                                   QStringLiteral("sub_mch_id"), QStringLiteral("nonce_str"),
                                   QStringLiteral("out_trade_no"), QStringLiteral("transaction_id")};
    // transaction_id is always empty, so the trade is named only by out_trade_no.
    return WriteDocument(order, {},
                         [this](const QString& n) {
                             return n == QStringLiteral("transaction_id") ? QString() : value(n);
                         },
                         WeChatDigest(signedText(QuerySigned())));
}

QByteArray WeChatPay::refundDocument()
{
    freshNonce();
    static const QStringList order{
        QStringLiteral("appid"),        QStringLiteral("mch_id"),       QStringLiteral("sub_mch_id"),
        QStringLiteral("nonce_str"),    QStringLiteral("device_info"),  QStringLiteral("out_trade_no"),
        QStringLiteral("out_refund_no"), QStringLiteral("total_fee"),    QStringLiteral("refund_fee"),
        QStringLiteral("op_user_id")};
    // Every element takes the plain value() from the map; none of them is written as CDATA.
    return WriteDocument(order, {}, [this](const QString& n) { return value(n); },
                         WeChatDigest(signedText(RefundSigned())));
}

WeChatPay::Answer WeChatPay::exchange(const QString& path, const QByteArray& document)
{
    // A new PaymentLink is made for each request, using the object's trust settings and control.
    PaymentLink link(trust_, control_);
    // apiBase supplies the scheme, host and port, and setPath puts the operation's path in place
    // of any path it had.
    QUrl url = account_.apiBase;
    url.setPath(path);
    Answer a;
    a.raw = link.post(url, QByteArrayLiteral("text/xml; charset=utf-8"), document);
    // An empty body is taken as no answer, and the link's failure text becomes the problem.
    // Callers test raw.isEmpty() before the problem or the fields.
    if (a.raw.isEmpty()) {
        a.problem = link.failure();
        return a;
    }
    a.fields = ReadWeChatAnswer(a.raw);
    if (!a.fields) {
        a.problem = kUnreadable;
        return a;
    }
    // Only a successful transport answer is signed; a FAIL answer is never taken as paid.
    if (a.fields->value(QStringLiteral("return_code")) != kFail &&
        a.fields->value(QStringLiteral("sign")) != WeChatAnswerSignature(*a.fields, account_.key))
        a.problem = kBadSignature;
    else if (a.fields->contains(QStringLiteral("out_trade_no")) &&
             a.fields->value(QStringLiteral("out_trade_no")) != value(QStringLiteral("out_trade_no")))
        a.problem = kOtherTrade;
    // When neither check fails, problem stays empty. An answer without out_trade_no passes the
    // trade check, and a FAIL answer skips the signature check.
    return a;
}

void WeChatPay::log(const QByteArray& raw, const QString& problem, const QString& message) const
{
    // With no body, the line carries the transport problem; otherwise it carries the masked
    // answer. The fourth entry is left empty.
    AppendPayLog(logFolder_, {QStringLiteral("WeiXinPay======>"),
                              QStringLiteral("Result: ") +
                                  (raw.isEmpty() ? QStringLiteral("（无应答：%1）").arg(problem) : LoggableAnswer(raw)),
                              QStringLiteral("ErrorMsg: ") + message, QString()});
}

// Both amounts are range-checked as whole fen in 1..kMaxFen. Any of these gives Pending with
// kNotThisTrade, logged: our out_trade_no is empty, the answer's differs, either amount is not
// ok(), or the amounts differ. For example, a request with total_fee 1250 and an answer with 125
// gives Pending.
PaymentOutcome WeChatPay::paidAnswer(const Answer& a, const QString& idField) const
{
    const QMap<QString, QString>& f = *a.fields;
    const hv::CheckedNumber named = hv::ParseWhole(f.value(QStringLiteral("total_fee")), 1, kMaxFen);
    const hv::CheckedNumber expected = hv::ParseWhole(value(QStringLiteral("total_fee")), 1, kMaxFen);
    const QString ours = value(QStringLiteral("out_trade_no"));
    if (ours.isEmpty() || f.value(QStringLiteral("out_trade_no")) != ours || !named.ok() || !expected.ok() ||
        named.whole() != expected.whole()) {
        log(a.raw, {}, kNotThisTrade);
        return {PayResult::Pending, {}, kNotThisTrade};
    }
    // idField names the answer field that becomes the outcome's id; both callers pass
    // transaction_id.
    return {PayResult::Success, f.value(idField), {}};
}

PaymentOutcome WeChatPay::payOnce()
{
    const Answer a = exchange(QStringLiteral("/pay/micropay"), payDocument());
    PaymentOutcome out;
    // No body, an untrusted answer and a FAIL transport answer all leave the payment undecided, so
    // each gives Pending rather than Failed.
    if (a.raw.isEmpty()) {
        out = {PayResult::Pending, {}, kTimedOut};
    } else if (!a.problem.isEmpty()) {
        out = {PayResult::Pending, {}, a.problem};
    } else {
        const QMap<QString, QString>& f = *a.fields;
        if (f.value(QStringLiteral("return_code")) == kFail) {
            out = {PayResult::Pending, {}, f.value(QStringLiteral("return_msg"))};
        } else if (f.value(QStringLiteral("result_code")) == kSuccess) {
            return paidAnswer(a, QStringLiteral("transaction_id")); // logs itself when it is not this trade
        } else if (f.value(QStringLiteral("err_code")) == QStringLiteral("ORDERPAID")) {
            // Paid already under this number: the query names the transaction and its amount.
            return queryOnce();
        } else {
            // Any err_code in renumber gives Renumber, and any in pending gives Pending. Every
            // other code, an empty one included, gives Failed, with err_code_des as the message.
            static const QStringList renumber{
                QStringLiteral("AUTHCODEEXPIRE"), QStringLiteral("AUTH_CODE_ERROR"), QStringLiteral("AUTH_CODE_INVALID"),
                QStringLiteral("ORDERCLOSED"),    QStringLiteral("ORDERREVERSED"),
                QStringLiteral("BUYER_MISMATCH"), QStringLiteral("OUT_TRADE_NO_USED"), QStringLiteral("INVALID_REQUEST"),
                QStringLiteral("TRADE_ERROR")};
            static const QStringList pending{QStringLiteral("USERPAYING"), QStringLiteral("SYSTEMERROR"),
                                             QStringLiteral("BANKERROR")};
            const QString code = f.value(QStringLiteral("err_code"));
            out.message = f.value(QStringLiteral("err_code_des"));
            out.result = renumber.contains(code) ? PayResult::Renumber
                         : pending.contains(code) ? PayResult::Pending
                                                  : PayResult::Failed;
        }
    }
    // Every outcome that reaches this line is logged. The success and ORDERPAID paths returned
    // earlier through paidAnswer or queryOnce.
    log(a.raw, a.problem, out.message);
    return out;
}

PaymentOutcome WeChatPay::pay()
{
    // payOnce runs first. Its outcome, and a way to run queryOnce on the same fields, are handed
    // to FollowUpQueries; each query therefore names the same out_trade_no and expects the same
    // total_fee, with a fresh nonce.
    return FollowUpQueries(control_, payOnce(), [this] { return queryOnce(); });
}

PaymentOutcome WeChatPay::query()
{
    // A single query. The caller sets out_trade_no, and the total_fee that paidAnswer must see.
    return queryOnce();
}

PaymentOutcome WeChatPay::queryOnce()
{
    // Unlike payOnce, this logs nothing, except through paidAnswer when a success answer does not
    // match.
    const Answer a = exchange(QStringLiteral("/pay/orderquery"), queryDocument());
    if (a.raw.isEmpty())
        return {PayResult::Pending, {}, kTimedOut};
    if (!a.problem.isEmpty())
        return {PayResult::Pending, {}, a.problem};
    const QMap<QString, QString>& f = *a.fields;
    if (f.value(QStringLiteral("return_code")) == kFail)
        return {PayResult::Pending, {}, f.value(QStringLiteral("return_msg"))};
    if (f.value(QStringLiteral("result_code")) != kSuccess) {
        const QString code = f.value(QStringLiteral("err_code"));
        const QString message = f.value(QStringLiteral("err_code_des"));
        // ORDERNOTEXIST, meaning no trade under this number, gives Rescan. SYSTEMERROR stays
        // Pending, and any other business error is Failed.
        if (code == QStringLiteral("ORDERNOTEXIST"))
            return {PayResult::Rescan, {}, message};
        if (code == QStringLiteral("SYSTEMERROR"))
            return {PayResult::Pending, {}, message};
        return {PayResult::Failed, {}, message};
    }
    const QString state = f.value(QStringLiteral("trade_state"));
    const QString message = f.value(QStringLiteral("trade_state_desc"));
    if (state == kSuccess)
        return paidAnswer(a, QStringLiteral("transaction_id"));
    if (state == QStringLiteral("USERPAYING"))
        return {PayResult::Pending, {}, message};
    // Any other trade_state, an empty one included, gives Renumber with trade_state_desc as the
    // message.
    return {PayResult::Renumber, {}, message};
}

PaymentOutcome WeChatPay::refund()
{
    // The document is built once, so the same nonce and signature are resent on each attempt.
    const QByteArray document = refundDocument();
    const PaymentPacing& pacing = control_.pacing();
    QString message;
    // No answer, or none to trust, to the last attempt sent: the refund may have been made.
    bool unknown = false;
    // Up to refundAttempts tries, with weChatRefundIntervalMs between them. A wait that returns
    // false ends the loop at once with kRefundStopped.
    for (int attempt = 1; attempt <= pacing.refundAttempts; ++attempt) {
        if (attempt > 1 && !control_.wait(pacing.weChatRefundIntervalMs))
            return {unknown ? PayResult::Pending : PayResult::Failed, {}, kRefundStopped};
        const Answer a = exchange(QStringLiteral("/secapi/pay/refund"), document);
        // unknown reflects only the latest attempt, so a trusted answer after an unanswered one
        // turns the final result back toward Failed.
        unknown = a.raw.isEmpty() || !a.problem.isEmpty();
        if (unknown) {
            message = a.raw.isEmpty() ? kNoAnswer : a.problem;
            continue;
        }
        const QMap<QString, QString>& f = *a.fields;
        // A FAIL transport answer and TRADE_STATE_ERROR end the loop as Failed. Other business
        // errors keep their message and are tried again.
        if (f.value(QStringLiteral("return_code")) == kFail)
            return {PayResult::Failed, {}, f.value(QStringLiteral("return_msg"))};
        if (f.value(QStringLiteral("result_code")) == kSuccess)
            return {PayResult::Success, f.value(QStringLiteral("refund_id")), {}};
        message = f.value(QStringLiteral("err_code_des"));
        if (f.value(QStringLiteral("err_code")) == QStringLiteral("TRADE_STATE_ERROR"))
            return {PayResult::Failed, {}, message};
    }
    // For example, with refundAttempts 3, two answers with an err_code and then no answer, the
    // result is Pending with kNoAnswer. With refundAttempts 0, nothing is sent and the result is
    // Failed with an empty message.
    if (control_.cancelled())
        return {unknown ? PayResult::Pending : PayResult::Failed, {}, kRefundStopped};
    return {unknown ? PayResult::Pending : PayResult::Failed, {}, message};
}

QByteArray WeChatPay::reverseDocument()
{
    // A reverse names the trade with the same fields and signature as a query.
    return queryDocument();
}

PaymentOutcome WeChatPay::reverse()
{
    const PaymentPacing& pacing = control_.pacing();
    // The starting value is what is returned when cancelAttempts is 0 or the first wait is
    // stopped.
    PaymentOutcome out{PayResult::Pending, {}, kTimedOut};
    for (int attempt = 1; attempt <= pacing.cancelAttempts; ++attempt) {
        if (attempt > 1 && !control_.wait(pacing.cancelIntervalMs))
            return out;
        // The document is rebuilt on each attempt, so unlike refund every try carries a new
        // nonce_str and signature.
        const Answer a = exchange(QStringLiteral("/secapi/pay/reverse"), reverseDocument());
        if (a.raw.isEmpty() || !a.problem.isEmpty()) {
            out = {PayResult::Pending, {}, a.raw.isEmpty() ? kTimedOut : a.problem};
            continue;
        }
        const QMap<QString, QString>& f = *a.fields;
        // A FAIL transport answer is final: it is logged and returned as Failed.
        if (f.value(QStringLiteral("return_code")) == kFail) {
            out = {PayResult::Failed, {}, f.value(QStringLiteral("return_msg"))};
            log(a.raw, {}, out.message);
            return out;
        }
        // recall Y: the platform asks for the reverse to be sent again.
        const bool again = f.value(QStringLiteral("recall")) == QStringLiteral("Y");
        // recall Y is sent again even when result_code is SUCCESS; only SUCCESS without recall
        // counts as done.
        if (f.value(QStringLiteral("result_code")) == kSuccess && !again)
            return {PayResult::Success, {}, {}};
        out.message = f.value(QStringLiteral("err_code_des"));
        // An error without recall is final and logged, unless its code is SYSTEMERROR. SYSTEMERROR
        // and recall both stay Pending and go round again.
        if (!again && f.value(QStringLiteral("err_code")) != QStringLiteral("SYSTEMERROR")) {
            out.result = PayResult::Failed;
            log(a.raw, {}, out.message);
            return out;
        }
        out.result = PayResult::Pending;
    }
    return out;
}

} // namespace tenders
