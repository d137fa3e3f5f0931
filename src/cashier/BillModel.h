#pragma once
#include "OpenBill.h"

#include <QAbstractTableModel>

namespace hv {
class Prompter;
}

namespace cashier {

// The lines of the open bill as the grid shows them. One column at a time may
// be made editable (grid editing); edits go through the bill's setters, so
// they run the same recalculation as any other change.
class BillLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { OrderId, Code, BarCode, Name, Unit, Quantity, Price, Discount, Amount, ColumnCount };
    // The grid's captions, one per Column.
    static const QStringList& columnCaptions();

    // The prompter shows "err" when an edit fails; it may be null.
    explicit BillLinesModel(OpenBill& bill, hv::Prompter* prompter = nullptr, QObject* parent = nullptr);
    ~BillLinesModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Quantity, Price, Discount or Amount; -1 makes the grid read-only again.
    void setEditableColumn(int column);
    int editableColumn() const { return editable_; }

private:
    OpenBill& bill_;
    hv::Prompter* prompter_;
    int editable_ = -1;
};

} // namespace cashier
