/*
 * Computes how much of each goods a return of a stored bill may still take back, and checks a
 * return's lines against that. Read sums the original bill's sold quantities per goods and adds
 * the negative quantities of its other returns; for example, 5 sold and an earlier return of -2
 * leave 3. refusal then compares each goods' net quantity on the open return with what is left.
 */
#include "ReturnLimits.h"

#include "Db.h"
#include "LocalStore.h"
#include "Utils.h"

#include <QSqlQuery>

namespace cashier {

namespace {

// Quantities are whole or of a few decimals; what rounding leaves is no quantity.
constexpr double kQuantityTolerance = 1e-6;

// Each row is (GoodsId, summed quantity), added into the map scaled by sign.
void addSums(const hv::Db& db, const QString& sql, const hv::Params& params, double sign, std::map<int, double>& into)
{
    QSqlQuery q = db.exec(sql, params);
    while (q.next())
        into[q.value(0).toInt()] += sign * q.value(1).toDouble();
}

const QString kSoldSql = QStringLiteral("select GoodsId,sum(Quantity) from PosDetail where BillNo=:BillNo group by GoodsId");

QString returnedSql(bool unsentOnly)
{
    QString sql = QStringLiteral("select d.GoodsId,sum(d.Quantity) from PosDetail d inner join PosBill b on d.BillNo=b.BillNo "
                                 "where b.OriginalBillNo=:BillNo and b.BillNo<>:Self");
    // Only local returns not yet sent are counted, so returns the back office already holds are
    // not counted twice.
    if (unsentOnly)
        sql += QStringLiteral(" and (b.IsSent=0 or b.IsSent is null)");
    return sql + QStringLiteral(" group by d.GoodsId");
}

bool holdsBill(const hv::Db& db, const QString& billNo)
{
    return db.scalar(QStringLiteral("select count(*) from PosBill where BillNo=:BillNo"), {{QStringLiteral("BillNo"), billNo}})
               .toInt()
        > 0;
}

} // namespace

ReturnLimits ReturnLimits::Read(hv::ServerLink& link, const QString& originalBillNo, const QString& self)
{
    ReturnLimits limits;
    const hv::Params bill{{QStringLiteral("BillNo"), originalBillNo}};
    const hv::Params others{{QStringLiteral("BillNo"), originalBillNo}, {QStringLiteral("Self"), self}};
    const hv::Db& store = link.store();
    if (link.isOnline()) {
        const hv::Db& server = link.server();
        // A bill this till saved offline is on the back office only once delivered.
        addSums(holdsBill(server, originalBillNo) ? server : store, kSoldSql, bill, 1, limits.left_);
        addSums(server, returnedSql(false), others, 1, limits.left_);
        addSums(store, returnedSql(true), others, 1, limits.left_);
    } else {
        addSums(store, kSoldSql, bill, 1, limits.left_);
        addSums(store, returnedSql(false), others, 1, limits.left_);
    }
    return limits;
}

double ReturnLimits::left(int goodsId) const
{
    const auto found = left_.find(goodsId);
    // A goods the bill never sold gives 0. Returns exceeding sales are clamped to 0.
    return found == left_.end() ? 0.0 : std::max(0.0, found->second);
}

std::optional<QString> ReturnLimits::refusal(const std::vector<BillLine>& lines, std::optional<int> onlyGoods) const
{
    std::map<int, double> net;
    // Net quantities are summed over all lines, so a goods spread over several lines, or mixed
    // with sales, is judged once.
    for (const BillLine& l : lines)
        net[l.goodsId] += l.quantity;
    for (const BillLine& l : lines) {
        if (onlyGoods && l.goodsId != *onlyGoods)
            continue;
        const double taken = -net[l.goodsId];
        const double allowed = left(l.goodsId);
        // Example: 3 left with lines of -2 and -2 means 4 taken, so the refusal names 3.
        if (taken > allowed + kQuantityTolerance)
            return QStringLiteral("货品%1 %2最多还能退%3，不能超过原单所售数量！")
                .arg(l.code, l.name, hv::GeneralText(allowed));
    }
    return std::nullopt;
}

} // namespace cashier
