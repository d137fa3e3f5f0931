#include "Delivery.h"

#include "BackOfficeContract.h"
#include "CouponClosing.h"
#include "MemberEffects.h"
#include "Upload.h"
#include "LocalStore.h"
#include "ServerLink.h"
#include "Utils.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlQuery>
#include <sys/stat.h>

namespace tillsync {

namespace {

QString uniqueName(const char* role)
{
    static QAtomicInt counter;
    return QStringLiteral("%1-%2").arg(QLatin1String(role)).arg(counter.fetchAndAddRelaxed(1));
}

double number(const hv::RowSet& rows, int row, const char* column)
{
    return rows.at(row, QLatin1String(column)).toDouble();
}

void insertRows(const QString& statement, hv::RowSet& rows, const hv::Db& remote)
{
    rows.rewind();
    hv::InsertEachRow(statement, rows, remote);
}

} // namespace

QString SyncDeliverBill(const hv::Db& remote, hv::RowSet& header, hv::RowSet& lines, QStringList* followUps)
{
    if (header.rowCount() != 1)
        return QStringLiteral("主表记录只能有一条记录! ");
    const int storeId = header.at(0, QStringLiteral("StoreId")).toInt();
    if (storeId == 0)
        return QStringLiteral("没有选择销售仓库! ");
    if (header.at(0, QStringLiteral("OperatorId")).toInt() == 0)
        return QStringLiteral("收银员为空! ");
    try {
        const QString headerInsert = hv::BuildBillInsert(QStringLiteral("PosBill"), header, remote);
        const QString linesInsert =
            lines.rowCount() > 0 ? hv::BuildBillInsert(QStringLiteral("PosDetail"), lines, remote) : QString();
        const QString insider = header.at(0, QStringLiteral("InsiderCode")).toString();
        const QStringList coupons = cashier::CouponsOfBill(header.at(0, QStringLiteral("CardNo")).toString(),
                                                            hv::Money::fromVariant(header.at(0, QStringLiteral("CardAmount2"))));
        // BEGIN, the rows and the stock changes go to the server together,
        // answered once, as in the till's own upload; the COMMIT with them
        // when there is no member or coupon to look up first.
        hv::Pipeline writes(remote);
        hv::Transaction t(remote);
        insertRows(headerInsert, header, remote);
        if (!linesInsert.isEmpty())
            insertRows(linesInsert, lines, remote);
        std::vector<hv::StockChange> stock;
        for (int i = 0; i < lines.rowCount(); ++i)
            stock.push_back({lines.at(i, QStringLiteral("GoodsId")).toInt(), hv::RoundAmount(2, -number(lines, i, "Quantity"))});
        hv::StockUpdater(remote).applyAll(std::move(stock), storeId);
        if (insider.isEmpty() && coupons.isEmpty()) {
            t.commit();
            if (followUps)
                followUps->clear();
            return kDelivered;
        }
        writes.finish();
        QStringList notes;
        // The same member rule as the till's own upload; a card the back office
        // does not know is left alone here, so the bill is not held back by it.
        if (!insider.isEmpty() && cashier::CardBalance(remote, insider)) {
            const cashier::MemberEffect effect{insider, hv::Money::fromVariant(header.at(0, QStringLiteral("RealAmount"))),
                                                hv::Money::fromVariant(header.at(0, QStringLiteral("Points"))),
                                                hv::Money::fromVariant(header.at(0, QStringLiteral("CardAmount3")))};
            cashier::PostMemberEffects(remote, effect, cashier::BalanceRule::AsSold);
            if (effect.storedValue > hv::Money()) {
                const std::optional<hv::Money> balance = cashier::CardBalance(remote, insider);
                if (balance && *balance < hv::Money())
                    notes << exchange::OverdrawnCardText(insider, *balance);
            }
        }
        // Coupons closed elsewhere meanwhile do not keep the bill back; the caller reports them.
        const QStringList notOpen = cashier::CloseCoupons(remote, coupons);
        t.commit();
        if (!notOpen.isEmpty())
            notes.prepend(cashier::DeliveredWithCouponsNotOpenText(notOpen));
        if (followUps)
            *followUps = notes;
        return kDelivered;
    } catch (const hv::DbError& e) {
        return e.text().isEmpty() ? QStringLiteral("NO") : e.text();
    }
}

int PurgeSentBills(const hv::Db& store, const QDate& today, int days)
{
    QStringList sent;
    {
        // More than `days` whole days before today is any time before the day
        // `days` days ago; compared as text, the date alone sorts before every
        // time of its own day. Unlike a day difference per row, this needs no
        // function call for each sent bill at every tick.
        QSqlQuery q = store.exec(QStringLiteral("select BillNo from PosBill where IsSent=1 and BillDate<:FirstKeptDay"),
                                 {{QStringLiteral("FirstKeptDay"), today.addDays(-days).toString(QStringLiteral("yyyy-MM-dd"))}});
        while (q.next())
            sent << q.value(0).toString();
    }
    int purged = 0;
    for (const QString& billNo : sent) {
        try {
            hv::store::DeleteLocalBill(store, billNo);
            ++purged;
        } catch (const hv::DbError&) {
            // Left for the next tick.
        }
    }
    return purged;
}

hv::Db OpenBackOffice(const QString& programFolder, const hv::Clock& clock, const QString& connectionName)
{
    // TillSync shows nothing: what goes wrong is the caller's to log.
    hv::SilentPrompter silent;
    hv::ServerLink link(programFolder, silent, clock);
    const hv::ConnectionSettings s = link.readSettings();
    if (s.serverName.isEmpty())
        throw hv::DbError(QStringLiteral("没有设置服务器"), true);
    const QString dataSource = link.resolveServerName(s.serverName, hv::ResolveVariant::DnsFile);
    return hv::ServerLink::openBackOffice(dataSource, s.login, s.password, s.dbName, hv::kConnectTimeoutSeconds,
                                          connectionName);
}

QString UniqueConnectionName(const char* role)
{
    return uniqueName(role);
}

// --- DeliveryService ----------------------------------------------------------

const hv::Clock& DeliveryService::defaultClock()
{
    static const hv::Clock clock;
    return clock;
}

DeliveryService::DeliveryService(QString programFolder, const hv::Clock& clock)
    : folder_(hv::WithSlash(std::move(programFolder))), clock_(clock)
{
}

DeliveryService::~DeliveryService()
{
    local_.close();
    remote_.close();
}

bool DeliveryService::tick()
{
    if (busy_)
        return false;
    busy_ = true;
    const QString logPath = folder_ + kLogFile;
    try {
        runTick(logPath);
    } catch (const std::exception& e) {
        hv::AppendLogLine(logPath, clock_.now().toString(QLatin1String(hv::kDateTimeFormat)) + QStringLiteral("上传数据失败！原因：") +
                                       hv::ErrorText(e));
    }
    busy_ = false;
    try {
        unsent_ = local_.isValid() && local_.isOpen() ? hv::store::CountUnsentBills(local_) : -1;
    } catch (const hv::DbError&) {
        unsent_ = -1;
    }
    return true;
}

bool DeliveryService::openLocal()
{
    const QString path = folder_ + hv::store::kStoreFile;
    struct stat now {};
    const bool present = ::stat(QFile::encodeName(path).constData(), &now) == 0;
    // The store opened before is kept while it is still the file under its
    // name; a store replaced meanwhile (repaired, upgraded) is opened anew.
    if (present && local_.isValid() && local_.isOpen() && now.st_ino == localFile_.first && now.st_dev == localFile_.second)
        return true;
    local_.close();
    local_ = hv::Db();
    if (!present)
        return false;
    try {
        local_ = hv::store::OpenLocalStore(path, uniqueName("connLocal"));
        // This connection only marks delivered bills sent and purges old ones.
        // A mark lost to a power cut is made again at the next tick (the bill
        // is found on the back office), so its commits need not wait for the
        // disk; the till's own connection keeps writing each sale through.
        local_.exec(QStringLiteral("pragma synchronous=NORMAL"));
        localFile_ = {now.st_ino, now.st_dev};
        return true;
    } catch (const hv::DbError&) {
        local_ = hv::Db();
        return false;
    }
}

bool DeliveryService::openRemote()
{
    remote_.close();
    remote_ = hv::Db();
    try {
        remote_ = OpenBackOffice(folder_, clock_, uniqueName("connRemote"));
        // The bill tables' columns are read once per connection, not per bill.
        remote_.keepColumnsIn(std::make_shared<hv::ColumnCache>());
        return true;
    } catch (const hv::DbError&) {
        remote_ = hv::Db();
        return false;
    }
}

void DeliveryService::reopenRemote()
{
    openRemote();
}

void DeliveryService::runTick(const QString& logPath)
{
    const auto stamp = [this] { return clock_.now().toString(QLatin1String(hv::kDateTimeFormat)); };
    if (!openLocal()) {
        interval_ = kStoreMissingIntervalMs;
        hv::AppendLogLine(logPath, stamp() + QStringLiteral(" : Fail to connect to Local Database !"));
        return;
    }
    interval_ = kTickIntervalMs;
    // The link is checked, not renewed: a new connection only when the last one no longer answers.
    const bool linkAnswers = remote_.isValid() && remote_.isOpen() && remote_.answers(hv::kProbeBound);
    if (!linkAnswers && !openRemote()) {
        hv::AppendLogLine(logPath, stamp() + QStringLiteral(" : 连接服务器失败！"));
        return;
    }
    try {
        deliverOne(logPath);
        PurgeSentBills(local_, clock_.now().date());
    } catch (const hv::DbError& e) {
        hv::AppendLogLine(logPath, stamp() + QStringLiteral("上传数据失败！原因：") + e.text());
        if (e.text().toLower().contains(QStringLiteral("connection")))
            reopenRemote();
    }
}

void DeliveryService::deliverOne(const QString& logPath)
{
    QString billNo;
    {
        QSqlQuery q = local_.exec(QStringLiteral("select top 1 BillNo from PosBill where %1 order by BillNo")
                                      .arg(hv::store::kUnsentBillCondition));
        if (!q.next())
            return;
        billNo = hv::field(q, QStringLiteral("BillNo")).toString();
    }
    hv::RowSet header;
    hv::RowSet lines;
    {
        // The reads end here, so that the writes below start from a fresh snapshot.
        const hv::Params key{{QStringLiteral("BillNo"), billNo}};
        QSqlQuery hq = local_.exec(QStringLiteral("select * from PosBill where BillNo=:BillNo"), key);
        header = hv::RowSet::fromQuery(hq);
        QSqlQuery lq = local_.exec(QStringLiteral("select * from PosDetail where BillNo=:BillNo"), key);
        lines = hv::RowSet::fromQuery(lq);
    }
    if (header.rowCount() == 0)
        return; // the till delivered and deleted it meanwhile
    const QDateTime billDate = hv::toDateTime(header.at(0, QStringLiteral("BillDate")));
    const double amount = header.at(0, QStringLiteral("Amount")).toDouble();

    // Marks the local bill sent, under the number it has on the back office.
    const auto markSent = [&](const QString& deliveredNo) {
        hv::Transaction t(local_);
        if (deliveredNo != billNo)
            local_.exec(QStringLiteral("update PosDetail set BillNo=:NewNo where BillNo=:BillNo"),
                        {{QStringLiteral("NewNo"), deliveredNo}, {QStringLiteral("BillNo"), billNo}});
        local_.exec(QStringLiteral("update PosBill set BillNo=:NewNo,IsSent=1 where BillNo=:BillNo"),
                    {{QStringLiteral("NewNo"), deliveredNo}, {QStringLiteral("BillNo"), billNo}});
        t.commit();
    };

    // The bill is sent first and looked up on the back office only when it is
    // refused: there it may be already (delivered before, the local mark lost),
    // or another bill holds its number.
    QString deliverAs = billNo;
    QStringList followUps;
    QString result = SyncDeliverBill(remote_, header, lines, &followUps);
    if (result != kDelivered && !remote_.connectionBroken()) {
        switch (hv::FindBillOnServer(remote_, billNo, billDate, amount)) {
        case hv::BillOnServer::Same:
            markSent(billNo);
            return;
        case hv::BillOnServer::Different:
            deliverAs = billNo + u'A';
            // Delivered under the new number before, but the local mark was lost.
            if (hv::FindBillOnServer(remote_, deliverAs, billDate, amount) == hv::BillOnServer::Same) {
                markSent(deliverAs);
                return;
            }
            header.set(0, QStringLiteral("BillNo"), deliverAs);
            for (int i = 0; i < lines.rowCount(); ++i)
                lines.set(i, QStringLiteral("BillNo"), deliverAs);
            result = SyncDeliverBill(remote_, header, lines, &followUps);
            break;
        case hv::BillOnServer::Absent:
            break;
        }
    }
    const auto logBill = [&](const QString& text) {
        hv::AppendLogLine(logPath, clock_.now().toString(QLatin1String(hv::kDateTimeFormat)) + text + QStringLiteral(",BillNo:") + deliverAs);
    };
    if (result == kDelivered) {
        markSent(deliverAs);
        for (const QString& note : followUps)
            logBill(note);
        return;
    }
    logBill(result);
    // A refusal may come from columns changed on the back office: they are read anew.
    remote_.keepColumnsIn(std::make_shared<hv::ColumnCache>());
    if (result.contains(QStringLiteral("Connection")))
        reopenRemote();
}

} // namespace tillsync
