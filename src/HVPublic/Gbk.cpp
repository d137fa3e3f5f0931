#include "Gbk.h"

#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace hv {

namespace {

std::optional<QByteArray> convert(const char* to, const char* from, const QByteArray& in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert between GBK and UTF-8");
    QByteArray out;
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                const auto used = outPtr - out.data();
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = static_cast<size_t>(out.size() - used);
                continue;
            }
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(outPtr - out.data());
    return out;
}

} // namespace

QByteArray ToGbk(const QString& text)
{
    // Characters GBK lacks become "?" rather than failing the whole text.
    QByteArray result;
    const QByteArray utf8 = text.toUtf8();
    if (auto out = convert("GBK", "UTF-8", utf8))
        return *out;
    for (const QChar ch : text) {
        auto one = convert("GBK", "UTF-8", QString(ch).toUtf8());
        result += one ? *one : QByteArray("?");
    }
    return result;
}

std::optional<QString> FromGbk(const QByteArray& bytes)
{
    auto out = convert("UTF-8", "GB18030", bytes);
    if (!out)
        return std::nullopt;
    return QString::fromUtf8(*out);
}

QString DecodeTextFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    const bool hasHighBytes = std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (hasHighBytes) {
        if (auto utf8 = convert("UTF-8", "UTF-8", bytes))
            return QString::fromUtf8(*utf8);
    }
    if (auto s = FromGbk(bytes))
        return *s;
    return QString::fromLatin1(bytes);
}

} // namespace hv
