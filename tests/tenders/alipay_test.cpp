// The Alipay client against a fake open-platform gateway over HTTPS on 127.0.0.1.
#include "Alipay.h"
#include "AlipayTestKeys.h"
#include "EpayFixture.h"
#include "FakeAlipay.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace tenders;
using Play = FakeAlipay::Play;

namespace {

// Method names the fake gateway scripts and counts requests by, one per request kind.
const QString kPay = QStringLiteral("alipay.trade.pay");
const QString kQuery = QStringLiteral("alipay.trade.query");
const QString kRefund = QStringLiteral("alipay.trade.refund");
// The app auth token each client sets; it appears verbatim in the signed text and the body checked
// below.
const QString kToken = QStringLiteral("207787SDrw2r2e1k0y6p9y5z0z1s1g2s6u4d3i34");

// The account fields are app id, app private key, service provider id, platform public key,
// gateway and sign type. The provider id comes back as sys_service_provider_id in pay requests.
// This app key is too short for RSA2, so the account signs with Rsa.
AlipayAccount Account(const QString& gateway)
{
    return {QStringLiteral("2016123456789012"), QString::fromLatin1(alipay_test_keys::kAppPrivate),
            QStringLiteral("2088123456789012"), QString::fromLatin1(alipay_test_keys::kPlatformPublic), QUrl(gateway),
            AlipaySignType::Rsa};
}

// 10:20:30 in Beijing.
QDateTime Fixed()
{
    // 02:20:30 UTC appears in the signed text as 10:20:30, so the client writes its timestamp
    // eight hours ahead of UTC.
    return QDateTime(QDate(2026, 12, 13), QTime(2, 20, 30), Qt::UTC);
}

// Fills a barcode pay request for trade 0101000012 of 30.00. The token is set first, then
// preparePay, then the fields, the same order every request in this file uses. The subject and
// goods name use Chinese text to show raw against encoded forms.
void FillPay(Alipay& client)
{
    client.setAuthToken(kToken);
    client.preparePay();
    client.set("alipay_store_id", "2016041400077000000003314986");
    client.set("store_id", "S001");
    client.set("subject", QStringLiteral("好邻居 便利店"));
    // One goods line given as id, name, quantity "2" and price "12.50"; the strings go into
    // goods_detail as given.
    client.setGoods({{"6901234567892", QStringLiteral("矿泉水"), "2", "12.50"}});
    client.set("out_trade_no", "0101000012");
    // A success answer counts only for this trade number and this amount; Play::WrongAmount
    // answers 31.00 and so is not taken as paid.
    client.set("total_amount", "30.00");
    client.set("auth_code", "285678901234567890");
}

// Each test gets a fresh fake gateway, and its clients write their logs into a temporary folder.
class AlipayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const TestAuthority& a = TestAuthority::get();
        fake = std::make_unique<FakeAlipay>(a.serverCert(), a.serverKey());
        ASSERT_TRUE(fake->listen());
    }

    // An empty appId means the caller passed no account, so the default account for this fake is
    // used. The client is built, filled and run inside RunOffThread, and the outcome is read once
    // that returns.
    PaymentOutcome Pay(RecordingControl& rc, AlipayAccount account = {}, TlsTrust trust = TestTrust())
    {
        if (account.appId.isEmpty())
            account = Account(fake->gateway());
        PaymentOutcome out;
        RunOffThread([&] {
            Alipay client(account, trust, rc.control, logs.path());
            FillPay(client);
            out = client.pay();
        });
        return out;
    }

    // Refunds 30.00 of trade 0101000012 under request number 0101000020; when code is given, it
    // receives the refund code the client reports.
    PaymentOutcome Refund(RecordingControl& rc, QString* code = nullptr)
    {
        PaymentOutcome out;
        RunOffThread([&] {
            Alipay client(Account(fake->gateway()), TestTrust(), rc.control, logs.path());
            client.setAuthToken(kToken);
            client.prepareRefund();
            client.set("out_trade_no", "0101000012");
            client.set("refund_amount", "30.00");
            client.set("out_request_no", "0101000020");
            out = client.refund();
            if (code)
                *code = client.refundCode();
        });
        return out;
    }

    // The folder the clients log into; the pay log Pay.txt is written here.
    QTemporaryDir logs;
    std::unique_ptr<FakeAlipay> fake;
};

} // namespace

