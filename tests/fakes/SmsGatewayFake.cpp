/*
 * Serves plain HTTP on a loopback port from the Qt event loop, turns each request into a Request
 * and answers as play_ says. Each socket collects its bytes in a "buffer" dynamic property across
 * readyRead calls. serve does nothing until the headers and the Content-Length body are complete.
 * It then records the request once, marking the socket "served", and writes a single response
 * before disconnecting. Each socket deletes itself when it disconnects.
 */
#include "SmsGatewayFake.h"

#include <QHostAddress>
#include <QTcpSocket>

FakeSmsGateway::FakeSmsGateway(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // Every pending connection is taken, because one newConnection signal can stand for
        // several.
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        }
    });
}

bool FakeSmsGateway::listen()
{
    // Port 0 lets the system choose a free port, which baseUrl reads back after a successful
    // listen.
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString FakeSmsGateway::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void FakeSmsGateway::serve(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // The "served" flag stops a later readyRead on the same connection from recording or answering
    // the request a second time.
    if (headerEnd < 0 || socket->property("served").toBool())
        return;
    const QList<QByteArray> headerLines = buffer.left(headerEnd).split('\n');
    qsizetype length = 0;
    Request r;
    // Index 0 is the request line, so it is skipped. trimmed removes the '\r' left over from
    // splitting on '\n'. The 15 is the length of "content-length:".
    for (const QByteArray& line : headerLines.mid(1)) {
        const QByteArray l = line.trimmed();
        r.headers << l;
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
    }
    // Example: if the headers end at offset 100 and Content-Length is 20, the request needs 124
    // bytes, since the blank line's "\r\n\r\n" adds 4.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    socket->setProperty("served", true);
    const QList<QByteArray> requestLine = headerLines.value(0).trimmed().split(' ');
    r.method = requestLine.value(0);
    r.rawTarget = requestLine.value(1);
    const qsizetype q = r.rawTarget.indexOf('?');
    r.path = q < 0 ? r.rawTarget : r.rawTarget.left(q);
    r.body = buffer.mid(headerEnd + 4, length);
    // A POST takes its fields from the body. Any other method takes them from the query after '?'.
    const QByteArray form = r.method == "POST" ? r.body : (q < 0 ? QByteArray() : r.rawTarget.mid(q + 1));
    for (const QByteArray& pair : form.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : QByteArray::fromPercentEncoding(pair.mid(eq + 1));
        // Form values are UTF-8; the query's are kept as their Latin-1 bytes for the test to decode.
        r.fields.addQueryItem(QString::fromUtf8(name),
                              r.method == "POST" ? QString::fromUtf8(value) : QString::fromLatin1(value));
    }
    requests_.append(r);
    // A stalled request is recorded, but its socket stays open and gets no answer.
    if (play_ == Play::Stalled)
        return;
    // POST gets the XML answers and any other method gets the short plain ones. Malformed sends
    // the same cut-off XML to both.
    const bool form_ = r.method == "POST";
    QByteArray body;
    switch (play_) {
    case Play::Accepted:
        body = form_ ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<string xmlns=\"http://tempuri.org/\">2023121300017</string>"
                     : "1";
        break;
    case Play::Refused:
        body = form_ ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<string xmlns=\"http://tempuri.org/\">-4</string>" : "-1";
        break;
    case Play::Malformed:
        body = "<?xml version=\"1.0\"?><string xmlns=\"http://tempuri.org/\">2023121300017</str";
        break;
    // EmptyBody still sends a 200 with Content-Length 0. Stalled has already returned above and is
    // listed only to complete the switch.
    case Play::EmptyBody:
    case Play::Stalled:
        break;
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // The response carries Connection: close, and the disconnect that follows triggers the
    // socket's deleteLater.
    socket->disconnectFromHost();
}
