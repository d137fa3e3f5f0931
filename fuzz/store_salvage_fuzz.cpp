// The salvage reader over a damaged store file: a store holding unsent bills,
// held bills, the bill counter and a payment trade, with bytes overwritten
// (or cut off) where the input says.
#include "Db.h"
#include "FuzzSupport.h"
#include "LocalStore.h"
#include "StoreSalvage.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

namespace {

// Builds the undamaged store once and returns its bytes. Each unsent bill's three lines are its
// amount split in thirds (bill 4: 14 as three lines of 4.666…), so the sums checked later start
// out equal.
QByteArray SoundStore(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("sound.mdb"));
    if (!QFile::copy(QStringLiteral(TAVMO_TEMPLATE), path))
        fuzz::Broken("no store template");
    // The copy can keep the template's rights; the owner needs write access to fill it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        hv::Db db = hv::Db::openSqlite(path, hv::DbKind::LocalStore, QStringLiteral("fuzz-salvage"));
        hv::Transaction t(db);
        for (int bill = 1; bill <= 40; ++bill) {
            // The bill index is zero-padded to four digits, so bill 7 ends in 0007.
            const QString no = QStringLiteral("0120261214%1").arg(bill, 4, 10, QLatin1Char('0'));
            db.exec(QStringLiteral("insert into PosBill(BillNo,BillDate,Amount,IsSent) values(:B,'2026-12-14 10:00:00',:A,0)"),
                    {{QStringLiteral("B"), no}, {QStringLiteral("A"), bill * 3.5}});
            for (int line = 1; line <= 3; ++line)
                db.exec(QStringLiteral("insert into PosDetail(BillNo,OrderId,GoodsId,Quantity,Price,Amount) values(:B,:O,:G,1,:A,:A)"),
                        {{QStringLiteral("B"), no}, {QStringLiteral("O"), line}, {QStringLiteral("G"), line}, {QStringLiteral("A"), bill * 3.5 / 3}});
        }
        db.exec(QStringLiteral("insert into hPosBill(BillNo,StoreId,OperatorId) values('0001',1,1)"));
        db.exec(QStringLiteral("insert into hPosDetail(BillNo,OrderId,GoodsId,Quantity) values('0001',1,1,2)"));
        // Any counter row in the template is cleared, so the store holds exactly one.
        db.exec(QStringLiteral("delete from MaxBillNo"));
        db.exec(QStringLiteral("insert into MaxBillNo(BillDate,MaxNo) values('2026-12-14',41)"));
        db.exec(QStringLiteral("insert into PayTrade(OutTradeNo,BillNo,PayTypeId,Kind,Amount,State) values('T1','01202612140041',5,0,9.5,0)"));
        t.commit();
        // The truncating checkpoint moves the WAL into the main file and empties the -wal file, so
        // the bytes read below hold the whole store.
        db.exec(QStringLiteral("pragma wal_checkpoint(truncate)"));
        db.close();
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    // Both statics are made once per process, and every run reuses the same directory and
    // undamaged bytes.
    static QTemporaryDir dir;
    static const QByteArray sound = SoundStore(dir);
    if (size < 4)
        return 0;
    quint32 at = 0;
    std::memcpy(&at, data, 4);
    QByteArray damaged = sound;
    // The low 31 bits modulo the file size give the offset, and the top bit asks for a cut. For
    // example, 0x80000010 on a 4096-byte store cuts the file to 16 bytes.
    const qsizetype offset = static_cast<qsizetype>(at & 0x7fffffff) % damaged.size();
    if (at & 0x80000000)
        damaged.truncate(offset); // cut off there
    const QByteArray patch(reinterpret_cast<const char*>(data + 4), static_cast<qsizetype>(size - 4));
    // The rest of the input overwrites bytes from the offset but never lengthens the file, because
    // both lengths are capped at the bytes left. After a cut no bytes are left, so nothing is
    // patched.
    damaged.replace(offset, qMin(patch.size(), damaged.size() - offset), patch.left(damaged.size() - offset));
    const QString path = dir.filePath(QStringLiteral("POS.mdb"));
    // A -wal or -shm file left by the previous run would be replayed over the new file.
    for (const char* companion : {"-wal", "-shm"})
        QFile::remove(path + QLatin1String(companion));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(damaged) != damaged.size())
        fuzz::Broken("cannot write the damaged store");
    f.close();

    hv::store::SalvagedBills s = hv::store::SalvageBills(path, 5000);
    // Every bill taken is whole: its lines are there and add up to its amount.
    QMap<QString, double> lineSums;
    // Lines are summed and counted per bill number. A bill without lines reads as 0 through
    // value(), which fails the checks below.
    QMap<QString, int> lineCounts;
    for (int row = 0; row < s.lines.rowCount(); ++row) {
        const QString no = s.lines.at(row, QStringLiteral("BillNo")).toString();
        lineSums[no] += s.lines.at(row, QStringLiteral("Amount")).toDouble();
        ++lineCounts[no];
    }
    for (int row = 0; row < s.bills.rowCount(); ++row) {
        const QString no = s.bills.at(row, QStringLiteral("BillNo")).toString();
        fuzz::Check(lineCounts.value(no) > 0, "a salvaged bill has lines");
        fuzz::Check(std::fabs(lineSums.value(no) - s.bills.at(row, QStringLiteral("Amount")).toDouble()) < 0.01,
                    "a salvaged bill's lines add up to its amount");
    }
    // Lines of bills that were not salvaged go unchecked; only the counter's row count is bounded
    // here.
    fuzz::Check(s.counter.rowCount() <= 1, "at most one bill counter");
    return 0;
}
