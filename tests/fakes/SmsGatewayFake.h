#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrlQuery>

// A text-message gateway on 127.0.0.1 (plain HTTP) for tests. It takes the
// form post of "/webservice.asmx/mt" and the GET of "/SDK/Sms_Send.asp",
// records each request and answers as the test set it.
class FakeSmsGateway : public QObject {
    Q_OBJECT
public:
    enum class Play {
        Accepted,   // form post: <string>id</string>; GET: a positive number
        Refused,    // an answer with "-": <string>-4</string>, or "-1"
        Malformed,  // form post: XML cut off; GET: same text (no "-")
        EmptyBody,  // 200 with nothing in it
        Stalled,    // the request is read and never answered
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QUrlQuery fields; // the form's or the query's fields, decoded (UTF-8 form, GBK query as bytes)
        QByteArray rawTarget;
        QByteArray body;
        QList<QByteArray> headers;
    };

    explicit FakeSmsGateway(QObject* parent = nullptr);
    bool listen();
    QString baseUrl() const;
    void play(Play p) { play_ = p; }
    const QList<Request>& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    Play play_ = Play::Accepted;
    QList<Request> requests_;
};
