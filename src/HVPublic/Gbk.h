#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace hv {

// GBK (GB18030 superset for decoding) conversion through iconv, which reports
// bad input instead of replacing it silently.
QByteArray ToGbk(const QString& text);
std::optional<QString> FromGbk(const QByteArray& bytes);
// Decodes a text file kept in GBK. A file saved as UTF-8 by an editor (with a
// byte-order mark, or valid UTF-8 holding multi-byte characters) is read as
// UTF-8 instead, so a hand-edited file keeps its meaning.
QString DecodeTextFile(const QByteArray& bytes);

} // namespace hv
