/*
 * Tests the text-message path of the sync program: message text built from a member bill and
 * settings, telephone fields split into numbers, the machine id read from POS.ini, vendor answer
 * codes turned into text, and sending through two HTTP gateways and a vendor library. The gateway
 * tests run SendSms against an in-process FakeSmsGateway that plays one scripted answer, then
 * check both the returned text and the request the fake recorded. The vendor-library tests drive
 * SendByVendorLibrary against a simulator set up through JL_ISP_* environment variables, whose
 * outbox file the fixture reads back line by line. Throughout, an empty returned string means the
 * message was accepted.
 */
#include "Gbk.h"
#include "Sms.h"
#include "SmsGatewayFake.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tillsync;

namespace {

// A member bill whose amounts exercise number formatting: 12.50 must come out as 12.5, 3 without
// decimals, and 87.1234 with all four decimals kept.
SmsBill MemberBill()
{
    SmsBill b;
    b.billNo = QStringLiteral("0001202403050001");
    b.billDate = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 31));
    b.realAmount = *hv::Money::parse(QStringLiteral("12.50"));
    b.cardAmount3 = *hv::Money::parse(QStringLiteral("3"));
    b.cardNo = QStringLiteral("V0001");
    b.holderName = QStringLiteral("测试");
    b.holderTel = QStringLiteral("13800000001");
    b.usedCount = *hv::Money::parse(QStringLiteral("120"));
    b.totalAmount = *hv::Money::parse(QStringLiteral("1000.35"));
    b.amount = *hv::Money::parse(QStringLiteral("87.1234"));
    return b;
}

// Login, password, numbers and text as the gateway tests check them field by field; the password
// and the text hold &, = and + so that a gateway that fails to escape its form or query would
// split or alter a field.
SmsMessage Message()
{
    return {QStringLiteral("corp01"), QStringLiteral("shop"), QStringLiteral("s3cr&t"), QStringLiteral("138,139"),
            QStringLiteral("测试，您本次消费12.5元 A&B=C+D"), QString()};
}

} // namespace

// The first template shows 12.50 printed as 12.5. The second shows that a placeholder is replaced
// at every occurrence, that the date keeps only hours and minutes (09:07:31 becomes 09:07), and
// that the signature is trimmed of its spaces and appended in square brackets.
TEST(SmsText, PlaceholdersNumbersAndSignature)
{
    SmsSettings s;
    s.content = QStringLiteral("{会员名}，您本次消费{本次消费}元");
    EXPECT_EQ(SmsText(s, MemberBill()), QStringLiteral("测试，您本次消费12.5元"));
    s.content = QStringLiteral("{卡号}/{卡号} {日期} 扣{本次扣款} 余{卡内余额} 积分{积分} 总{总消费金额} {卡号}");
    s.userSign = QStringLiteral("  小店 ");
    EXPECT_EQ(SmsText(s, MemberBill()),
              QStringLiteral("V0001/V0001 2024-03-05 09:07 扣3 余87.1234 积分120 总1000.35 V0001[小店]"));
}

TEST(SmsText, SeveralTelephoneNumbersInOneField)
{
    // Slash, full-width comma, ASCII space and ideographic space all separate numbers and become
    // single commas; leading and trailing ideographic spaces are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"138/139，137", "138,139,137"},
        {"138 139", "138,139"},
        {"　13800000001　", "13800000001"},
        {"138　139", "138,139"},
    };
    for (const auto& [field, numbers] : cases)
        EXPECT_EQ(SmsNumbers(QString::fromUtf8(field)), QString::fromUtf8(numbers)) << field;
}

// Only a non-negative whole number, spaces around it allowed, is taken; a trailing letter,
// exponent form, minus sign or missing key all give 0.
TEST(SmsText, MachineIdIsAWholeNumberOrZero)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("POS.ini"));
    const std::pair<const char*, int> cases[] = {{"[Options]\nMachineId=7\n", 7}, {"[Options]\nMachineId=7x\n", 0},
                                                 {"[Options]\nMachineId= 12 \n", 12}, {"[Options]\n", 0},
                                                 {"[Options]\nMachineId=1e3\n", 0}, {"[Options]\nMachineId=-3\n", 0}};
    // The same POS.ini is rewritten with Truncate for each case, so no text from an earlier case
    // survives into the next.
    for (const auto& [text, id] : cases) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        EXPECT_EQ(SmsMachineId(ini), id) << text;
    }
}

