#include "SaleEngine.h"

#include "Prompter.h"

#include <cmath>

namespace cashier {

namespace {

constexpr double kLineLimit = 1e10;

} // namespace

SaleEngine::SaleEngine(CashierEnv& env, SaveHooks saveHooks) : env_(env), hooks_(std::move(saveHooks))
{
    RequireCompleteSaveHooks(hooks_);
    OpenBill::Handlers h;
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
    if (!within(l.quantity) || !within(l.price) || !within(l.discount.toDouble()) || !within(l.amount.toDouble())) {
        hv::ShowMessageBox(env_.prompter, QStringLiteral("数值超出了允许范围！"), hv::MessageKind::Warning);
        return false;
    }
    if (l.memo == kMemoLowPrice)
        bill_.setDiscount(row, kFullPercent);
    return true;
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
        if (!env_.link.handleTopLevelError(e) && env_.link.isOnline())
            throw;
        return env_.link.businessTime();
    }
}

void SaleEngine::newBill()
{
    doubtfulSave_.reset();
    // A bill left unsaved after a payment trade went out under its number: the
    // platform knows that number, so no later bill may take it.
    if (heldNumber_ && heldNumber_->billNo.startsWith(nextBillNo(false)))
        nextBillNo(true);
    heldNumber_.reset();
    // The member and the discount state belong to the bill that ended, also when what follows fails.
    member_.reset();
    discountState_ = DiscountState::None;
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
    if (bill_.lineCount() == 0)
        return QStringLiteral("空单不能收款！");
    if (!bill_.hasHeader())
        return QStringLiteral("主表记录只能有一条记录！");
    if (bill_.header().storeId == 0)
        return QStringLiteral("没有选择销售仓库！");
    if (bill_.header().operatorId == 0)
        return QStringLiteral("收银员不能为空！");
    return {};
}

void SaleEngine::assignBillNumber()
{
    if (bill_.isEditing())
        bill_.post();
    BillHeader& h = bill_.header();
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
    if (doubtfulSave_ && (h.billNo != doubtfulSave_->billNo || h.billDate != doubtfulSave_->billDate)) {
        h.billNo = doubtfulSave_->billNo;
        h.billDate = doubtfulSave_->billDate;
        bill_.stampBillNo(h.billNo);
    }
    bool outcomeUnknown = false;
    const SaveResult result = SaveBill(env_, hooks_, h, bill_.lines(), mode, member_.cardKind,
                                {doubtfulSave_.has_value(), &outcomeUnknown});
    if (result != SaveResult::Failed)
        doubtfulSave_.reset();
    else if (outcomeUnknown && !doubtfulSave_)
        doubtfulSave_ = DoubtfulSave{h.billNo, h.billDate};
    return result;
}

} // namespace cashier
