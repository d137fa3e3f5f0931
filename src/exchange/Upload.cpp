#include "Upload.h"

#include "CouponClosing.h"
#include "MemberEffects.h"
#include "LocalStore.h"
#include "Prompter.h"
#include "Utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>

namespace exchange {

using cashier::BillHeader;
using cashier::BillLine;

namespace {
// Delivered bills deleted from the store in one local transaction.
constexpr qsizetype kDeleteBatch = 100;
} // namespace

QString OverdrawnCardText(const QString& cardNo, hv::Money balance)
{
    return QStringLiteral("单据已上传，但会员卡") + cardNo + QStringLiteral("的余额已为负数：") + balance.toFixed2();
}

bool DeliverBill(cashier::CashierEnv& env, const BillHeader& header, const std::vector<BillLine>& lines)
{
    // The bill was paid at the till: coupons closed elsewhere meanwhile and a
    // stored-value balance taken below 0 by another till do not keep it from
    // the back office. They are reported for the shop to follow up.
    cashier::DeliveryFindings findings;
    cashier::SaveFlags flags;
    flags.linkChecked = true;
    flags.findings = &findings;
    // The member's card kind only matters for the IC debit of a till sale.
    if (cashier::SaveBill(env, nullptr, header, lines, cashier::SaveMode::UploadDelivery, cashier::MemberCardKind::Ordinary, flags)
        != cashier::SaveResult::SavedOnBackOffice)
        return false;
    const QStringList& notOpen = findings.couponsNotOpen;
    const std::optional<hv::Money>& overdrawn = findings.overdrawnBalance;
    if (!notOpen.isEmpty()) {
        const QString text = cashier::DeliveredWithCouponsNotOpenText(notOpen) + kCouponCheckText + header.billNo;
        hv::AppendErrorLog(env.folder(), text);
        env.prompter.message(text, hv::kTitleInfo, hv::Icon::Warning);
    }
    if (overdrawn) {
        const QString text = OverdrawnCardText(header.insiderCode, *overdrawn) + kCouponCheckText + header.billNo;
        hv::AppendErrorLog(env.folder(), text);
        env.prompter.message(text, hv::kTitleInfo, hv::Icon::Warning);
    }
    return true;
}

int UploadUnsentBills(cashier::CashierEnv& env)
{
    hv::ServerLink& link = env.link;
    if (!link.isOnline()) {
        env.prompter.message(kUploadOfflineText, hv::kTitleInfo, hv::Icon::Information);
        return 0;
    }
    const hv::Db& store = link.store();
    const QStringList unsent = hv::store::UnsentBillNos(store);
    if (unsent.isEmpty())
        return 0;

    hv::WaitScope wait(env.prompter, kUploadWaitText);
    int delivered = 0;
    // Delivered bills leave the store in batches, one local transaction (one
    // write to disk) for many. A bill still there after a stop in between is
    // found on the back office by the next upload and counted delivered then.
    QStringList arrived;
    const auto deleteArrived = [&] {
        try {
            hv::store::DeleteLocalBills(store, arrived);
        } catch (const hv::DbError&) {
            // The bills stay unsent; the next upload finds them on the back office.
        }
        arrived.clear();
    };
    bool checkLink = true;
    for (const QString& billNo : unsent) {
        std::optional<BillHeader> read;
        std::vector<BillLine> lines;
        {
            // The reads end here: a statement left open would hold an old
            // snapshot of the store that TillSync's writes then make stale.
            const hv::Params key{{QStringLiteral("BillNo"), billNo}};
            QSqlQuery h = store.exec(QStringLiteral("select * from PosBill where BillNo=:BillNo"), key);
            if (h.next())
                read = BillHeader::fromRecord(h.record());
            QSqlQuery l = store.exec(QStringLiteral("select * from PosDetail where BillNo=:BillNo"), key);
            while (l.next())
                lines.push_back(BillLine::fromRecord(l.record()));
        }
        if (!read)
            continue; // delivered and deleted meanwhile
        const BillHeader& header = *read;
        if (header.isSent.value_or(0) == 1)
            continue; // TillSync delivered it meanwhile

        // The link is checked by a round trip once per upload, and again only
        // when it broke since: per bill, the check would cost more than the bill.
        if (checkLink || link.server().connectionBroken())
            link.ensureServerLink();
        checkLink = false;
        if (DeliverBill(env, header, lines)) {
            arrived << billNo;
            if (arrived.size() >= kDeleteBatch)
                deleteArrived();
            ++delivered;
        } else {
            env.prompter.message(kUploadFailedPrefix + billNo, hv::kTitleError, hv::Icon::Error);
        }
    }
    deleteArrived();
    return delivered;
}

} // namespace exchange
