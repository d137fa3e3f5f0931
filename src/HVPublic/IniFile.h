#pragma once
#include <QString>

namespace hv {

// Windows-style INI files kept in GBK. Sections and keys compare without case;
// every call opens and closes the file; a missing file reads as empty and a
// write creates it (readable by its owner only, since POS.ini holds the
// back-office login).
QString ReadSetting(const QString& file, const QString& section, const QString& key, const QString& defaultValue = {});
// Returns false when the file could not be written.
bool WriteSetting(const QString& file, const QString& section, const QString& key, const QString& value);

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
