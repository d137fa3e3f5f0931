#pragma once
#include "BackOffice.h"
#include "Db.h"
#include "ScriptedPrompter.h"
#include "ServerLink.h"
#include "TestEnv.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace sltest {

// The account-set database every test's back office holds.
inline const QString kShopDb = QStringLiteral("tavmo_shop");

// A back office of one kind that a test owns alone: a folder for the embedded
// back office, or a private PostgreSQL cluster (msdb is one name per server,
// so tests running side by side must not share a server).
class Site {
public:
    explicit Site(bool embedded);
    ~Site();
    bool embedded() const { return embedded_; }
    // False when the private cluster did not start.
    bool ready() const { return ready_; }
    bo::Target target() const;
    QString serverName() const { return target().serverName; }

    // A connection with the administrator's rights on msdb, the account-set
    // database or the resolution database.
    hv::Db openAdmin(const QString& database) const;

    // The resolution database on this site, with these DNS -> IP rows.
    void createResolveDatabase(const QList<QPair<QString, QString>>& rows) const;
    // Removes the table Tavmo_DNS so that every lookup raises.
    void breakResolveDatabase() const;

    // PostgreSQL only: stop and start the private cluster.
    void stopServer();
    bool startServer();
    // PostgreSQL only: the private cluster, to freeze it (testenv::FrozenServer).
    const testenv::PrivateCluster& cluster() const { return *cluster_; }

private:
    bool embedded_;
    bool ready_ = false;
    QTemporaryDir folder_;
    std::unique_ptr<testenv::PrivateCluster> cluster_;
};

// The shown boxes as "kind|title|icon|text", for comparing whole sequences.
QStringList boxes(const ScriptedPrompter& p);
QString box(const QString& title, hv::Icon icon, const QString& text);

// Writes the POS.ini connection keys (the password scrambled) and the
// resolution settings pointing at the site.
void writeConnection(const QString& ini, const QString& serverName, const QString& login, const QString& password,
                     const QString& dbName = {});
void writeResolveSettings(const QString& ini, const QString& host);

} // namespace sltest
