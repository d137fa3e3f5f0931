/*
 * Loads the platform payment accounts from PayAccounts.ini in a given folder and reports, per
 * platform, either a usable account or a problem text for the cashier. Checks shared by both
 * platforms come first: the file must exist, be owner-only, and have readable optional TLS
 * authorities. A failure in any of these disables both accounts with the same message. A client
 * certificate problem blocks only WeChat Pay. Each account section is then validated field by
 * field in order, the first failing field giving the message, and an account is set only when its
 * problem text is empty.
 */
#include "PaymentAccounts.h"

#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace tenders {

namespace {

bool Matches(const QString& pattern, const QString& value)
{
    // The pattern is anchored, so the whole value must match. Example: "wx" followed by 16
    // lowercase hex digits passes for AppId, while uppercase hex or any extra character fails.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(value).hasMatch();
}

// An https address, or an empty one when the text is not.
QUrl HttpsUrl(const QString& text)
{
    // Strict parsing rejects malformed text. Any scheme other than https, or a missing host, gives
    // an empty URL, which callers report as a bad address.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return {};
    return url;
}

QString ReadWeChat(const QString& file, WeChatAccount& a)
{
    const QString section = QStringLiteral("WeChatPay");
    a.appId = hv::ReadSetting(file, section, QStringLiteral("AppId")).trimmed();
    a.mchId = hv::ReadSetting(file, section, QStringLiteral("MchId")).trimmed();
    a.key = hv::ReadSetting(file, section, QStringLiteral("Key")).trimmed();
    a.apiBase = HttpsUrl(hv::ReadSetting(file, section, QStringLiteral("ApiHost"), QString::fromLatin1(kWeChatApiHost)).trimmed());
    // The account counts as unconfigured only when all three fields are blank. If any one is
    // filled in, the format checks below report the first field that is wrong.
    if (a.appId.isEmpty() && a.mchId.isEmpty() && a.key.isEmpty())
        return QStringLiteral("没有配置微信支付账户（程序目录的 PayAccounts.ini [WeChatPay]）！");
    if (!Matches(QStringLiteral("wx[0-9a-f]{16}"), a.appId))
        return QStringLiteral("微信支付账户的 AppId 不正确（应为 wx 加 16 位十六进制数字）！");
    if (!Matches(QStringLiteral("[0-9]{8,12}"), a.mchId))
        return QStringLiteral("微信支付账户的 MchId 不正确（应为商户号数字）！");
    if (!Matches(QStringLiteral("[0-9A-Za-z]{32}"), a.key))
        return QStringLiteral("微信支付账户的 Key 不正确（应为 32 位字母或数字）！");
    if (a.apiBase.isEmpty())
        return QStringLiteral("微信支付账户的 ApiHost 不正确（应为 https:// 地址）！");
    return {};
}

QString ReadAlipay(const QString& file, AlipayAccount& a)
{
    const QString section = QStringLiteral("Alipay");
    a.appId = hv::ReadSetting(file, section, QStringLiteral("AppId")).trimmed();
    a.privateKey = hv::ReadSetting(file, section, QStringLiteral("PrivateKey")).trimmed();
    a.serviceProviderId = hv::ReadSetting(file, section, QStringLiteral("ServiceProviderId")).trimmed();
    a.platformPublicKey = hv::ReadSetting(file, section, QStringLiteral("PlatformPublicKey")).trimmed();
    a.gateway = HttpsUrl(hv::ReadSetting(file, section, QStringLiteral("Gateway"), QString::fromLatin1(kAlipayGateway)).trimmed());
    // Only AppId and PrivateKey decide whether Alipay counts as configured. A blank
    // ServiceProviderId alone fails its format check instead.
    if (a.appId.isEmpty() && a.privateKey.isEmpty())
        return QStringLiteral("没有配置支付宝账户（程序目录的 PayAccounts.ini [Alipay]）！");
    if (!Matches(QStringLiteral("[0-9]{16}"), a.appId))
        return QStringLiteral("支付宝账户的 AppId 不正确（应为 16 位数字）！");
    if (!Matches(QStringLiteral("[0-9]{16}"), a.serviceProviderId))
        return QStringLiteral("支付宝账户的 ServiceProviderId 不正确（应为 16 位数字）！");
    // The sign type is parsed before the private key is checked, because the key is judged against
    // it. A missing value means RSA2, and the comparison ignores case.
    const QString signType = hv::ReadSetting(file, section, QStringLiteral("SignType"), QStringLiteral("RSA2")).trimmed();
    if (signType.compare(QStringLiteral("RSA2"), Qt::CaseInsensitive) == 0)
        a.signType = AlipaySignType::Rsa2;
    else if (signType.compare(QStringLiteral("RSA"), Qt::CaseInsensitive) == 0)
        a.signType = AlipaySignType::Rsa;
    else
        return QStringLiteral("支付宝账户的 SignType 不正确（应为 RSA2 或 RSA）！");
    if (const QString problem = AlipayPrivateKeyProblem(a.privateKey, a.signType); !problem.isEmpty())
        return QStringLiteral("支付宝账户的 PrivateKey 不能使用：%1！").arg(problem);
    if (!AlipayPublicKeyReadable(a.platformPublicKey))
        return QStringLiteral("支付宝账户的 PlatformPublicKey 不正确！");
    if (a.gateway.isEmpty())
        return QStringLiteral("支付宝账户的 Gateway 不正确（应为 https:// 地址）！");
    return {};
}

} // namespace

