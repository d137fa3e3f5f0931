// A WeChat Pay merchant API answer: XML from the network.
#include "FuzzSupport.h"
#include "WeChatPay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto fields = tenders::ReadWeChatAnswer(body);
    if (!fields)
        return 0;
    // Signing what was read must work on any field names and values.
    const QString signature = tenders::WeChatAnswerSignature(*fields, QStringLiteral("0123456789abcdef0123456789abcdef"));
    fuzz::Check(signature.size() == 32, "an answer's signature is 32 hexadecimal digits");
    return 0;
}
