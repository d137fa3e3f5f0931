#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

// A small update server on 127.0.0.1 for tests. It speaks the remote-function
// protocol of the till: an HTTP POST of {"function": name, "params": {...}}
// answered {"result": "..."} or {"error": "..."}. A test sets what the next
// calls get; every call is recorded.
class FakeUpdateServer : public QObject {
    Q_OBJECT
public:
    struct Call {
        QString path;     // the module path of the URL
        QString function; // "function" of the body
        QJsonObject params;
    };
    // The whole answer to one call: status and raw body.
    struct Reply {
        int status = 200;
        QByteArray body;
    };

    explicit FakeUpdateServer(QObject* parent = nullptr);
    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool listen();
    quint16 port() const { return server_.serverPort(); }
    QString portText() const { return QString::number(port()); }

    // GetVersion answers this version (default "1.0.0.0").
    void setVersion(const QString& version) { version_ = version; }
    // GetVersion answers this error value instead.
    void setError(const QString& text) { error_ = text; }
    // Every call gets this reply verbatim (for malformed answers).
    void setRawReply(const Reply& reply) { raw_ = reply; useRaw_ = true; }
    // Connections are accepted and never answered.
    void setSilent(bool silent) { silent_ = silent; }

    const QList<Call>& calls() const { return calls_; }

private:
    void serve(QTcpSocket* socket);
    Reply answer(const Call& call) const;

    QTcpServer server_;
    QString version_ = QStringLiteral("1.0.0.0");
    QString error_;
    Reply raw_;
    bool useRaw_ = false;
    bool silent_ = false;
    QList<Call> calls_;
};
