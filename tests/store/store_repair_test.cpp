// The repair of a damaged store: the unsent bills that SQLite can still read
// come over whole into the fresh store, the rest stays in the .err file, and a
// repair that cannot finish leaves the damaged store where it was.
#include "LocalStore.h"
#include "ScriptedPrompter.h"
#include "StoreFiles.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace hv;

namespace {

// The fixed clock time; the repair names its set-aside file after it as kStamp, and one second
// later when that name is taken.
const QDateTime kNow(QDate(2024, 1, 2), QTime(13, 4, 5));
const QString kStamp = QStringLiteral("20240102130405");
// Bills 1 to 100 are unsent and 101 to 120 are sent; only the unsent ones may come over.
constexpr int kUnsentBills = 100;
constexpr int kSentBills = 20;
constexpr int kLinesPerBill = 10;
constexpr int kHeldBills = 3;

// Pads to three digits, e.g. billNo(7) is "01202401020007", so bill numbers compare as strings in
// numeric order and billNo(101) sorts above billNo(100).
QString billNo(int i) { return QStringLiteral("01202401020%1").arg(i, 3, 10, QLatin1Char('0')); }

// A bill as text: its header row and its lines, every column.
struct BillText {
    QString header;
    QStringList lines;
    // Compared field by field, so a bill matches only when its header and every line, in order,
    // are the same.
    bool operator==(const BillText&) const = default;
    // Lets gtest print a mismatching bill as its header followed by one line per row.
    friend void PrintTo(const BillText& b, std::ostream* os) { *os << (b.header + u'\n' + b.lines.join(u'\n')).toStdString(); }
};

// Nulls are written as "<null>", so a null column and an empty string do not compare equal.
QString rowText(const QSqlQuery& q)
{
    QStringList fields;
    for (int i = 0; i < q.record().count(); ++i)
        fields << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
    return fields.join(u'|');
}

// Bills are keyed by BillNo; a bill that has lines but no header gets an empty header, and so
// never equals a whole bill.
QMap<QString, BillText> billsOf(const QString& path, const QString& billTable = QStringLiteral("PosBill"),
                                const QString& lineTable = QStringLiteral("PosDetail"))
{
    QMap<QString, BillText> out;
    // The queries live in an inner block so that they are gone before db.close().
    Db db = Db::openSqlite(path, DbKind::LocalStore);
    {
        QSqlQuery h = db.exec(QStringLiteral("select * from %1 order by BillNo").arg(billTable));
        while (h.next())
            out[h.value(QStringLiteral("BillNo")).toString()].header = rowText(h);
        QSqlQuery l = db.exec(QStringLiteral("select * from %1 order by BillNo, OrderId").arg(lineTable));
        while (l.next())
            out[l.value(QStringLiteral("BillNo")).toString()].lines << rowText(l);
    }
    db.close();
    return out;
}

// A till's store with unsent, sent and held bills and a bill counter.
void fillStore(const QString& path)
{
    // The whole fill runs in one transaction, so the store holds either all of it or none of it.
    Db db = Db::openSqlite(path, DbKind::LocalStore);
    {
        Transaction tx(db);
        QSqlQuery bill = db.prepare(QStringLiteral(
            "insert into PosBill(BillNo, BillDate, StoreId, OperatorId, MachineId, Amount, RealAmount, CashAmount, IsSent) "
            "values (:BillNo, '2024-01-02 10:00:00.000', 1, 1, 1, :Amount, :Amount, :Amount, :IsSent)"));
        QSqlQuery line = db.prepare(QStringLiteral(
            "insert into PosDetail(BillNo, OrderId, GoodsId, Quantity, Price, Discount, Amount, SPrice1, Memo) "
            "values (:BillNo, :OrderId, :GoodsId, 1, :Price, 100, :Price, :Price, '促销')"));
        for (int i = 1; i <= kUnsentBills + kSentBills; ++i) {
            double amount = 0;
            for (int k = 1; k <= kLinesPerBill; ++k) {
                const double price = i + k / 4.0;
                amount += price;
                Db::bind(line, QStringLiteral(":BillNo"), billNo(i), db.kind());
                Db::bind(line, QStringLiteral(":OrderId"), k, db.kind());
                Db::bind(line, QStringLiteral(":GoodsId"), 1000 + k, db.kind());
                Db::bind(line, QStringLiteral(":Price"), price, db.kind());
                db.execPrepared(line);
            }
            Db::bind(bill, QStringLiteral(":BillNo"), billNo(i), db.kind());
            Db::bind(bill, QStringLiteral(":Amount"), amount, db.kind());
            // Every sixth bill was delivered by TillSync and kept for a while; some unsent ones say 0, most null.
            Db::bind(bill, QStringLiteral(":IsSent"), i > kUnsentBills ? QVariant(1) : i % 5 == 0 ? QVariant(0) : QVariant(), db.kind());
            db.execPrepared(bill);
        }
        for (int h = 1; h <= kHeldBills; ++h) {
            // Held bills are numbered "0001" to "0003".
            const QString no = QStringLiteral("%1").arg(h, 4, 10, QLatin1Char('0'));
            db.exec(QStringLiteral("insert into hPosBill(BillNo, RealAmount) values (:B, 5)"), {{QStringLiteral("B"), no}});
            db.exec(QStringLiteral("insert into hPosDetail(BillNo, OrderId, GoodsId, Quantity) values (:B, 1, 7, 2)"),
                    {{QStringLiteral("B"), no}});
        }
        // The bill counter at 121, which the repair is expected to carry over.
        db.exec(QStringLiteral("insert into MaxBillNo(BillDate, MaxNo) values ('2024-01-02 00:00:00.000', 121)"));
        // A payment still open with the bill it charges, and a refused one.
        db.exec(QStringLiteral("insert into PayTrade(OutTradeNo, BillNo, PayTypeId, Kind, Amount, State) "
                               "values ('1415701182-M0120240102000122', 'M0120240102000122', 2, 0, 7.5, 3)"));
        db.exec(QStringLiteral("insert into PayTrade(OutTradeNo, BillNo, PayTypeId, Kind, Amount, State) "
                               "values ('M0120240102000123', 'M0120240102000123', 3, 0, 4, 0)"));
        db.exec(QStringLiteral("insert into PayTradeBill(OutTradeNo, BillNo, Amount, RealAmount, CardAmount1, PayTypeId) "
                               "values ('1415701182-M0120240102000122', 'M0120240102000122', 7.5, 7.5, 7.5, 2)"));
        db.exec(QStringLiteral("insert into PayTradeDetail(OutTradeNo, BillNo, OrderId, GoodsId, Quantity, Amount, Name) "
                               "values ('1415701182-M0120240102000122', 'M0120240102000122', 1, 7, 3, 7.5, '面包')"));
        tx.commit();
        // Drops the prepared statements before the connection is closed.
        bill = QSqlQuery();
        line = QSqlQuery();
    }
    // Moves all committed pages from the -wal log into the main file and empties the log, so the
    // page overwrites below hit the data itself, not a copy still in the log.
    db.exec(QStringLiteral("pragma wal_checkpoint(TRUNCATE)"));
    db.close();
}

// Every row of the payment trades and the bills kept with them, as text.
QStringList tradeRows(const QString& path)
{
    Db db = Db::openSqlite(path, DbKind::LocalStore, QStringLiteral("tradeRows"));
    QStringList out;
    // Each row is prefixed with its table's name, so equal rows from different tables cannot stand
    // in for one another.
    for (const char* table : {"PayTrade", "PayTradeBill", "PayTradeDetail"}) {
        QSqlQuery q = db.exec(QStringLiteral("select * from %1 order by OutTradeNo").arg(QLatin1String(table)));
        while (q.next()) {
            QStringList fields{QLatin1String(table)};
            for (int i = 0; i < q.record().count(); ++i)
                fields << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out << fields.join(u'|');
        }
    }
    db.close();
    return out;
}

// Read from the file itself, so page offsets match however the store was made.
int pageSize(const QString& path) { return storefiles::scalar(path, QStringLiteral("pragma page_size")).toInt(); }

// The page in the middle of a table's (or an index's) leaves.
int middleLeaf(const QString& path, const QString& name)
{
    // Uses SQLite's dbstat table, which lists every page of a table or an index with its type.
    const QString where = QStringLiteral("from dbstat where name='%1' and pagetype='leaf'").arg(name);
    const int leaves = storefiles::scalar(path, QStringLiteral("select count(*) ") + where).toInt();
    // Skips half the leaves in page order, e.g. with 7 leaves the offset is 3 and the fourth leaf
    // is chosen.
    return storefiles::scalar(path, QStringLiteral("select pageno %1 order by pageno limit 1 offset %2").arg(where).arg(leaves / 2)).toInt();
}

void overwritePage(const QString& path, int page, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const int size = pageSize(path);
    // Page n starts at (n - 1) times the page size; left(size) trims the 65536-byte fillers to one
    // page, e.g. 4096 bytes.
    ASSERT_TRUE(f.seek(qint64(page - 1) * size));
    f.write(bytes.left(size));
}

QByteArray noise(int size)
{
    QByteArray b(size, '\0');
    // A xorshift generator with a fixed seed, so noise(n) returns the same bytes on every call and
    // a test can rebuild it for comparison.
    quint32 x = 2463534242u;
    for (char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return b;
}

class StoreRepairTest : public ::testing::Test {
protected:
    QString storePath() const { return folder().file(store::kStoreFile); }
    testenv::ProgramFolder& folder() const { return *folder_; }
    void freshFolder() { folder_ = std::make_unique<testenv::ProgramFolder>(); }

    std::unique_ptr<testenv::ProgramFolder> folder_ = std::make_unique<testenv::ProgramFolder>();
    FixedClock clock{kNow};
};

TEST_F(StoreRepairTest, TheUnsentBillsThatCanStillBeReadComeOverWhole)
{
    // Each damage returns how many unsent bills it may cost at most.
    struct Case {
        const char* name;
        // Damages the store at the given path and returns how many unsent bills that may cost at
        // most.
        std::function<int(const QString& path)> damage;
        bool headersWhole; // every header still readable: each unsent bill comes over or counts as incomplete
        // The held bills, the bill counter and the payment trades are expected to survive this
        // damage unchanged.
        bool heldAndCounter;
    };
    const auto overwriteMiddleLeaf = [](const char* table, QByteArray bytes, int rowsPerBill) {
        return [=](const QString& p) {
            const int page = middleLeaf(p, QString::fromLatin1(table));
            const int cells = storefiles::scalar(p, QStringLiteral("select ncell from dbstat where pageno=%1").arg(page)).toInt();
            overwritePage(p, page, bytes);
            // Bills on the page, and one on either edge of it.
            return rowsPerBill == 0 ? 0 : cells / rowsPerBill + 2;
        };
    };
    const Case cases[] = {
        {"a broken index", overwriteMiddleLeaf("sqlite_autoindex_PosDetail_1", QByteArray(65536, '\0'), 0), true, true},
        {"a page of lines overwritten with zeros", overwriteMiddleLeaf("PosDetail", QByteArray(65536, '\0'), kLinesPerBill), true, true},
        {"a page of lines overwritten with noise", overwriteMiddleLeaf("PosDetail", noise(65536), kLinesPerBill), true, true},
        {"a page of bills overwritten with zeros", overwriteMiddleLeaf("PosBill", QByteArray(65536, '\0'), 1), false, true},
        {"the file cut short",
         [](const QString& p) {
             // The pages written last are gone, the tables' upper pages with
             // them, so any bill may be lost. A row on the page cut in two
             // would read its missing bytes as zeros (a cash amount of 0): it
             // must not come over as whole.
             QFile::resize(p, QFileInfo(p).size() * 3 / 4);
             return kUnsentBills;
         },
         false, false},
        {"not a database any more",
         [](const QString& p) {
             overwritePage(p, 1, noise(100));
             return kUnsentBills;
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolder();
        folder().putTemplate(true);
        fillStore(storePath());
        const QMap<QString, BillText> before = billsOf(storePath());
        const QMap<QString, BillText> heldBefore = billsOf(storePath(), QStringLiteral("hPosBill"), QStringLiteral("hPosDetail"));
        const QStringList tradesBefore = tradeRows(storePath());
        // Two PayTrade rows, one PayTradeBill row and one PayTradeDetail row.
        ASSERT_EQ(tradesBefore.size(), 4);
        const int mayCost = c.damage(storePath());
        // Kept so that the set-aside file can be shown to hold exactly the damaged bytes.
        const QByteArray damagedBytes = storefiles::bytes(storePath());
        ASSERT_EQ(store::CheckLocalStore(storePath()).state, store::StoreState::Damaged);
        // The start's own check, which leaves the catalogue out, sees it too.
        ASSERT_EQ(store::CheckStoreAtStart(storePath()).state, store::StoreState::Damaged);

        ScriptedPrompter prompter;
        const store::RepairOutcome outcome = store::RepairLocalStore(folder().path(), storePath(), prompter, clock);
        ASSERT_TRUE(outcome.repaired);
        EXPECT_EQ(outcome.setAsidePath, folder().file(kStamp + QStringLiteral(".err")));
        // The damaged store is moved aside unchanged, not rewritten.
        EXPECT_EQ(storefiles::bytes(outcome.setAsidePath), damagedBytes);
        EXPECT_TRUE(store::CheckLocalStore(storePath()).sound());

        // Every bill in the fresh store is an unsent one, exactly as it was.
        const QMap<QString, BillText> after = billsOf(storePath());
        // No sent bill, and no bill changed in any column, may appear; recoveredBills must count
        // exactly the bills in the fresh store.
        EXPECT_EQ(after.size(), outcome.recoveredBills);
        for (auto it = after.begin(); it != after.end(); ++it) {
            ASSERT_TRUE(before.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(it.value(), before.value(it.key())) << it.key().toStdString();
            EXPECT_LE(it.key(), billNo(kUnsentBills)) << "a sent bill came over";
        }
        // Recovered bills may fall short of 100 only by what the damage could cost; together with
        // the incomplete ones they can never exceed the unsent count.
        EXPECT_GE(outcome.recoveredBills, kUnsentBills - mayCost);
        EXPECT_LE(outcome.recoveredBills + outcome.incompleteBills, kUnsentBills);
        if (c.headersWhole) {
            // With every header readable, each unsent bill is either recovered or reported as
            // incomplete, none silently lost.
            EXPECT_EQ(outcome.recoveredBills + outcome.incompleteBills, kUnsentBills);
        }
        if (c.heldAndCounter) {
            EXPECT_EQ(billsOf(storePath(), QStringLiteral("hPosBill"), QStringLiteral("hPosDetail")), heldBefore);
            EXPECT_EQ(outcome.recoveredHeldBills, kHeldBills);
            EXPECT_EQ(storefiles::scalar(storePath(), QStringLiteral("select MaxNo from MaxBillNo")).toInt(), 121);
            // Payment trades and the bill kept with the open one come over as they were.
            EXPECT_EQ(tradeRows(storePath()), tradesBefore);
        }
        // The template's own rows are in the fresh store.
        EXPECT_EQ(store::ReadStoreVersion(storePath()), store::ReadStoreVersion(folder().file(store::kTemplateFile)));

        // The person sees that the till is at work while the damaged file is read.
        EXPECT_EQ(prompter.waits(), QStringList({QStringLiteral("正在修复本地数据库,请稍候..."), QString()}));
        ASSERT_EQ(prompter.shown().size(), 1u);
        const ScriptedPrompter::Shown& shown = prompter.shown()[0];
        EXPECT_EQ(shown.title, QStringLiteral("提示"));
        EXPECT_TRUE(shown.text.startsWith(QStringLiteral("本地数据库损坏，系统自动修复，请重新进入系统。"))) << shown.text.toStdString();
        // The message must give the exact recovered count, the set-aside path and, when there are
        // any, the incomplete count.
        EXPECT_TRUE(shown.text.contains(QStringLiteral("已恢复未上传的单据 %1 张").arg(outcome.recoveredBills))) << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(outcome.setAsidePath)) << shown.text.toStdString();
        if (outcome.incompleteBills > 0) {
            EXPECT_TRUE(shown.text.contains(QStringLiteral("另有 %1 张未上传的单据不完整").arg(outcome.incompleteBills)))
                << shown.text.toStdString();
        }
    }
}

TEST_F(StoreRepairTest, ARepairThatCannotFinishLeavesTheDamagedStoreWhereItWas)
{
    struct Case {
        const char* name;
        // A folder with a file inside cannot be replaced by a rename or removed as one file, so
        // the repair's step that needs this name fails.
        const char* obstacle; // a folder of this name, with a file in it, stands in the way
        bool storeHasLog;
    };
    const Case cases[] = {
        {"the fresh store cannot be made", "POS.mdb.part", false},
        {"the damaged store's log cannot be moved along", "20240102130405.err-wal", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolder();
        folder().putTemplate(true);
        fillStore(storePath());
        // Damages the lines in the middle of PosDetail, so the store is found damaged and the
        // repair starts.
        overwritePage(storePath(), middleLeaf(storePath(), "PosDetail"), QByteArray(65536, '\0'));
        const QString log = storePath() + QStringLiteral("-wal");
        if (c.storeHasLog)
            storefiles::writeBytes(log, noise(1000));
        const QByteArray damagedBytes = storefiles::bytes(storePath());
        const QByteArray logBytes = storefiles::bytes(log);
        ASSERT_TRUE(QDir(folder().path()).mkpath(QLatin1String(c.obstacle) + QStringLiteral("/inside")));

        ScriptedPrompter prompter;
        const store::RepairOutcome outcome = store::RepairLocalStore(folder().path(), storePath(), prompter, clock);
        EXPECT_FALSE(outcome.repaired);
        EXPECT_EQ(storefiles::bytes(storePath()), damagedBytes);
        EXPECT_EQ(QFileInfo::exists(log), c.storeHasLog);
        if (c.storeHasLog) {
            EXPECT_EQ(storefiles::bytes(log), logBytes);
        }
        EXPECT_EQ(storefiles::files(folder().path(), QStringLiteral("*.err")), QStringList());
        // The obstacle is a folder with this name, so only a .part file left by the repair would
        // fail this check.
        EXPECT_FALSE(QFileInfo::exists(storePath() + QStringLiteral(".part")) && QFileInfo(storePath() + QStringLiteral(".part")).isFile());
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("错误"));
        // A failed repair is shown with the error title and a message that says the damaged store
        // was not changed, followed by the cause.
        EXPECT_TRUE(prompter.shown()[0].text.startsWith(QStringLiteral("本地数据库损坏，自动修复没有完成，损坏的数据库没有改动。原因：")))
            << prompter.shown()[0].text.toStdString();
        // The store is still the damaged one, ready for another repair.
        EXPECT_EQ(store::CheckLocalStore(storePath()).state, store::StoreState::Damaged);
    }
}

TEST_F(StoreRepairTest, AnEarlierDamagedFileIsNeverOverwritten)
{
    folder().putTemplate(false);
    const QByteArray earlier("the file of an earlier repair");
    // An earlier set-aside file already uses the clock's stamp.
    storefiles::writeBytes(folder().file(kStamp + QStringLiteral(".err")), earlier);
    storefiles::writeBytes(storePath(), noise(8192));
    ScriptedPrompter prompter;
    const store::RepairOutcome outcome = store::RepairLocalStore(folder().path(), storePath(), prompter, clock);
    ASSERT_TRUE(outcome.repaired);
    // The name is taken, so the repair moves one second on to 20240102130406.
    EXPECT_EQ(outcome.setAsidePath, folder().file(QStringLiteral("20240102130406.err")));
    EXPECT_EQ(storefiles::bytes(folder().file(kStamp + QStringLiteral(".err"))), earlier);
    // noise is deterministic, so calling it again gives the bytes that were written as the damaged
    // store.
    EXPECT_EQ(storefiles::bytes(outcome.setAsidePath), noise(8192));
}

} // namespace
