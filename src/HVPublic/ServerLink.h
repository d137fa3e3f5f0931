#pragma once
#include "Db.h"
#include "Prompter.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace hv {

// True when a back-office server name means the embedded back office: a path
// (absolute, or starting with ".") of a folder that is not a PostgreSQL socket
// folder. Anything else is "host[,port]" of PostgreSQL.
bool IsEmbeddedBackOffice(const QString& serverName);

// The connection keys of POS.ini [Connection], the password unscrambled.
struct ConnectionSettings {
    QString serverName;
    QString login;
    QString password;
    QString dbName;
};

// Where the last address of a dynamic server name is remembered.
enum class ResolveVariant {
    BackOffice, // POS.ini [System] ServerIP; a failed lookup says "解析域名不成功!"
    DnsFile,    // DNS.ini [DNS] ServerIP and Error; nothing is shown
};

// The address-resolution service: a database of the same kind as the back
// office, reached with these settings (POS.ini [Resolve], defaults below).
struct ResolveSettings {
    QString suffix = QStringLiteral(".TAVMO.CN"); // nine characters, compared upper-cased
    QString backOfficeHost = QStringLiteral("dns1.tavmo.cn");
    QString dnsFileHost = QStringLiteral("dns2.tavmo.cn");
    QString login = QStringLiteral("tavmo_dns_f");
    QString password = QStringLiteral("71360482");
    QString database = QStringLiteral("tavmo_dns");
};

// How often a till checks its back-office link while it runs.
inline constexpr int kKeepAliveIntervalMs = 30000;

inline const QString kNetworkFaultText = QStringLiteral("网络故障！，系统自动切换到『断网销售』模式。");

// The back-office connection conServer, the local store conClient and the
// process-wide sale mode. Mode-dependent queries run on current().
class ServerLink {
public:
    ServerLink(QString programFolder, Prompter& prompter, const Clock& clock);
    ~ServerLink();

    const QString& folder() const { return folder_; }
    QString iniPath() const { return folder_ + QStringLiteral("POS.ini"); }
    Prompter& prompter() const { return prompter_; }
    const Clock& clock() const { return clock_; }

    const Db& server() const { return server_; }
    const Db& store() const { return store_; }
    void setStore(Db store) { store_ = std::move(store); }
    bool isOnline() const { return online_; }
    void setOnline(bool online) { online_ = online; }
    const Db& current() const { return online_ ? server_ : store_; }

    ConnectionSettings readSettings() const;
    ResolveSettings readResolveSettings() const;

    // Opens conServer on the server name (resolved by the back-office variant)
    // with the database; an empty one means no database (see openBackOffice).
    // kConnectTimeoutSeconds; false on any failure, without a message.
    bool connectServer(const QString& serverName, const QString& login, const QString& database, const QString& password);
    // A throw-away connection without database, 15 s time-out.
    bool testServerConnection(const QString& serverName, const QString& login, const QString& password);
    // A path starting with "." becomes the same path inside the program folder.
    QString resolveServerName(const QString& name, ResolveVariant variant);
    // Throws DbError when the resolution database cannot be queried.
    QString lookupDynamicAddress(const QString& key, const QString& host);

    struct AccountSet {
        QString dbName;
        bool seleStore = false;
    };
    // On conServer connected to msdb; shows its messages and returns nullopt on
    // failure (an AccountSet that cannot be read counts as no account set).
    std::optional<AccountSet> selectAccountSet();
    bool useDatabase(const QString& dbName);

    // "11/": to offline always works; to online reconnects and shows the
    // reason + " 切换到『连网销售』模式失败。" on failure.
    bool switchSaleMode(bool toOnline);
    // Reopens conServer on the account database of POS.ini. Never throws.
    void reconnectServer();
    // Before every online save and every bill of an upload: keeps conServer
    // when it answers a round trip within kProbeBound, and reconnects it
    // (reconnectServer) only when it does not, after a connection error
    // among others. Never throws; true when conServer is open afterwards.
    bool ensureServerLink();
    // conServer keeps the column lists of the back office's tables across
    // reconnections to the same database; after a failed save they are read again.
    void forgetServerColumns() { serverColumns_->clear(); }
    // Business time: the server's clock online, the local clock offline.
    QDateTime businessTime() const;
    // The 30 s probe: "select getdate()" within kProbeBound. A failed probe
    // reopens conServer, and when that fails too the till goes offline as
    // for a lost connection (handleTopLevelError). Returns true when the sale
    // mode changed.
    bool keepAliveTick();
    // The self-service checkout's probe, whatever the sale mode: offline it
    // reopens the link from the settings and sells online again when that
    // works; online a failed probe reopens the link, and when that fails too
    // the kiosk sells offline. Nothing is shown. True when the sale mode changed.
    bool keepAliveAlways();
    // After a back-office error: when the connection is lost and cannot be
    // reopened, the till goes offline (nothing is shown) and true is returned.
    bool goOfflineIfLost(const DbError& error);
    // The program-wide handler of errors that reach the event loop. For a lost
    // back-office connection it reopens conServer, and when that fails shows
    // "网络故障！，系统自动切换到『断网销售』模式。" and goes offline. Returns
    // true when the sale mode changed.
    bool handleTopLevelError(const DbError& error);

    // Opens a back-office connection on a resolved data source: the embedded
    // back office opens <folder>/<database>.db (msdb.db without a database) and
    // never creates a file; PostgreSQL opens the database ("postgres" without
    // one) checking login and password. Throws DbError.
    static Db openBackOffice(const QString& dataSource, const QString& login, const QString& password,
                             const QString& database, int timeoutSeconds, const QString& connectionName);

private:
    // What conServer was opened with, so that it can be reopened as it was.
    struct Target {
        QString dataSource; // resolved
        QString login;
        QString password;
        QString database;
    };
    // Closes conServer and opens it again on target_; false when that fails.
    bool reopenServer();
    // A lost link: reopen it, or say so and go offline. True when the mode changed.
    bool reopenOrGoOffline();
    // Makes an opened connection conServer; the kept column lists go when the target changes.
    void adoptServer(Db opened, const Target& target);

    QString folder_;
    Prompter& prompter_;
    const Clock& clock_;
    Target target_;
    Db server_;
    std::shared_ptr<ColumnCache> serverColumns_ = std::make_shared<ColumnCache>();
    Db store_;
    bool online_ = false;
    bool reconnecting_ = false;
};

// The connect dialog "配置服务器连接": the rules behind its widget.
class ConnectDialogSession {
public:
    explicit ConnectDialogSession(ServerLink& link);
    QString serverName;
    QString login = QStringLiteral("sa");
    QString password;
    // "确定": true when the keys were written and the dialog closes.
    bool confirm();

private:
    ServerLink& link_;
};

} // namespace hv
