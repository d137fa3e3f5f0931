/*
 * Starts one POST in the background to the Alipay gateway, but only when the Alipay account is set
 * and either shop option is non-blank, and returns whether it started.
 */
#include "GatewayWarmUp.h"

#include "ServerOptions.h"

#include <QThread>
#include <memory>

namespace tenders {

bool StartGatewayWarmUp(const hv::Db& current, const PaymentAccounts& accounts)
{
    if (!accounts.alipay)
        return false;
    if (hv::OptionValue(current, QStringLiteral("Alipay_AuthCode")).trimmed().isEmpty() &&
        hv::OptionValue(current, QStringLiteral("WeiXin_MachineId")).trimmed().isEmpty())
        return false;
    const QUrl gateway = accounts.alipay->gateway;
    const TlsTrust trust = ServerTrustOnly(accounts.trust);
    // The gateway and trust are copied into the lambda because the thread runs on after this call
    // returns.
    QThread* thread = QThread::create([gateway, trust] {
        const PaymentControl control;
        PaymentLink link(trust, control);
        link.post(gateway, QByteArrayLiteral("application/x-www-form-urlencoded;charset=utf-8"), QByteArrayLiteral("OK"));
    });
    // The thread object deletes itself once it finishes, and nothing joins it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

} // namespace tenders
