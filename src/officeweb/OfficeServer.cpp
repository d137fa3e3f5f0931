/*
 * Serves the back office over HTTP or HTTPS with cpp-httplib. The constructor prepares the
 * database, reads the static files and builds the server, then routes() registers every page; bind
 * and run must follow in that order, and stop ends run. Each page handler goes through guarded. It
 * finds the session from its cookie, reloads the operator and checks the form token and the right.
 * It then runs the handler with a Call on the thread's own database connection. Sessions live in a
 * hash shared by the request threads under one mutex.
 */
#include "OfficeServer.h"

#include "BackOffice.h"
#include "ChangeLog.h"
#include "GoodsImport.h"
#include "Pages.h"
#include "Promotions.h"

#include <httplib.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace officeweb {

namespace {

using office::Right;

// The cookie holding the session token, which is the key of the sessions hash.
const char* const kSessionCookie = "tavmo_office";
// The sign-in page sets this and puts the same value in its form; POST /login goes on only when
// both match.
const char* const kFormCookie = "tavmo_office_form"; // the sign-in form's token before any session
// A goods file to import is the largest thing a form sends.
constexpr std::size_t kLargestBody = office::kLargestImportFile + (1 << 20);
// Rows per page for goods search, cards, a card's journal and the change log.
constexpr int kPageSize = 50;
// Most bills the bill list shows; one more is fetched to tell whether there are more.
constexpr int kBillsShown = 500;

// toStdString encodes as UTF-8.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Reads the bytes as UTF-8; the size is passed so embedded zero bytes are kept.
QString text(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A field of a query, a form, or a multipart form (the file upload's other fields).
QString param(const httplib::Request& req, const char* name)
{
    // Query and urlencoded fields come first. A multipart part counts as a field only when it has
    // no file name, so an uploaded file never reads as text.
    if (req.has_param(name))
        return text(req.get_param_value(name));
    if (req.is_multipart_form_data() && req.has_file(name) && req.get_file_value(name).filename.empty())
        return text(req.get_file_value(name).content);
    return {};
}

// Eight 32-bit words from the system's random source: 32 bytes, written as 64 hex characters.
QString randomToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// Compares every character even after a mismatch, so the time taken does not depend on where the
// tokens differ. An empty token never matches, so a missing cookie and a missing field do not pass
// as equal.
bool sameToken(const QString& a, const QString& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    unsigned diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

// Returns the first part of the Cookie header whose trimmed name matches. Parts with no '=' or an
// empty name are skipped; an absent cookie gives an empty string.
QString cookie(const httplib::Request& req, const char* name)
{
    const QString header = text(req.get_header_value("Cookie"));
    for (const QString& part : header.split(u';')) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0 && part.left(eq).trimmed() == QLatin1String(name))
            return part.mid(eq + 1).trimmed();
    }
    return {};
}

// A whole number from a form or a query: the suite's parser, a clear refusal otherwise.
int wholeParam(const httplib::Request& req, const char* name, int lowest, int highest, const QString& label)
{
    const QString t = param(req, name);
    const hv::CheckedNumber n = hv::ParseWhole(t, lowest, highest);
    if (!n.ok())
        throw office::Refused(label + QStringLiteral("不正确。"));
    return static_cast<int>(n.whole());
}

// A day from a form or a query, "yyyy-MM-dd"; today when not given.
QDate dayParam(const httplib::Request& req, const char* name)
{
    const QDate today = QDate::currentDate();
    if (!req.has_param(name) || param(req, name).isEmpty())
        return today;
    const auto d = office::ParseDate(param(req, name));
    if (!d)
        throw office::Refused(QStringLiteral("日期应写成“年-月-日”，例如 %1。").arg(today.toString(QStringLiteral("yyyy-MM-dd"))));
    return *d;
}

// One signed-in operator, kept in the sessions hash under its cookie token.
struct Session {
    int operatorId = 0;
    // The form token for this session, separate from the cookie token; every POST must carry it.
    QString csrf;
    // UTC time of the last request; a session idle longer than config.idleMinutes is dropped.
    QDateTime lastSeen;
    // Set only by a preview that passed and emptied when taken, so one preview allows one import.
    QByteArray pendingImport; // a goods file previewed and waiting for the owner's word
};

// The request a handler works on: who asks, on which connection.
struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    const hv::Db& db;
    office::Operator op;
    pages::Frame frame;
};

} // namespace

