// The WeChat Pay client against a fake merchant API over HTTPS on 127.0.0.1.
#include "EpayFixture.h"
#include "WeChatPay.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <thread>

using namespace tenders;
using Play = FakeWeChatPay::Play;

namespace {

// Drives the WeChat Pay client against a scripted fake merchant API over TLS on the loopback
// address, and checks its signed XML documents, its pacing, its log and the outcome it reports.
// SetUp starts a fresh fake for each test, using a server certificate and a client certificate
// from a test authority. Each Pay or Refund call builds a client on the fixture's temporary
// folder, fills its fields and runs it inside RunOffThread. Tests script the fake's answers per
// path, then read back its request counters, the requests it received with their signature checks,
// and the waits and progress calls the RecordingControl recorded.
const QString kKey = QStringLiteral("192006250b4c09247ec02edce69f6a2d");
const QString kPayPath = QStringLiteral("/pay/micropay");
const QString kQueryPath = QStringLiteral("/pay/orderquery");
const QString kRefundPath = QStringLiteral("/secapi/pay/refund");

// Builds the account from a fixed appid, mch_id, kKey and the base URL. The signing tests pass
// port 1 because they only build documents and never send one.
WeChatAccount Account(const QString& base)
{
    return {QStringLiteral("wx2421b1c4370ec43b"), QStringLiteral("10000100"), kKey, QUrl(base)};
}

// Fills a payment of 3000 whose detail lines add up to it: 2 × 1250 + 1 × 500 = 3000. The store
// fields reappear in the attach and body elements that PayDocumentOrderCdataAndSignature checks.
void FillPay(WeChatPay& client)
{
    client.set("sub_mch_id", "1415701182");
    client.set("store_appid", "S001");
    client.set("store_name", QStringLiteral("好邻居 便利店"));
    client.set("op_user", QStringLiteral("张三"));
    client.set("auth_code", "134567890123456789");
    client.set("device_info", "01");
    client.set("out_trade_no", "1415701182-0101000012");
    client.set("total_fee", "3000");
    client.set("detail", WeChatGoodsDetail({{"6901234567892", 2, 1250}, {"6909876543210", 1, 500}}));
}

// Fills a full refund, where refund_fee equals total_fee, for the same out_trade_no that FillPay
// uses.
void FillRefund(WeChatPay& client)
{
    client.set("sub_mch_id", "1415701182");
    client.set("store_appid", "S001");
    client.set("store_name", QStringLiteral("好邻居"));
    client.set("op_user", QStringLiteral("张三"));
    client.set("op_user_id", "1415701182");
    client.set("device_info", "01");
    client.set("out_trade_no", "1415701182-0101000012");
    client.set("out_refund_no", "1415701182-0101000020");
    client.set("total_fee", "3000");
    client.set("refund_fee", "3000");
}

class WeChatPayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const TestAuthority& a = TestAuthority::get();
        fake = std::make_unique<FakeWeChatPay>(a.serverCert(), a.serverKey(), kKey, a.clientCert());
        ASSERT_TRUE(fake->listen());
    }

    // The client is built, filled and run inside the callable given to RunOffThread. out is
    // captured by reference and returned after RunOffThread comes back. By default trust is a
    // fresh TestTrust() with no merchant certificate loaded into it.
    PaymentOutcome Pay(RecordingControl& rc, TlsTrust trust = TestTrust())
    {
        PaymentOutcome out;
        RunOffThread([&] {
            WeChatPay client(Account(fake->baseUrl()), trust, rc.control, folder.path());
            FillPay(client);
            out = client.pay();
        });
        return out;
    }

    // Loads the folder's merchant certificate into trust before the client is built. The expected
    // empty error string also holds in RefundWithoutCertificateStillGoesOut, where nothing was
    // installed, so an absent certificate is not an error at this step.
    PaymentOutcome Refund(RecordingControl& rc)
    {
        TlsTrust trust = TestTrust();
        EXPECT_EQ(LoadClientCertificate(folder.path(), trust), QString());
        PaymentOutcome out;
        RunOffThread([&] {
            WeChatPay client(Account(fake->baseUrl()), trust, rc.control, folder.path());
            FillRefund(client);
            out = client.refund();
        });
        return out;
    }

    // The client writes its log as Pay.txt in the folder passed to its constructor.
    QString PayLog() const { return folder.filePath("Pay.txt"); }

    QTemporaryDir folder;
    std::unique_ptr<FakeWeChatPay> fake;
};

} // namespace

