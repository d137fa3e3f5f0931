#pragma once
#include "CashierEnv.h"
#include "SaleEngine.h"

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

// Puts the debit into the engine's save: inside the save's transaction,
// before it commits, the card on the reader must carry the bill's member
// number; CardAmount3 in fen is taken from it. A reader's error aborts the save
// with its text.
void InstallIcDebit(cashier::SaleEngine& engine);

// After a save at the till ended: a saved bill closes its journal; a save that
// certainly failed gives a debit back to the card. A save whose outcome is
// unknown (the back office was lost during it) is left for the next start.
void SettleIcDebit(cashier::SaleEngine& engine, bool saved);

// At start-up, for every entry of the journal: a debit whose bill was saved is
// closed; one whose bill is certainly not saved is given back to the card (or
// found never taken). What cannot be settled now stays, and the cashier is told.
void FinishIcDebits(cashier::CashierEnv& env);

} // namespace tenders
