/*
 * Answers JSON remote-function calls over HTTP on a loopback port, from the Qt event loop. Bytes
 * gather per socket in a "buffer" property until the headers and the Content-Length body are
 * complete. serve then records a Call, sends the Reply that answer builds from the current
 * settings, and closes the connection.
 */
#include "UpdateServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>

FakeUpdateServer::FakeUpdateServer(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        }
    });
}

bool FakeUpdateServer::listen()
{
    return server_.listen(QHostAddress::LocalHost, 0);
}

void FakeUpdateServer::serve(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> headerLines = buffer.left(headerEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray& line : headerLines) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
    }
    if (buffer.size() < headerEnd + 4 + length)
        return;
    // silent_ is checked only once the whole request has arrived. Nothing is recorded and the
    // socket stays open.
    if (silent_)
        return;
    const QList<QByteArray> requestLine = headerLines.value(0).trimmed().split(' ');
    // A body that is not a JSON object parses to an empty object. function and params then come
    // out empty, and answer reports "unknown function".
    const QJsonObject body = QJsonDocument::fromJson(buffer.mid(headerEnd + 4, length)).object();
    Call call{QString::fromUtf8(requestLine.value(1)), body.value(QStringLiteral("function")).toString(),
              body.value(QStringLiteral("params")).toObject()};
    calls_.append(call);
    const Reply reply = answer(call);
    // Any status other than 200 goes out with the reason " Error". Only setRawReply can produce
    // one.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error") +
                     "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
    socket->write(out);
    socket->disconnectFromHost();
}

FakeUpdateServer::Reply FakeUpdateServer::answer(const Call& call) const
{
    // A raw reply replaces every answer below, whatever the call.
    if (useRaw_)
        return raw_;
    QJsonObject o;
    if (call.function != QStringLiteral("AutoUpdate"))
        o.insert(QStringLiteral("error"), QStringLiteral("unknown function"));
    else if (call.params.value(QStringLiteral("function")).toString() != QStringLiteral("GetVersion"))
        o.insert(QStringLiteral("result"), QStringLiteral("OK"));
    else if (!error_.isEmpty())
        o.insert(QStringLiteral("error"), error_);
    else
        o.insert(QStringLiteral("result"), version_);
    return {200, QJsonDocument(o).toJson(QJsonDocument::Compact)};
}
