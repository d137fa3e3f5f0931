/*
 * Sets up the back office a test owns, either an embedded one kept in a temporary folder or a
 * private PostgreSQL cluster started in the constructor. It then gives tests a connection target,
 * administrator connections, and stop and start control over that cluster. It also turns prompter
 * output into strings that tests can compare, and writes POS.ini connection and resolve keys.
 */
#include "Site.h"

#include "IniFile.h"

#include <QDir>
#include <gtest/gtest.h>

namespace sltest {

namespace {
QString adminPassword()
{
    // Falls back to a fixed default when the environment does not set the administrator password.
    return qEnvironmentVariable("TAVMO_PG_PASSWORD", QStringLiteral("tavmo"));
}
} // namespace

Site::Site(bool embedded) : embedded_(embedded)
{
    // The folder is created for both kinds. Setting TAVMO_KEEP_TEST_DIRS keeps it on disk after
    // the test.
    folder_.setAutoRemove(!qEnvironmentVariableIsSet("TAVMO_KEEP_TEST_DIRS"));
    if (embedded_) {
        // For the embedded kind, readiness means only that the temporary folder could be created.
        ready_ = folder_.isValid();
        return;
    }
    cluster_ = std::make_unique<testenv::PrivateCluster>();
    ready_ = cluster_->start();
}

Site::~Site() = default;

bo::Target Site::target() const
{
    if (embedded_)
        return {folder_.path(), QStringLiteral("sa"), QString()};
    return {cluster_->host(), QStringLiteral("postgres"), adminPassword()};
}

hv::Db Site::openAdmin(const QString& database) const
{
    const bo::Target t = target();
    // Each call opens a new connection; callers close it when done.
    return hv::ServerLink::openBackOffice(t.serverName, t.login, t.password, database, 5, {});
}

void Site::createResolveDatabase(const QList<QPair<QString, QString>>& rows) const
{
    bo::CreateResolveDatabase(target(), rows);
}

void Site::breakResolveDatabase() const
{
    hv::Db db = openAdmin(QStringLiteral("tavmo_dns"));
    db.exec(QStringLiteral("drop table Tavmo_DNS"));
    db.close();
}

void Site::stopServer()
{
    // Does nothing for the embedded kind, which has no cluster.
    if (!cluster_)
        return;
    // The cluster runs without synchronous commits and stops like a crash:
    // write everything down first so that only the connections are lost.
    hv::Db admin = openAdmin(QStringLiteral("postgres"));
    admin.exec(QStringLiteral("checkpoint"));
    admin.close();
    cluster_->stop();
}

bool Site::startServer()
{
    // Always false for the embedded kind.
    return cluster_ && cluster_->start();
}

QString box(const QString& title, hv::Icon icon, const QString& text)
{
    // Example: title "T", an icon whose int value is 2 and text "x" give "T|2|x".
    return title + u'|' + QString::number(static_cast<int>(icon)) + u'|' + text;
}

QStringList boxes(const ScriptedPrompter& p)
{
    QStringList out;
    for (const auto& s : p.shown())
        out << (s.kind == QLatin1String("message") ? box(s.title, s.icon, s.text) : s.kind + u'|' + s.text);
    return out;
}

void writeConnection(const QString& ini, const QString& serverName, const QString& login, const QString& password,
                     const QString& dbName)
{
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("ServerName"), serverName));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginName"), login));
    // The password is stored scrambled; the link must unscramble it when reading.
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginPwd"), hv::ScrambleLoginPwd(password)));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("DBName"), dbName));
}

void writeResolveSettings(const QString& ini, const QString& host)
{
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Resolve"), QStringLiteral("BackOfficeHost"), host));
    // Both lookup variants point at the same host.
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Resolve"), QStringLiteral("DnsFileHost"), host));
}

} // namespace sltest
