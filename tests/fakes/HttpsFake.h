#pragma once
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <functional>

class QSslSocket;

// A small HTTPS/1.1 server on 127.0.0.1 for the payment platforms' fakes. It
// asks for (but does not demand) a client certificate, reads one POST per
// connection and answers what the handler says.
class HttpsFake : public QTcpServer {
    Q_OBJECT
public:
    struct Request {
        QString path;
        QByteArray contentType;
        QByteArray body;
        QSslCertificate clientCertificate; // null when none was shown
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        int delayMs = 0;        // answer this late
        bool dropHalf = false;  // send half the body, then close
    };
    using Handler = std::function<Reply(const Request&)>;

    HttpsFake(QSslCertificate cert, QSslKey key, Handler handler, QObject* parent = nullptr);
    bool listenLocal() { return listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const;
    // Handshakes that failed (a client refusing the certificate, for one).
    int failedHandshakes() const { return failedHandshakes_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QSslSocket* socket);

    QSslCertificate cert_;
    QSslKey key_;
    Handler handler_;
    int failedHandshakes_ = 0;
};