// The signed text takes each field named by QuerySigned() that holds a value, plus appid and
// mch_id, as name=value pairs in name order joined by &, then appends &key= and the key.
// WeChatDigest turns that text into 32 uppercase hex digits. transaction_id is absent here because
// it was never set.
TEST(WeChatPaySigning, QuerySignedTextAndDigest)
{
    PaymentControl control;
    WeChatPay client(Account("https://127.0.0.1:1"), TlsTrust(), control, {});
    client.set("nonce_str", "ec2316275641faa3aacf3cc599e8730f");
    client.set("sub_mch_id", "1415701182");
    client.set("out_trade_no", "1415983244");
    const QString text = client.signedText(WeChatPay::QuerySigned());
    EXPECT_EQ(text, "appid=wx2421b1c4370ec43b&mch_id=10000100&nonce_str=ec2316275641faa3aacf3cc599e8730f"
                    "&out_trade_no=1415983244&sub_mch_id=1415701182&key=192006250b4c09247ec02edce69f6a2d");
    EXPECT_EQ(WeChatDigest(text), "FF663CFA214B7FFD36E0C36A0692F6BE");
}

// The elements run in name order with sign last. attach joins store_appid, store_name and op_user
// after a backtick, with # between them. body repeats store_name, and detail is JSON with sorted
// keys. Unset fields such as goods_tag still appear as empty elements. Capture group 1 is the
// nonce and group 2 is the signature.
TEST(WeChatPaySigning, PayDocumentOrderCdataAndSignature)
{
    PaymentControl control;
    WeChatPay client(Account("https://127.0.0.1:1"), TlsTrust(), control, {});
    FillPay(client);
    const QString doc = QString::fromUtf8(client.payDocument());
    const QRegularExpression shape(
        "^<xml><appid>wx2421b1c4370ec43b</appid>"
        "<attach><!\\[CDATA\\[`store_appid=S001#store_name=好邻居 便利店#op_user=张三\\]\\]></attach>"
        "<auth_code>134567890123456789</auth_code><body><!\\[CDATA\\[好邻居 便利店\\]\\]></body>"
        "<detail><!\\[CDATA\\[\\{\"goods_detail\":\\[\\{\"goods_id\":\"6901234567892\",\"price\":1250,\"quantity\":2\\},"
        "\\{\"goods_id\":\"6909876543210\",\"price\":500,\"quantity\":1\\}\\]\\}\\]\\]></detail>"
        "<device_info>01</device_info><goods_tag></goods_tag><mch_id>10000100</mch_id>"
        "<nonce_str>([0-9a-f]{32})</nonce_str><out_trade_no>1415701182-0101000012</out_trade_no>"
        "<spbill_create_ip>127.0.0.1</spbill_create_ip><sub_mch_id>1415701182</sub_mch_id>"
        "<time_expire></time_expire><time_start></time_start><total_fee>3000</total_fee><version>1.0</version>"
        "<sign><!\\[CDATA\\[([0-9A-F]{32})\\]\\]></sign></xml>$");
    const QRegularExpressionMatch m = shape.match(doc);
    ASSERT_TRUE(m.hasMatch()) << doc.toStdString();
    // The platform's own rule (every non-empty field by name) gives the same signature.
    QMap<QString, QString> fields;
    // client.value returns the same values that went into the document, so the fake's Sign
    // recomputes the signature without going through signedText.
    for (const QString& n : WeChatPay::PaySigned())
        fields.insert(n, client.value(n));
    EXPECT_EQ(m.captured(2), FakeWeChatPay::Sign(fields, kKey));
    // The key goes only into the digest and must never be sent.
    EXPECT_FALSE(doc.contains(kKey));
    // A fresh nonce for every document.
    const QString again = QString::fromUtf8(client.payDocument());
    EXPECT_NE(shape.match(again).captured(1), m.captured(1));
}

