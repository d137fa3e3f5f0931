/*
 * Carries out remote function calls to the application server. url() builds the endpoint from
 * address, port and module path. call() turns the function name and named parameters into a JSON
 * body, POSTs it, and blocks in a local event loop until the reply finishes or a guard timer
 * fires. ReadRemoteAnswer then turns the body into a RemoteResult. Any failure before a protocol
 * answer is thrown as RemoteCallError, while an {"error": ...} answer is returned rather than
 * thrown.
 */
#include "UpdateClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace exchange {

QString AppServerClient::url() const
{
    QString path = modulePath_;
    // A module path set as "tavmo" becomes "/tavmo", so the port and path never run together.
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    // An IPv6 literal needs brackets in a URL.
    const QString host = address_.contains(u':') ? u'[' + address_ + u']' : address_;
    return QStringLiteral("http://%1:%2%3").arg(host, port_, path);
}

RemoteResult AppServerClient::call(const QString& function, const RemoteParams& params) const
{
    // StrictMode makes a malformed address fail isValid() instead of being tolerantly parsed. A
    // blank or all-space address is refused on its own, even when the URL parses.
    const QUrl target(url(), QUrl::StrictMode);
    if (!target.isValid() || address_.trimmed().isEmpty())
        throw RemoteCallError(QStringLiteral("服务器地址不正确：") + url());
    // QNetworkAccessManager and the local QEventLoop need an application object.
    if (!QCoreApplication::instance())
        throw RemoteCallError(QStringLiteral("程序尚未初始化网络"));

    QJsonObject named;
    // QJsonObject::insert replaces, so a parameter name given twice keeps only its last value.
    for (const auto& [name, value] : params)
        named.insert(name, value);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("function"), function},
                                                      {QStringLiteral("params"), named}})
                                .toJson(QJsonDocument::Compact);

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    // Redirects are not followed, so a 3xx answer fails the status check below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The transfer is aborted when no data moves for kTimeoutMs.
    request.setTransferTimeout(kTimeoutMs);

    // The reply is declared after the manager, so it is deleted before the manager at scope end.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    // Send and receive each get their time-out; the whole call never waits longer than both.
    guard.start(2 * kTimeoutMs);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Network and timer events still run, but keyboard and mouse input is held back until the call
    // returns.
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    // An unfinished reply here means the guard timer ended the loop.
    if (!reply->isFinished()) {
        reply->abort();
        throw RemoteCallError(QStringLiteral("连接服务器超时"));
    }
    if (reply->error() != QNetworkReply::NoError)
        throw RemoteCallError(reply->errorString());
    // toInt() gives 0 when the attribute is absent, which also fails the 200 check.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        throw RemoteCallError(QStringLiteral("服务器返回 HTTP %1").arg(status));

    return ReadRemoteAnswer(reply->readAll());
}

RemoteResult ReadRemoteAnswer(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !answer.isObject())
        throw RemoteCallError(QStringLiteral("服务器的应答格式不正确"));
    const QJsonObject o = answer.object();
    // "error" wins over "result". A non-string error value is turned into text through QVariant,
    // so a number 5 becomes "5".
    if (o.contains(QStringLiteral("error")))
        return {true, o.value(QStringLiteral("error")).toVariant().toString()};
    const QJsonValue result = o.value(QStringLiteral("result"));
    if (!result.isString())
        throw RemoteCallError(QStringLiteral("服务器的应答格式不正确"));
    return {false, result.toString()};
}

} // namespace exchange