TEST(AlipaySigning, QuerySignedTextSignatureAndBody)
{
    // With the clock fixed, the whole signature is deterministic, so the exact base64 string can
    // be compared.
    PaymentControl control;
    Alipay client(Account("https://127.0.0.1:1/gateway.do"), TlsTrust(), control, {});
    client.setClock(Fixed);
    client.setAuthToken(kToken);
    client.prepareQuery();
    client.set("out_trade_no", "0101000012");
    const AlipayParameters p = client.parameters(kQuery);
    QStringList names;
    // Parameters keep their insertion order: the common fields, then the token, then biz_content,
    // with sign always last.
    for (const auto& [name, value] : p)
        names << name;
    EXPECT_EQ(names, QStringList({"app_id", "method", "charset", "format", "sign_type", "timestamp", "version",
                                  "app_auth_token", "biz_content", "sign"}));
    // The signed text sorts the names alphabetically and leaves out sign. Values stay unencoded,
    // and an unset trade_no is written as null.
    const QString text = AlipaySignedText(p);
    EXPECT_EQ(text, "app_auth_token=207787SDrw2r2e1k0y6p9y5z0z1s1g2s6u4d3i34&app_id=2016123456789012"
                    "&biz_content={\"out_trade_no\":\"0101000012\",\"trade_no\":null}&charset=utf-8&format=json"
                    "&method=alipay.trade.query&sign_type=RSA&timestamp=2026-12-13 10:20:30&version=1.0");
    const QString sign = "fQUtWvBcQfx0LsEPGNgnGGe2ihWUa5+ma6CFZawMlPRuLRWE0THFYafk23FR2bb4R6PgIH/6jDtY23i91oNOTpC1a81wvJ/"
                         "Dh+wpvXE+mlwg63JyaxZF/7HvJRbYq7/gGu9Qe0y+NiNJ8TFhcMD5xybl0dQI1AxSerDXU3YQg3U=";
    EXPECT_EQ(p.last().second, sign);
    const QByteArray body = Alipay::Body(p);
    // The body keeps the parameter order instead of sorting. Values are form-encoded, so a space
    // becomes + and : becomes %3A. The signature's +, / and = are percent-encoded.
    EXPECT_EQ(body, "app_id=2016123456789012&method=alipay.trade.query&charset=utf-8&format=json&sign_type=RSA"
                    "&timestamp=2026-12-13+10%3A20%3A30&version=1.0"
                    "&app_auth_token=207787SDrw2r2e1k0y6p9y5z0z1s1g2s6u4d3i34"
                    "&biz_content=%7B%22out_trade_no%22%3A%220101000012%22%2C%22trade_no%22%3Anull%7D&sign=" +
                        QString(sign).replace("+", "%2B").replace("/", "%2F").replace("=", "%3D").toLatin1());
}