// State shared by all request threads: the config, the server, the sign-in throttle, the session
// hash and the static files read at start.
struct OfficeServer::Impl {
    OfficeConfig config;
    bo::Target target;
    std::unique_ptr<httplib::Server> server;
    office::SignInThrottle throttle;
    // Guards sessions; every read and write of the hash takes it.
    std::mutex sessionsMutex;
    QHash<QString, Session> sessions;
    QByteArray chartJs;
    QByteArray css, dashboardJs;
    // A random eight-character prefix per server, so the connections of two servers in one process
    // get distinct names; Qt's connection names are shared across the process.
    QString connectionPrefix = QStringLiteral("office_") + QUuid::createUuid().toString(QUuid::Id128).left(8);

    // Each request thread's own connection, closed when the thread ends.
    struct ThreadDb {
        // Keyed by server, so one thread serving two servers keeps a connection for each.
        std::unordered_map<const Impl*, hv::Db> byServer;
        // Runs when the request thread ends and closes that thread's connections.
        ~ThreadDb()
        {
            for (auto& [server, db] : byServer)
                db.close();
        }
    };
    static ThreadDb& threadDbs()
    {
        static thread_local ThreadDb mine;
        return mine;
    }
    // Opens a new connection when this server has none on the thread yet or the last one was
    // closed. Each gets a fresh name: the prefix plus eight random characters.
    const hv::Db& db()
    {
        hv::Db& d = threadDbs().byServer[this];
        if (!d.isValid() || !d.isOpen()) {
            d.close();
            d = bo::OpenAccountDatabase(target, config.dbName, connectionPrefix + QUuid::createUuid().toString(QUuid::Id128).left(8));
        }
        return d;
    }
    // A lost connection is opened anew by the next request.
    void dropDb() { threadDbs().byServer[this].close(); }

