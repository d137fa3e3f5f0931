#pragma once
#include "Operators.h"

#include <QString>
#include <memory>

// The office's HTTP server: sessions, the forms' checks and the pages over the
// rules of src/office. Each request thread keeps its own database connection.
namespace officeweb {

struct OfficeConfig {
    QString serverName;   // a folder (embedded back office) or a PostgreSQL host
    QString login, password;
    QString dbName;
    QString certFile, keyFile; // both given: HTTPS
    QString chartJsFile = QStringLiteral("/usr/share/javascript/chart.js/chart.min.js");
    int idleMinutes = 30;      // a session unused this long ends
    int threads = 4;
};

class OfficeServer {
public:
    // Opens the back office once (its office tables made when missing);
    // throws hv::DbError or office::Refused with a text for the person.
    explicit OfficeServer(OfficeConfig config);
    ~OfficeServer();
    OfficeServer(const OfficeServer&) = delete;
    OfficeServer& operator=(const OfficeServer&) = delete;

    // Binds host:port (port 0 picks a free one); returns the port, or -1.
    int bind(const QString& host, int port);
    // Serves until stop(); returns false when serving failed.
    bool run();
    void stop();
    bool https() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace officeweb
