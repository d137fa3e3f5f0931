#include "Download.h"

#include "BackOfficeContract.h"
#include "TableOps.h"

#include <QSqlQuery>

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
// The trigram index of the goods texts in the local store.
const QString kGoodsSearchTable = QStringLiteral("B_GoodsSearch");

void downloadTable(const hv::ServerLink& link, const TableRule& rule, int storeId, std::chrono::milliseconds bound)
{
    const hv::Db& local = link.store();
    const hv::Db& server = link.server();
    // One bound from the statement to its last row, the end of its result
    // included; the calls inside add none of their own.
    hv::BoundedCall call(server, bound);
    QSqlQuery rows = rule.source ? server.execStream(QString::fromLatin1(rule.source)) : hv::PosGoods(server, storeId);
    hv::QueryRowSource source(std::move(rows));
    hv::Transaction tx(local);
    // The goods' search index is built once over the new rows instead of row
    // by row by its triggers, which are set aside meanwhile, inside the
    // table's transaction like everything else.
    const bool goods = &rule == &kTables[kGoodsTable] && local.hasTable(kGoodsSearchTable);
    QStringList triggers;
    if (goods) {
        QSqlQuery q = local.exec(QStringLiteral("select name, sql from sqlite_master where type='trigger' and tbl_name=:Table"),
                                 {{QStringLiteral("Table"), QString::fromLatin1(rule.table)}});
        QStringList names;
        while (q.next()) {
            names << q.value(0).toString();
            triggers << q.value(1).toString();
        }
        for (const QString& name : names)
            local.exec(QStringLiteral("drop trigger \"%1\"").arg(name)); // names from the store's own schema
    }
    hv::DeleteTableRows(local, QString::fromLatin1(rule.table), rule.keepCondition ? QString::fromLatin1(rule.keepCondition) : QString());
    const QString insert = hv::BuildCommonInsert(QString::fromLatin1(rule.table), source, local);
    if (!insert.isEmpty())
        hv::InsertEachRow(insert, source, local);
    if (goods) {
        local.exec(QStringLiteral("insert into B_GoodsSearch(B_GoodsSearch) values('rebuild')"));
        for (const QString& trigger : triggers)
            local.execScript(trigger);
    }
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