// A key is read in PKCS#1 and PKCS#8, as one base64 line or as PEM; RSA2
// signs SHA256withRSA and only with a key of at least 2048 bits.
TEST(AlipaySigning, KeyFormsAndSignTypes)
{
    // Wraps a one-line base64 key in PEM armour, 64 characters per line, under the given label.
    const auto pem = [](const char* base64, const char* label) {
        QString text = QStringLiteral("-----BEGIN %1-----\n").arg(label);
        const QString b = QString::fromLatin1(base64);
        for (qsizetype i = 0; i < b.size(); i += 64)
            text += b.mid(i, 64) + u'\n';
        return text + QStringLiteral("-----END %1-----\n").arg(label);
    };
    // The PKCS#1 key must give the same RSA signature as one base64 line and as PEM, and the fake
    // accepts it.
    const QString rsa = AlipaySign("a=1", alipay_test_keys::kAppPrivate, AlipaySignType::Rsa);
    EXPECT_EQ(AlipaySign("a=1", pem(alipay_test_keys::kAppPrivate, "RSA PRIVATE KEY"), AlipaySignType::Rsa), rsa);
    EXPECT_TRUE(FakeAlipay::AppSignatureValid("a=1", rsa, false));

    const QString rsa2 = AlipaySign("a=1", alipay_test_keys::kApp2048Pkcs1, AlipaySignType::Rsa2);
    EXPECT_TRUE(FakeAlipay::AppSignatureValid("a=1", rsa2, true));
    EXPECT_FALSE(FakeAlipay::AppSignatureValid("a=1", AlipaySign("a=1", alipay_test_keys::kApp2048Pkcs1, AlipaySignType::Rsa), true))
        << "RSA2 is SHA-256, not SHA-1";
    // All three forms of the 2048-bit key must give the one RSA2 signature, since the signing is
    // deterministic.
    for (const QString& key : {QString::fromLatin1(alipay_test_keys::kApp2048Pkcs8),
                               pem(alipay_test_keys::kApp2048Pkcs8, "PRIVATE KEY"),
                               pem(alipay_test_keys::kApp2048Pkcs1, "RSA PRIVATE KEY")})
        EXPECT_EQ(AlipaySign("a=1", key, AlipaySignType::Rsa2), rsa2) << key.left(40).toStdString();

    // A 1024-bit key makes RSA2 signing throw, and AlipayPrivateKeyProblem gives the reason as
    // text; an unreadable key throws even under RSA.
    EXPECT_THROW(AlipaySign("a=1", alipay_test_keys::kAppPrivate, AlipaySignType::Rsa2), std::runtime_error);
    EXPECT_EQ(AlipayPrivateKeyProblem(alipay_test_keys::kAppPrivate, AlipaySignType::Rsa2),
              QStringLiteral("支付宝应用私钥只有 1024 位，RSA2 签名需要至少 2048 位的密钥"));
    EXPECT_THROW(AlipaySign("a=1", "bm90IGEga2V5", AlipaySignType::Rsa), std::runtime_error);

    // A platform signature made with RSA2 verifies only when it is checked as RSA2.
    EXPECT_TRUE(AlipayVerify("a=1", FakeAlipay::PlatformSign("a=1", true), alipay_test_keys::kPlatform2048Public,
                             AlipaySignType::Rsa2));
    EXPECT_FALSE(AlipayVerify("a=1", FakeAlipay::PlatformSign("a=1", true), alipay_test_keys::kPlatform2048Public,
                              AlipaySignType::Rsa));
}

TEST(AlipaySigning, ChineseNameRawWhenSignedEncodedInTheBody)
{
    PaymentControl control;
    Alipay client(Account("https://127.0.0.1:1/gateway.do"), TlsTrust(), control, {});
    client.setClock(Fixed);
    FillPay(client);
    const AlipayParameters p = client.parameters(kPay);
    const QString text = AlipaySignedText(p);
    EXPECT_TRUE(text.contains(QStringLiteral("\"subject\":\"好邻居 便利店\""))) << text.toStdString();
    // preparePay adds fields beyond those set: the account's provider id, scene bar_code, a
    // one-minute timeout and a null body.
    EXPECT_TRUE(text.contains("\"extend_params\":{\"sys_service_provider_id\":\"2088123456789012\"}"));
    EXPECT_TRUE(text.contains("\"scene\":\"bar_code\""));
    EXPECT_TRUE(text.contains("\"timeout_express\":\"1m\""));
    EXPECT_TRUE(text.contains("\"body\":null"));
    EXPECT_TRUE(text.contains(QStringLiteral("\"goods_detail\":[{\"goods_id\":\"6901234567892\",\"goods_name\":\"矿泉水\","
                                             "\"price\":\"12.50\",\"quantity\":\"2\"}]")));
    const QByteArray body = Alipay::Body(p);
    // In the body the subject is UTF-8 percent-encoded, with its space turned into +.
    EXPECT_TRUE(body.contains("%22subject%22%3A%22%E5%A5%BD%E9%82%BB%E5%B1%85+%E4%BE%BF%E5%88%A9%E5%BA%97%22"));
    // Letters, the space (written +) and !$'()*-.@_ pass through, while ~, / and + are escaped.
    EXPECT_EQ(AlipayFormEncode("a b!$'()*-.@_~/+"), "a+b!$'()*-.@_%7E%2F%2B");
    // The signature covers the UTF-8 bytes of the raw signed text, not the encoded body.
    EXPECT_TRUE(FakeAlipay::AppSignatureValid(text.toUtf8(), p.last().second));
}