// 0 is acceptance and gives no text; -19 has a text of its own while -20 and the positive 5 both
// fall to the same catch-all text.
TEST(SmsText, VendorAnswerCodes)
{
    EXPECT_EQ(VendorAnswerText(0), QString());
    EXPECT_EQ(VendorAnswerText(-7), QStringLiteral("费用不足"));
    EXPECT_EQ(VendorAnswerText(-19), QStringLiteral("未定义错误"));
    EXPECT_EQ(VendorAnswerText(-20), QStringLiteral("未知错误"));
    EXPECT_EQ(VendorAnswerText(-23), QStringLiteral("错误的产品ID"));
    EXPECT_EQ(VendorAnswerText(5), QStringLiteral("未知错误"));
}

// --- the two HTTP gateways against the fake ---------------------------------

struct GatewayCase {
    // Printed by PrintTo and used as the instantiated test's name suffix.
    const char* name;
    QString selector;
    FakeSmsGateway::Play play;
    bool accepted;
    const char* answer; // the refusal, or nullptr to check only that there is one
};

void PrintTo(const GatewayCase& c, std::ostream* os)
{
    *os << c.name;
}

class HttpGateways : public ::testing::TestWithParam<GatewayCase> {};

// The 500 ms timeouts let the Stalled play end quickly; the 5000 ms bound fails a send that waits
// on the gateway instead of timing out, and exactly one recorded request means no retry.
TEST_P(HttpGateways, AcceptedOnlyWhenTheGatewaySaysSo)
{
    const GatewayCase& c = GetParam();
    FakeSmsGateway fake;
    ASSERT_TRUE(fake.listen());
    fake.play(c.play);
    SmsGateways g;
    g.formPost = QUrl(fake.baseUrl());
    g.query = QUrl(fake.baseUrl());
    g.formPostTimeoutMs = 500;
    g.queryTimeoutMs = 500;
    QElapsedTimer clock;
    clock.start();
    const QString answer = SendSms(c.selector, g, Message());
    EXPECT_LT(clock.elapsed(), 5000) << "a stalled gateway must not hold the tick";
    ASSERT_EQ(fake.requests().size(), 1);
    // Empty answer if and only if the case expects acceptance.
    EXPECT_EQ(answer.isEmpty(), c.accepted) << answer.toStdString();
    if (c.answer)
        EXPECT_EQ(answer, QString::fromUtf8(c.answer));
    // Whatever the answer, it never carries the password or the address.
    EXPECT_FALSE(answer.contains(QStringLiteral("s3cr"))) << answer.toStdString();
    // The fake listens on the loopback address, so its appearance in the text would mean the
    // gateway URL leaked into the refusal.
    EXPECT_FALSE(answer.contains(QStringLiteral("127.0.0.1"))) << answer.toStdString();

    const FakeSmsGateway::Request& r = fake.requests().front();
    // The form gateway sends pwd as the upper-case hex MD5 of the login name followed by the
    // password, here "shop" + "s3cr&t".
    if (c.selector == kFormPostGateway) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/webservice.asmx/mt");
        EXPECT_TRUE(r.headers.contains("Content-Type: application/x-www-form-urlencoded;charset=utf-8"));
        EXPECT_EQ(r.fields.queryItemValue("sn"), QStringLiteral("shop"));
        EXPECT_EQ(r.fields.queryItemValue("pwd"),
                  QString::fromLatin1(QCryptographicHash::hash("shops3cr&t", QCryptographicHash::Md5).toHex().toUpper()));
        EXPECT_EQ(r.fields.queryItemValue("mobile"), QStringLiteral("138,139"));
        EXPECT_EQ(r.fields.queryItemValue("content"), Message().text);
        EXPECT_FALSE(r.body.contains("s3cr")) << "the form carries the digest, never the password";
    } else {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, "/SDK/Sms_Send.asp");
        // The query gateway sends GBK bytes percent-encoded; queryItemValue gives one Latin-1
        // character per byte, toLatin1 recovers the bytes and FromGbk decodes them, with "?" on a
        // decoding failure so the comparison fails visibly.
        const auto gbk = [&](const char* f) { return hv::FromGbk(r.fields.queryItemValue(f).toLatin1()).value_or("?"); };
        EXPECT_EQ(gbk("CorpID"), QStringLiteral("corp01"));
        EXPECT_EQ(gbk("LoginName"), QStringLiteral("shop"));
        EXPECT_EQ(gbk("Passwd"), QStringLiteral("s3cr&t"));
        EXPECT_EQ(gbk("send_no"), QStringLiteral("138,139"));
        EXPECT_EQ(gbk("msg"), Message().text);
        EXPECT_EQ(gbk("LongSms"), QStringLiteral("1"));
    }
}

