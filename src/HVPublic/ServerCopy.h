#pragma once
#include "Db.h"

namespace hv {

// Inserts into a local SQLite table the rows of a select on a PostgreSQL
// server, over the columns the table shares with the rows (in the table's
// order). The rows come as one COPY stream on the server connection and go
// into the table through one prepared insert on the local connection, each
// value stored as the engine-neutral path stores it: whole numbers as
// integers, numeric and floating values as reals, true/false as 1/0, dates
// and time stamps as "yyyy-MM-dd hh:mm:ss.zzz", bytea as a blob, the rest as
// text; nulls stay null. The caller holds the local transaction; the
// server's time bound (a BoundedCall already held, or the connection's own)
// covers the select to its last row. Returns the number of rows inserted;
// throws DbError, after reading the stream to its end when the local insert
// is what failed.
int CopyServerRows(const Db& server, const QString& select, const Db& local, const QString& table);

} // namespace hv
