#pragma once
#include "Prompter.h"
#include "ServerLink.h"

namespace exchange {

// Replaces the local copy of the back office's master data, table by table.
// The full download also brings goods, barcodes, combinations and members.
// Each table's delete and inserts form one local transaction, so a table that
// fails keeps its previous rows. Throws hv::DbError on the first failure.
void DownloadMasterData(hv::ServerLink& link, hv::Prompter& prompter, int storeId, bool full);

} // namespace exchange
