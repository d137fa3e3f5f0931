// The payment accounts file: an owner-only INI file of the program folder.
#include "AlipayTestKeys.h"
#include "EpayFixture.h"
#include "PaymentAccounts.h"

using namespace tenders;

namespace {

// A complete file except for the Alipay keys, which Good appends as placeholders. The tests
// replace pieces of this text to break one setting at a time.
const char* kGood =
    "[WeChatPay]\nAppId=wx2421b1c4370ec43b\nMchId=10000100\nKey=192006250b4c09247ec02edce69f6a2d\n"
    "ApiHost=https://127.0.0.1:8443\n"
    "[Alipay]\nAppId=2016123456789012\nServiceProviderId=2088123456789012\nGateway=https://127.0.0.1:8444/gateway.do\n";

// Fills the key placeholders, writes PayAccounts.ini into folder and sets its permissions,
// owner-only unless told otherwise. Its ASSERTs end only this helper on failure, not the calling
// test.
void WriteAccounts(const QString& folder, QByteArray text, QFileDevice::Permissions permissions =
                                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner)
{
    // Each placeholder becomes a test key, so a case can swap one key for another just by changing
    // the placeholder name.
    text.replace("${private}", alipay_test_keys::kApp2048Pkcs1);
    text.replace("${public}", alipay_test_keys::kPlatform2048Public);
    text.replace("${private1024}", alipay_test_keys::kAppPrivate);
    text.replace("${private8}", alipay_test_keys::kApp2048Pkcs8);
    QFile f(folder + "/PayAccounts.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    ASSERT_TRUE(f.setPermissions(permissions));
}

QByteArray Good()
{
    // With no SignType line, the file is read as RSA2, as the first test checks.
    return QByteArray(kGood) + "PrivateKey=${private}\nPlatformPublicKey=${public}\n";
}

} // namespace

TEST(PaymentAccountsTest, AGoodFileEnablesBothKinds)
{
    QTemporaryDir dir;
    WriteAccounts(dir.path(), Good());
    const PaymentAccounts a = LoadPaymentAccounts(dir.path());
    ASSERT_TRUE(a.weChat.has_value()) << a.weChatProblem.toStdString();
    ASSERT_TRUE(a.alipay.has_value()) << a.alipayProblem.toStdString();
    EXPECT_EQ(a.weChat->appId, "wx2421b1c4370ec43b");
    EXPECT_EQ(a.weChat->key, "192006250b4c09247ec02edce69f6a2d");
    EXPECT_EQ(a.weChat->apiBase, QUrl("https://127.0.0.1:8443"));
    EXPECT_EQ(a.alipay->gateway, QUrl("https://127.0.0.1:8444/gateway.do"));
    EXPECT_EQ(a.alipay->serviceProviderId, "2088123456789012");
    EXPECT_EQ(a.alipay->signType, AlipaySignType::Rsa2) << "RSA2 without a SignType";
    // Without a Tls section there are no authorities and no client certificate.
    EXPECT_TRUE(a.trust.authorities.isEmpty());
    EXPECT_FALSE(a.trust.hasClientCertificate());
}

TEST(PaymentAccountsTest, HostsDefaultToThePlatforms)
{
    QTemporaryDir dir;
    QByteArray text = Good();
    // Removing ApiHost and Gateway leaves the hosts to the platform defaults kWeChatApiHost and
    // kAlipayGateway.
    text.replace("ApiHost=https://127.0.0.1:8443\n", "").replace("Gateway=https://127.0.0.1:8444/gateway.do\n", "");
    WriteAccounts(dir.path(), text);
    const PaymentAccounts a = LoadPaymentAccounts(dir.path());
    ASSERT_TRUE(a.weChat && a.alipay);
    EXPECT_EQ(a.weChat->apiBase, QUrl(kWeChatApiHost));
    EXPECT_EQ(a.alipay->gateway, QUrl(kAlipayGateway));
}

TEST(PaymentAccountsTest, AuthoritiesAndClientCertificateFromTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(TestAuthority::get().caPath, dir.filePath("PayCA.pem")));
    // The client certificate is picked up from the folder on its own, while authorities must be
    // named in the Tls section as files of the folder.
    InstallClientCertificate(dir.path());
    WriteAccounts(dir.path(), Good() + "[Tls]\nAuthorities=PayCA.pem\n");
    const PaymentAccounts a = LoadPaymentAccounts(dir.path());
    ASSERT_EQ(a.trust.authorities.size(), 1);
    EXPECT_EQ(a.trust.authorities.first(), TestAuthority::get().ca());
    EXPECT_TRUE(a.trust.hasClientCertificate());
    EXPECT_TRUE(a.weChat && a.alipay);
}