    // Set on every page and redirect; the static files get only nosniff and their own cache time.
    void securityHeaders(httplib::Response& res) const
    {
        res.set_header("Content-Security-Policy", "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                                                  "img-src 'self' data:; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
    }

    void html(httplib::Response& res, int status, const QString& page) const
    {
        securityHeaders(res);
        res.status = status;
        res.set_content(utf8(page), "text/html; charset=utf-8");
    }

    void redirect(httplib::Response& res, const QString& to) const
    {
        securityHeaders(res);
        res.status = 303;
        res.set_header("Location", utf8(to));
    }

    // Secure is added only when serving HTTPS, so the cookies still reach the browser over plain
    // HTTP.
    QString cookieAttributes() const
    {
        return QStringLiteral("; Path=/; HttpOnly; SameSite=Strict") + (https() ? QStringLiteral("; Secure") : QString());
    }
    // HTTPS needs both the certificate and the key file named; either alone means plain HTTP.
    bool https() const { return !config.certFile.isEmpty() && !config.keyFile.isEmpty(); }

    // Returns the token and a copy of the session taken under the lock; later changes in the hash
    // do not reach the caller's copy.
    std::optional<std::pair<QString, Session>> sessionOf(const httplib::Request& req)
    {
        const QString token = cookie(req, kSessionCookie);
        if (token.isEmpty())
            return std::nullopt;
        std::lock_guard lock(sessionsMutex);
        auto it = sessions.find(token);
        if (it == sessions.end())
            return std::nullopt;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Idle time counts from the last request. With idleMinutes 30, a request 1801 seconds
        // after the last one removes the session and is treated as signed out.
        if (it->lastSeen.secsTo(now) > config.idleMinutes * 60) {
            sessions.erase(it);
            return std::nullopt;
        }
        // Each request moves lastSeen, so the timeout counts idle time, not time since sign-in.
        it->lastSeen = now;
        return std::make_pair(token, *it);
    }

    // Does nothing if the session has ended meanwhile.
    void setPendingImport(const QString& token, const QByteArray& file)
    {
        std::lock_guard lock(sessionsMutex);
        if (sessions.contains(token))
            sessions[token].pendingImport = file;
    }
    // Hands the file over and empties it in one locked step, so two confirms of one preview import
    // it only once.
    QByteArray takePendingImport(const QString& token)
    {
        std::lock_guard lock(sessionsMutex);
        return sessions.contains(token) ? std::exchange(sessions[token].pendingImport, {}) : QByteArray();
    }

    void endSession(const QString& token)
    {
        std::lock_guard lock(sessionsMutex);
        sessions.remove(token);
    }

    // Runs a page's handler for a signed-in operator who holds the right; a
    // form (POST) must also carry the session's token.
    void guarded(const httplib::Request& req, httplib::Response& res, Right right, bool form, const std::function<void(Call&)>& body,
                 const std::vector<Right>& orRights = {})
    {
        // A frame without an operator, for refusals given before the operator is known.
        pages::Frame none;
        try {
            const auto session = sessionOf(req);
            // A form sent without a session gets a refusal page saying nothing changed; a plain
            // page redirects to sign-in.
            if (!session) {
                if (form)
                    return html(res, 403, pages::Refusal(none, QStringLiteral("未登录"), QStringLiteral("登录已过期或尚未登录，未做任何修改。请重新登录。")));
                return redirect(res, QStringLiteral("/login"));
            }
            const hv::Db& conn = db();
            // Rights are read anew on every request: one taken away counts at once.
            const std::optional<office::Operator> op = office::LoadOperator(conn, session->second.operatorId);
            // An operator who was deleted or lost the sign-in right loses the session now, not at
            // idle expiry.
            if (!op || !op->holds(Right::SignIn)) {
                endSession(session->first);
                return html(res, 403, pages::Refusal(none, QStringLiteral("未登录"), QStringLiteral("该操作员已不能登录后台。")));
            }
            Call call{req, res, conn, *op, {}};
            call.frame.op = &call.op;
            call.frame.csrf = session->second.csrf;
            // The token is checked after the operator is loaded, so the refusal page can show the
            // signed-in frame.
            if (form && !sameToken(param(req, "csrf"), session->second.csrf))
                return html(res, 403, pages::Refusal(call.frame, QStringLiteral("请求被拒绝"),
                                                     QStringLiteral("表单的安全校验未通过（可能已过期或来自其他网页），未做任何修改。请刷新页面后重试。")));
            // Passes when the operator holds the main right or any of orRights; the refusal names
            // only the main right.
            if (!op->holds(right) && std::none_of(orRights.begin(), orRights.end(), [&](Right r) { return op->holds(r); }))
                return html(res, 403, pages::Refusal(call.frame, QStringLiteral("没有权限"),
                                                     QStringLiteral("您没有“%1”的权限，未做任何修改。").arg(office::RightName(right))));
            // A refusal from the handler keeps the operator's frame; one raised before the handler
            // is caught below and uses the empty frame.
            try {
                body(call);
            } catch (const office::Refused& r) {
                html(res, 400, pages::Refusal(call.frame, QStringLiteral("未能完成"), r.text() + QStringLiteral("（未做任何修改）")));
            }
        } catch (const hv::DbError& e) {
            // Only a lost connection is dropped; after other database errors the connection is
            // kept for the next request.
            if (e.connectionLost())
                dropDb();
            html(res, 503, pages::Refusal(none, QStringLiteral("数据库错误"), QStringLiteral("后台数据库出错，未做任何修改：") + e.text()));
        } catch (const office::Refused& r) {
            html(res, 400, pages::Refusal(none, QStringLiteral("未能完成"), r.text()));
        }
    }

    void routes();
    void signInRoutes();
    void goodsRoutes();
    void memberRoutes();
    void otherRoutes();
};

// Sets the limits, the thread pool and the error pages, then registers every route; called once,
// from the constructor.
void OfficeServer::Impl::routes()
{
    // The library turns away bodies longer than kLargestBody, and the error handler reports them
    // as too long.
    server->set_payload_max_length(kLargestBody);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    server->set_keep_alive_timeout(5);
    const int threads = config.threads;
    // Replaces the library's task queue with a pool of config.threads threads; each thread keeps
    // its own connection through threadDbs.
    server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    // An exception no handler caught still gets a page, status 500, saying nothing changed.
    server->set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        html(res, 500, pages::Refusal({}, QStringLiteral("出错"), QStringLiteral("处理请求时出错，未做任何修改。")));
    });
    server->set_error_handler([this](const httplib::Request&, httplib::Response& res) {
        // Fills only an empty body, so a page a handler already wrote is kept; 404 and 413 get
        // their own wording.
        if (res.body.empty())
            html(res, res.status, pages::Refusal({}, QStringLiteral("无法处理"), res.status == 404   ? QStringLiteral("没有这个页面。")
                                                                             : res.status == 413 ? QStringLiteral("提交的内容太长，未做任何修改。")
                                                                                                 : QStringLiteral("请求无法处理（%1）。").arg(res.status)));
    });

    // Serves a file held in memory. The pointer is to an Impl member, so the member must live as
    // long as the server.
    const auto staticFile = [this](const char* path, const QByteArray* content, const char* type) {
        server->Get(path, [this, content, type](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("Cache-Control", "max-age=3600");
            // A file that could not be read is empty and answers 404, whose page the error handler
            // then writes.
            if (content->isEmpty()) {
                res.status = 404;
                return;
            }
            res.set_content(content->constData(), static_cast<size_t>(content->size()), type);
        });
    };
    staticFile("/static/chart.js", &chartJs, "text/javascript; charset=utf-8");
    staticFile("/static/dashboard.js", &dashboardJs, "text/javascript; charset=utf-8");
    staticFile("/static/office.css", &css, "text/css; charset=utf-8");

    signInRoutes();
    goodsRoutes();
    memberRoutes();
    otherRoutes();
}

