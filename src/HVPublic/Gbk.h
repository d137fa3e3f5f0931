#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace hv {

// GBK (GB18030 superset for decoding) conversion through iconv, which reports
// bad input instead of replacing it silently.
QByteArray ToGbk(const QString& text);
std::optional<QString> FromGbk(const QByteArray& bytes);

// GB18030, GBK's superset, for text kept on disk. Decoding never fails: each
// byte that does not decode becomes U+FFFD on its own, so one stray byte costs
// one character and not the whole text. Encoding gives GBK's two-byte codes
// for Chinese text and four-byte codes for characters GBK lacks; the few that
// GB18030 cannot hold either become "?".
QString FromGb18030Lenient(const QByteArray& bytes);
QByteArray ToGb18030(const QString& text);

} // namespace hv