// One broken file: from is replaced by to in Good(). Each problem is the expected start of that
// kind's message, or nullptr when the kind stays enabled.
struct AccountsCase {
    const char* name;
    QByteArray from; // replaced in the good file
    QByteArray to;
    const char* weChatProblem; // nullptr: the kind stays enabled
    const char* alipayProblem;
};

// Lets gtest name a failing case by its name instead of its bytes.
void PrintTo(const AccountsCase& c, std::ostream* os) { *os << c.name; }

class PaymentAccountsCases : public ::testing::TestWithParam<AccountsCase> {};

TEST_P(PaymentAccountsCases, AMissingOrWrongValueDisablesItsKind)
{
    const AccountsCase& c = GetParam();
    QTemporaryDir dir;
    QByteArray text = Good();
    // Guards that each replacement really changes the file.
    ASSERT_TRUE(text.contains(c.from));
    WriteAccounts(dir.path(), text.replace(c.from, c.to));
    const PaymentAccounts a = LoadPaymentAccounts(dir.path());
    EXPECT_EQ(a.weChat.has_value(), c.weChatProblem == nullptr);
    EXPECT_EQ(a.alipay.has_value(), c.alipayProblem == nullptr);
    // A file name in a message comes after the fixed text.
    auto says = [](const QString& problem, const char* expected) {
        // A null expectation requires an empty problem, so an enabled kind must report nothing.
        return expected ? problem.startsWith(QString::fromUtf8(expected)) : problem.isEmpty();
    };
    EXPECT_TRUE(says(a.weChatProblem, c.weChatProblem)) << a.weChatProblem.toStdString();
    EXPECT_TRUE(says(a.alipayProblem, c.alipayProblem)) << a.alipayProblem.toStdString();
}

