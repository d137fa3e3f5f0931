#include "IniFile.h"
#include "Gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace hv {

namespace {

QStringList readLines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = DecodeTextFile(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isSectionLine(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'[') || !t.contains(u']'))
        return false;
    *name = t.mid(1, t.indexOf(u']') - 1).trimmed();
    return true;
}

bool keyOf(const QString& line, QString* key, QString* value)
{
    const QString t = line.trimmed();
    if (t.startsWith(u';') || t.startsWith(u'#'))
        return false;
    const auto eq = t.indexOf(u'=');
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    if (value)
        *value = t.mid(eq + 1).trimmed();
    return true;
}

} // namespace

QString ReadSetting(const QString& file, const QString& section, const QString& key, const QString& defaultValue)
{
    bool inSection = false;
    for (const QString& line : readLines(file)) {
        QString name, k, v;
        if (isSectionLine(line, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inSection && keyOf(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return defaultValue;
}

bool WriteSetting(const QString& file, const QString& section, const QString& key, const QString& value)
{
    const bool existed = QFileInfo::exists(file);
    QStringList lines = readLines(file);
    int sectionStart = -1;
    int insertAt = -1;
    bool written = false;
    for (int i = 0; i < lines.size() && !written; ++i) {
        QString name, k;
        if (isSectionLine(lines[i], &name)) {
            if (sectionStart >= 0)
                break;
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (keyOf(lines[i], &k, nullptr) && k.compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = k + u'=' + value;
            written = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            insertAt = i + 1;
        }
    }
    if (!written) {
        if (sectionStart < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << u'[' + section + u']' << key + u'=' + value;
        } else {
            lines.insert(insertAt, key + u'=' + value);
        }
    }
    if (!existed) {
        // Created owner-only before anything is written; the replacing save keeps these rights.
        QFile fresh(file);
        if (!fresh.open(QIODevice::WriteOnly))
            return false;
        fresh.close();
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(ToGbk(lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")));
    return out.commit();
}

#ifndef TAVMO_LOGINPWD_BYTE
#define TAVMO_LOGINPWD_BYTE 0x5A
#endif

static QString xorBytes(const QByteArray& in, bool hexOut)
{
    QByteArray out = in;
    for (auto& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ TAVMO_LOGINPWD_BYTE);
    return hexOut ? QString::fromLatin1(out.toHex().toUpper()) : QString::fromUtf8(out);
}

// The scrambled bytes are written as hexadecimal so that every byte survives
// the INI file's text encoding.
QString ScrambleLoginPwd(const QString& plain)
{
    return xorBytes(plain.toUtf8(), true);
}

QString UnscrambleLoginPwd(const QString& stored)
{
    return xorBytes(QByteArray::fromHex(stored.toLatin1()), false);
}

} // namespace hv
