/*
 * Shows the open bill's lines as a Qt table model and lets a grid edit one chosen column. The
 * constructor installs an observer on the OpenBill whose callbacks turn bill resets into model
 * resets and single-line changes into dataChanged for a whole row; the destructor removes that
 * observer. data formats numbers as text for display but hands raw numbers to editors. setData
 * parses the typed text through a number field and the prompter, then calls the bill's setter for
 * that column, and puts the line back if the setter throws. setEditableColumn decides which column
 * both flags and setData accept.
 */
#include "BillModel.h"

#include "NumberFields.h"
#include "Prompter.h"
#include "Utils.h"

#include <exception>

namespace cashier {

BillLinesModel::BillLinesModel(OpenBill& bill, hv::Prompter* prompter, QObject* parent)
    : QAbstractTableModel(parent), bill_(bill), prompter_(prompter)
{
    OpenBill::Observer o;
    // A reset carries no detail about the change, so views read every row and column again.
    o.reset = [this] {
        beginResetModel();
        endResetModel();
    };
    o.rowChanged = [this](int row) {
        // A row outside the current count is ignored, so a change reported for a line the model
        // does not hold never emits an invalid index.
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    };
    bill_.setObserver(std::move(o));
}

BillLinesModel::~BillLinesModel()
{
    // The observer's callbacks capture this model, so clearing them stops the bill from calling
    // into a destroyed object.
    bill_.setObserver({});
}

int BillLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : bill_.lineCount();
}

int BillLinesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BillLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= bill_.lineCount())
        return {};
    const BillLine& l = bill_.line(index.row());
    // Quantity and every Column after it hold numbers, so those cells align right.
    if (role == Qt::TextAlignmentRole)
        return index.column() >= Quantity ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // Editors get the raw number so editing starts from the value itself; display gets text, so a
    // price of 3.5 shows as "3.50".
    const bool edit = role == Qt::EditRole;
    switch (index.column()) {
    case OrderId: return l.orderId;
    case Code: return l.code;
    case BarCode: return l.barCode;
    case Name: return l.name;
    case Unit: return l.unit1;
    case Quantity: return edit ? QVariant(l.quantity) : QVariant(hv::GeneralText(l.quantity));
    case Price: return edit ? QVariant(l.price) : QVariant(hv::Format("%.2f", l.price));
    case Discount: return edit ? QVariant(l.discount.toDouble()) : QVariant(l.discount.toShortText());
    case Amount: return edit ? QVariant(l.amount.toDouble()) : QVariant(hv::Format("%.2f", l.amount.toDouble()));
    default: return {};
    }
}

QVariant BillLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // A section outside Column gives an empty value, so at() is only reached with a valid index.
    if (section < 0 || section >= ColumnCount)
        return {};
    return columnCaptions().at(section);
}

const QStringList& BillLinesModel::columnCaptions()
{
    static const QStringList captions{QStringLiteral("序号"), QStringLiteral("货品编码"), QStringLiteral("条形码"),
                                      QStringLiteral("货品名称"), QStringLiteral("单位"), QStringLiteral("数量"),
                                      QStringLiteral("单价"), QStringLiteral("折扣%"), QStringLiteral("金额")};
    return captions;
}

Qt::ItemFlags BillLinesModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the column set by setEditableColumn is editable; with -1 no valid column matches.
    if (index.isValid() && index.column() == editable_)
        f |= Qt::ItemIsEditable;
    return f;
}

bool BillLinesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() != editable_ || index.row() >= bill_.lineCount())
        return false;
    const hv::NumberField* field = nullptr;
    switch (index.column()) {
    case Quantity: field = &kQuantityField; break;
    case Price: field = &kPriceField; break;
    case Discount: field = &kDiscountField; break;
    case Amount: field = &kAmountField; break;
    default: return false;
    }
    // The cell's text as typed: a refused text leaves the line as it was.
    const auto v = hv::ReadNumber(prompter_, *field, value.toString());
    if (!v)
        return false;
    const int row = index.row();
    // A copy of the whole line, so the line can be put back as it was if a setter throws.
    const BillLine before = bill_.line(row);
    try {
        switch (index.column()) {
        case Quantity: bill_.setQuantity(row, v->toDouble()); break;
        case Price: bill_.setPrice(row, v->toDouble()); break;
        case Discount: bill_.setDiscount(row, *v); break;
        case Amount: bill_.setAmount(row, *v); break;
        default: return false;
        }
    } catch (const std::exception&) {
        // The edit fails: the line goes back to what it held before it.
        bill_.mutableLine(row) = before;
        if (prompter_)
            prompter_->message(QStringLiteral("err"), QString(), hv::Icon::None);
        return false;
    }
    return true;
}

void BillLinesModel::setEditableColumn(int column)
{
    // Any other column, Name for example, turns grid editing off.
    editable_ = (column == Quantity || column == Price || column == Discount || column == Amount) ? column : -1;
}

} // namespace cashier