TEST(WeChatPaySigning, QueryAndRefundDocuments)
{
    PaymentControl control;
    WeChatPay client(Account("https://127.0.0.1:1"), TlsTrust(), control, {});
    FillRefund(client);
    // Unlike the pay document, the query and refund documents keep a fixed element order that is
    // not alphabetical. The unset transaction_id still appears as an empty element.
    const QRegularExpression query(
        "^<xml><appid>wx2421b1c4370ec43b</appid><mch_id>10000100</mch_id><sub_mch_id>1415701182</sub_mch_id>"
        "<nonce_str>[0-9a-f]{32}</nonce_str><out_trade_no>1415701182-0101000012</out_trade_no>"
        "<transaction_id></transaction_id><sign><!\\[CDATA\\[[0-9A-F]{32}\\]\\]></sign></xml>$");
    EXPECT_TRUE(query.match(QString::fromUtf8(client.queryDocument())).hasMatch());
    // None of the store fields that FillRefund sets appear in the refund document; only the
    // refund's own fields are sent.
    const QRegularExpression refund(
        "^<xml><appid>wx2421b1c4370ec43b</appid><mch_id>10000100</mch_id><sub_mch_id>1415701182</sub_mch_id>"
        "<nonce_str>[0-9a-f]{32}</nonce_str><device_info>01</device_info>"
        "<out_trade_no>1415701182-0101000012</out_trade_no><out_refund_no>1415701182-0101000020</out_refund_no>"
        "<total_fee>3000</total_fee><refund_fee>3000</refund_fee><op_user_id>1415701182</op_user_id>"
        "<sign><!\\[CDATA\\[[0-9A-F]{32}\\]\\]></sign></xml>$");
    EXPECT_TRUE(refund.match(QString::fromUtf8(client.refundDocument())).hasMatch());
}

// Pins the defaults the later tests count on: seven follow-up queries 3000 ms apart, and three
// WeChat Pay refund attempts 5000 ms apart.
TEST(PaymentPacingTest, DefaultsAreThePlatformsPacing)
{
    const PaymentPacing p;
    EXPECT_EQ(p.followUpQueries, 7);
    EXPECT_EQ(p.queryIntervalMs, 3000);
    EXPECT_EQ(p.sliceMs, 100);
    EXPECT_EQ(p.refundAttempts, 3);
    EXPECT_EQ(p.weChatRefundIntervalMs, 5000);
    EXPECT_EQ(p.alipayRefundIntervalMs, 4000);
    EXPECT_EQ(PaymentLink::kTransferTimeoutMs, 3000);
}

// A cancel() from another thread after 150 ms must end a 10000 ms wait, returning false, within
// 2000 ms. Waits are taken in 100 ms slices, so the cancel is noticed at the next slice.
TEST(PaymentPacingTest, DefaultWaitEndsSoonAfterCancel)
{
    PaymentControl control;
    bool completed = true;
    QElapsedTimer t;
    t.start();
    RunOffThread([&] {
        std::thread canceller([&] {
            QThread::msleep(150);
            control.cancel();
        });
        completed = control.wait(10000);
        canceller.join();
    });
    EXPECT_FALSE(completed);
    EXPECT_LT(t.elapsed(), 2000);
}

// One scripted payment: the plays for the pay and query paths, the expected result, how many
// follow-up queries reach the fake, and the expected message.
struct PayCase {
    const char* name;
    QList<Play> pay;
    QList<Play> query;
    PayResult result;
    int queries;
    const char* message; // nullptr: not checked
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const PayCase& c, std::ostream* os) { *os << c.name; }

