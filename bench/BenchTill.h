// What the benchmarks share: a till folder with a fresh local store copied
// from the template, and a prompter that answers without a screen.
// The template is found through TAVMO_TEMPLATE or next to the programs (bin/).
#pragma once
#include "BackOffice.h"
#include "CashierEnv.h"
#include "IniFile.h"
#include "LocalStore.h"
#include "Prompter.h"
#include "SaleEngine.h"
#include "ServerLink.h"
#include "IcSaleDebit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace benchtill {

// Keeps the last message; asks are answered yes, choices take the first row.
class QuietPrompter : public hv::Prompter {
public:
    void message(const QString& text, const QString&, hv::Icon) override { lastMessage = text; }
    bool ask(const QString&, const QString&, hv::Icon) override { return true; }
    std::optional<QString> input(const QString&, const QString&, hv::InputKind, const QString&, bool) override
    {
        return std::nullopt;
    }
    void notice(const QString&) override {}
    int choose(const QString&, const QStringList&, const std::vector<QStringList>& rows) override
    {
        return rows.empty() ? -1 : 0;
    }
    void wait(const QString&) override {}
    QString lastMessage;
};

// A count of the benchmark's data scaled by TAVMO_BENCH_SCALE (1 unless set;
// the test suite runs every benchmark once at a tiny scale), at least 1.
inline int Scaled(int count)
{
    const char* text = std::getenv("TAVMO_BENCH_SCALE");
    const double scale = text && *text ? std::atof(text) : 1.0;
    const double scaled = scale > 0 && scale <= 1 ? count * scale : count;
    return scaled < 1 ? 1 : static_cast<int>(scaled);
}

inline QString templatePath()
{
    const QString fromEnv = qEnvironmentVariable("TAVMO_TEMPLATE");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../bin/DBStruct.mdb"));
}

// A till folder with an empty store, offline until connectTo().
struct TillFolder {
    QTemporaryDir dir;
    QuietPrompter prompter;
    hv::Clock clock;
    std::unique_ptr<hv::ServerLink> link;
    cashier::TillContext till;
    std::unique_ptr<cashier::CashierEnv> env;
    std::unique_ptr<tenders::IcJournalDebit> icDebit;

    TillFolder()
    {
        const QString store = folder() + QStringLiteral("POS.mdb");
        QFile::copy(templatePath(), store);
        QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        link = std::make_unique<hv::ServerLink>(folder(), prompter, clock);
        link->setStore(hv::store::OpenLocalStore(store, {}));
        env = std::make_unique<cashier::CashierEnv>(cashier::CashierEnv{*link, prompter, till});
        icDebit = std::make_unique<tenders::IcJournalDebit>(*env);
    }
    QString folder() const { return dir.path() + u'/'; }

    // A sale engine of this till with the save of the till program.
    std::unique_ptr<cashier::SaleEngine> newEngine() const
    {
        return std::make_unique<cashier::SaleEngine>(*env, *icDebit);
    }

    // Writes the connection settings and goes online on the account database.
    bool connectTo(const bo::Target& target, const QString& dbName)
    {
        const QString ini = link->iniPath();
        const QString section = QStringLiteral("Connection");
        const bool written = hv::WriteSetting(ini, section, QStringLiteral("ServerName"), target.serverName)
            && hv::WriteSetting(ini, section, QStringLiteral("LoginName"), target.login)
            && hv::WriteSetting(ini, section, QStringLiteral("LoginPwd"), hv::ScrambleLoginPwd(target.password))
            && hv::WriteSetting(ini, section, QStringLiteral("DBName"), dbName);
        if (!written || !link->connectServer(target.serverName, target.login, dbName, target.password))
            return false;
        link->setOnline(true);
        return true;
    }
};

} // namespace benchtill
