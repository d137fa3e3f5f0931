#include "IniFile.h"
#include "Gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace hv {

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");

struct Line {
    QByteArray content;   // the bytes of the line, without its break
    QByteArray lineBreak; // "\r\n", "\n" or "\r"; empty on an unterminated last line
};

// A file as its lines of bytes; text is decoded for parsing only, so the lines
// the writer does not change are written back as they were read.
class IniText {
public:
    explicit IniText(QByteArray bytes)
    {
        if (bytes.startsWith(kUtf8Mark)) {
            mark_ = kUtf8Mark;
            bytes.remove(0, kUtf8Mark.size());
        }
        const qsizetype n = bytes.size();
        qsizetype start = 0;
        while (start < n) {
            qsizetype end = start;
            while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
                ++end;
            Line line{bytes.mid(start, end - start), {}};
            if (end < n) {
                const qsizetype breakSize = bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n' ? 2 : 1;
                line.lineBreak = bytes.mid(end, breakSize);
                end += breakSize;
            }
            lines.append(line);
            start = end;
        }
    }

    QByteArray bytes() const
    {
        QByteArray out = mark_;
        for (const Line& line : lines)
            out += line.content + line.lineBreak;
        return out;
    }

    QString decode(const QByteArray& bytes) const { return mark_.isEmpty() ? FromGb18030Lenient(bytes) : QString::fromUtf8(bytes); }
    QByteArray encode(const QString& text) const { return mark_.isEmpty() ? ToGb18030(text) : text.toUtf8(); }

    // The break the file already uses, CR LF for a new file.
    QByteArray lineBreak() const
    {
        for (const Line& line : lines)
            if (!line.lineBreak.isEmpty())
                return line.lineBreak;
        return QByteArrayLiteral("\r\n");
    }

    void insert(qsizetype at, const QString& text)
    {
        if (at > 0 && lines[at - 1].lineBreak.isEmpty())
            lines[at - 1].lineBreak = lineBreak();
        lines.insert(at, Line{encode(text), lineBreak()});
    }

    QList<Line> lines;

private:
    QByteArray mark_;
};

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
    *value = t.mid(eq + 1).trimmed();
    if (value->size() >= 2 && value->startsWith(u'"') && value->endsWith(u'"'))
        *value = value->mid(1, value->size() - 2);
    return true;
}

struct Place {
    qsizetype keyLine = -1;    // the first line holding the key in a block of the section
    QString value;             // its value as the reader gives it
    qsizetype sectionEnd = -1; // after the last non-blank line of the section's first block
};

Place locate(const IniText& text, const QString& section, const QString& key)
{
    Place place;
    bool inSection = false;
    bool inFirstBlock = false;
    for (qsizetype i = 0; i < text.lines.size(); ++i) {
        const QString line = text.decode(text.lines[i].content);
        QString name, k, v;
        if (isSectionLine(line, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            inFirstBlock = inSection && place.sectionEnd < 0;
            if (inFirstBlock)
                place.sectionEnd = i + 1;
            continue;
        }
        if (inFirstBlock && !line.trimmed().isEmpty())
            place.sectionEnd = i + 1;
        if (inSection && keyOf(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            place.keyLine = i;
            place.value = v;
            return place;
        }
    }
    return place;
}

// Missing reads as empty; false when the file is there but cannot be read in full.
bool readFile(const QString& file, QByteArray* bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return !QFileInfo::exists(file);
    *bytes = f.readAll();
    return f.error() == QFileDevice::NoError;
}

QString oneLine(QString value)
{
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// Quotes keep what the reader would otherwise trim or unquote.
QString storedForm(const QString& value)
{
    const bool quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    if (quoted || value != value.trimmed())
        return u'"' + value + u'"';
    return value;
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool isOwnerOnly(const QString& file)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (QFile::permissions(file) & others) == 0;
}

// Makes the rename itself survive a power cut.
void syncFolder(const QString& file)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A temporary file in the same folder, written, synced and renamed over the
// old one: the old file stays whole until the new one is complete. The flush
// and the sync are checked here because QSaveFile's commit renames even when
// its final flush or sync failed (a full disk then leaves an empty file).
bool replaceFile(const QString& file, const QByteArray& bytes)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!out.setPermissions(kOwnerOnly) || out.write(bytes) != bytes.size() || !out.flush() || ::fsync(out.handle()) != 0) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    syncFolder(file);
    return true;
}

} // namespace

QString ReadSetting(const QString& file, const QString& section, const QString& key, const QString& defaultValue)
{
    QByteArray bytes;
    if (!readFile(file, &bytes))
        return defaultValue;
    const Place place = locate(IniText(bytes), section, key);
    return place.keyLine >= 0 ? place.value : defaultValue;
}

bool WriteSetting(const QString& file, const QString& section, const QString& key, const QString& value)
{
    QByteArray old;
    if (!readFile(file, &old))
        return false;
    IniText text(old);
    const QString line = oneLine(value);
    const Place place = locate(text, section, key);
    if (place.keyLine >= 0) {
        if (place.value != line) {
            QByteArray& content = text.lines[place.keyLine].content;
            content = content.left(content.indexOf('=') + 1) + text.encode(storedForm(line));
        }
    } else if (place.sectionEnd >= 0) {
        text.insert(place.sectionEnd, key + u'=' + storedForm(line));
    } else {
        if (!text.lines.isEmpty() && !text.decode(text.lines.last().content).trimmed().isEmpty())
            text.insert(text.lines.size(), QString());
        text.insert(text.lines.size(), u'[' + section + u']');
        text.insert(text.lines.size(), key + u'=' + storedForm(line));
    }
    const QByteArray bytes = text.bytes();
    if (bytes == old && isOwnerOnly(file))
        return true;
    return replaceFile(file, bytes);
}

bool ReplaceFileWhole(const QString& file, const QByteArray& bytes)
{
    return replaceFile(file, bytes);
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
