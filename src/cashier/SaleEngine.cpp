/*
 * Runs the open bill's life at the till. The constructor wires OpenBill's handlers: field changes
 * recompute the line, each post is checked by checkLine first, and afterPost then rescales
 * combination components. The engine also handles bill numbering, new bills, settlement checks and
 * saving. A save with an unknown outcome, or a number held for a payment trade, pins the bill's
 * number and time until the bill is saved or a new one starts. Till sales settle the IC card debit
 * after each save.
 */
#include "SaleEngine.h"

#include "HeldBills.h"
#include "Prompter.h"
#include "ReturnLimits.h"

#include <cmath>
#include <utility>

namespace cashier {

namespace {

constexpr double kLineLimit = 1e10;

} // namespace

SaleEngine::SaleEngine(CashierEnv& env, IcCardDebit& icDebit) : env_(env), icDebit_(icDebit)
{
    OpenBill::Handlers h;
    // An edited amount derives the discount; any other field recomputes the amount.
    h.fieldChanged = [this](int row, LineField f) {
        if (f == LineField::Amount)
            amountEdited(row);
        else
            recalcLine(row, f);
    };
    h.beforePost = [this](int row) { return checkLine(row); };
    h.afterPost = [this](int row) { afterPost(row); };
    bill_.setHandlers(std::move(h));
}

QDate SaleEngine::today() const
{
    return env_.link.clock().now().date();
}

bool SaleEngine::checkLine(int row)
{
    const BillLine& l = bill_.line(row);
    // Written so that a value that is no number (nan) fails as well.
    const auto within = [](double v) { return std::fabs(v) <= kLineLimit; };
    // Each value is checked against kLineLimit in magnitude; failing any one refuses the post.
    if (!within(l.quantity) || !within(l.price) || !within(l.discount.toDouble()) || !within(l.amount.toDouble())) {
        hv::ShowMessageBox(env_.prompter, QStringLiteral("数值超出了允许范围！"), hv::MessageKind::Warning);
        return false;
    }
    if (l.quantity == 0) {
        hv::ShowMessageBox(env_.prompter, kZeroQuantityText, hv::MessageKind::Warning);
        return false;
    }
    if (l.quantity < 0) {
        // Only returned quantities (negative) are checked against the original bill's limits.
        if (const std::optional<QString> refusal = returnLimitRefusal(l.goodsId)) {
            hv::ShowMessageBox(env_.prompter, *refusal, hv::MessageKind::Warning);
            return false;
        }
    }
    // Low-price lines take no extra discount.
    if (l.memo == kMemoLowPrice)
        bill_.setDiscount(row, kFullPercent);
    return true;
}

std::optional<QString> SaleEngine::returnLimitRefusal(std::optional<int> onlyGoods) const
{
    const BillHeader& h = bill_.header();
    if (!bill_.hasHeader() || h.originalBillNo.isEmpty())
        return std::nullopt; // a free return has no bill to be limited by
    try {
        return ReturnLimits::Read(env_.link, h.originalBillNo, h.billNo).refusal(bill_.lines(), onlyGoods);
    } catch (const hv::DbError& e) {
        return QStringLiteral("读取原单可退数量失败！原因：") + e.text();
    }
}

void SaleEngine::afterPost(int row)
{
    // Components posted while their parent is rescaled have no components of their own.
    if (rescaling_)
        return;
    rescaling_ = true;
    try {
        rescaleComponents(row);
    } catch (...) {
        // The flag is cleared before rethrowing, so one failed rescale does not stop later ones.
        rescaling_ = false;
        throw;
    }
    rescaling_ = false;
}

QString SaleEngine::nextBillNo(bool consume)
{
    return NextBillNo(env_.link.store(), env_.till.machineCode, today(), consume);
}

void SaleEngine::syncBillCounter()
{
    SyncBillCounter(env_.link.store(), env_.link.server(), env_.till.machineId);
}

QDateTime SaleEngine::businessTimeOrLocal()
{
    try {
        return env_.link.businessTime();
    } catch (const hv::DbError& e) {
        // The error is rethrown unless the top-level handler dealt with it or the link is now
        // offline; in those cases the time is asked for again.
        if (!env_.link.handleTopLevelError(e) && env_.link.isOnline())
            throw;
        return env_.link.businessTime();
    }
}

void SaleEngine::releaseRecalledHeldBill()
{
    if (recalledHeldNo_.isEmpty())
        return;
    // The number is cleared before the delete, so a failed delete is reported once and not tried
    // again.
    const QString heldNo = std::exchange(recalledHeldNo_, QString());
    try {
        HeldBills::Delete(env_.link.store(), heldNo);
    } catch (const std::exception& e) {
        env_.prompter.message(QStringLiteral("取出的挂单 %1 已结束，但未能从挂单中删除，请勿再次取出结算！原因：").arg(heldNo)
                                  + hv::ErrorText(e),
                              hv::kTitleError, hv::Icon::Error);
    }
}

void SaleEngine::newBill()
{
    releaseRecalledHeldBill();
    doubtfulSave_.reset();
    // A bill left unsaved after a payment trade went out under its number: the
    // platform knows that number, so no later bill may take it.
    if (heldNumber_ && heldNumber_->billNo.startsWith(nextBillNo(false)))
        nextBillNo(true);
    heldNumber_.reset();
    // The member and the discount state belong to the bill that ended, also when what follows fails.
    member_.reset();
    clearDiscountState();
    // The one header row is edited: columns not named here keep their values.
    BillHeader h = bill_.hasHeader() ? bill_.header() : BillHeader();
    h.billNo = nextBillNo(false);
    h.billDate = businessTimeOrLocal();
    h.storeId = env_.till.storeId;
    h.operatorId = env_.till.operatorId;
    h.classId = env_.till.classId;
    h.machineId = env_.till.machineId;
    h.exeManId.reset();
    h.insiderCode = QString();
    h.points = hv::Money();
    h.discount = 100;
    h.amount = {};
    h.realAmount = {};
    h.resetTenders();
    h.isCloseOff = false;
    h.teamNo = QString();
    h.originalBillNo = QString();
    h.originalAmount = {};
    h.originalPayTypeId = 0;
    bill_.setHeader(h);
    discountAmount_ = hv::Money();
    env_.till.salesmanCode.clear();
    env_.till.salesmanName.clear();
}

void SaleEngine::clearLines()
{
    bill_.clearLines();
    lineCounter_ = 1;
    totalQuantity_ = 0;
}

QString SaleEngine::checkBillBeforeSettle() const
{
    // The checks run in this order, and the first failing one gives the reason.
    if (bill_.lineCount() == 0)
        return QStringLiteral("空单不能收款！");
    if (!bill_.hasHeader())
        return QStringLiteral("主表记录只能有一条记录！");
    if (bill_.header().storeId == 0)
        return QStringLiteral("没有选择销售仓库！");
    if (bill_.header().operatorId == 0)
        return QStringLiteral("收银员不能为空！");
    // A return held meanwhile, or another return of the same bill saved since.
    if (const std::optional<QString> refusal = returnLimitRefusal())
        return *refusal;
    return {};
}

void SaleEngine::assignBillNumber()
{
    if (bill_.isEditing())
        bill_.post();
    BillHeader& h = bill_.header();
    // A doubtful save's number wins over a held number, and both win over a fresh one.
    if (doubtfulSave_) {
        h.billNo = doubtfulSave_->billNo;
        h.billDate = doubtfulSave_->billDate;
    } else if (heldNumber_) {
        h.billNo = heldNumber_->billNo;
        h.billDate = heldNumber_->billDate;
    } else {
        h.billNo = nextBillNo(false);
        h.billDate = env_.link.businessTime();
    }
    // The header number is copied onto every line.
    bill_.stampBillNo(h.billNo);
}

void SaleEngine::holdBillNumber()
{
    heldNumber_ = DoubtfulSave{bill_.header().billNo, bill_.header().billDate};
}

QString SaleEngine::prepareSettlement()
{
    const QString failure = checkBillBeforeSettle();
    if (failure.isEmpty())
        readyForPayment();
    return failure;
}

void SaleEngine::readyForPayment()
{
    assignBillNumber();
    computeBillTotals();
    bill_.header().resetTenders();
}

SaveResult SaleEngine::saveBill(SaveMode mode)
{
    if (bill_.isEditing())
        bill_.post();
    BillHeader& h = bill_.header();
    // Something renumbered the bill after a doubtful save; the doubtful number and time are
    // restored on the header and lines.
    if (doubtfulSave_ && (h.billNo != doubtfulSave_->billNo || h.billDate != doubtfulSave_->billDate)) {
        h.billNo = doubtfulSave_->billNo;
        h.billDate = doubtfulSave_->billDate;
        bill_.stampBillNo(h.billNo);
    }
    bool outcomeUnknown = false;
    SaveFlags flags;
    flags.mayBeDelivered = doubtfulSave_.has_value();
    flags.outcomeUnknown = &outcomeUnknown;
    // Only a till sale goes through save and settles the IC debit; other modes save with no debit.
    const SaveResult result = mode == SaveMode::TillSale ? save(h, bill_.lines(), member_.cardKind, flags)
                                                         : SaveBill(env_, nullptr, h, bill_.lines(), mode, member_.cardKind, flags);
    if (result != SaveResult::Failed) {
        doubtfulSave_.reset();
        releaseRecalledHeldBill();
        // The receipt shows the member as the sale left it.
        if (mode == SaveMode::TillSale && member_.isSet() && member_.cardNo == h.insiderCode) {
            member_.points += h.points;
            if (member_.cardKind == MemberCardKind::StoredValue)
                member_.balance -= h.cardAmount3;
        }
    } else if (outcomeUnknown && !doubtfulSave_) {
        doubtfulSave_ = DoubtfulSave{h.billNo, h.billDate};
    }
    return result;
}

SaveResult SaleEngine::saveKeptBill(const BillHeader& header, const std::vector<BillLine>& lines, MemberCardKind memberCardKind)
{
    // The till may have stopped after the back office committed the bill.
    bool outcomeUnknown = false;
    SaveFlags flags;
    flags.mayBeDelivered = true;
    flags.outcomeUnknown = &outcomeUnknown;
    return save(header, lines, memberCardKind, flags);
}

SaveResult SaleEngine::save(const BillHeader& header, const std::vector<BillLine>& lines, MemberCardKind memberCardKind,
                            SaveFlags flags)
{
    const SaveResult result = SaveBill(env_, &icDebit_, header, lines, SaveMode::TillSale, memberCardKind, flags);
    // A bill whose earlier save may have reached the back office may hold the debit too.
    icDebit_.settle(header, result, flags.mayBeDelivered || (flags.outcomeUnknown && *flags.outcomeUnknown));
    return result;
}

} // namespace cashier