class WeChatPayCases : public WeChatPayTest, public ::testing::WithParamInterface<PayCase> {};

TEST_P(WeChatPayCases, ResultQueriesAndWaits)
{
    const PayCase& c = GetParam();
    fake->script(kPayPath, c.pay);
    fake->script(kQueryPath, c.query);
    RecordingControl rc;
    const PaymentOutcome out = Pay(rc);
    EXPECT_EQ(PayResultName(out.result), std::string(PayResultName(c.result))) << out.message.toStdString();
    EXPECT_EQ(fake->count(kPayPath), 1);
    EXPECT_EQ(fake->count(kQueryPath), c.queries);
    // One 3000 ms wait and one progress call are recorded per follow-up query. For example,
    // PaidOnThirdQuery records waits {3000, 3000, 3000} and progress (1,7), (2,7), (3,7), where 7
    // is followUpQueries.
    EXPECT_EQ(rc.waits, std::vector<int>(size_t(c.queries), 3000));
    ASSERT_EQ(rc.progress.size(), size_t(c.queries));
    for (int i = 0; i < c.queries; ++i)
        EXPECT_EQ(rc.progress[size_t(i)], std::make_pair(i + 1, 7));
    // Every instance passes a string, even "", so the message is checked each time; "" requires
    // that no message was given.
    if (c.message) {
        EXPECT_EQ(out.message, QString::fromUtf8(c.message));
    }
    // A trade id comes back exactly when the result is Success.
    EXPECT_EQ(out.tradeId.isEmpty(), out.result != PayResult::Success);
    // Every request the client sent, the pay request and each query alike, must carry a valid
    // signature.
    for (const auto& r : fake->received())
        EXPECT_TRUE(r.signatureValid) << r.path.toStdString();
}

