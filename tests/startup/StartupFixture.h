/*
 * Declares the scripted dialog host and the start-up fixture. Each dialog kind has a deque of
 * answers that is consumed front first. The fixture owns everything a TillStartup needs; its
 * constructor builds link and env from the members declared above them.
 */
#pragma once
#include "BackOffice.h"
#include "ScriptedPrompter.h"
#include "Sessions.h"
#include "StartTill.h"
#include "TestEnv.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>

// Answers the start-up dialogs from a script; an unexpected dialog fails the test.
class ScriptedDialogs : public cashier::DialogHost {
public:
    // An answer returns what the dialog would return, true for OK and false for Cancel, and may
    // drive the session itself, for example by calling confirm.
    std::deque<std::function<bool(hv::ConnectDialogSession&)>> connect;
    std::deque<std::function<bool(cashier::LoginSession&)>> login;
    std::deque<std::function<bool(cashier::RegisterMachineSession&)>> registration;
    std::deque<std::function<bool(cashier::AdminAuthorisation&)>> admin;
    std::deque<std::function<void(cashier::ChangePasswordSession&)>> changePassword;
    std::deque<std::function<void(cashier::LockSession&)>> lock;

    bool showConnect(hv::ConnectDialogSession& s) override;
    bool showLogin(cashier::LoginSession& s) override;
    bool showRegister(cashier::RegisterMachineSession& s) override;
    bool showAdminLogin(cashier::AdminAuthorisation& s) override;
    void showChangePassword(cashier::ChangePasswordSession& s) override;
    void showLock(cashier::LockSession& s) override;

    // A login dialog that tries each (code, password, shift) until one is accepted.
    void loginWith(QStringList attempts, bool cancelAtEnd = true);
    // Queues one registration answer that tries the codes in order.
    void registerWith(QStringList codes);
    // Queues one admin answer that makes a single confirm with these credentials.
    void adminWith(const QString& code, const QString& password);
};

// A till program folder beside a back office of either kind.
class StartupFixture {
public:
    explicit StartupFixture(bool postgres);
    ~StartupFixture();

    bo::Target target;
    // Account database name handed to RecreateBackOffice and OpenAccountDatabase.
    QString dbName = QStringLiteral("TavmoShop");
    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    ScriptedDialogs dialogs;
    // Fixed at construction; tests move it with set() so the till's date differs from the
    // server's.
    hv::FixedClock clock{QDateTime::currentDateTime()};
    // Filled by the startup with operator, shift, store and machine; tests read it after start().
    cashier::TillContext till;
    // Tests replace it to restart against other settings, and must then rebuild env over the new
    // link.
    std::unique_ptr<hv::ServerLink> link;
    std::unique_ptr<cashier::CashierEnv> env;
    cashier::StartupHooks hooks;
    // Incremented through hooks.newBill; tests expect one per successful start and zero on a
    // refusal.
    int newBills = 0;

    void createBackOffice(bool demo = true);
    void writeConnection(const QString& serverName);
    QString ini(const QString& section, const QString& key) const;
    bool start();
    hv::Db openAccount() const;

private:
    bool postgres_;
    QString pgDatabaseSuffix_;
};