struct AlipayCase {
    const char* name;
    QList<Play> pay;
    QList<Play> query;
    PayResult result;
    // Queries expected after the pay; each comes after one 3000 ms wait and reports one progress
    // step.
    int queries;
    const char* message;
};

// Names the case in gtest output instead of dumping its bytes.
void PrintTo(const AlipayCase& c, std::ostream* os) { *os << c.name; }

class AlipayCases : public AlipayTest, public ::testing::WithParamInterface<AlipayCase> {};

TEST_P(AlipayCases, ResultQueriesAndWaits)
{
    const AlipayCase& c = GetParam();
    fake->script(kPay, c.pay);
    fake->script(kQuery, c.query);
    RecordingControl rc;
    const PaymentOutcome out = Pay(rc);
    EXPECT_EQ(PayResultName(out.result), std::string(PayResultName(c.result))) << out.message.toStdString();
    EXPECT_EQ(fake->count(kPay), 1);
    EXPECT_EQ(fake->count(kQuery), c.queries);
    // One 3000 ms wait per query, so the number of waits and progress steps both equal queries.
    EXPECT_EQ(rc.waits, std::vector<int>(size_t(c.queries), 3000));
    EXPECT_EQ(rc.progress.size(), size_t(c.queries));
    EXPECT_EQ(out.message, QString::fromUtf8(c.message));
    // A trade id comes back when, and only when, the result is Success.
    EXPECT_EQ(out.tradeId.isEmpty(), out.result != PayResult::Success);
    // Every request must carry a valid signature, and each query must name the pay's out_trade_no.
    for (const auto& r : fake->received()) {
        EXPECT_TRUE(r.signatureValid) << r.method().toStdString();
        if (r.method() == kQuery) {
            EXPECT_EQ(QJsonDocument::fromJson(r.value("biz_content").toUtf8()).object().value("out_trade_no"), "0101000012");
        }
    }
}

