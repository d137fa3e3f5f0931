/*
 * Test harness for till start-up. ScriptedDialogs answers each start-up dialog from a queue of
 * scripted answers, one queue per dialog kind. StartupFixture wires a program folder, a scripted
 * prompter, a fixed clock and a till context into a ServerLink and a CashierEnv. Tests queue
 * answers, call start(), then inspect the prompter, POS.ini through ini(), the till context and
 * the account database. The queues, prompter script and newBills count carry over from one start
 * to the next.
 */
#include "StartupFixture.h"

#include "Download.h"
#include "IniFile.h"

#include <QDir>
#include <gtest/gtest.h>

template <typename Queue, typename Session>
static auto take(Queue& q, Session& s, const char* what)
{
    // An empty queue means the startup showed a dialog the test did not script. The failure is
    // recorded without stopping the test, and a bool dialog gets R{}, which is false: the same as
    // Cancel.
    if (q.empty()) {
        ADD_FAILURE() << "unexpected dialog: " << what;
        using R = decltype(q.front()(s));
        if constexpr (!std::is_void_v<R>)
            return R{};
        else
            return;
    } else {
        // The answer is moved out and popped before it runs, so each scripted answer serves
        // exactly one dialog and the queue has already moved on while it executes.
        auto f = std::move(q.front());
        q.pop_front();
        return f(s);
    }
}

// Each show method has its own queue; the string only labels the failure for an unscripted dialog.
bool ScriptedDialogs::showConnect(hv::ConnectDialogSession& s) { return take(connect, s, "connect"); }
bool ScriptedDialogs::showLogin(cashier::LoginSession& s) { return take(login, s, "login"); }
bool ScriptedDialogs::showRegister(cashier::RegisterMachineSession& s) { return take(registration, s, "register"); }
bool ScriptedDialogs::showAdminLogin(cashier::AdminAuthorisation& s) { return take(admin, s, "admin"); }
void ScriptedDialogs::showChangePassword(cashier::ChangePasswordSession& s) { take(changePassword, s, "change password"); }
void ScriptedDialogs::showLock(cashier::LockSession& s) { take(lock, s, "lock"); }

void ScriptedDialogs::loginWith(QStringList attempts, bool)
{
    // Each attempt is "code|password|shift". Missing fields come back empty from
    // QStringList::value, so "001|1|" tries an empty shift. All attempts run inside one showing of
    // the dialog and stop at the first one the session accepts.
    login.push_back([attempts](cashier::LoginSession& s) {
        for (const QString& a : attempts) {
            const QStringList f = a.split(u'|');
            if (s.confirm(f.value(0), f.value(1), f.value(2)))
                return true;
        }
        return false; // the cashier gives up: Cancel
    });
}

void ScriptedDialogs::registerWith(QStringList codes)
{
    // Codes are tried in order within one dialog. For example, {"01", "02"} with 01 taken fails on
    // 01 and returns true on 02.
    registration.push_back([codes](cashier::RegisterMachineSession& s) {
        for (const QString& c : codes)
            if (s.confirm(c))
                return true;
        return false;
    });
}

void ScriptedDialogs::adminWith(const QString& code, const QString& password)
{
    admin.push_back([code, password](cashier::AdminAuthorisation& s) { return s.confirm(code, password); });
}

StartupFixture::StartupFixture(bool postgres) : postgres_(postgres)
{
    folder.putTemplate();
    // putTemplate runs first, so the link is built over a filled program folder. env takes *link
    // by reference, so link must outlive env.
    link = std::make_unique<hv::ServerLink>(folder.path(), prompter, clock);
    env = std::make_unique<cashier::CashierEnv>(cashier::CashierEnv{*link, prompter, till});
    // The download hook reads till.storeId when it runs, not when it is made, so it sees the store
    // the startup has chosen.
    hooks.newBill = [this] { ++newBills; };
    hooks.downloadMasterData = [this](bool full) { exchange::DownloadMasterData(*link, prompter, till.storeId, full); };
    // A Postgres target uses the test server's credentials. Otherwise the back office is a
    // directory in the program folder, created here and left with an empty login.
    if (postgres) {
        target.serverName = testenv::pg()->host;
        target.login = testenv::pg()->user;
        target.password = testenv::pg()->password;
    } else {
        target.serverName = folder.path() + QStringLiteral("server");
        QDir().mkpath(target.serverName);
    }
}

StartupFixture::~StartupFixture()
{
    // env refers into link, so it is released first.
    env.reset();
    link.reset();
}

void StartupFixture::createBackOffice(bool demo)
{
    bo::DemoOptions options;
    options.demoData = demo;
    bo::RecreateBackOffice(target, dbName, options);
}

void StartupFixture::writeConnection(const QString& serverName)
{
    const QString ini = folder.file(QStringLiteral("POS.ini"));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("ServerName"), serverName));
    // An empty login, as with the directory back office, is written as sa. The password reaches
    // POS.ini only in scrambled form.
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginName"), target.login.isEmpty() ? QStringLiteral("sa") : target.login));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginPwd"), hv::ScrambleLoginPwd(target.password)));
}

QString StartupFixture::ini(const QString& section, const QString& key) const
{
    return hv::ReadSetting(folder.file(QStringLiteral("POS.ini")), section, key);
}

bool StartupFixture::start()
{
    // A new TillStartup on each call makes every start a fresh run over the same env, dialogs and
    // hooks.
    cashier::TillStartup startup(*env, dialogs, hooks);
    return startup.run();
}

hv::Db StartupFixture::openAccount() const
{
    return bo::OpenAccountDatabase(target, dbName);
}
