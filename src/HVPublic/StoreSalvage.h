#pragma once
#include "TableOps.h"

#include <QString>

namespace hv::store {

// What can still be read of a damaged store's bills. Every table is read row
// by row in rowid order; a page that cannot be read costs the rows on it, and
// reading goes on after it.
struct SalvagedBills {
    // Unsent bills (IsSent 0 or null) read whole: at least one line, and the
    // lines' amounts add up to the header's Amount.
    RowSet bills;
    RowSet lines;
    // Unsent bills read with lines missing, or with the same number twice.
    int incompleteBills = 0;
    // Held bills with at least one line, and their lines.
    RowSet heldBills;
    RowSet heldLines;
    // The bill counter, when exactly one row with a day was read.
    RowSet counter;
    // Electronic payment trades read with their number, each number once, and
    // the bills kept with them that were read whole.
    RowSet trades;
    RowSet tradeBills;
    RowSet tradeLines;
    // False when a table could not be read to its end.
    bool readToTheEnd = true;
};

// Reads a damaged store file without changing it. A file SQLite cannot read
// at all gives nothing. Bounded in time: reading stops after timeLimitMs.
SalvagedBills SalvageBills(const QString& damagedPath, int timeLimitMs = 60000);

} // namespace hv::store
