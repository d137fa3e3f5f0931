/*
 * Plays a WeChat Pay merchant endpoint behind an HttpsFake. For each request, handle parses the
 * XML body into fields, records it and checks the MD5 signature, plus the client certificate on
 * /secapi/ paths. It then answers with raw bodies first and scripted plays after that; answerFor
 * builds each signed body through Document and Sign. State carries over between requests: served_
 * counts turns per path, amounts_ holds each trade's total_fee from micropay or knowTrade,
 * reversed_ marks trades closed by a successful reverse, and serial_ numbers the ids it issues.
 */
#include "FakeWeChatPay.h"

#include <QCryptographicHash>
#include <QXmlStreamReader>
#include <map>

FakeWeChatPay::FakeWeChatPay(QSslCertificate cert, QSslKey key, QString merchantKey, QSslCertificate clientCert)
    : key_(std::move(merchantKey)), clientCert_(std::move(clientCert))
{
    server_ = std::make_unique<HttpsFake>(std::move(cert), std::move(key),
                                          [this](const HttpsFake::Request& r) { return handle(r); });
}

int FakeWeChatPay::count(const QString& path) const
{
    int n = 0;
    for (const Received& r : received_)
        n += r.path == path;
    return n;
}

// Builds the text to sign. Names are sorted bytewise through std::map, sign and empty values are
// dropped, each pair is joined as name=value&, then key=merchant key is appended, and the result
// is MD5 in upper-case hex. Example: {b:"2", a:"1", c:""} with key k hashes "a=1&b=2&key=k".
QString FakeWeChatPay::Sign(const QMap<QString, QString>& fields, const QString& key)
{
    std::map<std::string, QString> sorted;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        if (it.key() != QStringLiteral("sign") && !it.value().isEmpty())
            sorted[it.key().toStdString()] = it.value();
    QByteArray text;
    for (const auto& [name, value] : sorted)
        text += QByteArray::fromStdString(name) + '=' + value.toUtf8() + '&';
    text += "key=" + key.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper());
}

QByteArray FakeWeChatPay::Document(const QMap<QString, QString>& fields, const QString& key)
{
    // The signature is taken over the fields without sign. It is added only for a non-empty key,
    // so an empty key gives an unsigned document, as failAnswer uses. Values go into CDATA as they
    // are, in QMap name order.
    QMap<QString, QString> all = fields;
    if (!key.isEmpty())
        all.insert(QStringLiteral("sign"), Sign(fields, key));
    QByteArray out = "<xml>\n";
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        out += "  <" + it.key().toUtf8() + "><![CDATA[" + it.value().toUtf8() + "]]></" + it.key().toUtf8() + ">\n";
    return out + "</xml>";
}

QByteArray FakeWeChatPay::answerFor(const QString& path, Play play, const QString& outTradeNo) const
{
    QMap<QString, QString> f{{"return_code", "SUCCESS"}, {"return_msg", "OK"},   {"appid", "wx0000000000000000"},
                             {"mch_id", "1900000109"},    {"nonce_str", "5K8264ILTKCH16CQ2502SI8ZNMTM67VS"}};
    auto fail = [&](const char* code, const QString& text) {
        f.insert("result_code", "FAIL");
        f.insert("err_code", code);
        f.insert("err_code_des", text);
    };
    // These path flags choose the shape of a successful body: reverse gets recall, refund gets
    // refund_id, and others get transaction and payer fields.
    const bool query = path == QStringLiteral("/pay/orderquery");
    const bool refund = path == QStringLiteral("/secapi/pay/refund");
    const bool reverse = path == QStringLiteral("/secapi/pay/reverse");
    // Once a reverse has succeeded for a trade, its queries answer REVOKED whatever play was
    // scripted.
    if (query && reversed_.contains(outTradeNo))
        play = Play::Revoked;
    switch (play) {
    case Play::Revoked:
        f.insert("result_code", "SUCCESS");
        f.insert("trade_state", "REVOKED");
        f.insert("trade_state_desc", QStringLiteral("订单已撤销"));
        f.insert("out_trade_no", outTradeNo);
        break;
    case Play::OrderPaid: fail("ORDERPAID", QStringLiteral("该订单已支付")); break;
    case Play::UserPaying:
        if (query) {
            f.insert("result_code", "SUCCESS");
            f.insert("trade_state", "USERPAYING");
            f.insert("trade_state_desc", QStringLiteral("需要用户输入支付密码"));
            f.insert("out_trade_no", outTradeNo);
        } else {
            fail("USERPAYING", QStringLiteral("需要用户输入支付密码"));
        }
        break;
    case Play::NotPaid:
        f.insert("result_code", "SUCCESS");
        f.insert("trade_state", "NOTPAY");
        f.insert("trade_state_desc", QStringLiteral("订单未支付"));
        break;
    case Play::AuthCodeExpire: fail("AUTHCODEEXPIRE", QStringLiteral("二维码已过期，请用户在微信上刷新后再试")); break;
    case Play::OrderNotExist: fail("ORDERNOTEXIST", QStringLiteral("此交易订单号不存在")); break;
    case Play::SystemError: fail("SYSTEMERROR", QStringLiteral("系统超时")); break;
    case Play::TradeStateError: fail("TRADE_STATE_ERROR", QStringLiteral("订单状态错误")); break;
    // Success and every play that handle damages at the transport level (Empty, CutBody, Dropped,
    // Stall, Http500, WrongSignature) get a well-formed success body here.
    default:
        f.insert("result_code", "SUCCESS");
        if (play != Play::NoTradeNo)
            f.insert("out_trade_no", outTradeNo);
        if (reverse) {
            f.insert("recall", "N");
        } else if (refund) {
            // handle increments serial_ only after calling answerFor, so the first answered
            // request issues refund id "500001" or transaction id "420001", the second "…2", and
            // so on.
            f.insert("refund_id", QStringLiteral("50000%1").arg(serial_ + 1));
        } else {
            f.insert("transaction_id", QStringLiteral("42000%1").arg(serial_ + 1));
            f.insert("openid", "oUpF8uMuAJO_M2pxb1Q9zNjWeS6o");
            f.insert("sub_openid", "oKd9Ct0z0dx1dSxHAgpZQ2BxQnYk");
            // total_fee appears only for a trade whose amount is known. WrongAmount adds 100, so a
            // trade of 1500 is answered as 1600.
            if (amounts_.contains(outTradeNo))
                f.insert("total_fee", QString::number(amounts_.value(outTradeNo) + (play == Play::WrongAmount ? 100 : 0)));
            if (query) {
                f.insert("trade_state", "SUCCESS");
                f.insert("trade_state_desc", QStringLiteral("支付成功"));
            }
        }
    }
    // WrongSignature signs with a different key, so the sign does not match one computed with the
    // merchant key.
    return Document(f, play == Play::WrongSignature ? QStringLiteral("0123456789ABCDEF0123456789ABCDEF") : key_);
}