// The two gateways word their refusals differently: the form gateway appends a refusal code in
// parentheses, as (-4), and gives the bare text for a malformed or empty body, while the query
// gateway returns its raw answer (-1) on refusal and empty parentheses on an empty body; only the
// malformed query answer is checked just for being a refusal.
INSTANTIATE_TEST_SUITE_P(
    Sms, HttpGateways,
    ::testing::Values(
        GatewayCase{"FormAccepted", kFormPostGateway, FakeSmsGateway::Play::Accepted, true, nullptr},
        GatewayCase{"FormRefused", kFormPostGateway, FakeSmsGateway::Play::Refused, false, "发送不成功！(-4)"},
        GatewayCase{"FormMalformed", kFormPostGateway, FakeSmsGateway::Play::Malformed, false, "发送不成功！"},
        GatewayCase{"FormEmpty", kFormPostGateway, FakeSmsGateway::Play::EmptyBody, false, "发送不成功！"},
        // No answer at all is no acceptance.
        GatewayCase{"FormStalled", kFormPostGateway, FakeSmsGateway::Play::Stalled, false, "发送不成功！(短信网关没有应答)"},
        GatewayCase{"QueryAccepted", kQueryGateway, FakeSmsGateway::Play::Accepted, true, nullptr},
        GatewayCase{"QueryRefused", kQueryGateway, FakeSmsGateway::Play::Refused, false, "-1"},
        GatewayCase{"QueryMalformed", kQueryGateway, FakeSmsGateway::Play::Malformed, false, nullptr},
        GatewayCase{"QueryEmpty", kQueryGateway, FakeSmsGateway::Play::EmptyBody, false, "发送不成功！()"},
        GatewayCase{"QueryStalled", kQueryGateway, FakeSmsGateway::Play::Stalled, false, "发送不成功！(短信网关没有应答)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fake is destroyed inside the block, so its address refers to a port nothing listens on any
// more.
TEST(SmsGateways, NoGatewayListeningIsAFailureWithoutTheAddress)
{
    QUrl closed;
    {
        FakeSmsGateway fake;
        ASSERT_TRUE(fake.listen());
        closed = QUrl(fake.baseUrl());
    }
    for (const QString& selector : {kFormPostGateway, kQueryGateway}) {
        SmsGateways g;
        // Both URLs get the closed address since each selector reads only its own.
        g.formPost = g.query = closed;
        const QString answer = SendSms(selector, g, Message());
        EXPECT_FALSE(answer.isEmpty());
        EXPECT_FALSE(answer.contains(QStringLiteral("s3cr")) || answer.contains(QStringLiteral("127.0.0.1")))
            << answer.toStdString();
    }
}

// An unknown selector with no gateway URLs at all returns the accepted result, so such a message
// is not retried.
TEST(SmsGateways, UnknownSelectorSendsNothingAndCountsAsDone)
{
    EXPECT_EQ(SendSms(QStringLiteral("Server_XX"), SmsGateways{}, Message()), QString());
}

// --- the vendor library through its simulator --------------------------------

class VendorLibrary : public ::testing::Test {
protected:
    // Points the simulator's outbox into this test's temporary folder and clears both answer
    // variables so the simulator's default answers apply.
    void SetUp() override
    {
        outbox = dir.filePath(QStringLiteral("outbox.txt"));
        qputenv("JL_ISP_OUTBOX", QFile::encodeName(outbox));
        qunsetenv("JL_ISP_LOGIN_ANSWER");
        qunsetenv("JL_ISP_SEND_ANSWER");
    }
    // Clears every variable again so no later test inherits a scripted answer or this outbox.
    void TearDown() override
    {
        qunsetenv("JL_ISP_OUTBOX");
        qunsetenv("JL_ISP_LOGIN_ANSWER");
        qunsetenv("JL_ISP_SEND_ANSWER");
    }
    // A missing outbox gives an empty list; blank lines are skipped and each line is decoded from
    // GBK, with "?" when decoding fails.
    QStringList outboxLines() const
    {
        QFile f(outbox);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.isEmpty())
                lines << hv::FromGbk(l).value_or(QStringLiteral("?"));
        return lines;
    }
    QTemporaryDir dir;
    QString outbox;
    const QString bin = QStringLiteral(TAVMO_BIN_DIR);
};

// An accepted send writes exactly three outbox lines in order: the login with host, port 80 and
// corp:login, then the numbers and text, then the logout.
TEST_F(VendorLibrary, AcceptedMessageGoesOutWithLoginAndLogout)
{
    EXPECT_EQ(SendByVendorLibrary(bin, QStringLiteral("sms.example"), Message()), QString());
    const QStringList lines = outboxLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("LOGIN\tsms.example\t80\tcorp01:shop\t10230719"));
    EXPECT_EQ(lines[1], QStringLiteral("138,139\t") + Message().text);
    EXPECT_EQ(lines[2], QStringLiteral("LOGOUT\t"));
}

// A refused send still logs out; a refused login gives its own text; and once JL_ISP_OUTBOX is
// unset as well, the expected result is the connection failure text.
TEST_F(VendorLibrary, RefusalsAreTranslated)
{
    qputenv("JL_ISP_SEND_ANSWER", "-7");
    EXPECT_EQ(SendByVendorLibrary(bin, QStringLiteral("sms.example"), Message()), QStringLiteral("费用不足"));
    EXPECT_TRUE(outboxLines().contains(QStringLiteral("LOGOUT\t")));
    qputenv("JL_ISP_LOGIN_ANSWER", "-2");
    EXPECT_EQ(SendByVendorLibrary(bin, QStringLiteral("sms.example"), Message()), QStringLiteral("无该用户"));
    qunsetenv("JL_ISP_LOGIN_ANSWER");
    qunsetenv("JL_ISP_SEND_ANSWER");
    qunsetenv("JL_ISP_OUTBOX");
    EXPECT_EQ(SendByVendorLibrary(bin, QStringLiteral("sms.example"), Message()), QStringLiteral("连接失败"));
}

TEST_F(VendorLibrary, MissingLibraryOrFunctionIsAClearResult)
{
    QTemporaryDir empty;
    // An empty folder holds no library, so loading fails before anything is sent.
    EXPECT_EQ(SendByVendorLibrary(empty.path(), QStringLiteral("sms.example"), Message()), kVendorLoadFailed);
    // A library of that name without the vendor's functions.
    QTemporaryDir other;
    // A real shared library linked under the vendor's file name loads but lacks the vendor's
    // functions, which must give the same load failure and leave the outbox empty.
    const QString stranger = QStringLiteral("/usr/lib/x86_64-linux-gnu/libsqlite3.so.0");
    ASSERT_TRUE(QFile::link(stranger, other.filePath(QStringLiteral("libJL_ISP.so"))));
    EXPECT_EQ(SendByVendorLibrary(other.path(), QStringLiteral("sms.example"), Message()), kVendorLoadFailed);
    EXPECT_TRUE(outboxLines().isEmpty());
}
