/*
 * Drives one scripted till for the fault runs. A run calls startBill, then scanOne as many times
 * as it returned, then payInCash, all on the one SaleEngine. AppendToJournal records each saved
 * bill's number and line count, and ReadJournal reads them back.
 */
#include "RunTill.h"

#include "LocalStore.h"
#include "IcSaleDebit.h"

#include <QSqlQuery>

namespace runtill {

namespace {

cashier::TillContext RunContext(int machineId, const QString& machineCode)
{
    cashier::TillContext till;
    till.operatorId = 1;
    till.classId = 1;
    till.machineId = machineId;
    till.machineCode = machineCode;
    till.storeId = 1;
    return till;
}

} // namespace

// The initializer list follows member declaration order. Link needs prompter and clock, env needs
// link, prompter and till, and engine needs env and icDebit, so reordering the fields would hand
// them unbuilt objects.
RunTill::RunTill(const QString& folder, int machineId, const QString& machineCode, hv::SilentPrompter::Sink messages)
    : prompter(std::move(messages)),
      link(folder, prompter, clock),
      till(RunContext(machineId, machineCode)),
      env{link, prompter, till},
      icDebit(env),
      engine(env, icDebit)
{
    link.setStore(hv::store::OpenLocalStore(folder + hv::store::kStoreFile));
}

bool RunTill::connectBackOffice()
{
    const hv::ConnectionSettings s = link.readSettings();
    return link.connectServer(s.serverName, s.login, s.dbName, s.password);
}

QStringList RunTill::PlainBarcodes(const hv::Db& db)
{
    QStringList barcodes;
    QSqlQuery q = db.exec(QStringLiteral(
        "select BarCode from B_Goods where IsUsed=1 and coalesce(IsCombine,0)=0 and SPrice1>0 and "
        "coalesce(SPQuantity,0)=0 and coalesce(IsLowPrice,0)=0 and SPBeginDate is null and BarCode<>'' order by GoodsId"));
    while (q.next())
        barcodes << q.value(0).toString();
    return barcodes;
}

int RunTill::startBill(QRandomGenerator& rng)
{
    engine.newBill();
    engine.clearLines();
    // bounded(5) yields 0 to 4, so the count is 1 to 5.
    return 1 + rng.bounded(5);
}

cashier::EntryResult RunTill::scanOne(QRandomGenerator& rng, const QStringList& barcodes)
{
    const QString& barcode = barcodes.at(rng.bounded(barcodes.size()));
    // Likewise 1 to 3 pieces. BARCODES must not be empty, since the index is drawn from 0 to its
    // size less one.
    const int pieces = 1 + rng.bounded(3);
    return engine.enterGoods(barcode, hv::Money::fromDouble(100), pieces, 0);
}

QString RunTill::payInCash()
{
    // Totals come first because realAmount is read below, and setting the cash to it leaves no
    // change due.
    engine.computeBillTotals();
    engine.assignBillNumber();
    cashier::BillHeader& h = engine.bill().header();
    h.cashAmount = h.realAmount;
    return h.billNo;
}

void AppendToJournal(QFile& journal, const QString& billNo, int lines)
{
    journal.write((billNo + u'\t' + QString::number(lines) + u'\n').toUtf8());
    journal.flush();
}

std::vector<std::pair<QString, int>> ReadJournal(const QString& path)
{
    std::vector<std::pair<QString, int>> bills;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return bills;
    // The trailing newline leaves an empty piece, which the two-part check drops along with any
    // malformed line: "B7\t3" gives ("B7", 3).
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 2)
            bills.emplace_back(QString::fromUtf8(parts[0]), parts[1].toInt());
    }
    return bills;
}

} // namespace runtill
