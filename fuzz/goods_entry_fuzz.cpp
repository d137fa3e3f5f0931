// Text at the input line: barcodes, goods codes, package barcodes and scale
// labels (13 digits carrying the amount, 18 the amount and the weight),
// looked up offline on a till's store filled from the demo shop.
#include "BackOffice.h"
#include "FuzzSupport.h"
#include "LocalStore.h"
#include "SaleEngine.h"
#include "ServerLink.h"
#include "TableOps.h"
#include "IcSaleDebit.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

namespace {

// One till is built per process and used for every input: a demo back office copied into a fresh
// local store, an offline link, and a sale engine on top of them.
struct Till {
    QTemporaryDir dir;
    hv::SilentPrompter prompter;
    hv::Clock clock;
    std::unique_ptr<hv::ServerLink> link;
    cashier::TillContext context;
    std::unique_ptr<cashier::CashierEnv> env;
    std::unique_ptr<tenders::IcJournalDebit> icDebit;
    // Members are destroyed in reverse order, so the engine goes before icDebit, env and link, the
    // objects it was built from.
    std::unique_ptr<cashier::SaleEngine> engine;

    Till()
    {
        const QString folder = dir.path() + u'/';
        const bo::Target target{folder + QStringLiteral("bo"), QStringLiteral("sa"), QStringLiteral("pw")};
        bo::DemoOptions demo;
        demo.goodsCount = 50;
        demo.extraBarcodes = 20;
        // The demo shop gets 50 goods and 20 extra barcodes, which gives the lookups real rows to
        // find.
        bo::RecreateAccountDatabase(target, QStringLiteral("shop"), demo);
        // If the store template cannot be copied, the run aborts at once rather than fuzz against
        // an empty folder.
        fuzz::Check(QFile::copy(QStringLiteral(TAVMO_TEMPLATE), folder + hv::store::kStoreFile), "store made");
        hv::Db server = bo::OpenAccountDatabase(target, QStringLiteral("shop"), QStringLiteral("fuzz-bo"));
        hv::Db store = hv::store::OpenLocalStore(folder + hv::store::kStoreFile, QStringLiteral("fuzz-setup"));
        {
            // Only B_Goods and B_BarCode are copied, in one transaction that commits both tables
            // together.
            hv::Transaction t(store);
            for (const char* table : {"B_Goods", "B_BarCode"})
                hv::CopyTableRows(server, store, QLatin1String(table), QLatin1String(table));
            t.commit();
        }
        // Both setup connections are closed before the link opens the store for itself.
        store.close();
        server.close();
        link = std::make_unique<hv::ServerLink>(folder, prompter, clock);
        link->setStore(hv::store::OpenLocalStore(folder + hv::store::kStoreFile));
        // Working offline, every lookup goes to the local store alone.
        link->setOnline(false);
        context.operatorId = 1;
        context.classId = 1;
        context.machineId = 1;
        context.machineCode = QStringLiteral("01");
        context.storeId = 1;
        // The context is filled in before env is built from it.
        env = std::make_unique<cashier::CashierEnv>(cashier::CashierEnv{*link, prompter, context});
        icDebit = std::make_unique<tenders::IcJournalDebit>(*env);
        engine = std::make_unique<cashier::SaleEngine>(*env, *icDebit);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    // Being static, the costly setup runs only once per process.
    static Till till;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Starting a new bill and clearing its lines means each input begins from an empty bill,
    // whatever the last input left.
    till.engine->newBill();
    till.engine->clearLines();
    // A whole number has a raw value that is a multiple of 10000, so fromRaw(100 * 10000) is 100.
    const cashier::EntryResult r = till.engine->enterGoods(text, hv::Money::fromRaw(100 * 10000), 1, 0);
    // Only an entry that adds a line or merges into one is checked, since other results leave no
    // new line.
    if (r == cashier::EntryResult::Added || r == cashier::EntryResult::Merged) {
        for (const cashier::BillLine& line : till.engine->bill().lines()) {
            fuzz::Check(std::isfinite(line.quantity) && std::isfinite(line.price), "a line's quantity and price are numbers");
            fuzz::Check(line.price != 0, "no line sells at a price of 0");
        }
        // Totals are computed as well, so inputs that reach the summing code are exercised too.
        till.engine->computeBillTotals();
    }
    return 0;
}
