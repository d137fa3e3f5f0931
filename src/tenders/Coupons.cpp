#include "Coupons.h"

#include "BillLifecycle.h"

namespace tenders {

QStringList CouponNumbers(const QString& couponText)
{
    QString t = couponText;
    t.remove(u' ');
    t.remove(QChar(0x3000));
    t.replace(QChar(0xFF0C), u',');
    if (t.isEmpty())
        return {};
    return t.split(u',');
}

namespace {

// "TicketNo in (:T0,:T1,...)" with one parameter per number.
QString inList(const QStringList& numbers, hv::Params& params)
{
    QStringList names;
    for (int i = 0; i < numbers.size(); ++i) {
        const QString name = QStringLiteral("T%1").arg(i);
        names << u':' + name;
        params.emplace_back(name, numbers[i]);
    }
    return QStringLiteral("TicketNo in (") + names.join(u',') + u')';
}

} // namespace

hv::Money UnusedCouponSum(const hv::Db& db, const QString& couponText)
{
    const QStringList numbers = CouponNumbers(couponText);
    if (numbers.isEmpty())
        return {};
    hv::Params params;
    const QString sql = QStringLiteral("select sum(Amount) as Amount from B_GoodsTicket where isnull(IsEnd,0)=0 and ") +
                        inList(numbers, params);
    const QVariant sum = db.scalar(sql, params);
    if (!sum.isValid() || sum.isNull())
        return {};
    return hv::Money::fromVariant(sum);
}

void CloseUsedCoupons(const hv::Db& server, const QString& cardNo)
{
    if (cardNo.isEmpty())
        return;
    const QStringList numbers = CouponNumbers(cardNo);
    if (numbers.isEmpty())
        return;
    hv::Params params;
    server.exec(QStringLiteral("update B_GoodsTicket set IsEnd=1 where ") + inList(numbers, params), params);
}

void InstallCouponClosing(cashier::SaveHooks& hooks)
{
    hooks.closeCoupons = [](const hv::Db& db, const cashier::BillHeader& header, int) {
        CloseUsedCoupons(db, header.cardNo);
    };
}

} // namespace tenders
