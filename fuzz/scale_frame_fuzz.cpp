// The bytes a scale sends on its serial port, as they arrive.
#include "FuzzSupport.h"
#include "Scale.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const devices::ScaleFrame frame = devices::ReadScaleFrame(received);
    if (frame.kind == devices::ScaleFrame::Kind::Weight && frame.weight.ok())
        fuzz::Check(std::isfinite(frame.weight.value.toDouble()), "a weight taken is a finite number");
    // Bytes that arrive later never turn a reading into a wait.
    if (frame.kind != devices::ScaleFrame::Kind::Waiting)
        fuzz::Check(devices::ReadScaleFrame(received + "\n\r1 kg\n\r").kind != devices::ScaleFrame::Kind::Waiting,
                    "more bytes keep the first frame");
    return 0;
}