// Failures on the pay request (empty, cut or dropped body, HTTP 500, a stall past the read
// timeout) each lead to one query that then finds the trade paid. A one-entry query script answers
// all seven queries in the Pending cases. The name lambda makes each case's name its gtest name,
// so names must stay letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, WeChatPayCases,
    ::testing::Values(
        PayCase{"Paid", {Play::Success}, {}, PayResult::Success, 0, ""},
        PayCase{"PaidOnThirdQuery", {Play::UserPaying}, {Play::UserPaying, Play::UserPaying, Play::Success},
                PayResult::Success, 3, ""},
        PayCase{"SevenTimesUserPaying", {Play::UserPaying}, {Play::UserPaying}, PayResult::Pending, 7,
                "需要用户输入支付密码"},
        PayCase{"AuthCodeExpired", {Play::AuthCodeExpire}, {}, PayResult::Renumber, 0,
                "二维码已过期，请用户在微信上刷新后再试"},
        PayCase{"SystemErrorThenNoOrder", {Play::SystemError}, {Play::OrderNotExist}, PayResult::Rescan, 1,
                "此交易订单号不存在"},
        PayCase{"QueryNotPaid", {Play::SystemError}, {Play::NotPaid}, PayResult::Renumber, 1, "订单未支付"},
        PayCase{"EmptyBodyThenPaid", {Play::Empty}, {Play::Success}, PayResult::Success, 1, ""},
        PayCase{"CutBodyThenPaid", {Play::CutBody}, {Play::Success}, PayResult::Success, 1, ""},
        PayCase{"DroppedThenPaid", {Play::Dropped}, {Play::Success}, PayResult::Success, 1, ""},
        PayCase{"ServerErrorThenPaid", {Play::Http500}, {Play::Success}, PayResult::Success, 1, ""},
        PayCase{"StallPastReadTimeout", {Play::Stall}, {Play::Success}, PayResult::Success, 1, ""},
        PayCase{"MalformedAlways", {Play::Malformed}, {Play::Malformed}, PayResult::Pending, 7,
                "支付平台的应答无法识别"},
        PayCase{"WrongSignatureNeverPaid", {Play::WrongSignature}, {Play::WrongSignature}, PayResult::Pending, 7,
                "支付平台的应答签名不正确"},
        PayCase{"QueryFailsForGood", {Play::UserPaying}, {Play::TradeStateError}, PayResult::Failed, 1,
                "订单状态错误"},
        // A success counts only for this trade number and exactly this amount.
        PayCase{"AnotherAmountNeverPaid", {Play::WrongAmount}, {Play::WrongAmount}, PayResult::Pending, 7,
                "支付平台的成功应答与本笔交易不符（交易号或金额不一致）"},
        PayCase{"NoTradeNumberNeverPaid", {Play::NoTradeNo}, {Play::NoTradeNo}, PayResult::Pending, 7,
                "支付平台的成功应答与本笔交易不符（交易号或金额不一致）"},
        PayCase{"AnotherAmountThenThisOne", {Play::WrongAmount}, {Play::Success}, PayResult::Success, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WeChatPayTest, AuthCodeExpiredWritesFourLogLinesWithoutSecrets)
{
    fake->script(kPayPath, {Play::AuthCodeExpire});
    RecordingControl rc;
    EXPECT_EQ(Pay(rc).result, PayResult::Renumber);
    const QStringList lines = ReadLines(PayLog());
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    // Each line starts with a 20-character stamp: 19 characters of date and time plus a space,
    // which mid(20) cuts off.
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
    for (const QString& l : lines)
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
    // The four lines are a start marker, the platform's raw answer, the error message, and a line
    // holding only its stamp.
    EXPECT_EQ(lines[0].mid(20), "WeiXinPay======>");
    EXPECT_TRUE(lines[1].mid(20).startsWith("Result: <xml>"));
    EXPECT_TRUE(lines[1].contains("AUTHCODEEXPIRE"));
    EXPECT_EQ(lines[2].mid(20), QStringLiteral("ErrorMsg: 二维码已过期，请用户在微信上刷新后再试"));
    EXPECT_EQ(lines[3].size(), 20);
    const QString all = lines.join('\n');
    EXPECT_FALSE(all.contains(kKey));
    EXPECT_FALSE(all.contains("134567890123456789"));
    // No 32-digit uppercase hex string may appear, so no signature reaches the log, the answer's
    // included.
    EXPECT_FALSE(QRegularExpression("[0-9A-F]{32}").match(all).hasMatch()) << all.toStdString();
}

// ORDERPAID: the trade was paid before; its query gives the transaction and is checked like any success.
TEST_F(WeChatPayTest, OrderPaidIsAPaidTrade)
{
    fake->script(kPayPath, {Play::OrderPaid});
    RecordingControl rc;
    const PaymentOutcome out = Pay(rc);
    EXPECT_EQ(out.result, PayResult::Success) << out.message.toStdString();
    EXPECT_TRUE(out.tradeId.startsWith("42000"));
    EXPECT_EQ(fake->count(kQueryPath), 1);

    fake->script(kQueryPath, {Play::WrongAmount});
    // The second payment's query answers with another amount and no follow-up queries are allowed,
    // so the result must stay Pending.
    rc.control.pacing().followUpQueries = 0;
    EXPECT_EQ(Pay(rc).result, PayResult::Pending);
}

TEST_F(WeChatPayTest, AnAnswerNotOfThisTradeIsLoggedWithoutTheBuyer)
{
    fake->script(kPayPath, {Play::WrongAmount});
    RecordingControl rc;
    // The fake's answer carries a total_fee of 3100 against the 3000 asked for. With no follow-up
    // queries, that answer alone decides the result.
    rc.control.pacing().followUpQueries = 0;
    EXPECT_EQ(Pay(rc).result, PayResult::Pending);
    const QString all = ReadLines(PayLog()).join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("ErrorMsg: 支付平台的成功应答与本笔交易不符"))) << all.toStdString();
    // The answer is logged with its amounts intact but with openid replaced by ***, so neither
    // listed openid value may appear.
    EXPECT_TRUE(all.contains("<total_fee><![CDATA[3100]]></total_fee>")) << all.toStdString();
    EXPECT_TRUE(all.contains("<openid>***</openid>")) << all.toStdString();
    EXPECT_FALSE(all.contains("oUpF8uMuAJO_M2pxb1Q9zNjWeS6o"));
    EXPECT_FALSE(all.contains("oKd9Ct0z0dx1dSxHAgpZQ2BxQnYk"));
    // The log file must be readable and writable by its owner only.
    EXPECT_TRUE(IsOwnerOnly(PayLog()));
}

