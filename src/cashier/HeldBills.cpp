/*
 * Keeps held bills in the local hPosBill and hPosDetail tables: holding the open bill, listing and
 * previewing held bills, recalling one into the sale engine, and clearing them. hold writes the
 * header, with the current member, the discount state and the whole-bill discount added, and the
 * lines in one transaction under a number from NextHeldNumber. recall starts a fresh bill, reads
 * the held header (joined with employee and card rows) and its lines, then rebuilds the header
 * fields, member, discount state, salesman and line numbering. The engine's recalled held number
 * ties the open bill to its held rows: hold replaces those rows, heldNumbers hides them and clear
 * spares them.
 */
#include "HeldBills.h"

#include "Db.h"
#include "MemberDiscount.h"
#include "TableOps.h"

#include <algorithm>
#include <map>

namespace cashier {

namespace {

const QString kHeldHeaderTable = QStringLiteral("hPosBill");
const QString kHeldLineTable = QStringLiteral("hPosDetail");

QString textOf(const QSqlRecord& r, const QString& column)
{
    // A null column becomes an empty QString explicitly.
    const QVariant v = hv::field(r, column);
    return v.isNull() ? QString() : v.toString();
}

void deleteHeldRows(const hv::Db& store, const QString& heldNo)
{
    const hv::Params key{{QStringLiteral("BillNo"), heldNo}};
    // Lines are deleted before their header; both callers wrap this in a transaction.
    store.exec(QStringLiteral("delete from hPosDetail where BillNo=:BillNo"), key);
    store.exec(QStringLiteral("delete from hPosBill where BillNo=:BillNo"), key);
}

// The card row of a recalled bill's member, under the names of the held bill's query.
QSqlRecord currentCard(const hv::Db& db, const QString& cardNo)
{
    // The aliases match the names the held-bill query gives its B_VIPCards columns, so recall
    // reads either record with the same names.
    QSqlQuery q = db.exec(QStringLiteral("select CardNo as VIPCardNo, HolderName, TotalAmount, UsedCount, CardType, "
                                         "DiscountType, Discount as VIPDiscount, Amount as VIPAmount from B_VIPCards "
                                         "where CardNo=:CardNo"),
                          {{QStringLiteral("CardNo"), cardNo}});
    return q.next() ? q.record() : QSqlRecord();
}

} // namespace

HeldBills::HeldBills(SaleEngine& engine) : engine_(engine) {}

QString HeldBills::NextHeldNumber(const hv::Db& store)
{
    // The number is the greatest held number plus one, zero-padded to four digits: "0041" gives
    // "0042". No held bills, or a greatest value that is not a whole non-negative number, gives
    // "0001"; past 9999 the number simply grows wider.
    const QVariant greatest = store.scalar(QStringLiteral("select max(billNo) from hPosBill"));
    bool whole = false;
    const int n = greatest.isNull() ? 0 : greatest.toString().trimmed().toInt(&whole);
    const int next = whole && n >= 0 ? n + 1 : 1;
    return QStringLiteral("%1").arg(next, 4, 10, QLatin1Char('0'));
}

void HeldBills::Delete(const hv::Db& store, const QString& heldNo)
{
    // Lines and header are removed together or not at all.
    hv::Transaction transaction(store);
    deleteHeldRows(store, heldNo);
    transaction.commit();
}

QStringList HeldBills::heldNumbers() const
{
    QSqlQuery q = store().exec(QStringLiteral("select BillNo from hPosBill order by BillNo"));
    QStringList numbers;
    while (q.next())
        numbers << q.value(0).toString();
    // The bill now open from the held list is not offered again.
    numbers.removeAll(engine_.recalledHeldNo());
    return numbers;
}

std::vector<HeldLinePreview> HeldBills::previewLines(const QString& heldNo) const
{
    // The left join keeps lines whose goods are missing from B_Goods; their goods texts then read
    // as empty.
    QSqlQuery q = store().exec(
        QStringLiteral("select b.Code as GoodsCode,b.Barcode, b.Name as GoodsName,b.Model,b.Unit1,    "
                       "a.Quantity,a.Price,a.Discount,a.Amount from (hPosDetail a left join B_Goods b on "
                       "a.GoodsId=b.GoodsId) where a.BillNo=:BillNo order by a.OrderId"),
        {{QStringLiteral("BillNo"), heldNo}});
    std::vector<HeldLinePreview> lines;
    while (q.next()) {
        const QSqlRecord r = q.record();
        HeldLinePreview l;
        l.goodsCode = textOf(r, QStringLiteral("GoodsCode"));
        l.barCode = textOf(r, QStringLiteral("Barcode"));
        l.goodsName = textOf(r, QStringLiteral("GoodsName"));
        l.model = textOf(r, QStringLiteral("Model"));
        l.unit1 = textOf(r, QStringLiteral("Unit1"));
        l.quantity = hv::field(r, QStringLiteral("Quantity")).toDouble();
        l.price = hv::field(r, QStringLiteral("Price")).toDouble();
        l.discount = hv::Money::fromVariant(hv::field(r, QStringLiteral("Discount")));
        l.amount = hv::Money::fromVariant(hv::field(r, QStringLiteral("Amount")));
        lines.push_back(l);
    }
    return lines;
}

bool HeldBills::hold()
{
    hv::Prompter& prompter = env().prompter;
    OpenBill& bill = engine_.bill();
    if (!bill.hasHeader()) {
        prompter.message(QStringLiteral("主表记录只能有一条记录！"), hv::kTitleError, hv::Icon::Error);
        return false;
    }
    const BillHeader& header = bill.header();
    if (header.storeId == 0) {
        prompter.message(QStringLiteral("此单没有选择销售仓库！请选择销售仓库。"), hv::kTitleError, hv::Icon::Error);
        return false;
    }
    if (header.operatorId == 0) {
        prompter.message(QStringLiteral("挂单失败！收银员为空。"), QString(), hv::Icon::Error);
        return false;
    }
    // The back office may hold this bill already: recalled later under a
    // fresh number, it would reach the back office a second time.
    if (engine_.saveOutcomeUnknown()) {
        prompter.message(kHoldAfterUnknownSaveText, hv::kTitleInfo, hv::Icon::Warning);
        return false;
    }
    try {
        const hv::Db& db = store();
        // Deleting the recalled rows, numbering and both inserts share one transaction, so a
        // failure leaves the earlier held rows in place.
        hv::Transaction transaction(db);
        // A recalled bill held again replaces its earlier held rows.
        if (!engine_.recalledHeldNo().isEmpty())
            deleteHeldRows(db, engine_.recalledHeldNo());
        // The number is taken after the delete: with 0001 and 0002 held and 0002 recalled, the
        // bill is held again as 0002.
        const QString heldNo = NextHeldNumber(db);

        hv::RowSet head = header.toRows();
        head.set(0, QStringLiteral("BillNo"), heldNo);
        const CurrentMember& m = engine_.member();
        head.set(0, QStringLiteral("MemberName"), m.holderName);
        head.set(0, QStringLiteral("MemberTel"), m.holderTel);
        head.set(0, QStringLiteral("MemberAddr"), m.holderAddr);
        head.set(0, QStringLiteral("MemberCardKind"), static_cast<int>(m.cardKind));
        // The numeric value of the discount mode, whatever type holds it in memory.
        head.set(0, QStringLiteral("MemberDiscountMode"), static_cast<int>(m.discountMode));
        head.set(0, QStringLiteral("MemberRate"), m.rate.toDouble());
        head.set(0, QStringLiteral("MemberBalance"), m.balance.toDouble());
        head.set(0, QStringLiteral("MemberSpending"), m.spending.toDouble());
        head.set(0, QStringLiteral("MemberPoints"), m.points.toDouble());
        head.set(0, QStringLiteral("BillDiscountState"), static_cast<int>(engine_.discountState()));
        // The held bill's Discount is the whole-bill discount its later goods take.
        head.set(0, QStringLiteral("Discount"), engine_.wholeBillDiscount().toDouble());

        std::vector<BillLine> lines = bill.lines();
        // The lines are a copy, so only the copies carry the held number and the open bill keeps
        // its own.
        for (BillLine& l : lines)
            l.billNo = heldNo;
        hv::RowSet lineRows = LineRows(lines);
        for (int row = 0; row < lineRows.rowCount(); ++row)
            lineRows.set(row, QStringLiteral("PromotionSale"), lines[row].promotionSale ? 1 : 0);

        hv::InsertEachRow(hv::BuildBillInsert(kHeldHeaderTable, head, db), head, db);
        hv::InsertEachRow(hv::BuildBillInsert(kHeldLineTable, lineRows, db), lineRows, db);
        transaction.commit();
        // This runs only after the commit, so a failed hold keeps the open bill tied to its held
        // rows.
        engine_.setRecalledHeldNo({});
    } catch (const std::exception& e) {
        prompter.message(QStringLiteral("挂单操作失败！") + hv::ErrorText(e), hv::kTitleInfo, hv::Icon::Information);
        return false;
    }
    return true;
}

bool HeldBills::recall(HeldBillChooser& chooser)
{
    hv::Prompter& prompter = env().prompter;
    std::optional<QString> chosen;
    try {
        // The chooser's failure is reported the same way as a failed read.
        chosen = chooser.chooseHeldBill(*this);
    } catch (const std::exception& e) {
        hv::ShowMessageBox(prompter, QStringLiteral("取挂单失败！原因：") + hv::ErrorText(e), hv::MessageKind::Error);
        return false;
    }
    if (!chosen) {
        engine_.setLineCounter(1);
        return false;
    }
    if (*chosen == engine_.recalledHeldNo())
        return false; // open already
    // The fresh header first (it ends the bill open before, with its held rows).
    engine_.newBill();

    QSqlRecord held;
    std::vector<BillLine> lines;
    try {
        const hv::Db& db = store();
        const hv::Params key{{QStringLiteral("BillNo"), *chosen}};
        // Read only: the held rows stay until the recalled bill ends.
        hv::Transaction transaction(db);
        QSqlQuery head = db.exec(
            QStringLiteral("select a.*,    b.Code as ExeManCode, b.Name as ExeManName,    c.CardNo as VIPCardNo, "
                           "c.HolderName, c.TotalAmount, c.UsedCount, c.CardType,    c.DiscountType,c.Discount as "
                           "VIPDiscount, c.Amount as VIPAmount from ((hPosBill a     left join B_Employ b on a.ExeManId=b.EmployId)    "
                           "left join B_VIPCards c on a.InsiderCode=c.CardNo) where a.BillNo=:BillNo"),
            key);
        if (!head.next())
            return false; // taken meanwhile by another recall
        held = head.record();
        QSqlQuery rows = db.exec(
            QStringLiteral("select a.*, b.Code, b.BarCode, b.Name, b.Model, b.Unit1, b.PointFlag, b.PointRate "
                           "from hPosDetail a left join B_Goods b on a.GoodsId=b.GoodsId where a.BillNo=:BillNo "
                           "order by a.OrderId"),
            key);
        while (rows.next()) {
            BillLine l = BillLine::fromRecord(rows.record());
            l.promotionSale = hv::field(rows.record(), QStringLiteral("PromotionSale")).toInt() == 1;
            lines.push_back(l);
        }
        head = QSqlQuery();
        rows = QSqlQuery();
        transaction.commit();
    } catch (const std::exception& e) {
        hv::ShowMessageBox(prompter, QStringLiteral("取挂单失败！原因：") + hv::ErrorText(e), hv::MessageKind::Error);
        return false;
    }
    // This is set only after both reads succeed, so a failed recall leaves the fresh bill with no
    // held number.
    engine_.setRecalledHeldNo(*chosen);

    // Only the salesman, member code, team and original-bill fields come from the held header; the
    // rest stay as newBill set them.
    const BillHeader stored = BillHeader::fromRecord(held);
    BillHeader& header = engine_.bill().header();
    header.exeManId = stored.exeManId;
    header.insiderCode = stored.insiderCode;
    header.teamNo = stored.teamNo;
    // A held return keeps the bill it returns.
    header.originalBillNo = stored.originalBillNo;
    header.originalAmount = stored.originalAmount;
    header.originalPayTypeId = stored.originalPayTypeId;

    CurrentMember& member = engine_.member();
    member.reset();
    member.cardNo = stored.insiderCode;
    if (member.isSet()) {
        // As held; the card's own record, when the store knows it, decides
        // name, spending, points, kind and discount as they are now.
        member.holderName = textOf(held, QStringLiteral("MemberName"));
        member.holderTel = textOf(held, QStringLiteral("MemberTel"));
        member.holderAddr = textOf(held, QStringLiteral("MemberAddr"));
        member.cardKind = MemberCardKindOf(hv::field(held, QStringLiteral("MemberCardKind")).toInt());
        // A stored mode outside 0 through 3 is clamped into that range before the cast.
        member.discountMode = static_cast<MemberDiscount>(
            std::clamp(hv::field(held, QStringLiteral("MemberDiscountMode")).toInt(), 0, 3));
        const QVariant rate = hv::field(held, QStringLiteral("MemberRate"));
        // A null or missing rate reads as kFullPercent.
        member.rate = rate.isNull() || !rate.isValid() ? kFullPercent : hv::Money::fromVariant(rate);
        member.balance = hv::Money::fromVariant(hv::field(held, QStringLiteral("MemberBalance")));
        member.spending = hv::Money::fromVariant(hv::field(held, QStringLiteral("MemberSpending")));
        member.points = hv::Money::fromVariant(hv::field(held, QStringLiteral("MemberPoints")));
        // The card as it is now: online the back office's row, which sales on
        // other tills have changed meanwhile; offline (or when the back office
        // does not answer) the store's copy.
        QSqlRecord card = held;
        try {
            if (env().link.isOnline())
                card = currentCard(env().link.current(), member.cardNo);
        } catch (const std::exception&) {
            // A failed online read falls back to the held record, whose card columns come from the
            // store's B_VIPCards join.
            card = held;
        }
        // A null VIPCardNo means no card row was found, and the member values as held stand.
        if (!hv::field(card, QStringLiteral("VIPCardNo")).isNull()) {
            member.holderName = textOf(card, QStringLiteral("HolderName"));
            member.spending = hv::Money::fromVariant(hv::field(card, QStringLiteral("TotalAmount")));
            member.points = hv::Money::fromVariant(hv::field(card, QStringLiteral("UsedCount")));
            member.balance = hv::Money::fromVariant(hv::field(card, QStringLiteral("VIPAmount")));
            member.cardKind = textOf(card, QStringLiteral("CardType")) == kStoredValueCardType ? MemberCardKind::StoredValue
                                                                                             : MemberCardKind::Ordinary;
            member.discountMode = DiscountModeOf(textOf(card, QStringLiteral("DiscountType")));
            // Member-price cards take kFullPercent. Spending-based cards look up the rate for
            // their spending and keep the held rate if that fails. Any other card uses its own
            // discount, where 0 reads as kFullPercent.
            if (member.discountMode == MemberDiscount::MemberPrice) {
                member.rate = kFullPercent;
            } else if (member.discountMode == MemberDiscount::BySpending) {
                try {
                    member.rate = SpendingDiscount(env().link.current(), member.spending);
                } catch (const std::exception&) {
                    // the rate as held stands
                }
            } else {
                const hv::Money vipDiscount = hv::Money::fromVariant(hv::field(card, QStringLiteral("VIPDiscount")));
                member.rate = vipDiscount.isZero() ? kFullPercent : vipDiscount;
            }
        }
    }
    const int state = hv::field(held, QStringLiteral("BillDiscountState")).toInt();
    const QVariant wholeBill = hv::field(held, QStringLiteral("Discount"));
    // Any stored state other than SingleLine or WholeBill restores None; a null whole-bill
    // discount restores as kFullPercent.
    engine_.restoreDiscountState(state == static_cast<int>(DiscountState::SingleLine) ? DiscountState::SingleLine
                                 : state == static_cast<int>(DiscountState::WholeBill) ? DiscountState::WholeBill
                                                                                        : DiscountState::None,
                                 wholeBill.isNull() ? kFullPercent : hv::Money::fromVariant(wholeBill));
    TillContext& till = env().till;
    till.salesmanCode = textOf(held, QStringLiteral("ExeManCode"));
    till.salesmanName = textOf(held, QStringLiteral("ExeManName"));

    // Lines in their held order, numbered from 1; a component follows its parent's new number.
    std::map<int, int> renumbered;
    // Held order ids 3, 5 and 8 become 1, 2 and 3, and a component whose parent was 5 now points
    // to 2. A parent id not among the lines leaves pOrderId unchanged.
    for (std::size_t i = 0; i < lines.size(); ++i)
        renumbered[lines[i].orderId] = static_cast<int>(i) + 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].orderId = static_cast<int>(i) + 1;
        if (lines[i].pOrderId) {
            const auto parent = renumbered.find(*lines[i].pOrderId);
            if (parent != renumbered.end())
                lines[i].pOrderId = parent->second;
        }
    }
    const int count = static_cast<int>(lines.size());
    engine_.bill().loadLines(std::move(lines));
    // The next line added gets the number after the last recalled one.
    engine_.setLineCounter(count + 1);
    return true;
}

void HeldBills::clear()
{
    try {
        const hv::Db& db = store();
        const QString open = engine_.recalledHeldNo();
        const hv::Params key{{QStringLiteral("BillNo"), open}};
        hv::Transaction transaction(db);
        // With no recalled bill every held bill is deleted; otherwise the recalled bill's rows are
        // kept, because they stay until that bill ends.
        if (open.isEmpty()) {
            db.exec(QStringLiteral("delete from hPosDetail"));
            db.exec(QStringLiteral("delete from hPosBill"));
        } else {
            db.exec(QStringLiteral("delete from hPosDetail where BillNo<>:BillNo"), key);
            db.exec(QStringLiteral("delete from hPosBill where BillNo<>:BillNo"), key);
        }
        transaction.commit();
    } catch (const std::exception& e) {
        // A failure is only shown; the transaction is not committed.
        hv::ShowMessageBox(env().prompter, QStringLiteral("清除挂单失败！原因：") + hv::ErrorText(e),
                           hv::MessageKind::Error);
    }
}

} // namespace cashier
