#pragma once
#include "OfficeBase.h"

#include <optional>

// The promotion of goods as the tills apply it (the SP* columns of B_Goods,
// or of B_StorePrice for one store): a window of dates and times, the same
// hours every day, or no window and a total quantity; a promotion price or a
// discount; a limit per bill and a total limit, whose count SPMakeQty the
// tills keep.
namespace office {

enum class PromotionWindow { Dates, Daily, UntilSoldOut };

// The promotion form as typed.
struct PromotionDraft {
    PromotionWindow window = PromotionWindow::Dates;
    QString begin, end;          // "yyyy-MM-ddTHH:mm" for Dates, "HH:mm" for Daily
    QString price;               // promotion price, or
    QString discount;            // a discount in per cent (1 to 99) of the list price
    QString billLimit;           // most quantity per bill at the promotion; empty or 0: no limit
    QString totalLimit;          // most quantity in all; empty or 0: no limit
};

struct PromotionState {
    bool active = false;     // any promotion set
    QDateTime begin, end;    // invalid when not set
    hv::Money price, discount, billLimit, totalLimit, sold;
    QString describe() const;
};

// The promotion a store sells the goods at (storeId 0: the goods' own one).
PromotionState LoadPromotion(const hv::Db& db, int goodsId, int storeId);

// Sets the promotion for one store or all (storeId 0, which also withdraws
// the stores' own promotions); the sold count starts at 0. Refused with every
// reason (nothing written) when the window or the limits make no sense. Logged.
void StartPromotion(const hv::Db& db, const Actor& by, int goodsId, int storeId, const PromotionDraft& draft,
                    const QDateTime& now = QDateTime::currentDateTime());
// Ends the promotion of one store or all; logged.
void EndPromotion(const hv::Db& db, const Actor& by, int goodsId, int storeId);

} // namespace office
