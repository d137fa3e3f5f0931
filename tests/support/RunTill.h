#pragma once
#include "IcSaleDebit.h"
// A till process of the fault runs (the load run and the chaos run), and the
// journal of the bills it saved, which the run's test checks the back office
// against.
#include "CashierEnv.h"
#include "Prompter.h"
#include "SaleEngine.h"
#include "ServerLink.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <utility>
#include <vector>

namespace runtill {

// The local store of FOLDER, the link to POS.ini's back office and the sale
// engine with the till's own save, selling as cashier 1 of shift 1 in
// store 1 on the till MACHINE_ID / MACHINE_CODE. Messages go to MESSAGES.
class RunTill {
public:
    RunTill(const QString& folder, int machineId, const QString& machineCode, hv::SilentPrompter::Sink messages);
    RunTill(const RunTill&) = delete;
    RunTill& operator=(const RunTill&) = delete;

    // Connects to POS.ini's back office; false when it cannot be reached.
    bool connectBackOffice();
    // The barcodes of DB's goods sold at their plain price (no set, no
    // quantity or low-price rule, no special offer), in goods order.
    static QStringList PlainBarcodes(const hv::Db& db);
    // Starts a new empty bill; returns how many goods to scan into it (1 to 5).
    int startBill(QRandomGenerator& rng);
    // Scans one of BARCODES at random, 1 to 3 pieces.
    cashier::EntryResult scanOne(QRandomGenerator& rng, const QStringList& barcodes);
    // Totals the bill and numbers it, paid exactly in cash; returns its number.
    QString payInCash();

    hv::SilentPrompter prompter;
    hv::Clock clock;
    hv::ServerLink link;
    cashier::TillContext till;
    cashier::CashierEnv env;
    tenders::IcJournalDebit icDebit;
    cashier::SaleEngine engine;
};

// One "BillNo<TAB>lines" line per saved bill, flushed at once.
void AppendToJournal(QFile& journal, const QString& billNo, int lines);
// The journal's bills: number and line count.
std::vector<std::pair<QString, int>> ReadJournal(const QString& path);

} // namespace runtill
