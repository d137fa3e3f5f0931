#pragma once
#include "OpenBill.h"
#include "ServerLink.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace cashier {

// What a return of a stored bill may still take back of each goods: what that
// bill sold minus what earlier returns of it (bills whose OriginalBillNo names
// it) took back. Online the bill and its returns on the back office count,
// with the returns this till saved offline and has not delivered yet; offline
// the local store's. `self` is the open return bill, never counted as earlier.
// Goods the bill did not sell may take back nothing.
class ReturnLimits {
public:
    // Throws DbError.
    static ReturnLimits Read(hv::ServerLink& link, const QString& originalBillNo, const QString& self);

    double left(int goodsId) const;

    // The refusal for the first goods (of the lines, or only this goods)
    // whose quantity taken back by the lines (the negative of their sum)
    // exceeds what is left of it, naming the goods and the quantity still
    // returnable; nullopt when it is within what is left.
    std::optional<QString> refusal(const std::vector<BillLine>& lines, std::optional<int> onlyGoods = {}) const;

private:
    std::map<int, double> left_;
};

} // namespace cashier