// Each case breaks one kind except MissingAuthorities, where an unreadable authority file disables
// both. RsaByTheSetting shows that SignType=RSA accepts the 1024-bit key that RSA2 refuses, and a
// lowercase rsa2 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Values, PaymentAccountsCases,
    ::testing::Values(
        AccountsCase{"NoWeChatSection", "[WeChatPay]\nAppId=wx2421b1c4370ec43b\nMchId=10000100\nKey=192006250b4c09247ec02edce69f6a2d\n",
                     "", "没有配置微信支付账户（程序目录的 PayAccounts.ini [WeChatPay]）！", nullptr},
        AccountsCase{"BadAppId", "AppId=wx2421b1c4370ec43b", "AppId=wx2421", "微信支付账户的 AppId 不正确（应为 wx 加 16 位十六进制数字）！", nullptr},
        AccountsCase{"NoKey", "Key=192006250b4c09247ec02edce69f6a2d", "Key=", "微信支付账户的 Key 不正确（应为 32 位字母或数字）！", nullptr},
        AccountsCase{"PlainHttp", "ApiHost=https://", "ApiHost=http://", "微信支付账户的 ApiHost 不正确（应为 https:// 地址）！", nullptr},
        AccountsCase{"NoAlipay", "AppId=2016123456789012", "AppId=", nullptr, "支付宝账户的 AppId 不正确（应为 16 位数字）！"},
        AccountsCase{"BrokenPrivateKey", "PrivateKey=", "PrivateKey=AAAA", nullptr,
                     "支付宝账户的 PrivateKey 不能使用：支付宝应用私钥无法读取（应为 PKCS#1 或 PKCS#8 的 RSA 私钥）！"},
        AccountsCase{"Rsj4FzpmZ4012PuaNfs", "PrivateKey=${private}", "PrivateKey=${private1024}", nullptr,
                     "支付宝账户的 PrivateKey 不能使用：支付宝应用私钥只有 1024 位，RSA2 签名需要至少 2048 位的密钥！"},
        AccountsCase{"Pkcs8Key", "PrivateKey=${private}", "PrivateKey=${private8}", nullptr, nullptr},
        AccountsCase{"RsaByTheSetting", "PrivateKey=${private}", "SignType=RSA\nPrivateKey=${private1024}", nullptr, nullptr},
        AccountsCase{"Rsa2ByTheSetting", "PrivateKey=", "SignType=rsa2\nPrivateKey=", nullptr, nullptr},
        AccountsCase{"UnknownSignType", "PrivateKey=", "SignType=MD5\nPrivateKey=", nullptr,
                     "支付宝账户的 SignType 不正确（应为 RSA2 或 RSA）！"},
        AccountsCase{"NoPlatformKey", "PlatformPublicKey=", "PlatformPublicKey=x", nullptr, "支付宝账户的 PlatformPublicKey 不正确！"},
        AccountsCase{"NoProviderId", "ServiceProviderId=2088123456789012", "ServiceProviderId=", nullptr,
                     "支付宝账户的 ServiceProviderId 不正确（应为 16 位数字）！"},
        AccountsCase{"MissingAuthorities", "[Alipay]", "[Tls]\nAuthorities=none.pem\n[Alipay]",
                     "根证书文件无法读取：", "根证书文件无法读取："}),
    [](const auto& info) { return std::string(info.param.name); });

// A group read bit on the file disables both kinds with one shared message.
TEST(PaymentAccountsTest, AFileOthersMayReadEnablesNothing)
{
    QTemporaryDir dir;
    WriteAccounts(dir.path(), Good(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const PaymentAccounts a = LoadPaymentAccounts(dir.path());
    EXPECT_FALSE(a.weChat || a.alipay);
    EXPECT_EQ(a.weChatProblem, QStringLiteral("PayAccounts.ini 只能允许所有者读写（权限 0600），支付账户未启用！"));
    EXPECT_EQ(a.alipayProblem, a.weChatProblem);
}

// A client key that others may read disables only WeChat Pay and drops the client certificate;
// Alipay stays enabled.
TEST(PaymentAccountsTest, AClientKeyOthersMayReadDisablesWeChatPay)
{
    QTemporaryDir dir;
    InstallClientCertificate(dir.path());
    WriteAccounts(dir.path(), Good());
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("apiclient_key.pem"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const PaymentAccounts a = LoadPaymentAccounts(dir.path());
    EXPECT_FALSE(a.weChat.has_value());
    EXPECT_FALSE(a.trust.hasClientCertificate());
    EXPECT_EQ(a.weChatProblem, QStringLiteral("商户证书私钥 apiclient_key.pem 只能允许所有者读写（权限 0600），微信支付未启用！"));
    EXPECT_TRUE(a.alipay.has_value()) << a.alipayProblem.toStdString();
}

// With no file at all, each kind reports its own missing-account message.
TEST(PaymentAccountsTest, NoFileEnablesNothing)
{
    QTemporaryDir dir;
    const PaymentAccounts a = LoadPaymentAccounts(dir.path());
    EXPECT_FALSE(a.weChat || a.alipay);
    EXPECT_EQ(a.weChatProblem, QStringLiteral("没有配置微信支付账户（程序目录的 PayAccounts.ini [WeChatPay]）！"));
    EXPECT_EQ(a.alipayProblem, QStringLiteral("没有配置支付宝账户（程序目录的 PayAccounts.ini [Alipay]）！"));
}