// AuthCodeInvalid and a trade the query cannot find ask for a rescan; PaymentFail and a closed
// trade ask for a new number. Empty, cut or stalled pay answers lead to a query rather than a
// failure. After seven queries, a trade still waiting or an answer never trusted (malformed,
// unsigned, wrongly signed or mismatched) ends Pending, not Failed.
INSTANTIATE_TEST_SUITE_P(
    Answers, AlipayCases,
    ::testing::Values(
        AlipayCase{"Paid", {Play::Success}, {}, PayResult::Success, 0, ""},
        AlipayCase{"ProcessingThenWaitThenPaid", {Play::Processing}, {Play::WaitBuyerPay, Play::Success},
                   PayResult::Success, 2, ""},
        AlipayCase{"AuthCodeInvalid", {Play::AuthCodeInvalid}, {}, PayResult::Rescan, 0,
                   "支付失败，获取顾客账户信息失败，请顾客刷新付款码后重新收款"},
        AlipayCase{"PaymentFail", {Play::PaymentFail}, {}, PayResult::Renumber, 0, "支付失败"},
        AlipayCase{"NotAllowed", {Play::NotAllowed}, {}, PayResult::Failed, 0, "交易不允许"},
        AlipayCase{"OtherCode", {Play::OtherCode}, {}, PayResult::Failed, 0, ""},
        AlipayCase{"SystemErrorThenNotExist", {Play::SystemError}, {Play::TradeNotExist}, PayResult::Rescan, 1,
                   "交易不存在"},
        AlipayCase{"BusyThenClosed", {Play::ServiceBusy}, {Play::ServiceBusy, Play::TradeClosed}, PayResult::Renumber,
                   2, ""},
        AlipayCase{"WaitingSevenTimes", {Play::Processing}, {Play::WaitBuyerPay}, PayResult::Pending, 7,
                   "等待客户输入支付密码"},
        AlipayCase{"QueryOtherCode", {Play::Processing}, {Play::OtherCode}, PayResult::Failed, 1, ""},
        AlipayCase{"EmptyThenPaid", {Play::Empty}, {Play::Success}, PayResult::Success, 1, ""},
        AlipayCase{"CutThenPaid", {Play::CutBody}, {Play::Success}, PayResult::Success, 1, ""},
        AlipayCase{"StallThenPaid", {Play::Stall}, {Play::Success}, PayResult::Success, 1, ""},
        AlipayCase{"MalformedAlways", {Play::Malformed}, {Play::Malformed}, PayResult::Pending, 7,
                   "支付平台的应答无法识别"},
        AlipayCase{"WrongSignatureNeverPaid", {Play::WrongSignature}, {Play::WrongSignature}, PayResult::Pending, 7,
                   "支付平台的应答签名不正确"},
        AlipayCase{"UnsignedNeverPaid", {Play::Unsigned}, {Play::Unsigned}, PayResult::Pending, 7,
                   "支付平台的应答签名不正确"},
        // A success counts only for this trade number and exactly this amount.
        AlipayCase{"AnotherAmountNeverPaid", {Play::WrongAmount}, {Play::WrongAmount}, PayResult::Pending, 7,
                   "支付平台的成功应答与本笔交易不符（交易号或金额不一致）"},
        AlipayCase{"NoTradeNumberNeverPaid", {Play::NoTradeNo}, {Play::NoTradeNo}, PayResult::Pending, 7,
                   "支付平台的成功应答与本笔交易不符（交易号或金额不一致）"},
        AlipayCase{"FinishedIsPaid", {Play::Processing}, {Play::TradeFinished}, PayResult::Success, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlipayTest, RequestSignedWithAnotherKeyIsRefused)
{
    // The request is signed with a key the gateway does not expect. It reaches the fake once and
    // is refused, and the pay fails without any query.
    AlipayAccount account = Account(fake->gateway());
    account.privateKey = QString::fromLatin1(alipay_test_keys::kPlatformPrivate);
    RecordingControl rc;
    const PaymentOutcome out = Pay(rc, account);
    EXPECT_EQ(out.result, PayResult::Failed);
    ASSERT_EQ(fake->received().size(), 1);
    EXPECT_FALSE(fake->received()[0].signatureValid);
}

TEST_F(AlipayTest, UnreadableKeyFailsWithoutSending)
{
    AlipayAccount account = Account(fake->gateway());
    // An unreadable key is caught before any request goes out.
    account.privateKey = "bm90IGEga2V5";
    RecordingControl rc;
    const PaymentOutcome out = Pay(rc, account);
    EXPECT_EQ(out.result, PayResult::Failed);
    EXPECT_EQ(out.message, QStringLiteral("支付宝应用私钥无法读取（应为 PKCS#1 或 PKCS#8 的 RSA 私钥）"));
    EXPECT_TRUE(fake->received().isEmpty());
}

// ACQ.TRADE_HAS_SUCCESS: paid before under this number; the query gives the trade and is checked.
TEST_F(AlipayTest, TradeHasSuccessIsAPaidTrade)
{
    // The pay answers TRADE_HAS_SUCCESS, and knowTrade lets the query report trade 0101000012 for
    // 30.00, which matches the request. One query therefore turns the answer into Success with the
    // platform's trade id.
    fake->script(kPay, {Play::TradeHasSuccess});
    fake->knowTrade("0101000012", "30.00");
    RecordingControl rc;
    const PaymentOutcome out = Pay(rc);
    EXPECT_EQ(out.result, PayResult::Success) << out.message.toStdString();
    EXPECT_EQ(out.tradeId, "2026121322001400000000000002");
    EXPECT_EQ(fake->count(kQuery), 1);
}

// RSA2 both ways: the request signed SHA256withRSA with a 2048-bit key (PKCS#8
// here), the answer checked with the platform's RSA2 key; the merchant's
// WeChat Pay certificate is never shown to the gateway; the time is Beijing's.
TEST_F(AlipayTest, Rsa2AccountPaysAndShowsNoClientCertificate)
{
    AlipayAccount account = Account(fake->gateway());
    // RSA2 needs the 2048-bit app key, and answers must be checked with the platform's RSA2 public
    // key.
    account.signType = AlipaySignType::Rsa2;
    account.privateKey = alipay_test_keys::kApp2048Pkcs8;
    account.platformPublicKey = alipay_test_keys::kPlatform2048Public;
    TlsTrust trust = TestTrust();
    // A client certificate is installed and loaded into the trust, so the check below shows that
    // the Alipay client never presents it.
    InstallClientCertificate(logs.path());
    ASSERT_EQ(LoadClientCertificate(logs.path(), trust), QString());
    ASSERT_TRUE(trust.hasClientCertificate());
    RecordingControl rc;
    const PaymentOutcome out = Pay(rc, account, trust);
    EXPECT_EQ(out.result, PayResult::Success) << out.message.toStdString();
    ASSERT_EQ(fake->received().size(), 1);
    EXPECT_EQ(fake->received()[0].value("sign_type"), "RSA2");
    EXPECT_TRUE(fake->received()[0].signatureValid);
    EXPECT_FALSE(fake->received()[0].clientCertificate);
    // The sent timestamp is parsed as a plain clock reading and compared with the current time
    // shifted to UTC+8, allowing 60 seconds either way.
    const QDateTime sent = QDateTime::fromString(fake->received()[0].value("timestamp"), "yyyy-MM-dd hh:mm:ss");
    const QDateTime beijing = QDateTime::currentDateTimeUtc().toOffsetFromUtc(8 * 3600);
    EXPECT_LE(std::abs(sent.secsTo(QDateTime(beijing.date(), beijing.time()))), 60) << sent.toString().toStdString();
}

TEST_F(AlipayTest, AnAnswerNotOfThisTradeIsLoggedWithoutTheBuyer)
{
    fake->script(kPay, {Play::WrongAmount});
    RecordingControl rc;
    // With no follow-up queries the pay ends after the mismatching answer, so the result is
    // Pending and only that answer reaches the log.
    rc.control.pacing().followUpQueries = 0;
    EXPECT_EQ(Pay(rc).result, PayResult::Pending);
    const QString all = ReadLines(logs.filePath("Pay.txt")).join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("ErrorMsg: 支付平台的成功应答与本笔交易不符"))) << all.toStdString();
    // The mismatching 31.00 amount is logged, but the two buyer values from the fake's answer must
    // not appear.
    EXPECT_TRUE(all.contains("\"total_amount\":\"31.00\"")) << all.toStdString();
    EXPECT_FALSE(all.contains("2088101117955611"));
    EXPECT_FALSE(all.contains("159****5620"));
    // The pay log must be accessible to its owner only.
    EXPECT_TRUE(IsOwnerOnly(logs.filePath("Pay.txt")));
}

