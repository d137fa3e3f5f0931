// tavmo-payfakes: the WeChat Pay merchant API and the Alipay gateway fakes on
// loopback, for a demo shop. It keeps a test certificate authority in
// <folder>/PayFakes, points the folder's PayAccounts.ini at the two fakes with
// demo-only account values and serves until it is stopped. Both fakes answer
// every payment code with success.
//
//   tavmo-payfakes --folder DIR [--wechat-port N] [--alipay-port N]
//
// Port 0 takes any free port; the ports taken are written to PayAccounts.ini
// and told on standard output, whose last line "就绪" says both fakes listen.
#include "AlipayTestKeys.h"
#include "FakeAlipay.h"
#include "FakeWeChatPay.h"
#include "IniFile.h"
#include "TestAuthority.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>
#include <stdexcept>

namespace {

// Demo-only accounts: they open no real account anywhere.
const QString kWeChatAppId = QStringLiteral("wx00000000000de301");
const QString kWeChatMchId = QStringLiteral("1900000109");
const QString kWeChatKey = QStringLiteral("DemoShopApiKey0NotARealSecret000");
const QString kAlipayAppId = QStringLiteral("2016000000000301");
const QString kAlipayServiceProvider = QStringLiteral("2088000000000301");

// Applied to the files written for the till, which include a private key.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// These defaults apply when an option is not given. A 0 given on the command line asks for any
// free port.
struct Options {
    QString folder;
    quint16 weChatPort = 18443;
    quint16 alipayPort = 18444;
};

// toUInt rejects text that is not a number. The upper bound keeps the quint16 cast from wrapping,
// so "70000" throws and "0" gives 0.
quint16 Port(const QString& option, const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        throw std::invalid_argument(QStringLiteral("%1 需要 0 到 65535 的端口号：%2").arg(option, text).toStdString());
    return quint16(value);
}

Options Parse(const QStringList& args)
{
    Options o;
    // Every option takes exactly one value, so the arguments are read in pairs. An option repeated
    // later overrides the earlier one.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString option = args[i];
        if (i + 1 >= args.size())
            throw std::invalid_argument(QStringLiteral("%1 缺少值").arg(option).toStdString());
        const QString value = args[++i];
        if (option == QStringLiteral("--folder"))
            o.folder = value;
        else if (option == QStringLiteral("--wechat-port"))
            o.weChatPort = Port(option, value);
        else if (option == QStringLiteral("--alipay-port"))
            o.alipayPort = Port(option, value);
        else
            throw std::invalid_argument(QStringLiteral("未知选项：%1").arg(option).toStdString());
    }
    // --folder is the only option without a default.
    if (o.folder.isEmpty())
        throw std::invalid_argument("缺少 --folder");
    return o;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("无法读取 %1").arg(path).toStdString());
    return f.readAll();
}

// Written beside the old file and renamed over it, readable by its owner only.
void WriteOwnerOnly(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and renames it only on commit, so any failure leaves
    // the old file as it was. The owner-only permissions are set before any bytes are written.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnly) || out.write(bytes) != bytes.size() ||
        !out.commit())
        throw std::runtime_error(QStringLiteral("无法写入 %1").arg(path).toStdString());
}

void Setting(const QString& file, const QString& section, const QString& key, const QString& value)
{
    // A false from hv::WriteSetting becomes an exception, so main prints it and exits with 1.
    if (!hv::WriteSetting(file, section, key, value))
        throw std::runtime_error(QStringLiteral("无法写入 %1").arg(file).toStdString());
}