TEST_F(WeChatPayTest, ReverseWithTheMerchantCertificate)
{
    TlsTrust trust = TestTrust();
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), trust), QString());
    // Both rounds use the same fake. The request reaches /secapi/pay/reverse correctly signed
    // either way, but the fake reverses the order only when the client presented the merchant
    // certificate.
    for (const bool withCertificate : {false, true}) {
        RecordingControl rc;
        PaymentOutcome out;
        RunOffThread([&] {
            // Without the certificate, a fresh TestTrust() with nothing loaded is used.
            WeChatPay client(Account(fake->baseUrl()), withCertificate ? trust : TestTrust(), rc.control, folder.path());
            client.set("sub_mch_id", "1415701182");
            client.set("out_trade_no", "1415701182-0101000012");
            out = client.reverse();
        });
        EXPECT_EQ(out.succeeded(), withCertificate) << out.message.toStdString();
        EXPECT_EQ(fake->reversed("1415701182-0101000012"), withCertificate);
        EXPECT_TRUE(fake->received().last().signatureValid);
        EXPECT_EQ(fake->received().last().path, "/secapi/pay/reverse");
    }
}

TEST_F(WeChatPayTest, NoNetworkEndsPendingAfterSevenQueries)
{
    // Listening on port 0 takes a free port from the system. Closing it leaves a port nobody
    // listens on, so every connection fails.
    QTcpServer closed; // a port that is free and then closed again
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    RecordingControl rc;
    PaymentOutcome out;
    RunOffThread([&] {
        WeChatPay client(Account(QStringLiteral("https://127.0.0.1:%1").arg(port)), TestTrust(), rc.control,
                         folder.path());
        FillPay(client);
        out = client.pay();
    });
    EXPECT_EQ(out.result, PayResult::Pending);
    EXPECT_EQ(out.message, QStringLiteral("交易超时"));
    // The pay request and all seven follow-up queries fail, with one 3000 ms wait before each
    // query: 7 × 3000 = 21000 ms. The log still holds four lines.
    EXPECT_EQ(rc.waitedMs(), 21000);
    EXPECT_EQ(ReadLines(PayLog()).size(), 4);
}

TEST_F(WeChatPayTest, ServerOfAnotherAuthorityIsNoAnswer)
{
    const TestAuthority& a = TestAuthority::get();
    // The stranger serves a certificate from another authority. The client's TLS handshake fails,
    // so no request is ever read. fake.reset() removes the regular fake, and a single follow-up
    // query keeps the run short.
    FakeWeChatPay stranger(a.strangerCert(), a.strangerKey(), kKey);
    ASSERT_TRUE(stranger.listen());
    fake.reset();
    RecordingControl rc;
    rc.control.pacing().followUpQueries = 1;
    PaymentOutcome out;
    RunOffThread([&] {
        WeChatPay client(Account(stranger.baseUrl()), TestTrust(), rc.control, folder.path());
        FillPay(client);
        out = client.pay();
    });
    EXPECT_EQ(out.result, PayResult::Pending);
    EXPECT_EQ(out.message, QStringLiteral("交易超时"));
    EXPECT_TRUE(stranger.received().isEmpty());
    EXPECT_GE(stranger.server().failedHandshakes(), 1);
}

