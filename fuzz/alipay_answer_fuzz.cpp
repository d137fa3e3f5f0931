// An Alipay gateway answer: JSON from the network, whose signed part is cut
// out of the text exactly as sent.
#include "Alipay.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const char* method : {"alipay.trade.pay", "alipay.trade.query", "alipay.trade.refund"}) {
        const auto answer = tenders::ReadAlipayAnswer(body, QString::fromLatin1(method));
        if (answer)
            fuzz::Check(body.contains(answer->signedBytes), "the signed part is bytes of the answer");
    }
    return 0;
}