TEST_F(AlipayTest, CancelClosesTheTrade)
{
    RecordingControl rc;
    PaymentOutcome out;
    RunOffThread([&] {
        Alipay client(Account(fake->gateway()), TestTrust(), rc.control, logs.path());
        client.setAuthToken(kToken);
        client.prepareCancel();
        client.set("out_trade_no", "0101000012");
        // A cancel is a request of its own, and the fake then records trade 0101000012 as
        // cancelled.
        out = client.cancel();
    });
    EXPECT_EQ(out.result, PayResult::Success) << out.message.toStdString();
    EXPECT_TRUE(fake->cancelled("0101000012"));
}

TEST_F(AlipayTest, RefundSucceeds)
{
    RecordingControl rc;
    QString code;
    const PaymentOutcome out = Refund(rc, &code);
    EXPECT_EQ(out.result, PayResult::Success);
    // The refund code 10000 is reported on success, together with a trade id.
    EXPECT_EQ(code, "10000");
    EXPECT_FALSE(out.tradeId.isEmpty());
}

TEST_F(AlipayTest, RefundAfterThreeSystemErrorsAsksToTryAgain)
{
    // Three attempts, with a 4000 ms wait before each retry. The last answer is a trusted system
    // error, so the result is Failed with a retry message and that code.
    fake->script(kRefund, {Play::SystemError, Play::Empty, Play::SystemError});
    RecordingControl rc;
    QString code;
    const PaymentOutcome out = Refund(rc, &code);
    EXPECT_EQ(out.result, PayResult::Failed);
    EXPECT_EQ(out.message, QStringLiteral("请注意：系统未返回结果，请重试一次！"));
    EXPECT_EQ(code, "ACQ.SYSTEM_ERROR");
    EXPECT_EQ(rc.waits, (std::vector<int>{4000, 4000}));
    ASSERT_EQ(fake->count(kRefund), 3);
    // The same request, timestamp and signature included, every time.
    EXPECT_EQ(fake->received()[0].body, fake->received()[1].body);
    EXPECT_EQ(fake->received()[0].body, fake->received()[2].body);
}