HttpsFake::Reply FakeWeChatPay::handle(const HttpsFake::Request& request)
{
    Received r;
    r.path = request.path;
    r.body = request.body;
    // This counts only a certificate that was shown and equals clientCert_. With no clientCert_
    // configured, any shown certificate compares unequal.
    r.clientCertificate = !request.clientCertificate.isNull() && request.clientCertificate == clientCert_;
    QXmlStreamReader reader(request.body);
    // The first start element is the <xml> root, which is entered and skipped. readElementText
    // consumes each child, so the next call lands on its sibling.
    while (reader.readNextStartElement()) {
        if (reader.name() == QStringLiteral("xml"))
            continue;
        r.fields.insert(reader.name().toString(), reader.readElementText());
    }
    // A parse error or a sign differing from the recomputed one marks the request invalid. Sign
    // ignores the sign field itself.
    r.signatureValid = !reader.hasError() && r.fields.value(QStringLiteral("sign")) == Sign(r.fields, key_);
    received_.append(r);
    if (onRequest_)
        onRequest_(request.path);

    auto failAnswer = [](const QString& message) {
        return HttpsFake::Reply{200, Document({{"return_code", "FAIL"}, {"return_msg", message}}, {})};
    };
    // The signature is checked before the certificate. Either failure is answered with HTTP 200,
    // return_code FAIL and no signature, before micropay amounts are stored or a scripted turn is
    // used.
    if (!r.signatureValid)
        return failAnswer(QStringLiteral("签名错误"));
    if (request.path.startsWith(QStringLiteral("/secapi/")) && !r.clientCertificate)
        return failAnswer(QStringLiteral("证书错误"));
    const QString trade = r.fields.value(QStringLiteral("out_trade_no"));
    // Micropay records the amount before any answer, so later queries and WrongAmount can name it.
    // A non-numeric total_fee is stored as 0.
    if (request.path == QStringLiteral("/pay/micropay"))
        amounts_[trade] = r.fields.value(QStringLiteral("total_fee")).toLongLong();

    // Raw bodies go out untouched and do not advance served_, so scripted plays resume after they
    // run out.
    if (!raw_[request.path].isEmpty())
        return {200, raw_[request.path].takeFirst()};
    const QList<Play> plays = scripts_.value(request.path, {Play::Success});
    const int turn = served_[request.path]++;
    // The turn is clamped to the last play. Plays {A, B} over turns 0, 1, 2 give A, B, B; an
    // unscripted path plays Success.
    const Play play = plays.isEmpty() ? Play::Success : plays.value(std::min<int>(turn, int(plays.size()) - 1));
    const QByteArray good = answerFor(request.path, play, trade);
    if (request.path == QStringLiteral("/secapi/pay/reverse") && play == Play::Success && !reversed_.contains(trade))
        reversed_.append(trade);
    ++serial_;
    // Empty sends no body. CutBody sends half the body with a matching length. Dropped promises
    // the full length but HttpsFake sends only half. Stall waits 5000 ms, and Http500 sends the
    // good body with status 500.
    switch (play) {
    case Play::Empty: return {200, {}};
    case Play::CutBody: return {200, good.left(good.size() / 2)};
    case Play::Dropped: return {200, good, 0, true};
    case Play::Malformed: return {200, "<xml><return_code>SUCCESS</return_code><result_code>SUCCESS</return_code></xml>"};
    case Play::Stall: return {200, good, 5000};
    case Play::Http500: return {500, good};
    default: return {200, good};
    }
}
