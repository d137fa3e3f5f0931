#pragma once
#include "Alipay.h"
#include "PaymentLink.h"
#include "WeChatPay.h"

#include <QString>
#include <optional>

namespace tenders {

// The file of the program folder that holds the service provider's payment
// accounts. It is an INI file readable by its owner only:
//
//   [WeChatPay]  AppId, MchId, Key, ApiHost (https://…, the platform's by default)
//   [Alipay]     AppId, PrivateKey (PKCS#1 or PKCS#8, one base64 line or PEM),
//                ServiceProviderId, PlatformPublicKey (one base64 line),
//                SignType (RSA2, the default, or RSA), Gateway (https://…/gateway.do)
//   [Tls]        Authorities: a PEM file of the folder with the roots that may
//                sign the platforms' server certificates (the system's when empty)
//
// The merchant's client certificate for WeChat Pay refunds is apiclient_cert.pem
// with apiclient_key.pem in the same folder.
inline constexpr const char* kPayAccountsFile = "PayAccounts.ini";
inline constexpr const char* kWeChatApiHost = "https://api.mch.weixin.qq.com";
inline constexpr const char* kAlipayGateway = "https://openapi.alipay.com/gateway.do";

// The accounts as read: a kind without its account carries the message that
// tells the cashier why it cannot be used.
struct PaymentAccounts {
    std::optional<WeChatAccount> weChat;
    QString weChatProblem;
    std::optional<AlipayAccount> alipay;
    QString alipayProblem;
    TlsTrust trust;
};

PaymentAccounts LoadPaymentAccounts(const QString& folder);

} // namespace tenders
