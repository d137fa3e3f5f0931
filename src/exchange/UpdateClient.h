#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <stdexcept>

namespace exchange {

// A call that did not come back with an answer: no connection, a time-out,
// an HTTP failure or an answer that is not the protocol's.
class RemoteCallError : public std::runtime_error {
public:
    explicit RemoteCallError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// What a remote function answered: a text, or an error value with its text.
struct RemoteResult {
    bool isError = false;
    QString text;
};

using RemoteParams = QList<QPair<QString, QString>>;

// What an answer body of the application server says: {"result": "..."} or
// {"error": ...}. Throws RemoteCallError when the body is not the protocol's.
RemoteResult ReadRemoteAnswer(const QByteArray& body);

// The application-server client: remote function calls over HTTP. A call is
// a POST of {"function": name, "params": {name: text, ...}} to
// http://address:port + module path; the server answers {"result": "..."} or
// {"error": "..."}. Synchronous; no proxy; send and receive time-outs of 6 s.
class AppServerClient {
public:
    static constexpr int kTimeoutMs = 6000;

    void setServerAddress(const QString& address) { address_ = address; }
    void setServerPort(const QString& port) { port_ = port; }
    void setModulePath(const QString& path) { modulePath_ = path; }
    QString url() const;

    // Throws RemoteCallError when the call gets no protocol answer.
    RemoteResult call(const QString& function, const RemoteParams& params = {}) const;

private:
    QString address_;
    QString port_ = QStringLiteral("81");
    QString modulePath_ = QStringLiteral("/aa");
};

} // namespace exchange
