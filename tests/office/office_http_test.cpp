// The office over real HTTP on loopback: sign-in, cookies, forms and the
// refusals of hostile requests, on an embedded demo back office.
#include "BackOffice.h"
#include "BackOfficeContract.h"
#include "ChangeLog.h"
#include "DemoData.h"
#include "OfficeServer.h"
#include "TestAuthority.h"

#include <httplib.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace bo::demo;

namespace {

// One database name given both to the fixture, which recreates and opens it, and to every server
// the tests start, so the test and the server read and write the same rows.
const QString kDb = QStringLiteral("TavmoShop");

// Uses the string's size instead of a terminating zero, so a body holding zero bytes converts
// whole as UTF-8.
QString text(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// One browser: its cookies and the last page's form token.
class Visitor {
public:
    // Takes ownership of the client; the 5 s connect and 20 s read timeouts make a stuck server
    // fail the request instead of hanging the test.
    explicit Visitor(std::unique_ptr<httplib::Client> client) : client_(std::move(client))
    {
        client_->set_connection_timeout(5);
        client_->set_read_timeout(20);
    }

    // Every request sends the stored cookies, and keep() then takes new cookies and any form token
    // from the reply, so a get before a post supplies the token that post needs.
    httplib::Result get(const std::string& path)
    {
        auto r = client_->Get(path.c_str(), headers());
        keep(r);
        return r;
    }
    // Sends the current token as the first multipart field and the file as goods.csv; the token is
    // the one from the last page fetched, so the import page must be loaded first.
    httplib::Result upload(const std::string& path, const std::string& file)
    {
        const httplib::MultipartFormDataItems items{{"csrf", csrf_.toStdString(), "", ""}, {"file", file, "goods.csv", "text/csv"}};
        auto r = client_->Post(path.c_str(), headers(), items);
        keep(r);
        return r;
    }
    // The caller puts the token into the form itself, which lets tests send a forged, foreign or
    // missing token.
    httplib::Result post(const std::string& path, httplib::Params form)
    {
        auto r = client_->Post(path.c_str(), headers(), form);
        keep(r);
        return r;
    }
    // Signs in through the form; true when the office let the operator in.
    bool signIn(const QString& code, const QString& password)
    {
        get("/login");
        // The token posted is the one keep() just took from the login page; only a 303 whose
        // Location is exactly "/" counts, so a failed connection, a 403 or a redirect elsewhere
        // all give false.
        auto r = post("/login", {{"csrf", csrf_.toStdString()}, {"code", code.toStdString()}, {"password", password.toStdString()}});
        return r && r->status == 303 && r->get_header_value("Location") == "/";
    }

    // Public so tests can read and forge them; csrf_ is replaced only when a reply carries a
    // token, so pages without a form keep the previous one.
    QString csrf_;
    QHash<QString, QString> cookies_;
    // The whole text of the last Set-Cookie header, attributes included, so tests can look for
    // HttpOnly, SameSite and Secure.
    QString lastSetCookie_;

private:
    // Joins all cookies into one header, e.g. "a=1; b=2", in hash order; with no cookies no Cookie
    // header is sent at all.
    httplib::Headers headers() const
    {
        QStringList parts;
        for (auto it = cookies_.cbegin(); it != cookies_.cend(); ++it)
            parts << it.key() + u'=' + it.value();
        if (parts.isEmpty())
            return {};
        return {{"Cookie", parts.join(QStringLiteral("; ")).toStdString()}};
    }
    void keep(const httplib::Result& r)
    {
        // A failed request (no reply) leaves cookies and token as they were.
        if (!r)
            return;
        // For "tavmo_office=abc; HttpOnly" the pair is "tavmo_office=abc", the name "tavmo_office"
        // and the value "abc"; an empty value drops the cookie, which is how a cleared session
        // cookie is forgotten.
        for (auto [it, end] = r->headers.equal_range("Set-Cookie"); it != end; ++it) {
            const QString c = text(it->second);
            lastSetCookie_ = c;
            const QString pair = c.section(u';', 0, 0);
            const QString name = pair.section(u'=', 0, 0);
            // Everything after the first '=' is the value, so a value that itself holds '=' stays
            // whole.
            const QString value = pair.section(u'=', 1);
            if (value.isEmpty())
                cookies_.remove(name);
            else
                cookies_[name] = value;
        }
        // Compiled once for all visitors; only a lowercase hex value is taken, and only the first
        // match in the body.
        static const QRegularExpression token(QStringLiteral("name=\"csrf\" value=\"([0-9a-f]+)\""));
        const auto m = token.match(text(r->body));
        if (m.hasMatch())
            csrf_ = m.captured(1);
    }
    std::unique_ptr<httplib::Client> client_;
};

// Each test gets its own temporary folder, a freshly recreated database and, once start() is
// called, a server on its own thread.
class OfficeHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        target_ = {folder_.path() + QStringLiteral("/shop"), {}, {}};
        bo::RecreateAccountDatabase(target_, kDb);
        db_ = bo::OpenAccountDatabase(target_, kDb);
        // The cashier may sign in to the office and see the takings, nothing more.
        db_.exec(QStringLiteral("insert into PosOperatorRight (OperatorId, RightId) values (1, 101), (1, 105)"));
    }
    // stop() must come before join(), since run() only returns once the server is stopped; a test
    // that never called start() has no thread to join.
    void TearDown() override
    {
        if (server_) {
            server_->stop();
            thread_.join();
        }
        db_.close();
    }
    // Server and database names are always overwritten here, so callers pass only certificate
    // settings.
    void start(officeweb::OfficeConfig config = {})
    {
        config.serverName = target_.serverName;
        config.dbName = kDb;
        server_ = std::make_unique<officeweb::OfficeServer>(config);
        // Port 0 lets the system choose a free port; the chosen one is what visitors connect to.
        port_ = server_->bind(QStringLiteral("127.0.0.1"), 0);
        ASSERT_GT(port_, 0);
        // run() blocks on this thread until TearDown stops the server.
        thread_ = std::thread([this] { server_->run(); });
    }
    // A new client each time means an empty cookie jar and no token, like a separate browser.
    Visitor visitor() { return Visitor(std::make_unique<httplib::Client>("127.0.0.1", port_)); }
    // Reads the price straight from the database, bypassing HTTP; the goods row must exist, since
    // the result is dereferenced unchecked.
    double price(int store, int goods) { return hv::field(*hv::SelectGoodsC(db_, store, goods), QStringLiteral("SPrice1")).toDouble(); }
    // Counting office log rows lets a test show that refused requests wrote nothing.
    int logCount() { return db_.scalar(QStringLiteral("select count(*) from O_OfficeLog")).toInt(); }

