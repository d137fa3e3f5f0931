// ICDebit.ini as a stopped till leaves it, read at the next start: a journal
// that cannot be read is dropped; one that can is settled or kept and told.
#include "CashierEnv.h"
#include "FuzzSupport.h"
#include "IcSaleDebit.h"
#include "LocalStore.h"
#include "ServerLink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

// This counts each message shown to the cashier and is reset before each input.
int told = 0;

struct Till {
    QTemporaryDir dir;
    // The callback handed to the prompter increments told for each message it would show.
    hv::SilentPrompter prompter{[](const QString&) { ++told; }};
    hv::Clock clock;
    std::unique_ptr<hv::ServerLink> link;
    cashier::TillContext context;
    std::unique_ptr<cashier::CashierEnv> env;

    Till()
    {
        const QString folder = dir.path() + u'/';
        // Without a copy of the store template the till cannot start, so the run aborts.
        if (!QFile::copy(QStringLiteral(TAVMO_TEMPLATE), folder + hv::store::kStoreFile))
            fuzz::Broken("no store template");
        link = std::make_unique<hv::ServerLink>(folder, prompter, clock);
        link->setStore(hv::store::OpenLocalStore(folder + hv::store::kStoreFile));
        // Working offline, any settling must use the local store alone.
        link->setOnline(false);
        env = std::make_unique<cashier::CashierEnv>(cashier::CashierEnv{*link, prompter, context});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    static Till till;
    // The journal is written into the till's own folder, under the name FinishIcDebits reads.
    const QString journal = QDir(till.dir.path()).filePath(tenders::kIcJournalFile);
    QFile f(journal);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fuzz::Broken("cannot write the journal");
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    f.close();
    // The file is set to owner read and write whatever the input holds, so the reader can open it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    told = 0;
    tenders::FinishIcDebits(*till.env);
    // A journal that has been removed needs no message, but one that is still there must have been
    // told at least once.
    fuzz::Check(!QFile::exists(journal) || told > 0, "a journal kept for later is told to the cashier");
    return 0;
}
