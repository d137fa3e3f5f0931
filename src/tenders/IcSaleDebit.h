#pragma once
#include "CashierEnv.h"
#include "BillLifecycle.h"

#include <QString>

// The IC card debit of a stored-value sale at the till. The card and the bill
// cannot change in one transaction, so a journal in the program folder
// (ICDebit.ini, owner-only, always written whole: temporary file, sync,
// rename) follows each debit from before the card is touched until it is
// settled: a save that failed gives the amount back to the card, and what a
// till stopped in between, or a card not on the reader, leaves is finished at
// a later start. The journal keeps every unsettled debit, one entry per bill;
// an entry goes only once its bill is found saved or its card credited. A bill
// is never saved as paid from a card whose debit failed, and a bill saved
// again after an unknown outcome is not debited twice.
namespace tenders {

inline const QString kIcJournalFile = QStringLiteral("ICDebit.ini");

// The debit of the reader's card inside a sale's save: the card on the reader
// must carry the bill's member number; CardAmount3 in fen is taken from it. A
// reader's error aborts the save with its text. After the save, a saved bill
// closes its journal; a save that certainly failed gives the debit back to the
// card; a save whose outcome is unknown (the back office was lost during it)
// is left for the next start.
class IcJournalDebit : public cashier::IcCardDebit {
public:
    explicit IcJournalDebit(cashier::CashierEnv& env) : env_(env) {}
    void debit(const cashier::BillHeader& header) override;
    void settle(const cashier::BillHeader& header, cashier::SaveResult result, bool outcomeUnknown) override;

private:
    cashier::CashierEnv& env_;
};

// At start-up, for every entry of the journal: a debit whose bill was saved is
// closed; one whose bill is certainly not saved is given back to the card (or
// found never taken). What cannot be settled now stays, and the cashier is told.
void FinishIcDebits(cashier::CashierEnv& env);

} // namespace tenders