void OfficeServer::Impl::signInRoutes()
{
    // Every sign-in page gets a new form token, sent both as the cookie and in the form; a
    // non-empty message marks the page as an error.
    const auto signInPage = [this](httplib::Response& res, int status, const QString& code, const QString& message) {
        pages::Frame f;
        f.csrf = randomToken();
        f.message = message;
        f.error = !message.isEmpty();
        res.set_header("Set-Cookie", utf8(QLatin1String(kFormCookie) + u'=' + f.csrf + cookieAttributes()));
        html(res, status, pages::SignInForm(f, code));
    };
    server->Get("/login", [signInPage](const httplib::Request&, httplib::Response& res) { signInPage(res, 200, {}, {}); });
    server->Post("/login", [this, signInPage](const httplib::Request& req, httplib::Response& res) {
        // The typed code is cut to kLongestText and shown again on a refused page.
        const QString code = param(req, "code").left(office::kLongestText);
        // Checked before the password, so a form without its matching cookie never reaches SignIn
        // or the throttle.
        if (!sameToken(param(req, "csrf"), cookie(req, kFormCookie)))
            return signInPage(res, 403, code, QStringLiteral("登录表单已过期，请重新登录。"));
        try {
            const office::Operator op = office::SignIn(db(), throttle, code, param(req, "password"), text(req.remote_addr));
            // A new session gets two tokens: this one for the cookie, and another generated below
            // for its forms.
            const QString token = randomToken();
            {
                std::lock_guard lock(sessionsMutex);
                const QDateTime now = QDateTime::currentDateTimeUtc();
                // Sessions left to expire are forgotten here, so the table never grows without end.
                sessions.removeIf([&](const auto& s) { return s.value().lastSeen.secsTo(now) > config.idleMinutes * 60; });
                sessions.insert(token, {op.actor.operatorId, randomToken(), now});
            }
            res.set_header("Set-Cookie", utf8(QLatin1String(kSessionCookie) + u'=' + token + cookieAttributes()));
            redirect(res, QStringLiteral("/"));
        } catch (const office::Refused& r) {
            // A refused sign-in, and a database error below, show the form again with a fresh
            // token and the typed code.
            signInPage(res, 403, code, r.text());
        } catch (const hv::DbError& e) {
            signInPage(res, 503, code, QStringLiteral("后台数据库出错：") + e.text());
        }
    });
    // Sign-out is a form, so it needs the session's token like any other POST.
    server->Post("/logout", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::SignIn, true, [this](Call& c) {
            endSession(cookie(c.req, kSessionCookie));
            // Max-Age=0 with the same attributes makes the browser drop the cookie.
            c.res.set_header("Set-Cookie", utf8(QLatin1String(kSessionCookie) + QStringLiteral("=; Max-Age=0") + cookieAttributes()));
            redirect(c.res, QStringLiteral("/login"));
        });
    });
}