// The till's side: the accounts, the root that signs the fakes' certificate
// and the merchant's client certificate for refunds.
void WriteTillFiles(const QDir& folder, const TestAuthority& authority, const QString& weChatBase,
                    const QString& alipayGateway)
{
    // The till gets the authority that signed the fakes' server certificate, plus the client
    // certificate that the WeChat fake is given at its construction.
    WriteOwnerOnly(folder.filePath(QStringLiteral("PayCA.pem")), ReadAll(authority.caPath));
    WriteOwnerOnly(folder.filePath(QStringLiteral("apiclient_cert.pem")), ReadAll(authority.clientCertPath));
    WriteOwnerOnly(folder.filePath(QStringLiteral("apiclient_key.pem")), ReadAll(authority.clientKeyPath));
    const QString ini = folder.filePath(QStringLiteral("PayAccounts.ini"));
    Setting(ini, QStringLiteral("WeChatPay"), QStringLiteral("AppId"), kWeChatAppId);
    Setting(ini, QStringLiteral("WeChatPay"), QStringLiteral("MchId"), kWeChatMchId);
    Setting(ini, QStringLiteral("WeChatPay"), QStringLiteral("Key"), kWeChatKey);
    // ApiHost and Gateway take the addresses the fakes actually listen on, which is why this runs
    // only after both listen calls have succeeded.
    Setting(ini, QStringLiteral("WeChatPay"), QStringLiteral("ApiHost"), weChatBase);
    Setting(ini, QStringLiteral("Alipay"), QStringLiteral("AppId"), kAlipayAppId);
    Setting(ini, QStringLiteral("Alipay"), QStringLiteral("ServiceProviderId"), kAlipayServiceProvider);
    Setting(ini, QStringLiteral("Alipay"), QStringLiteral("PrivateKey"), QString::fromLatin1(alipay_test_keys::kApp2048Pkcs8));
    Setting(ini, QStringLiteral("Alipay"), QStringLiteral("PlatformPublicKey"),
            QString::fromLatin1(alipay_test_keys::kPlatform2048Public));
    Setting(ini, QStringLiteral("Alipay"), QStringLiteral("SignType"), QStringLiteral("RSA2"));
    Setting(ini, QStringLiteral("Alipay"), QStringLiteral("Gateway"), alipayGateway);
    // Names the PayCA.pem copy written at the top of this function.
    Setting(ini, QStringLiteral("Tls"), QStringLiteral("Authorities"), QStringLiteral("PayCA.pem"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        const Options o = Parse(app.arguments().mid(1));
        const QDir folder(o.folder);
        // PayFakes holds the authorities' private keys, so only its owner may read, write or enter
        // it.
        const QString keep = folder.filePath(QStringLiteral("PayFakes"));
        if (!folder.mkpath(QStringLiteral("PayFakes")) ||
            !QFile::setPermissions(keep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            throw std::runtime_error(QStringLiteral("无法创建文件夹 %1").arg(keep).toStdString());
        // A set already in PayFakes is reused while its server certificate stays valid for another
        // day. Otherwise a new set valid for 3650 days is made.
        const TestAuthority authority = TestAuthority::InFolder(keep, 3650);

        // Both fakes present the same server certificate. The WeChat fake also receives the API
        // key written to PayAccounts.ini and the client certificate it expects.
        FakeWeChatPay weChat(authority.serverCert(), authority.serverKey(), kWeChatKey, authority.clientCert());
        FakeAlipay alipay(authority.serverCert(), authority.serverKey());
        // A listen failure, such as a port already in use, throws with the server's own error
        // text.
        if (!weChat.server().listen(QHostAddress::LocalHost, o.weChatPort))
            throw std::runtime_error(QStringLiteral("微信支付模拟服务无法监听端口 %1：%2")
                                         .arg(o.weChatPort)
                                         .arg(weChat.server().errorString())
                                         .toStdString());
        if (!alipay.server().listen(QHostAddress::LocalHost, o.alipayPort))
            throw std::runtime_error(QStringLiteral("支付宝模拟服务无法监听端口 %1：%2")
                                         .arg(o.alipayPort)
                                         .arg(alipay.server().errorString())
                                         .toStdString());
        // The till files are written only once both fakes are listening, so PayAccounts.ini always
        // names ports that have been taken.
        WriteTillFiles(folder, authority, weChat.baseUrl(), alipay.gateway());
        // The ready line comes last, so a script waiting for it can already read the addresses
        // printed above.
        out << QStringLiteral("微信支付模拟服务：%1").arg(weChat.baseUrl()) << Qt::endl
            << QStringLiteral("支付宝模拟服务：%1").arg(alipay.gateway()) << Qt::endl
            << QStringLiteral("支付账户：%1").arg(folder.filePath(QStringLiteral("PayAccounts.ini"))) << Qt::endl
            << QStringLiteral("就绪") << Qt::endl;
        // Serves until the event loop quits.
        return app.exec();
    } catch (const std::exception& e) {
        // Argument errors, openssl failures and file errors all end here with exit code 1.
        err << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
}
