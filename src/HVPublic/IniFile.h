#pragma once
#include <QString>

namespace hv {

// Windows-style INI files. Sections and keys compare without case; every call
// opens and closes the file; a missing file reads as empty.
//
// A file is GB18030 (GBK's superset) unless it starts with a UTF-8 byte-order
// mark; the other encoding is never guessed. A line ends at CR, LF or CR LF.
// Bytes that do not decode read as U+FFFD and stay on disk as they were.
QString ReadSetting(const QString& file, const QString& section, const QString& key, const QString& defaultValue = {});

// Stores one value, changing only the bytes of that key's line (or adding
// one); every other line stays byte for byte. A value is kept on one line:
// each line break in it becomes a space. A value that the reader would trim or
// unquote is written in quotes, so it reads back as given. Writing the value a
// key already holds leaves its line as it is.
//
// The new file is written beside the old one, synced and renamed over it, and
// is readable by its owner only (POS.ini holds the back-office login), also
// when the old file was readable by others. Returns false, leaving the old
// file as it was, when the file cannot be read or the new one cannot be
// written in full.
[[nodiscard]] bool WriteSetting(const QString& file, const QString& section, const QString& key, const QString& value);

// Writes the whole file as given, owner-only, the way WriteSetting does: a
// temporary file beside it, synced and renamed over it. False leaves the old
// file as it was.
[[nodiscard]] bool ReplaceFileWhole(const QString& file, const QByteArray& bytes);

// Yes/no and presence switches.
inline const QString kYes = QStringLiteral("是");
inline const QString kNo = QStringLiteral("否");
inline const QString kPresent = QStringLiteral("有");
inline const QString kAbsent = QStringLiteral("无");

// The single-byte scrambling of the back-office password in POS.ini. The byte
// is a setting of the build so a shop may choose its own.
QString ScrambleLoginPwd(const QString& plain);
QString UnscrambleLoginPwd(const QString& stored);

} // namespace hv