void OfficeServer::Impl::goodsRoutes()
{
    // The goods pages serve both rights: one edits goods, the other only their prices.
    server->Get("/goods", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Goods, false, [this](Call& c) {
            const QString q = param(c.req, "q");
            // after is a paging position passed to SearchGoods; when absent the first page is
            // shown.
            const int after = c.req.has_param("after") ? wholeParam(c.req, "after", 0, INT_MAX, QStringLiteral("页码")) : 0;
            html(c.res, 200, pages::GoodsList(c.frame, q, office::SearchGoods(c.db, q, after, kPageSize)));
        }, {Right::Prices, Right::Promotions});
    });
    server->Get("/goods/edit", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Goods, false, [this](Call& c) {
            // No id means a new goods form, which only holders of Goods may open; the other two
            // rights reach this page only for existing goods.
            const int id = c.req.has_param("id") ? wholeParam(c.req, "id", 1, INT_MAX, QStringLiteral("商品编号")) : 0;
            office::GoodsDraft d;
            if (id) {
                const auto g = office::LoadGoods(c.db, id);
                if (!g)
                    throw office::Refused(QStringLiteral("没有这个商品。"));
                d = g->draft;
            } else if (!c.op.holds(Right::Goods)) {
                throw office::Refused(QStringLiteral("您没有新增商品的权限。"));
            }
            // When several flags are present, the last one checked sets the message.
            if (c.req.has_param("saved"))
                c.frame.message = QStringLiteral("已保存。");
            if (c.req.has_param("priced"))
                c.frame.message = QStringLiteral("价格已调整。");
            if (c.req.has_param("promoted"))
                c.frame.message = QStringLiteral("促销已保存。");
            pages::GoodsExtras extras;
            extras.stores = office::ListStores(c.db);
            extras.canEditGoods = c.op.holds(Right::Goods);
            extras.canChangePrice = c.op.holds(Right::Prices);
            extras.canPromote = c.op.holds(Right::Promotions);
            // The promotion for all stores (store 0) comes first, then one line per store in
            // ListStores' order.
            if (id) {
                extras.promotions.append({QStringLiteral("所有门店"), office::LoadPromotion(c.db, id, 0).describe()});
                for (const office::StoreRow& store : extras.stores)
                    extras.promotions.append({store.name, office::LoadPromotion(c.db, id, store.storeId).describe()});
            }
            html(c.res, 200, pages::GoodsForm(c.frame, id, d, office::KnownUnits(c.db), extras));
        }, {Right::Prices, Right::Promotions});
    });
    server->Post("/goods/save", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Goods, true, [this](Call& c) {
            // Id 0 saves new goods; the redirect then uses the id SaveGoods returns.
            const int id = wholeParam(c.req, "id", 0, INT_MAX, QStringLiteral("商品编号"));
            office::GoodsDraft d;
            d.code = param(c.req, "code");
            d.barCode = param(c.req, "barcode");
            d.findCode = param(c.req, "findcode");
            d.name = param(c.req, "name");
            d.model = param(c.req, "model");
            d.unit = param(c.req, "unit");
            d.price = param(c.req, "price");
            d.memberPrice = param(c.req, "memberprice");
            d.lowPrice = param(c.req, "lowprice");
            d.lowPriceOn = param(c.req, "lowpriceon") == QLatin1String("1");
            d.scale = param(c.req, "scale") == QLatin1String("1");
            // One extra barcode per line, trimmed; blank lines are skipped.
            for (const QString& line : param(c.req, "extra").split(u'\n'))
                if (!line.trimmed().isEmpty())
                    d.extraBarcodes << line.trimmed();
            try {
                const int saved = office::SaveGoods(c.db, c.op.actor, id, d);
                redirect(c.res, QStringLiteral("/goods/edit?id=%1&saved=1").arg(saved));
            } catch (const office::Refused& r) {
                // The form again with what was typed and every reason.
                c.frame.message = r.text() + QStringLiteral("（未保存）");
                c.frame.error = true;
                // On refusal the form is drawn again without the promotion lines; only Goods
                // holders reach this route, so editing stays on.
                pages::GoodsExtras extras;
                extras.stores = office::ListStores(c.db);
                extras.canEditGoods = true;
                html(c.res, 400, pages::GoodsForm(c.frame, id, d, office::KnownUnits(c.db), extras));
            }
        });
    });
    server->Post("/goods/price", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Prices, true, [this](Call& c) {
            const int id = wholeParam(c.req, "id", 1, INT_MAX, QStringLiteral("商品编号"));
            // Store 0 passes the parse; ChangePrice decides what it means.
            const int store = wholeParam(c.req, "store", 0, INT_MAX, QStringLiteral("门店"));
            office::ChangePrice(c.db, c.op.actor, id, store, param(c.req, "newprice"), param(c.req, "newmemberprice"));
            redirect(c.res, QStringLiteral("/goods/edit?id=%1&priced=1").arg(id));
        });
    });
    server->Get("/goods/import", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Goods, false, [this](Call& c) {
            if (c.req.has_param("done"))
                c.frame.message = QStringLiteral("已导入 %1 个商品。").arg(wholeParam(c.req, "done", 0, INT_MAX, QStringLiteral("数量")));
            html(c.res, 200, pages::GoodsImport(c.frame, nullptr));
        });
    });
    server->Post("/goods/import", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Goods, true, [this](Call& c) {
            // A part with no file name is not a file, so an empty file input is refused here.
            if (!c.req.has_file("file") || c.req.get_file_value("file").filename.empty())
                throw office::Refused(QStringLiteral("请选择要导入的文件。"));
            const std::string& content = c.req.get_file_value("file").content;
            const QByteArray file(content.data(), static_cast<qsizetype>(content.size()));
            const office::ImportPreview preview = office::PreviewGoodsCsv(c.db, file);
            // Only a file whose preview passed is kept for confirming. A failed preview clears any
            // earlier one, so confirm never imports a file from before.
            setPendingImport(cookie(c.req, kSessionCookie), preview.importable() ? file : QByteArray());
            // Status 400 when the preview shows the file cannot be imported.
            html(c.res, preview.importable() ? 200 : 400, pages::GoodsImport(c.frame, &preview));
        });
    });
    server->Post("/goods/import/confirm", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Goods, true, [this](Call& c) {
            const QString token = cookie(c.req, kSessionCookie);
            // Taken before importing, so a failed import needs a new preview.
            const QByteArray file = takePendingImport(token);
            if (file.isEmpty())
                throw office::Refused(QStringLiteral("没有等待导入的文件，请重新选择文件并预览。"));
            const int written = office::ImportGoods(c.db, c.op.actor, file);
            redirect(c.res, QStringLiteral("/goods/import?done=%1").arg(written));
        });
    });
    server->Post("/goods/promotion", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Promotions, true, [this](Call& c) {
            const int id = wholeParam(c.req, "id", 1, INT_MAX, QStringLiteral("商品编号"));
            const int store = wholeParam(c.req, "store", 0, INT_MAX, QStringLiteral("门店"));
            const QString action = param(c.req, "action");
            if (action == QLatin1String("end")) {
                office::EndPromotion(c.db, c.op.actor, id, store);
            } else {
                office::PromotionDraft d;
                // Any window other than the three names is refused before anything is read or
                // written.
                const QString window = param(c.req, "window");
                if (window == QLatin1String("dates"))
                    d.window = office::PromotionWindow::Dates;
                else if (window == QLatin1String("daily"))
                    d.window = office::PromotionWindow::Daily;
                else if (window == QLatin1String("soldout"))
                    d.window = office::PromotionWindow::UntilSoldOut;
                else
                    throw office::Refused(QStringLiteral("促销方式不正确。"));
                // A daily window reads its times from begintime and endtime; the other two read
                // begin and end.
                d.begin = param(c.req, d.window == office::PromotionWindow::Daily ? "begintime" : "begin");
                d.end = param(c.req, d.window == office::PromotionWindow::Daily ? "endtime" : "end");
                d.price = param(c.req, "spprice");
                d.discount = param(c.req, "spdiscount");
                d.billLimit = param(c.req, "billlimit");
                d.totalLimit = param(c.req, "totallimit");
                office::StartPromotion(c.db, c.op.actor, id, store, d);
            }
            // Ending and starting both return to the goods page with the same message.
            redirect(c.res, QStringLiteral("/goods/edit?id=%1&promoted=1").arg(id));
        });
    });
}

