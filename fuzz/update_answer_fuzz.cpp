// The update server's answer body and the version it names, compared with the
// version of the file in the program folder.
#include "FuzzSupport.h"
#include "UpdateClient.h"
#include "Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The body, then after the first zero byte the local file's version.
    const qsizetype cut = bytes.indexOf('\0');
    const QByteArray body = cut < 0 ? bytes : bytes.left(cut);
    const QString local = cut < 0 ? QStringLiteral("1.0.0.0") : QString::fromUtf8(bytes.mid(cut + 1));
    exchange::RemoteResult answer;
    try {
        answer = exchange::ReadRemoteAnswer(body);
    } catch (const exchange::RemoteCallError& e) {
        fuzz::Check(!e.text().isEmpty(), "a refused answer says why");
        return 0;
    }
    const QString offered = answer.text.trimmed();
    const int newer = hv::CompareVersions(offered, local);
    fuzz::Check(newer >= -1 && newer <= 1, "a comparison is -1, 0 or 1");
    fuzz::Check(hv::CompareVersions(local, offered) == -newer, "the comparison is antisymmetric");
    fuzz::Check(hv::CompareVersions(offered, offered) == 0, "a version equals itself");
    return 0;
}
