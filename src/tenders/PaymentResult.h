#pragma once
#include <QString>

namespace tenders {

// What a payment platform made of one operation. The numbers are the values
// the till keeps for an open trade, so they never change.
enum class PayResult {
    Failed = 0,   // refused for good: the customer pays another way
    Success = 1,  // paid or refunded; the platform's id comes with it
    Rescan = 2,   // code rejected or trade not found: scan again
    Pending = 3,  // outcome open (no answer, system error, customer confirming): query later
    Renumber = 4, // the trade number is spent: new number, scan again
};

// The result of one operation, the platform's transaction (or refund) id on
// success, and the message for the cashier (empty on success).
struct PaymentOutcome {
    PayResult result = PayResult::Failed;
    QString tradeId;
    QString message;

    bool succeeded() const { return result == PayResult::Success; }
};

// A short name for logs and test output.
inline const char* PayResultName(PayResult r)
{
    switch (r) {
    case PayResult::Failed: return "Failed";
    case PayResult::Success: return "Success";
    case PayResult::Rescan: return "Rescan";
    case PayResult::Pending: return "Pending";
    case PayResult::Renumber: return "Renumber";
    }
    return "?";
}

} // namespace tenders
