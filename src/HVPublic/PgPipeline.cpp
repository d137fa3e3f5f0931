#include "Db.h"
#include "SqlDialect.h"

#include <QDate>
#include <QLocale>

#include <libpq-fe.h>

#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The PostgreSQL side below the driver: statements sent with their values as
// protocol parameters, a bill's writes pipelined, and the watchdog that holds
// every blocking call on a server to its time bound.
namespace hv {

namespace {

// A value as PostgreSQL reads it from text; dates are the till's wall-clock
// time, as the server's timestamp columns keep them.
QByteArray serverText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return sqliteDateText(v.toDateTime()).toUtf8();
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return v.toString().toUtf8();
    }
}

// The pipeline open on this thread, if any; BoundStatement queues into it.
thread_local Pipeline* openPipeline = nullptr;

// The innermost BoundedCall held on this thread.
thread_local const BoundedCall* heldBound = nullptr;

// Cuts the links whose bound passed. Shutting a socket down wakes a call
// blocked on it wherever libpq or the driver waits, and libpq then drops the
// link as closed by the server. Each armed socket is held as a duplicate, so
// a socket that libpq closes meanwhile is never confused with a newer one
// under the same number.
class Watchdog {
public:
    using Time = std::chrono::steady_clock::time_point;

    static Watchdog& instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    // 0 when the socket cannot be watched (no descriptor left).
    quint64 arm(int socket, Time deadline)
    {
        const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return 0;
        std::lock_guard lock(mutex_);
        const quint64 ticket = next_++;
        entries_.emplace(ticket, Entry{copy, deadline, false});
        // Bounds are mostly alike, so a new deadline rarely comes before the
        // one the watchdog sleeps towards: waking it for every statement would
        // cost two thread switches per statement on a busy till.
        if (deadline < wakeAt_)
            changed_.notify_one();
        return ticket;
    }

    bool expired(quint64 ticket)
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(ticket);
        return it != entries_.end() && it->second.cut;
    }

    void disarm(quint64 ticket)
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(ticket);
        if (it == entries_.end())
            return;
        ::close(it->second.socket);
        entries_.erase(it);
    }

    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            changed_.notify_one();
        }
        thread_.join();
    }

private:
    struct Entry {
        int socket;
        Time deadline;
        bool cut;
    };

    Watchdog() : thread_([this] { run(); }) {}

    void run()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            Time next = Time::max();
            for (const auto& [ticket, e] : entries_)
                if (!e.cut && e.deadline < next)
                    next = e.deadline;
            wakeAt_ = next;
            if (next == Time::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
            wakeAt_ = Time::min();
            const Time now = std::chrono::steady_clock::now();
            for (auto& [ticket, e] : entries_) {
                if (!e.cut && e.deadline <= now) {
                    ::shutdown(e.socket, SHUT_RDWR);
                    e.cut = true;
                }
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<quint64, Entry> entries_;
    quint64 next_ = 1;
    Time wakeAt_ = Time::min(); // the deadline the watchdog sleeps towards; min while it is awake
    bool quit_ = false;
    std::thread thread_;
};

QString timeOutText(std::chrono::milliseconds bound)
{
    return QStringLiteral("服务器在%1秒内没有应答，连接已断开").arg((bound.count() + 999) / 1000);
}

// Answers are read after this many queued statements at the latest, so that
// neither side's socket buffer fills while the other waits.
constexpr int kPipelineDepth = 256;

} // namespace

BoundStatement::BoundStatement(const Db& db, const QString& sql) : db_(db)
{
    const QString rendered = db.render(sql);
    names_ = ParameterNames(sql);
    if (db.kind() != DbKind::PostgreSQL) {
        query_ = db.prepare(sql);
        return;
    }
    QString text;
    qsizetype last = 0;
    dialect::ForEachParameter(rendered, [&](qsizetype begin, qsizetype end) {
        text += rendered.mid(last, begin - last);
        text += u'$' + QString::number(names_.indexOf(rendered.mid(begin, end - begin)) + 1);
        last = end;
    });
    serverText_ = (text + rendered.mid(last)).toUtf8();
    values_.resize(names_.size());
}

void BoundStatement::bind(qsizetype k, const QVariant& value)
{
    if (db_.kind() == DbKind::PostgreSQL)
        values_.at(k) = Db::storable(value, DbKind::PostgreSQL);
    else
        Db::bind(query_, names_.at(k), value, db_.kind());
}

void BoundStatement::bind(const QString& name, const QVariant& value)
{
    const qsizetype k = names_.indexOf(name.startsWith(u':') ? name : u':' + name);
    if (k < 0)
        throw DbError(QStringLiteral("找不到参数：%1").arg(name));
    bind(k, value);
}

