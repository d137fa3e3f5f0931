// Numbers typed by a person or read from a device or a file.
#include "FuzzSupport.h"
#include "Money.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const hv::Money low = hv::Money::fromRaw(-1000000000), high = hv::Money::fromRaw(1000000000);
    const hv::CheckedNumber n = hv::ParseDecimal(text, low, high);
    if (n.ok()) {
        fuzz::Check(!(n.value < low) && !(high < n.value), "a decimal taken lies in its range");
        fuzz::Check(std::isfinite(n.value.toDouble()), "a decimal taken is finite");
        // What is taken reads back the same when written out.
        const hv::CheckedNumber again = hv::ParseDecimal(n.value.toText(), low, high);
        fuzz::Check(again.ok() && again.value == n.value, "a decimal reads back as written");
    } else {
        fuzz::Check(!n.errorText().isEmpty(), "a refused number says why");
    }
    const hv::CheckedNumber w = hv::ParseWhole(text, -99999, 99999);
    if (w.ok())
        fuzz::Check(w.whole() >= -99999 && w.whole() <= 99999 && w.value.raw() % 10000 == 0, "a whole number is whole and in range");
    return 0;
}