// No answer to trust to the last attempt: the refund may have been made.
TEST_F(AlipayTest, RefundWithoutATrustedLastAnswerIsOpen)
{
    // Each script leaves the last attempt without a trusted answer. The refund still makes three
    // attempts and ends Pending with a message.
    for (const QList<Play>& plays : {QList<Play>{Play::Empty}, QList<Play>{Play::SystemError, Play::SystemError, Play::CutBody},
                                     QList<Play>{Play::Malformed}}) {
        fake->script(kRefund, plays);
        RecordingControl rc;
        // The fake's counts build up across the loop, so the difference gives this run's attempts.
        const int before = fake->count(kRefund);
        const PaymentOutcome out = Refund(rc);
        EXPECT_EQ(out.result, PayResult::Pending) << out.message.toStdString();
        EXPECT_FALSE(out.message.isEmpty());
        EXPECT_EQ(fake->count(kRefund) - before, 3);
    }
}

TEST_F(AlipayTest, RefundStopsAtAFinalRefusal)
{
    // A final refusal is not retried: one request, then Failed with the code and its message.
    fake->script(kRefund, {Play::NotAllowed});
    RecordingControl rc;
    QString code;
    const PaymentOutcome out = Refund(rc, &code);
    EXPECT_EQ(out.result, PayResult::Failed);
    EXPECT_EQ(code, "ACQ.TRADE_NOT_ALLOW");
    EXPECT_EQ(out.message, QStringLiteral("交易不允许"));
    EXPECT_EQ(fake->count(kRefund), 1);
}

TEST_F(AlipayTest, BrokenAnswersAreNeverTakenAsPaid)
{
    // The seeds are real answers for several plays, plus hand-made bodies: empty, a success code
    // with no signature, non-object JSON, a string response and invalid UTF-8.
    QList<QByteArray> seeds;
    for (Play p : {Play::Success, Play::Processing, Play::AuthCodeInvalid, Play::SystemError, Play::Unsigned})
        seeds << fake->answerFor(kPay, p, "0101000012");
    seeds << QByteArray() << QByteArray("{\"alipay_trade_pay_response\":{\"code\":\"10000\"}}") << QByteArray("[]")
          << QByteArray("{\"alipay_trade_pay_response\":\"10000\"}") << QByteArray("\xff\xfe{");
    // A fixed seed makes the 120 bodies the same on every run.
    QRandomGenerator random(20261213);
    QList<QByteArray> bodies;
    for (int i = 0; i < 120; ++i) {
        QByteArray b = seeds[int(random.bounded(seeds.size()))];
        // Each body is cut short, has one byte set at random, gets a forged success code inserted,
        // or has 40004 and 10003 replaced by 10000.
        switch (random.bounded(4)) {
        case 0: b.truncate(b.isEmpty() ? 0 : random.bounded(b.size())); break;
        case 1:
            if (!b.isEmpty())
                b[random.bounded(b.size())] = char(random.bounded(256));
            break;
        case 2: b.insert(b.isEmpty() ? 0 : random.bounded(b.size()), "\"code\":\"10000\","); break;
        default: b.replace("40004", "10000").replace("10003", "10000"); break;
        }
        bodies << b;
    }
    // The bodies are served in order, one per pay, since no queries follow.
    fake->scriptRaw(kPay, bodies);
    RecordingControl rc;
    rc.control.pacing().followUpQueries = 0;
    for (const QByteArray& body : bodies) {
        const PaymentOutcome out = Pay(rc);
        // Any outcome that is Success must come from a parseable answer that carries the
        // platform's signature over its signed bytes and has code 10000.
        if (out.result != PayResult::Success)
            continue;
        const auto answer = ReadAlipayAnswer(body, kPay);
        ASSERT_TRUE(answer.has_value()) << body.toStdString();
        EXPECT_EQ(answer->sign, FakeAlipay::PlatformSign(answer->signedBytes)) << body.toStdString();
        EXPECT_EQ(answer->fields.value("code"), "10000");
    }
    // Exactly one pay request per body, none skipped or repeated.
    EXPECT_EQ(fake->count(kPay), bodies.size());
}
