#pragma once
#include "Money.h"
#include "SaleEngine.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace cashier {

// A line of a held bill as the chooser previews it.
struct HeldLinePreview {
    QString goodsCode, barCode, goodsName, model, unit1;
    double quantity = 0;
    double price = 0;
    hv::Money discount;
    hv::Money amount;
};

class HeldBills;

inline const QString kHoldAfterUnknownSaveText =
    QStringLiteral("该单刚才的保存结果未知，不能挂单！请重新收款，系统将核对该单是否已保存。");

// The chooser "选择挂单": the held numbers and the lines of the highlighted one.
class HeldBillChooser {
public:
    virtual ~HeldBillChooser() = default;
    // The held number taken ("确定"), or nothing ("取消", Esc).
    virtual std::optional<QString> chooseHeldBill(const HeldBills& held) = 0;
};

// Bills parked in the local store (hPosBill, hPosDetail) under a held number
// of four digits, in both sale modes. A held bill carries its member and the
// discount the bill has taken, so that it comes back priced as it left.
// Holding is one transaction. A recalled bill keeps its held rows until it
// ends (saved, held again, or dropped for the next bill): a till stopped while
// it is open offers it again at the next start, and it is never listed twice.
class HeldBills {
public:
    explicit HeldBills(SaleEngine& engine);

    // One more than the greatest held number read as an integer, four digits;
    // "0001" when none is held or the greatest is no integer.
    static QString NextHeldNumber(const hv::Db& store);

    // Deletes the held bill heldNo (header and lines) in one transaction. Throws DbError.
    static void Delete(const hv::Db& store, const QString& heldNo);

    // The held numbers, smallest first, without the open bill's own. Throws DbError.
    QStringList heldNumbers() const;
    // The lines of a held bill with their goods. Throws DbError.
    std::vector<HeldLinePreview> previewLines(const QString& heldNo) const;

    // "4/": parks the open bill (the caller has checked that it has lines and
    // starts the next bill afterwards). Tells the person why it did not.
    bool hold();
    // "5/": the chooser, then the chosen bill becomes the open bill (the caller
    // has checked that the open bill has no lines). Nothing chosen sets the
    // line counter to 1. Lines come back as they were held, not repriced.
    bool recall(HeldBillChooser& chooser);
    // "39/": deletes every held bill but the one open now.
    void clear();

private:
    CashierEnv& env() { return engine_.env(); }
    const hv::Db& store() const { return engine_.env().link.store(); }

    SaleEngine& engine_;
};

} // namespace cashier