void OfficeServer::Impl::memberRoutes()
{
    server->Get("/members", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Members, false, [this](Call& c) {
            const QString q = param(c.req, "q");
            html(c.res, 200, pages::Members(c.frame, q, office::FindCards(c.db, q, kPageSize)));
        });
    });
    server->Get("/members/card", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Members, false, [this](Call& c) {
            // The card number is cut to kLongestText before the lookup.
            const QString no = param(c.req, "no").left(office::kLongestText);
            const auto card = office::LoadCard(c.db, no);
            if (!card)
                throw office::Refused(QStringLiteral("没有这张会员卡。"));
            if (c.req.has_param("done"))
                c.frame.message = QStringLiteral("已记入流水。");
            html(c.res, 200, pages::Card(c.frame, *card, office::CardJournal(c.db, no, kPageSize)));
        });
    });
    server->Post("/members/adjust", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Members, true, [this](Call& c) {
            const QString kindText = param(c.req, "kind");
            // The kind text maps to one of three adjustments; anything else is refused before
            // Adjust runs.
            office::Adjustment kind;
            if (kindText == QLatin1String("topup"))
                kind = office::Adjustment::TopUp;
            else if (kindText == QLatin1String("stored"))
                kind = office::Adjustment::StoredCorrection;
            else if (kindText == QLatin1String("points"))
                kind = office::Adjustment::PointsCorrection;
            else
                throw office::Refused(QStringLiteral("类别不正确。"));
            const office::JournalEntry j = office::Adjust(c.db, c.op.actor, param(c.req, "no"), kind, param(c.req, "amount"), param(c.req, "memo"));
            QUrlQuery q;
            // Takes the card number from the journal entry and percent-encodes it, so characters
            // such as & cannot break the query.
            q.addQueryItem(QStringLiteral("no"), QString::fromLatin1(QUrl::toPercentEncoding(j.cardNo)));
            q.addQueryItem(QStringLiteral("done"), QStringLiteral("1"));
            redirect(c.res, QStringLiteral("/members/card?") + q.toString(QUrl::FullyEncoded));
        });
    });
}