TEST_F(WeChatPayTest, CancelStopsTheFollowUpQueries)
{
    fake->script(kPayPath, {Play::UserPaying});
    fake->script(kQueryPath, {Play::UserPaying});
    RecordingControl rc;
    // The progress callback cancels on query 2, and only one query reaches the fake. So the
    // callback runs before the second query is sent, and the cancel keeps that query from going
    // out.
    rc.control.setProgress([&](int query, int) {
        if (query == 2)
            rc.control.cancel();
    });
    const PaymentOutcome out = Pay(rc);
    EXPECT_EQ(out.result, PayResult::Pending);
    EXPECT_EQ(out.message, QStringLiteral("已停止查询，支付结果未确定"));
    EXPECT_EQ(fake->count(kQueryPath), 1);
}

TEST_F(WeChatPayTest, RefundWithTheMerchantCertificate)
{
    InstallClientCertificate(folder.path());
    RecordingControl rc;
    const PaymentOutcome out = Refund(rc);
    EXPECT_EQ(out.result, PayResult::Success) << out.message.toStdString();
    EXPECT_TRUE(out.tradeId.startsWith("50000"));
    ASSERT_EQ(fake->count(kRefundPath), 1);
    // received()[0] is the refund itself, since SetUp starts a fresh fake and nothing else was
    // sent to it.
    EXPECT_TRUE(fake->received()[0].clientCertificate);
}

TEST_F(WeChatPayTest, RefundWithoutCertificateStillGoesOut)
{
    RecordingControl rc;
    const PaymentOutcome out = Refund(rc);
    // With no certificate installed, the refund still goes out without a client certificate, and
    // the fake's certificate error comes back as Failed.
    EXPECT_EQ(out.result, PayResult::Failed);
    EXPECT_EQ(out.message, QStringLiteral("证书错误"));
    ASSERT_EQ(fake->count(kRefundPath), 1);
    EXPECT_FALSE(fake->received()[0].clientCertificate);
}

TEST_F(WeChatPayTest, RefundStopsOnTradeStateError)
{
    InstallClientCertificate(folder.path());
    fake->script(kRefundPath, {Play::TradeStateError});
    RecordingControl rc;
    const PaymentOutcome out = Refund(rc);
    EXPECT_EQ(out.result, PayResult::Failed);
    EXPECT_EQ(out.message, QStringLiteral("订单状态错误"));
    // A trade-state error is final: one attempt and no waits.
    EXPECT_EQ(fake->count(kRefundPath), 1);
    EXPECT_TRUE(rc.waits.empty());
}

TEST_F(WeChatPayTest, RefundTriesThreeTimesWithTheSameDocument)
{
    InstallClientCertificate(folder.path());
    fake->script(kRefundPath, {Play::SystemError, Play::Empty, Play::SystemError});
    RecordingControl rc;
    const PaymentOutcome out = Refund(rc);
    EXPECT_EQ(out.result, PayResult::Failed);
    EXPECT_EQ(out.message, QStringLiteral("系统超时"));
    ASSERT_EQ(fake->count(kRefundPath), 3);
    // Three attempts 5000 ms apart give two waits. The final trusted error answer makes the result
    // Failed and supplies the message.
    EXPECT_EQ(rc.waits, (std::vector<int>{5000, 5000}));
    // The first and third bodies match, so the nonce and signature are kept across retries;
    // payDocument, by contrast, makes a fresh nonce on each call.
    EXPECT_EQ(fake->received()[0].body, fake->received()[2].body);
}

