#pragma once
#include "Prompter.h"
#include "ServerLink.h"

#include <chrono>

namespace exchange {

// Shown when a full download finds no selling store chosen yet.
inline const QString kNoStoreForGoodsText =
    QStringLiteral("还没有选择销售仓库，货品资料没有下载，本机原有的货品资料保持不变。请先用“1/”选择仓库，再用“13/”下载货品资料。");

// How long the back office may take over one table's statement, its rows
// read to the end: the goods procedure of a large shop runs long.
inline constexpr std::chrono::milliseconds kDownloadStatementBound{180'000};

// Replaces the local copy of the back office's master data, table by table.
// The full download also brings goods, barcodes, combinations and members;
// without a selling store (storeId 0) it keeps the local goods and says so.
// Each table's delete and inserts form one local transaction, so a table that
// fails keeps its previous rows. Throws hv::DbError on the first failure; a
// table whose statement outlasts statementBound fails as a lost connection.
void DownloadMasterData(hv::ServerLink& link, hv::Prompter& prompter, int storeId, bool full,
                        std::chrono::milliseconds statementBound = kDownloadStatementBound);

} // namespace exchange
