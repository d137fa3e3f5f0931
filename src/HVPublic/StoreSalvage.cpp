#include "StoreSalvage.h"

#include "LocalStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace hv::store {

namespace {

// Stops after this many unreadable stretches in one table: a file that bad
// holds nothing worth the wait.
constexpr int kMaxResumes = 10000;
// Lines of a whole bill add up to its Amount within this much.
constexpr double kAmountTolerance = 0.005;

// A read-only handle on a damaged file that reads around what it cannot read.
class TolerantReader {
public:
    // A scratch copy is opened for writing so that its log can be joined;
    // nothing is written to it.
    TolerantReader(const QString& path, int timeLimitMs, bool scratchCopy = false) : limitMs_(timeLimitMs)
    {
        timer_.start();
        const int flags = scratchCopy ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, kStoreBusyTimeoutMs);
        sqlite3_progress_handler(db_, 1000, &TolerantReader::interrupt, this);
        // Reads the tables whose schema rows can be read although others cannot.
        sqlite3_exec(db_, "pragma writable_schema=ON", nullptr, nullptr, nullptr);
    }
    ~TolerantReader()
    {
        if (db_)
            sqlite3_close_v2(db_);
    }
    TolerantReader(const TolerantReader&) = delete;
    TolerantReader& operator=(const TolerantReader&) = delete;

    bool isOpen() const { return db_ != nullptr; }

    // Every row of the table that can be read, in rowid order; *whole is
    // false when some could not.
    RowSet readTable(const QString& table, bool* whole)
    {
        *whole = true;
        const QString quoted = u'"' + table + u'"';
        sqlite3_stmt* scan = prepare(QStringLiteral("select rowid, * from %1 where rowid > ?1 order by rowid").arg(quoted));
        sqlite3_stmt* probe = prepare(QStringLiteral("select rowid from %1 where rowid >= ?1 order by rowid limit 1").arg(quoted));
        RowSet rows;
        if (scan && probe) {
            QStringList columns;
            for (int i = 1; i < sqlite3_column_count(scan); ++i)
                columns << QString::fromUtf8(sqlite3_column_name(scan, i));
            rows = RowSet(columns);
            readRows(scan, probe, rows, whole);
        } else {
            *whole = false;
        }
        sqlite3_finalize(scan);
        sqlite3_finalize(probe);
        return rows;
    }

private:
    enum class Probe { Row, End, Error };

    static int interrupt(void* self) { return static_cast<TolerantReader*>(self)->timedOut() ? 1 : 0; }
    bool timedOut() const { return timer_.elapsed() > limitMs_; }

    sqlite3_stmt* prepare(const QString& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        return stmt;
    }

    static QVariant valueAt(sqlite3_stmt* stmt, int i)
    {
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT:
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                              sqlite3_column_bytes(stmt, i)));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i)));
        default:
            return QVariant();
        }
    }

    void readRows(sqlite3_stmt* scan, sqlite3_stmt* probe, RowSet& rows, bool* whole)
    {
        const int count = sqlite3_column_count(scan);
        qint64 last = 0;
        qint64 lastResume = 0;
        for (int resumes = 0; resumes < kMaxResumes; ++resumes) {
            sqlite3_reset(scan);
            sqlite3_bind_int64(scan, 1, last);
            int rc = SQLITE_OK;
            while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
                const qint64 id = sqlite3_column_int64(scan, 0);
                // A damaged page can hand out rows out of order; they are not trusted.
                if (id <= last)
                    continue;
                QVector<QVariant> row;
                row.reserve(count - 1);
                for (int i = 1; i < count; ++i)
                    row << valueAt(scan, i);
                rows.addRow(std::move(row));
                last = id;
            }
            if (rc == SQLITE_DONE)
                return;
            *whole = false;
            if (timedOut())
                return;
            const auto resume = resumePoint(probe, std::max(last, lastResume));
            if (!resume)
                return;
            lastResume = *resume;
            last = *resume - 1;
        }
        *whole = false;
    }

    Probe probeAt(sqlite3_stmt* probe, qint64 from)
    {
        sqlite3_reset(probe);
        sqlite3_bind_int64(probe, 1, from);
        const int rc = sqlite3_step(probe);
        if (rc == SQLITE_ROW)
            return Probe::Row;
        return rc == SQLITE_DONE ? Probe::End : Probe::Error;
    }

    // The smallest rowid above `after` from which the table reads again:
    // steps of growing size find a readable place, then halving narrows it
    // down to the edge of the unreadable stretch.
    std::optional<qint64> resumePoint(sqlite3_stmt* probe, qint64 after)
    {
        qint64 failed = after;
        for (int k = 0; k < 62 && !timedOut(); ++k) {
            const qint64 step = qint64(1) << k;
            if (after > std::numeric_limits<qint64>::max() - step)
                return std::nullopt;
            const qint64 at = after + step;
            if (probeAt(probe, at) == Probe::Error) {
                failed = at;
                continue;
            }
            qint64 good = at;
            while (good - failed > 1 && !timedOut()) {
                const qint64 middle = failed + (good - failed) / 2;
                if (probeAt(probe, middle) == Probe::Error)
                    failed = middle;
                else
                    good = middle;
            }
            return good;
        }
        return std::nullopt;
    }

    sqlite3* db_ = nullptr;
    QElapsedTimer timer_;
    qint64 limitMs_;
};