// No answer to trust to the last attempt: the refund may have been made.
TEST_F(WeChatPayTest, RefundWithoutATrustedLastAnswerIsOpen)
{
    InstallClientCertificate(folder.path());
    // The last play of each script answers any attempts left, so {Empty} gives three silent
    // attempts. Silence, a cut body or a bad signature on the last attempt leaves the refund
    // Pending, with a message.
    for (const QList<Play>& plays : {QList<Play>{Play::Empty}, QList<Play>{Play::SystemError, Play::SystemError, Play::CutBody},
                                     QList<Play>{Play::WrongSignature}}) {
        fake->script(kRefundPath, plays);
        RecordingControl rc;
        // The fake is shared by all three runs, so the attempts are counted as a difference.
        const int before = fake->count(kRefundPath);
        const PaymentOutcome out = Refund(rc);
        EXPECT_EQ(out.result, PayResult::Pending) << out.message.toStdString();
        EXPECT_FALSE(out.message.isEmpty());
        EXPECT_EQ(fake->count(kRefundPath) - before, 3);
    }
}

TEST_F(WeChatPayTest, RefundAfterSilenceSucceeds)
{
    InstallClientCertificate(folder.path());
    // An empty answer is retried, and a success on the second attempt ends the retries.
    fake->script(kRefundPath, {Play::Empty, Play::Success});
    RecordingControl rc;
    EXPECT_EQ(Refund(rc).result, PayResult::Success);
    EXPECT_EQ(fake->count(kRefundPath), 2);
}

// Broken answers built from good ones with a seeded generator: the client
// never crashes and reports Success only for an answer that is still a whole,
// correctly signed SUCCESS document.
TEST_F(WeChatPayTest, BrokenAnswersAreNeverTakenAsPaid)
{
    const QString trade = "1415701182-0101000012";
    QList<QByteArray> seeds;
    // The seeds are the fake's own well-formed answers for four plays, plus hand-written bodies
    // that are empty or are not whole answers.
    for (Play p : {Play::Success, Play::UserPaying, Play::AuthCodeExpire, Play::SystemError})
        seeds << fake->answerFor(kPayPath, p, trade);
    seeds << QByteArray() << QByteArray("<xml><return_code>SUCCESS</return_code><result_code>SUCCESS</return_code></xml>")
          << QByteArray("<xml><return_code>FAIL</return_code></xml>") << QByteArray("\xef\xbb\xbf<xml>") << QByteArray("]]>");
    // A fixed seed makes the 120 bodies the same on every run.
    QRandomGenerator random(20261213);
    QList<QByteArray> bodies;
    for (int i = 0; i < 120; ++i) {
        QByteArray b = seeds[int(random.bounded(seeds.size()))];
        // Each body gets one change: a cut at a random length, one byte overwritten, a junk
        // fragment inserted, or FAIL replaced by SUCCESS.
        switch (random.bounded(4)) {
        // The isEmpty checks keep bounded() from being given zero.
        case 0: b.truncate(b.isEmpty() ? 0 : random.bounded(b.size())); break;
        case 1:
            if (!b.isEmpty())
                b[random.bounded(b.size())] = char(random.bounded(256));
            break;
        case 2: b.insert(b.isEmpty() ? 0 : random.bounded(b.size()), "<x>&bogus;]]>"); break;
        default: b.replace("FAIL", "SUCCESS"); break;
        }
        bodies << b;
    }
    // The loop below pairs the i-th Pay with bodies[i], relying on the fake to serve the bodies in
    // order.
    fake->scriptRaw(kPayPath, bodies);
    RecordingControl rc;
    // With no follow-up queries, each Pay sends one pay request, so the final count is 120
    // requests for 120 bodies.
    rc.control.pacing().followUpQueries = 0;
    for (const QByteArray& body : bodies) {
        const PaymentOutcome out = Pay(rc);
        if (out.result != PayResult::Success)
            continue;
        // A Success counts only if the same body parses, its sign equals a fresh signature over
        // its fields, and result_code is SUCCESS.
        const auto fields = ReadWeChatAnswer(body);
        ASSERT_TRUE(fields.has_value()) << body.toStdString();
        EXPECT_EQ(fields->value("sign"), FakeWeChatPay::Sign(*fields, kKey)) << body.toStdString();
        EXPECT_EQ(fields->value("result_code"), "SUCCESS");
    }
    EXPECT_EQ(fake->count(kPayPath), bodies.size());
}
