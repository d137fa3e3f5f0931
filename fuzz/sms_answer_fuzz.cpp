// The SMS gateways' answers: the form-post gateway's XML, the query gateway's
// GBK text, and the vendor library's answer codes.
#include "FuzzSupport.h"
#include "Sms.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Acceptance needs an answer, and one without the failure mark "-".
    if (tillsync::FormPostAnswerText(body).isEmpty())
        fuzz::Check(!body.trimmed().isEmpty(), "the form-post gateway accepted no answer");
    if (tillsync::QueryAnswerText(body).isEmpty())
        fuzz::Check(!body.trimmed().isEmpty() && !body.contains('-'), "the query gateway accepted a failure");
    int code = 0;
    std::memcpy(&code, data, std::min(size, sizeof code));
    fuzz::Check(code == 0 || !tillsync::VendorAnswerText(code).isEmpty(), "every vendor code but 0 has a text");
    return 0;
}