    QTemporaryDir folder_;
    bo::Target target_;
    hv::Db db_;
    std::unique_ptr<officeweb::OfficeServer> server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace

TEST_F(OfficeHttp, SignsInWithStrictCookiesAndRefusesAWrongPassword)
{
    start();
    Visitor v = visitor();
    auto login = v.get("/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    // The login page must carry the operator code label and the mobile viewport setting.
    EXPECT_TRUE(text(login->body).contains(QStringLiteral("操作员代码")));
    EXPECT_TRUE(text(login->body).contains(QStringLiteral("width=device-width")));

    // A valid token but a wrong password is refused with 403 and no session cookie.
    auto wrong = v.post("/login", {{"csrf", v.csrf_.toStdString()}, {"code", "999"}, {"password", "8"}});
    EXPECT_EQ(wrong->status, 403);
    EXPECT_TRUE(text(wrong->body).contains(QStringLiteral("操作员代码或密码不正确。")));
    EXPECT_FALSE(v.cookies_.contains(QStringLiteral("tavmo_office")));

    // A sign-in form posted from elsewhere carries no matching token.
    Visitor stranger = visitor();
    // This visitor never loaded a page, so it holds no token and posts "00".
    auto forged = stranger.post("/login", {{"csrf", "00"}, {"code", "999"}, {"password", "9"}});
    EXPECT_EQ(forged->status, 403);
    EXPECT_FALSE(stranger.cookies_.contains(QStringLiteral("tavmo_office")));

    ASSERT_TRUE(v.signIn(QStringLiteral("999"), QStringLiteral("9")));
    EXPECT_TRUE(v.lastSetCookie_.contains(QStringLiteral("HttpOnly")));
    EXPECT_TRUE(v.lastSetCookie_.contains(QStringLiteral("SameSite=Strict")));
    EXPECT_FALSE(v.lastSetCookie_.contains(QStringLiteral("Secure"))) << "plain HTTP cannot carry a Secure cookie";
    auto home = v.get("/takings");
    EXPECT_EQ(home->status, 200);
    EXPECT_TRUE(text(home->body).contains(QStringLiteral("店长（999）")));
    EXPECT_EQ(home->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_TRUE(home->get_header_value("Content-Security-Policy").find("script-src 'self'") != std::string::npos);

    // Signing out ends the session on the server, whatever the browser keeps.
    const QString old = v.cookies_.value(QStringLiteral("tavmo_office"));
    // After signing out, a new browser replaying the old session cookie is sent to sign in (303)
    // instead of being served.
    v.post("/logout", {{"csrf", v.csrf_.toStdString()}});
    Visitor replay = visitor();
    replay.cookies_[QStringLiteral("tavmo_office")] = old;
    EXPECT_EQ(replay.get("/takings")->status, 303);
}

TEST_F(OfficeHttp, ChangesAPriceThroughTheFormAndShowsTheDashboard)
{
    start();
    Visitor v = visitor();
    ASSERT_TRUE(v.signIn(QStringLiteral("999"), QStringLiteral("9")));
    // Loading the edit page first gives the token the price form needs.
    auto page = v.get("/goods/edit?id=" + std::to_string(kBreadGoods));
    ASSERT_EQ(page->status, 200);
    auto changed = v.post("/goods/price", {{"csrf", v.csrf_.toStdString()}, {"id", std::to_string(kBreadGoods)}, {"store", "0"}, {"newprice", "7.30"}});
    ASSERT_EQ(changed->status, 303);
    EXPECT_DOUBLE_EQ(price(kPosStore, kBreadGoods), 7.3);
    // The confirmation shows on the page the redirect points to, and the newest log entry records
    // the new price text.
    EXPECT_TRUE(text(v.get(changed->get_header_value("Location"))->body).contains(QStringLiteral("价格已调整。")));
    EXPECT_EQ(office::ReadLog(db_, 0, 1).front().newValue, QStringLiteral("售价=7.30"));

    // A bill dated now, so the takings dashboard total becomes 14.60.
    db_.exec(QStringLiteral("insert into PosBill (BillNo, BillDate, StoreId, OperatorId, MachineId, Amount, RealAmount, CashAmount) "
                            "values ('T1', :At, 1, 1, 1, 14.6, 14.6, 14.6)"),
             {{QStringLiteral("At"), QDateTime::currentDateTime()}});
    auto dashboard = v.get("/takings");
    ASSERT_EQ(dashboard->status, 200);
    const QString body = text(dashboard->body);
    EXPECT_TRUE(body.contains(QStringLiteral("<b id=\"total\">14.60</b>")));
    EXPECT_TRUE(body.contains(QStringLiteral("/static/chart.js")));
    auto chart = v.get("/static/chart.js");
    EXPECT_EQ(chart->status, 200);
    EXPECT_TRUE(chart->body.find("Chart") != std::string::npos);

    // Loading the tills page refreshes the token before adding a till.
    v.get("/tills");
    auto till = v.post("/tills/add", {{"csrf", v.csrf_.toStdString()}, {"code", "09"}, {"name", "9号收银机"}});
    EXPECT_EQ(till->status, 303);
    EXPECT_TRUE(text(v.get("/tills")->body).contains(QStringLiteral("9号收银机")));

    auto search = v.get("/goods?q=%E5%8F%AF%E4%B9%90"); // 可乐
    EXPECT_TRUE(text(search->body).contains(QStringLiteral("6912000000093")));
}

TEST_F(OfficeHttp, RefusesHostileRequestsClearlyAndWritesNothing)
{
    start();
    Visitor manager = visitor();
    ASSERT_TRUE(manager.signIn(QStringLiteral("999"), QStringLiteral("9")));
    manager.get("/goods/edit?id=" + std::to_string(kBreadGoods));
    Visitor cashier = visitor();
    ASSERT_TRUE(cashier.signIn(QStringLiteral("001"), QStringLiteral("1")));
    cashier.get("/takings");
    Visitor nobody = visitor();

    // Price and log count before the hostile posts, so the end can show nothing changed.
    const double before = price(kPosStore, kBreadGoods);
    const int log = logCount();
    const std::string bread = std::to_string(kBreadGoods);
    // An empty id falls back to the bread goods, so most cases differ only in token or price.
    const auto priceForm = [&](const QString& csrf, const std::string& newPrice, const std::string& id = {}) {
        return httplib::Params{{"csrf", csrf.toStdString()}, {"id", id.empty() ? bread : id}, {"store", "0"}, {"newprice", newPrice}};
    };
    struct Case {
        const char* what;
        Visitor* who;
        httplib::Params form;
        int status;
        QString says;
    };
    const QString managerToken = manager.csrf_;
    const Case cases[] = {
        {"forged token", &manager, priceForm(QString(64, u'a'), "1.00"), 403, QStringLiteral("安全校验未通过")},
        {"no token", &manager, {{"id", bread}, {"store", "0"}, {"newprice", "1.00"}}, 403, QStringLiteral("安全校验未通过")},
        {"another operator's token", &cashier, priceForm(managerToken, "1.00"), 403, QStringLiteral("安全校验未通过")},
        {"no right", &cashier, priceForm(cashier.csrf_, "1.00"), 403, QStringLiteral("您没有“调整价格”的权限")},
        {"no session", &nobody, priceForm(managerToken, "1.00"), 403, QStringLiteral("请重新登录")},
        {"SQL text", &manager, priceForm(managerToken, "1; update B_Goods set SPrice1=0"), 400, QStringLiteral("售价：不是有效的数值")},
        {"100 digits", &manager, priceForm(managerToken, std::string(100, '9')), 400, QStringLiteral("售价：应在 0 到 1000000 之间")},
        // A form of more than 8 KiB ends at the HTTP layer.
        {"10 000 characters", &manager, priceForm(managerToken, std::string(10000, '9')), 413, QStringLiteral("提交的内容太长")},
        {"control characters", &manager, priceForm(managerToken, "1\x01"), 400, QStringLiteral("售价：不是有效的数值")},
        {"non-BMP", &manager, priceForm(managerToken, "\xF0\x9F\x98\x80"), 400, QStringLiteral("售价：不是有效的数值")},
        {"SQL id", &manager, priceForm(managerToken, "1.00", "12 or 1=1"), 400, QStringLiteral("商品编号不正确")},
    };
    // Each case is posted by its own visitor and must give the listed status with the listed
    // message in the body.
    for (const Case& c : cases) {
        auto r = c.who->post("/goods/price", c.form);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        EXPECT_TRUE(text(r->body).contains(c.says)) << c.what << ": " << r->body;
    }
    // The manager's session cookie in another browser with the cashier's token.
    Visitor thief = visitor();
    // The manager's session cookie paired with the cashier's token is still refused, so a token
    // only counts with the session it came from.
    thief.cookies_ = manager.cookies_;
    EXPECT_EQ(thief.post("/goods/price", priceForm(cashier.csrf_, "1.00"))->status, 403);

    // Hostile goods forms: every reason shown, the typed text kept and escaped.
    const std::pair<const char*, std::string> names[] = {
        {"control", "水\x07"}, {"non-BMP", "水\xF0\x9F\x98\x80"}, {"long", std::string(3000, 'x')}, {"markup", "<script>alert(1)</script>"}};
    for (const auto& [what, name] : names) {
        // Every form has the price "abc" as well, so the page must list the price reason while
        // echoing the typed name; the markup case must not come back as raw script.
        auto r = manager.post("/goods/save", {{"csrf", managerToken.toStdString()}, {"id", "0"}, {"code", "X1"}, {"name", name}, {"unit", "瓶"},
                                              {"price", "abc"}});
        ASSERT_TRUE(r) << what;
        EXPECT_EQ(r->status, 400) << what;
        EXPECT_TRUE(text(r->body).contains(QStringLiteral("售价：不是有效的数值"))) << what;
        EXPECT_EQ(r->body.find("<script>alert"), std::string::npos) << what;
    }
    EXPECT_DOUBLE_EQ(price(kPosStore, kBreadGoods), before);
    EXPECT_EQ(logCount(), log);
    EXPECT_EQ(db_.scalar(QStringLiteral("select count(*) from B_Goods where Code='X1'")).toInt(), 0);

    // A right taken away counts at the next request of a session already open.
    db_.exec(QStringLiteral("delete from PosOperatorRight where OperatorId=1 and RightId=105"));
    // With right 105 gone, the open session is refused the takings page at once.
    EXPECT_EQ(cashier.get("/takings")->status, 403);
    db_.exec(QStringLiteral("delete from PosOperatorRight where OperatorId=1 and RightId=101"));
    // Losing right 101 refuses the next request with 403; the one after is redirected to sign in
    // because the session has ended.
    EXPECT_EQ(cashier.get("/")->status, 403);
    EXPECT_EQ(cashier.get("/")->status, 303) << "the session ended with the right";
}

TEST_F(OfficeHttp, ServesHttpsWithSecureCookiesWhenGivenACertificate)
{
    const TestAuthority& ca = TestAuthority::get();
    officeweb::OfficeConfig config;
    const QString key = folder_.filePath(QStringLiteral("office-key.pem"));
    // A copy in the test folder lets its permissions be narrowed to owner read and write without
    // touching the authority's own key file.
    ASSERT_TRUE(QFile::copy(ca.serverKeyPath, key));
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    config.certFile = ca.serverCertPath;
    config.keyFile = key;
    start(config);
    // The client trusts only the test authority and verifies the server certificate.
    auto client = std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(port_));
    client->set_ca_cert_path(ca.caPath.toStdString().c_str());
    client->enable_server_certificate_verification(true);
    Visitor v(std::move(client));
    ASSERT_TRUE(v.signIn(QStringLiteral("999"), QStringLiteral("9")));
    EXPECT_TRUE(v.lastSetCookie_.contains(QStringLiteral("; Secure")));

    // A key that others may read is refused before anything listens.
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // start() is not used here, so the names it would fill in are set by hand; the constructor
    // alone must throw office::Refused for a key others can read.
    config.serverName = target_.serverName;
    config.dbName = kDb;
    try {
        officeweb::OfficeServer open(config);
        ADD_FAILURE() << "served with a key others can read";
    } catch (const office::Refused& r) {
        EXPECT_TRUE(r.text().contains(QStringLiteral("权限过宽")));
    }
}

TEST_F(OfficeHttp, ImportsAGoodsFileAfterAPreviewThatNamesTheBadRows)
{
    start();
    Visitor v = visitor();
    ASSERT_TRUE(v.signIn(QStringLiteral("999"), QStringLiteral("9")));
    v.get("/goods/import");
    const std::string header = "商品代码,条形码,商品名称,单位,售价\n";
    // The second row has markup in its name and the price 1e3, which is refused, so the preview
    // reports one bad row, shows the name escaped and offers no confirm button.
    auto bad = v.upload("/goods/import", header + "W001,6970000000200,苏打水,瓶,3.00\nW002,6970000000217,<b>汽水</b>,瓶,1e3\n");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    const QString preview = text(bad->body);
    EXPECT_TRUE(preview.contains(QStringLiteral("其中 1 行有错误"))) << bad->body;
    EXPECT_TRUE(preview.contains(QStringLiteral("售价：不是有效的数值")));
    EXPECT_TRUE(preview.contains(QStringLiteral("&lt;b&gt;汽水")));
    EXPECT_FALSE(preview.contains(QStringLiteral("confirmimport")));
    // With the bad file refused nothing is pending, so confirming gives 400.
    auto refused = v.post("/goods/import/confirm", {{"csrf", v.csrf_.toStdString()}});
    EXPECT_EQ(refused->status, 400);
    EXPECT_TRUE(text(refused->body).contains(QStringLiteral("没有等待导入的文件")));

    // An all-correct file is only previewed; the goods appear in the database only after the
    // confirm post.
    auto good = v.upload("/goods/import", header + "W001,6970000000200,苏打水,瓶,3.00\nW002,6970000000217,汽水,瓶,2.50\n");
    EXPECT_EQ(good->status, 200);
    EXPECT_TRUE(text(good->body).contains(QStringLiteral("全部正确")));
    EXPECT_EQ(db_.scalar(QStringLiteral("select count(*) from B_Goods where Code like 'W00%'")).toInt(), 0) << "nothing before the owner's word";
    // The owner's word needs the session's token like every form.
    EXPECT_EQ(v.post("/goods/import/confirm", {{"csrf", std::string(64, 'b')}})->status, 403);
    // Confirming with the session's own token imports both rows and redirects to a page saying two
    // goods were imported.
    auto done = v.post("/goods/import/confirm", {{"csrf", v.csrf_.toStdString()}});
    EXPECT_EQ(done->status, 303);
    EXPECT_TRUE(text(v.get(done->get_header_value("Location"))->body).contains(QStringLiteral("已导入 2 个商品。")));
    EXPECT_EQ(db_.scalar(QStringLiteral("select count(*) from B_Goods where Code like 'W00%'")).toInt(), 2);
}