void OfficeServer::Impl::otherRoutes()
{
    server->Get("/", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::SignIn, false, [this](Call& c) {
            // Operators who may see takings start on the dashboard; everyone else gets the home
            // page.
            if (c.op.holds(Right::Takings))
                return redirect(c.res, QStringLiteral("/takings"));
            html(c.res, 200, pages::Home(c.frame));
        });
    });
    server->Get("/takings", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Takings, false, [this](Call& c) {
            const QDate from = dayParam(c.req, "from");
            // from and to both default to today, so a bare /takings shows today.
            const QDate to = dayParam(c.req, "to");
            html(c.res, 200, pages::Dashboard(c.frame, office::TakingsFor(c.db, from, to)));
        });
    });
    server->Get("/bills", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Takings, false, [this](Call& c) {
            const QDate from = dayParam(c.req, "from");
            const QDate to = dayParam(c.req, "to");
            // Asks for one row more than it shows: 501 rows means more exist, and the page gets
            // the first 500 and the flag.
            const QList<office::BillRow> bills = office::ListBills(c.db, from, to, kBillsShown + 1);
            html(c.res, 200, pages::Bills(c.frame, from, to, bills.mid(0, kBillsShown), bills.size() > kBillsShown));
        });
    });
    server->Get("/bills/view", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Takings, false, [this](Call& c) {
            // The bill number is cut to kLongestText; an unknown bill is refused.
            const QString no = param(c.req, "no").left(office::kLongestText);
            const auto bill = office::LoadBill(c.db, no);
            if (!bill)
                throw office::Refused(QStringLiteral("没有这张单据。"));
            html(c.res, 200, pages::Bill(c.frame, *bill, office::BillLines(c.db, no)));
        });
    });
    server->Get("/operators", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Operators, false, [this](Call& c) {
            if (c.req.has_param("done"))
                c.frame.message = QStringLiteral("权限已修改。");
            html(c.res, 200, pages::Operators(c.frame, office::ListOperators(c.db)));
        });
    });
    server->Post("/operators/right", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Operators, true, [this](Call& c) {
            const int id = wholeParam(c.req, "id", 0, INT_MAX, QStringLiteral("操作员"));
            const int rightId = wholeParam(c.req, "right", 0, INT_MAX, QStringLiteral("权限"));
            // Only 0 or 1 pass; 1 grants the right and 0 takes it away.
            const int grant = wholeParam(c.req, "grant", 0, 1, QStringLiteral("授予或取消"));
            // The right id is cast and looked up in kAllRights; any id not found there is refused.
            const auto known = std::find(std::begin(office::kAllRights), std::end(office::kAllRights), static_cast<Right>(rightId));
            if (known == std::end(office::kAllRights))
                throw office::Refused(QStringLiteral("没有这个权限。"));
            office::SetRight(c.db, c.op.actor, id, *known, grant == 1);
            redirect(c.res, QStringLiteral("/operators?done=1"));
        });
    });
    // Tills are managed under the Operators right.
    server->Get("/tills", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Operators, false, [this](Call& c) {
            if (c.req.has_param("done"))
                c.frame.message = QStringLiteral("已保存。");
            html(c.res, 200, pages::Tills(c.frame, office::ListTills(c.db)));
        });
    });
    server->Post("/tills/add", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Operators, true, [this](Call& c) {
            office::AddTill(c.db, c.op.actor, param(c.req, "code"), param(c.req, "name"));
            redirect(c.res, QStringLiteral("/tills?done=1"));
        });
    });
    server->Post("/tills/free", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::Operators, true, [this](Call& c) {
            // Id 0 passes the parse; FreeTill refuses a till that does not exist.
            office::FreeTill(c.db, c.op.actor, wholeParam(c.req, "id", 0, INT_MAX, QStringLiteral("收银机")));
            redirect(c.res, QStringLiteral("/tills?done=1"));
        });
    });
    server->Get("/log", [this](const httplib::Request& req, httplib::Response& res) {
        guarded(req, res, Right::ChangeLog, false, [this](Call& c) {
            // before is a log id and asks for entries older than it; 0 asks for the newest.
            const qint64 before = c.req.has_param("before") ? wholeParam(c.req, "before", 0, INT_MAX, QStringLiteral("页码")) : 0;
            const QList<office::LogEntry> entries = office::ReadLog(c.db, before, kPageSize);
            // A full page may have more behind it, so its last entry's id becomes the next before.
            // Fewer than kPageSize rows gives 0, meaning no next page.
            html(c.res, 200, pages::ChangeLog(c.frame, entries, entries.size() == kPageSize ? entries.back().id : 0));
        });
    });
}

