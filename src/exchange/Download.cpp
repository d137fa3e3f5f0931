#include "Download.h"

#include "BackOfficeContract.h"
#include "LocalStore.h"
#include "ServerCopy.h"
#include "TableOps.h"

#include <QSqlQuery>
#include <optional>

namespace exchange {

namespace {

struct TableRule {
    const char* table;
    const char* keepCondition; // rows the delete leaves in place
    const char* source;        // server statement; empty for the goods procedure
};

// The order matters: goods first, options last.
const TableRule kTables[] = {
    {"B_Goods", nullptr, nullptr},
    {"B_BarCode", nullptr, "select * from B_BarCode"},
    {"B_GoodsCombine", nullptr, "select * from B_GoodsCombine"},
    {"B_VIPCards", nullptr, "select * from B_VIPCards"},
    {"B_Store", nullptr, "select * from B_Store"},
    {"PosOperator", nullptr, "select * from PosOperator"},
    {"B_Employ", nullptr, "select * from B_Employ where IsExeMan=1"},
    {"PosClassNo", nullptr, "select * from PosClassNo"},
    {"PosMachine", nullptr, "select * from PosMachine"},
    {"PosOperatorRight", nullptr, "select * from PosOperatorRight"},
    {"B_AutoDiscount", nullptr, "select * from B_AutoDiscount"},
    {"B_GoodsTicket", nullptr, "select * from B_GoodsTicket"},
    {"PosOptions", "OptionName<>'Version'", "select * from PosOptions"},
};
constexpr int kFirstBasicTable = 4;
// The one table whose rows depend on the selling store; it comes first.
constexpr int kGoodsTable = 0;

// The indexes of a local table, and with the search index its triggers,
// dropped before its rows are loaded and made again afterwards from their own
// definitions in the store's schema: building an index once over the loaded
// rows is far cheaper than keeping it up row by row.
class SetAside {
public:
    SetAside(const hv::Db& local, const QString& table, bool searchIndexed) : local_(local)
    {
        QSqlQuery q = local.exec(QStringLiteral("select type, name, sql from sqlite_master where tbl_name=:Table collate nocase "
                                                "and (type='index' or (type='trigger' and :Triggers=1)) and sql is not null"),
                                 {{QStringLiteral("Table"), table}, {QStringLiteral("Triggers"), searchIndexed ? 1 : 0}});
        QStringList drops;
        while (q.next()) {
            const QString type = q.value(0).toString();
            // Names from the store's own schema.
            drops << QStringLiteral("drop %1 \"%2\"").arg(type, q.value(1).toString());
            (type == QLatin1String("index") ? indexes_ : triggers_) << q.value(2).toString();
        }
        for (const QString& drop : drops)
            local.exec(drop);
    }
    void restoreIndexes() const
    {
        for (const QString& index : indexes_)
            local_.execScript(index);
    }
    void restoreTriggers() const
    {
        for (const QString& trigger : triggers_)
            local_.execScript(trigger);
    }

private:
    const hv::Db& local_;
    QStringList indexes_;
    QStringList triggers_;
};

void downloadTable(const hv::ServerLink& link, const TableRule& rule, int storeId, std::chrono::milliseconds bound)
{
    const hv::Db& local = link.store();
    const hv::Db& server = link.server();
    const QString table = QString::fromLatin1(rule.table);
    // One bound from the statement to its last row, the end of its result
    // included; the calls inside add none of their own.
    hv::BoundedCall call(server, bound);
    // A PostgreSQL server's rows come as one COPY stream; the embedded back
    // office's through the driver, their statement started before the local
    // transaction.
    const bool postgres = server.kind() == hv::DbKind::PostgreSQL;
    QString select;
    std::optional<hv::QueryRowSource> source;
    if (postgres)
        select = rule.source ? server.render(QString::fromLatin1(rule.source)) : hv::PosGoodsSelect(server, storeId);
    else
        source.emplace(rule.source ? server.execStream(QString::fromLatin1(rule.source)) : hv::PosGoods(server, storeId));
    hv::Transaction tx(local);
    // All inside the table's transaction: a table that fails keeps its rows,
    // indexes and triggers as they were.
    const bool searchIndexed = &rule == &kTables[kGoodsTable] && local.hasTable(hv::store::kGoodsSearchTable);
    const SetAside aside(local, table, searchIndexed);
    hv::DeleteTableRows(local, table, rule.keepCondition ? QString::fromLatin1(rule.keepCondition) : QString());
    if (postgres) {
        hv::CopyServerRows(server, select, local, table);
    } else {
        const QString insert = hv::BuildCommonInsert(table, *source, local);
        if (!insert.isEmpty())
            hv::InsertEachRow(insert, *source, local);
    }
    aside.restoreIndexes();
    // The goods' search index is built once over the new rows, before its
    // triggers come back.
    if (searchIndexed)
        local.exec(QStringLiteral("insert into B_GoodsSearch(B_GoodsSearch) values('rebuild')"));
    aside.restoreTriggers();
    // Rows cut off by the bound would look like the end of the table.
    call.check();
    tx.commit();
}

} // namespace

void DownloadMasterData(hv::ServerLink& link, hv::Prompter& prompter, int storeId, bool full,
                        std::chrono::milliseconds statementBound)
{
    if (full) {
        // The goods come from the selling store's procedure: without a store
        // it answers nothing, and the till would lose its goods.
        const bool storeChosen = storeId > 0;
        {
            hv::WaitScope wait(prompter, QStringLiteral("正在下载货品资料,请稍候..."));
            for (int i = 0; i < kFirstBasicTable; ++i)
                if (storeChosen || i != kGoodsTable)
                    downloadTable(link, kTables[i], storeId, statementBound);
        }
        if (!storeChosen)
            hv::ShowMessageBox(prompter, kNoStoreForGoodsText, hv::MessageKind::Warning);
    }
    for (int i = kFirstBasicTable; i < static_cast<int>(std::size(kTables)); ++i)
        downloadTable(link, kTables[i], storeId, statementBound);
}

} // namespace exchange