PaymentAccounts LoadPaymentAccounts(const QString& folder)
{
    PaymentAccounts out;
    const QDir dir(folder);
    const QString file = dir.filePath(QString::fromLatin1(kPayAccountsFile));
    const QFileInfo info(file);
    QString shared;
    // A missing file is reported as both accounts unconfigured, and no further checks run.
    if (!info.exists()) {
        out.weChatProblem = QStringLiteral("没有配置微信支付账户（程序目录的 PayAccounts.ini [WeChatPay]）！");
        out.alipayProblem = QStringLiteral("没有配置支付宝账户（程序目录的 PayAccounts.ini [Alipay]）！");
        return out;
    }
    if (!IsOwnerOnly(file))
        shared = QStringLiteral("PayAccounts.ini 只能允许所有者读写（权限 0600），支付账户未启用！");
    if (shared.isEmpty()) {
        const QString authorities = hv::ReadSetting(file, QStringLiteral("Tls"), QStringLiteral("Authorities")).trimmed();
        if (!authorities.isEmpty()) {
            try {
                // The authorities path is taken relative to the accounts folder. A runtime_error
                // while loading becomes the shared problem text.
                out.trust.authorities = LoadAuthorities(dir.filePath(authorities));
            } catch (const std::runtime_error& e) {
                shared = QString::fromStdString(e.what());
            }
        }
    }
    if (shared.isEmpty()) {
        const QString certProblem = LoadClientCertificate(folder, out.trust);
        // A certificate problem is recorded for WeChat Pay only. It stops ReadWeChat from running
        // below, while Alipay is still read.
        if (!certProblem.isEmpty())
            out.weChatProblem = certProblem;
    }
    if (!shared.isEmpty()) {
        // A shared problem replaces both texts, including any certificate problem, and no account
        // is returned.
        out.weChatProblem = out.alipayProblem = shared;
        return out;
    }
    WeChatAccount w;
    if (out.weChatProblem.isEmpty())
        out.weChatProblem = ReadWeChat(file, w);
    if (out.weChatProblem.isEmpty())
        out.weChat = w;
    AlipayAccount a;
    // Alipay is always read once the shared checks pass, whatever happened with WeChat Pay.
    out.alipayProblem = ReadAlipay(file, a);
    if (out.alipayProblem.isEmpty())
        out.alipay = a;
    return out;
}

} // namespace tenders