const QVariant& valueOf(RowSet& rows, int row, int column)
{
    static const QVariant none;
    return column < 0 ? none : rows.rows()[row][column];
}

// A bill number as a store holds it: non-empty text.
std::optional<QString> billNoOf(RowSet& rows, int row, int column)
{
    const QVariant& v = valueOf(rows, row, column);
    if (v.typeId() != QMetaType::QString || v.toString().trimmed().isEmpty())
        return std::nullopt;
    return v.toString();
}

// Lines by bill number, and the bills whose lines repeat an OrderId.
struct LinesByBill {
    QHash<QString, QVector<int>> rowsOf;
    QSet<QString> repeated;
};

LinesByBill groupLines(RowSet& lines, const QString& key)
{
    LinesByBill out;
    const int billNo = lines.indexOf(key);
    const int orderId = lines.indexOf(QStringLiteral("OrderId"));
    QSet<QPair<QString, qint64>> seen;
    for (int i = 0; i < lines.rowCount(); ++i) {
        const auto no = billNoOf(lines, i, billNo);
        if (!no)
            continue;
        const QPair<QString, qint64> key(*no, valueOf(lines, i, orderId).toLongLong());
        if (seen.contains(key))
            out.repeated.insert(*no);
        seen.insert(key);
        out.rowsOf[*no].push_back(i);
    }
    return out;
}

// Which headers a salvage looks for, and when one came out whole.
struct BillRule {
    std::function<bool(int header)> wanted;
    std::function<bool(int header, const QVector<int>& lineRows)> whole;
};

// Copies the wanted bills that came out whole, with their lines; returns how
// many wanted bills did not. A bill number read on two headers, or a line
// number read twice, marks the bill as not whole.
int carryBills(RowSet& bills, RowSet& lines, RowSet& billsOut, RowSet& linesOut, const BillRule& rule,
               const QString& key = QStringLiteral("BillNo"))
{
    const int billNo = bills.indexOf(key);
    const LinesByBill grouped = groupLines(lines, key);
    QHash<QString, int> headers;
    for (int i = 0; i < bills.rowCount(); ++i)
        if (const auto no = billNoOf(bills, i, billNo))
            ++headers[*no];
    billsOut = RowSet(bills.columns());
    linesOut = RowSet(lines.columns());
    int notWhole = 0;
    QSet<QString> done;
    for (int i = 0; i < bills.rowCount(); ++i) {
        const auto no = billNoOf(bills, i, billNo);
        if (!no || done.contains(*no) || !rule.wanted(i))
            continue;
        done.insert(*no);
        const QVector<int> lineRows = grouped.rowsOf.value(*no);
        if (headers.value(*no) != 1 || grouped.repeated.contains(*no) || lineRows.isEmpty() || !rule.whole(i, lineRows)) {
            ++notWhole;
            continue;
        }
        billsOut.addRow(bills.rows()[i]);
        for (int r : lineRows)
            linesOut.addRow(lines.rows()[r]);
    }
    return notWhole;
}

