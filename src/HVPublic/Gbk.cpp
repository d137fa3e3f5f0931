/*
 * Converts between QString and GBK or GB18030 bytes through iconv. Each function goes through
 * UTF-8: the strict calls return nullopt when the input does not convert, and the encoders fall
 * back to one character at a time. The lenient decoder instead replaces each undecodable byte and
 * carries on.
 */
#include "Gbk.h"

#include <QList>

#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace hv {

namespace {

// Throws when iconv lacks the pair. The output buffer starts at twice the input plus 16 bytes and
// doubles on E2BIG. Any other failure (EILSEQ, EINVAL) gives nullopt.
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
                // Keep the written length: resize may move the buffer, so outPtr is rebuilt from
                // the new data().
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

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QByteArray ToGbk(const QString& text)
{
    // Characters GBK lacks become "?" rather than failing the whole text.
    QByteArray result;
    const QByteArray utf8 = text.toUtf8();
    if (auto out = convert("GBK", "UTF-8", utf8))
        return *out;
    // The whole text failed, so each QChar is converted alone and the ones GBK lacks become "?".
    for (const QChar ch : text) {
        auto one = convert("GBK", "UTF-8", QString(ch).toUtf8());
        result += one ? *one : QByteArray("?");
    }
    return result;
}

std::optional<QString> FromGbk(const QByteArray& bytes)
{
    // Decoding uses GB18030, GBK's superset, so every GBK byte sequence decodes too.
    auto out = convert("UTF-8", "GB18030", bytes);
    if (!out)
        return std::nullopt;
    return QString::fromUtf8(*out);
}

QString FromGb18030Lenient(const QByteArray& bytes)
{
    // Bytes under 0x80 mean the same in Latin-1 and GB18030, so iconv is skipped.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert from GB18030");
    QByteArray utf8;
    utf8.reserve(bytes.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char chunk[1024];
    while (inLeft > 0) {
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
        utf8.append(chunk, out - chunk);
        // E2BIG only means the 1024-byte chunk is full; its bytes are already appended, so the
        // loop continues with an empty chunk.
        if (done != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: this byte starts no character; the next one may.
        utf8.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
        // Resets the shift state after the skipped byte, so the next byte is read as the start of
        // a character.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return QString::fromUtf8(utf8);
}

QByteArray ToGb18030(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (isAscii(utf8))
        return utf8;
    if (auto out = convert("GB18030", "UTF-8", utf8))
        return *out;
    QByteArray result;
    // Falls back by code point, so a surrogate pair is converted as one character.
    for (const uint codePoint : text.toUcs4()) {
        const char32_t one32 = codePoint;
        auto one = convert("GB18030", "UTF-8", QString::fromUcs4(&one32, 1).toUtf8());
        result += one ? *one : QByteArray("?");
    }
    return result;
}

} // namespace hv
