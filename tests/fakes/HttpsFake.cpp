/*
 * Serves HTTPS on the loopback address for the payment fakes. incomingConnection wraps each
 * accepted descriptor in a QSslSocket carrying the server certificate and key, queries but does
 * not require a peer certificate, and starts the handshake. serve then collects bytes on every
 * readyRead. Once the headers and the Content-Length body have arrived, it calls the handler once,
 * writes the reply, now or after a delay, and closes the connection.
 */
#include "HttpsFake.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

HttpsFake::HttpsFake(QSslCertificate cert, QSslKey key, Handler handler, QObject* parent)
    : QTcpServer(parent), cert_(std::move(cert)), key_(std::move(key)), handler_(std::move(handler))
{
}

QString HttpsFake::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

void HttpsFake::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration tls = socket->sslConfiguration();
    tls.setLocalCertificate(cert_);
    tls.setPrivateKey(key_);
    tls.setPeerVerifyMode(QSslSocket::QueryPeer);
    socket->setSslConfiguration(tls);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Only errors before encryption count as failed handshakes; errors on an established
    // connection are not counted.
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (!socket->isEncrypted())
            ++failedHandshakes_;
    });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
    socket->startServerEncryption();
}

void HttpsFake::serve(QSslSocket* socket)
{
    // The partial request is kept as a socket property because readyRead can deliver it in several
    // pieces.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // The served flag makes any later data on the same connection get ignored, so there is one
    // request per connection.
    if (headerEnd < 0 || socket->property("served").toBool())
        return;
    const QList<QByteArray> headerLines = buffer.left(headerEnd).split('\n');
    qsizetype length = 0;
    Request request;
    for (const QByteArray& line : headerLines) {
        const QByteArray l = line.trimmed();
        // Header names are matched case-insensitively; 15 is the length of "content-length:". A
        // request without this header is treated as having no body.
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
        if (l.toLower().startsWith("content-type:"))
            request.contentType = l.mid(13).trimmed();
    }
    if (buffer.size() < headerEnd + 4 + length)
        return;
    socket->setProperty("served", true);
    // The path is the second token of the request line: "POST /pay/micropay HTTP/1.1" gives
    // "/pay/micropay".
    request.path = QString::fromUtf8(headerLines.value(0).trimmed().split(' ').value(1));
    request.body = buffer.mid(headerEnd + 4, length);
    request.clientCertificate = socket->peerCertificate();
    const Reply reply = handler_(request);

    // Content-Length always gives the full body size, so a dropHalf reply leaves the client short
    // of the promised bytes.
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error") +
                            "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                            QByteArray::number(reply.body.size()) + "\r\n\r\n";
    // The delayed send may run after the client has disconnected and the socket has been deleted;
    // QPointer turns that into a no-op.
    QPointer<QSslSocket> guarded(socket);
    auto send = [guarded, head, reply] {
        if (!guarded)
            return;
        guarded->write(head + (reply.dropHalf ? reply.body.left(reply.body.size() / 2) : reply.body));
        guarded->flush();
        guarded->disconnectFromHost();
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}