// A file cut off inside a page would be read with the missing part as zeros,
// so a row there could come over with a money column turned to 0. Such a
// file is read from a copy that ends at its last whole page (with its
// write-ahead log beside it); the damaged file itself is never changed.
QString wholePagesOf(const QString& damagedPath, QTemporaryDir& scratch)
{
    QFile file(damagedPath);
    if (!file.open(QIODevice::ReadOnly))
        return damagedPath;
    const QByteArray header = file.read(100);
    if (header.size() < 18)
        return damagedPath;
    const int sizeField = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
    const qint64 pageSize = sizeField == 1 ? 65536 : sizeField;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || file.size() % pageSize == 0 || !scratch.isValid())
        return damagedPath;
    const QString copyPath = scratch.filePath(QStringLiteral("whole-pages.db"));
    QFile copy(copyPath);
    if (!file.seek(0) || !copy.open(QIODevice::WriteOnly))
        return damagedPath;
    const QString wal = damagedPath + QStringLiteral("-wal");
    const bool withLog = QFile::exists(wal);
    for (qint64 left = file.size() / pageSize * pageSize; left > 0;) {
        QByteArray chunk = file.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty())
            return damagedPath;
        if (copy.write(chunk) != chunk.size())
            return damagedPath;
        left -= chunk.size();
    }
    copy.close();
    if (withLog && !QFile::copy(wal, copyPath + QStringLiteral("-wal")))
        return damagedPath;
    return copyPath;
}

} // namespace

SalvagedBills SalvageBills(const QString& damagedPath, int timeLimitMs)
{
    SalvagedBills out;
    QTemporaryDir scratch;
    const QString readPath = wholePagesOf(damagedPath, scratch);
    TolerantReader reader(readPath, timeLimitMs, readPath != damagedPath);
    if (!reader.isOpen()) {
        out.readToTheEnd = false;
        return out;
    }
    const auto read = [&](const char* table) {
        bool whole = true;
        RowSet rows = reader.readTable(QString::fromLatin1(table), &whole);
        out.readToTheEnd = out.readToTheEnd && whole;
        return rows;
    };
    RowSet bills = read("PosBill");
    RowSet lines = read("PosDetail");
    RowSet held = read("hPosBill");
    RowSet heldLines = read("hPosDetail");
    RowSet counter = read("MaxBillNo");
    RowSet trades = read("PayTrade");
    RowSet tradeBills = read("PayTradeBill");
    RowSet tradeLines = read("PayTradeDetail");

    // An unsent bill comes over whole or not at all: its lines must add up to its Amount.
    const int isSent = bills.indexOf(QStringLiteral("IsSent"));
    const auto linesAddUp = [](RowSet& headers, RowSet& details) {
        const int amount = headers.indexOf(QStringLiteral("Amount"));
        const int lineAmount = details.indexOf(QStringLiteral("Amount"));
        return [&headers, &details, amount, lineAmount](int bill, const QVector<int>& lineRows) {
            double sum = 0;
            for (int r : lineRows)
                sum += valueOf(details, r, lineAmount).toDouble();
            return std::isfinite(sum) && std::abs(sum - valueOf(headers, bill, amount).toDouble()) <= kAmountTolerance;
        };
    };
    const BillRule unsent{[&](int bill) { return IsUnsentMark(valueOf(bills, bill, isSent)); }, linesAddUp(bills, lines)};
    out.incompleteBills = carryBills(bills, lines, out.bills, out.lines, unsent);
    // A trade may stand for a customer's money: each one read with its number
    // comes over; the bill kept with it only when read whole.
    const int tradeNo = trades.indexOf(QStringLiteral("OutTradeNo"));
    QHash<QString, int> tradeRows;
    for (int i = 0; i < trades.rowCount(); ++i)
        if (const auto no = billNoOf(trades, i, tradeNo))
            ++tradeRows[*no];
    out.trades = RowSet(trades.columns());
    for (int i = 0; i < trades.rowCount(); ++i)
        if (const auto no = billNoOf(trades, i, tradeNo); no && tradeRows.value(*no) == 1)
            out.trades.addRow(trades.rows()[i]);
    const BillRule anyKept{[](int) { return true; }, linesAddUp(tradeBills, tradeLines)};
    carryBills(tradeBills, tradeLines, out.tradeBills, out.tradeLines, anyKept, QStringLiteral("OutTradeNo"));
    // A held bill is looked over by the cashier when recalled: its readable lines come along.
    const BillRule anyHeld{[](int) { return true; }, [](int, const QVector<int>&) { return true; }};
    carryBills(held, heldLines, out.heldBills, out.heldLines, anyHeld);

    if (counter.rowCount() == 1) {
        const QVariant day = valueOf(counter, 0, counter.indexOf(QStringLiteral("BillDate")));
        bool numeric = false;
        const qint64 maxNo = valueOf(counter, 0, counter.indexOf(QStringLiteral("MaxNo"))).toLongLong(&numeric);
        if (toDateTime(day).isValid() && numeric && maxNo >= 1)
            out.counter = counter;
    }
    return out;
}

} // namespace hv::store