void BoundStatement::exec()
{
    if (db_.kind() != DbKind::PostgreSQL) {
        db_.execPrepared(query_);
        return;
    }
    PGconn* conn = db_.pgConnection();
    if (!conn)
        throw DbError(QStringLiteral("数据库连接已断开"), true);
    std::vector<QByteArray> texts(values_.size());
    std::vector<const char*> pointers(values_.size(), nullptr);
    for (size_t k = 0; k < values_.size(); ++k) {
        if (values_[k].isValid() && !values_[k].isNull()) {
            texts[k] = serverText(values_[k]);
            pointers[k] = texts[k].constData();
        }
    }
    const int count = static_cast<int>(pointers.size());
    if (openPipeline && openPipeline->conn_ == conn) {
        {
            BoundedCall call(db_, db_.timeBound());
            if (!PQsendQueryParams(conn, serverText_.constData(), count, nullptr, pointers.data(), nullptr, nullptr, 0))
                throw call.failure(DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), db_.connectionBroken()));
        }
        openPipeline->queued();
        return;
    }
    BoundedCall call(db_, db_.timeBound());
    PGresult* r = PQexecParams(conn, serverText_.constData(), count, nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        PQclear(r);
        return;
    }
    const QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
    PQclear(r);
    throw call.failure(DbError(text.isEmpty() ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : text, db_.connectionBroken()));
}

Pipeline::Pipeline(const Db& db) : db_(db)
{
    PGconn* conn = db.pgConnection();
    if (!conn)
        return;
    bound_ = std::make_unique<BoundedCall>(db, db.timeBound());
    if (!PQenterPipelineMode(conn))
        throw bound_->failure(DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), db.connectionBroken()));
    conn_ = conn;
    outer_ = openPipeline;
    openPipeline = this;
}

Pipeline::~Pipeline()
{
    abandon();
}

Pipeline* Pipeline::openOn(const Db& db)
{
    if (!openPipeline || db.kind() != DbKind::PostgreSQL)
        return nullptr;
    PGconn* conn = db.pgConnection();
    for (Pipeline* p = openPipeline; p; p = p->outer_)
        if (p->conn_ == conn && !p->finished_)
            return p;
    return nullptr;
}

void Pipeline::queue(const char* statement)
{
    if (!PQsendQueryParams(conn_, statement, 0, nullptr, nullptr, nullptr, nullptr, 0))
        throw bound_->failure(DbError(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), db_.connectionBroken()));
    queued();
}

void Pipeline::abandon()
{
    if (!conn_ || finished_)
        return;
    // The answers still have to be read before the driver may use the
    // connection again (to roll back).
    collect();
    leave();
}

void Pipeline::queued()
{
    if (++pending_ < kPipelineDepth)
        return;
    const QString error = collect();
    if (!error.isEmpty())
        throw bound_->failure(DbError(error, db_.connectionBroken()));
}

QString Pipeline::collect()
{
    QString firstError;
    if (!PQpipelineSync(conn_))
        return QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    // Each statement's answers end with a null result; the sync ends them all.
    int ends = 0;
    while (ends <= pending_ + 1) {
        PGresult* r = PQgetResult(conn_);
        if (!r) {
            if (PQstatus(conn_) == CONNECTION_BAD)
                break;
            ++ends;
            continue;
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_FATAL_ERROR && firstError.isEmpty())
            firstError = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        if (status == PGRES_PIPELINE_SYNC)
            break;
    }
    if (firstError.isEmpty() && PQstatus(conn_) == CONNECTION_BAD)
        firstError = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    pending_ = 0;
    return firstError;
}

void Pipeline::leave()
{
    PQexitPipelineMode(conn_);
    openPipeline = outer_;
    finished_ = true;
    bound_.reset();
}

void Pipeline::finish()
{
    if (!conn_ || finished_)
        return;
    const QString error = collect();
    const DbError failure = bound_->failure(DbError(error, db_.connectionBroken()));
    leave();
    if (!error.isEmpty())
        throw failure;
}

BoundedCall::BoundedCall(const Db& db, std::chrono::milliseconds bound) : bound_(bound)
{
    conn_ = db.pgConnection();
    if (!conn_)
        return;
    for (const BoundedCall* b = heldBound; b; b = b->previous_) {
        if (b->conn_ == conn_) {
            outer_ = b->governing();
            break;
        }
    }
    previous_ = heldBound;
    heldBound = this;
    if (outer_)
        return;
    const int socket = PQsocket(conn_);
    if (socket >= 0)
        ticket_ = Watchdog::instance().arm(socket, std::chrono::steady_clock::now() + bound);
}

BoundedCall::~BoundedCall()
{
    if (!conn_)
        return;
    heldBound = previous_;
    if (ticket_)
        Watchdog::instance().disarm(ticket_);
}

bool BoundedCall::expired() const
{
    const BoundedCall* g = governing();
    return g->ticket_ && Watchdog::instance().expired(g->ticket_);
}

DbError BoundedCall::failure(DbError error) const
{
    if (expired())
        return DbError(timeOutText(governing()->bound_), true);
    return error;
}

void BoundedCall::check() const
{
    if (expired())
        throw DbError(timeOutText(governing()->bound_), true);
}
} // namespace hv