OfficeServer::OfficeServer(OfficeConfig config) : d(std::make_unique<Impl>())
{
    d->config = std::move(config);
    d->target = {d->config.serverName, d->config.login, d->config.password};
    {
        // A connection of its own, suffixed _prepare, used once to prepare the database. It is
        // closed on success or failure, before any request thread exists.
        hv::Db first = bo::OpenAccountDatabase(d->target, d->config.dbName, d->connectionPrefix + QStringLiteral("_prepare"));
        try {
            office::PrepareDatabase(first);
        } catch (...) {
            first.close();
            throw;
        }
        first.close();
    }
    // An unreadable file gives empty bytes, which its route answers with 404 rather than stopping
    // start-up.
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The chart script comes from a configured path; the stylesheet and dashboard script come from
    // Qt resources.
    d->chartJs = read(d->config.chartJsFile);
    d->css = read(QStringLiteral(":/office/static/office.css"));
    d->dashboardJs = read(QStringLiteral(":/office/static/dashboard.js"));
    if (d->https()) {
        // The key must be readable and the certificate must exist before the SSL server is built.
        const QFileInfo key(d->config.keyFile);
        if (!key.isReadable() || !QFile::exists(d->config.certFile))
            throw office::Refused(QStringLiteral("无法读取证书或私钥文件。"));
        // A key readable by group or others is refused; the message asks for mode 600.
        if (key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            throw office::Refused(QStringLiteral("私钥文件 %1 的权限过宽：只能由所有者读取（chmod 600）。").arg(d->config.keyFile));
        d->server = std::make_unique<httplib::SSLServer>(QFile::encodeName(d->config.certFile).constData(),
                                                         QFile::encodeName(d->config.keyFile).constData());
        // A certificate or key the library cannot load leaves the server invalid, which is refused
        // here.
        if (!d->server->is_valid())
            throw office::Refused(QStringLiteral("证书或私钥无效。"));
    } else {
        d->server = std::make_unique<httplib::Server>();
    }
    // Routes are registered only once the server object exists.
    d->routes();
}

OfficeServer::~OfficeServer()
{
    // Stops a running server before Impl is destroyed.
    stop();
}

// Port 0 lets the system choose and returns the chosen port. Otherwise it returns the requested
// port, or -1 when binding fails.
int OfficeServer::bind(const QString& host, int port)
{
    const std::string h = utf8(host);
    if (port == 0)
        return d->server->bind_to_any_port(h);
    return d->server->bind_to_port(h, port) ? port : -1;
}

bool OfficeServer::run()
{
    // Blocks while serving, until stop; it needs a successful bind first.
    return d->server->listen_after_bind();
}

void OfficeServer::stop()
{
    // Checks d and server before stopping, so stop can also run from the destructor.
    if (d && d->server)
        d->server->stop();
}

bool OfficeServer::https() const
{
    return d->https();
}

} // namespace officeweb
