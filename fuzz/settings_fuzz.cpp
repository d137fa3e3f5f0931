// POS.ini and the other settings files: any bytes on disk read without harm,
// and writing one key changes that key's line (or adds one) and nothing else.
// Input: one byte choosing the key, the value up to a NUL byte, then the file.
#include "FuzzSupport.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>

namespace {

struct Key {
    const char* section;
    const char* key;
};
constexpr std::array<Key, 6> kKeys{{{"Connection", "ServerName"},
                                    {"Connection", "LoginPwd"},
                                    {"Options", "MachineId"},
                                    {"Options", "PrintPort"},
                                    {"SMS", "Server_MD"},
                                    {"Ports", "COM1"}}};

QList<QByteArray> LineContents(const QByteArray& bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    b.replace("\r\n", "\n");
    b.replace('\r', '\n');
    QList<QByteArray> lines = b.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString OneLine(QString value)
{
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tavmo-fuzz-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/tavmo-fuzz-XXXXXX"));
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const Key chosen = kKeys[data[0] % kKeys.size()];
    const qsizetype nul = input.indexOf('\0');
    if (nul < 0)
        return 0;
    const QString value = QString::fromUtf8(input.left(nul));
    const QByteArray before = input.mid(nul + 1);
    const QString file = dir.filePath(QStringLiteral("POS.ini"));
    {
        QFile f(file);
        fuzz::Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(before) == before.size(), "test file written");
    }
    std::array<QString, kKeys.size()> values;
    for (size_t i = 0; i < kKeys.size(); ++i)
        values[i] = hv::ReadSetting(file, QLatin1String(kKeys[i].section), QLatin1String(kKeys[i].key));

    fuzz::Check(hv::WriteSetting(file, QLatin1String(chosen.section), QLatin1String(chosen.key), value), "a setting is written");
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const QString now = hv::ReadSetting(file, QLatin1String(kKeys[i].section), QLatin1String(kKeys[i].key));
        if (kKeys[i].section == chosen.section && kKeys[i].key == chosen.key)
            fuzz::Check(now == OneLine(value), "the written value reads back");
        else
            fuzz::Check(now == values[i], "another key kept its value");
    }
    // Every other line stays: the files differ in one block of at most one old
    // line and three new ones (a blank line, a new section and the key).
    QFile f(file);
    fuzz::Check(f.open(QIODevice::ReadOnly), "the file is there");
    const QList<QByteArray> old = LineContents(before), now = LineContents(f.readAll());
    qsizetype head = 0, tail = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head])
        ++head;
    while (tail < old.size() - head && tail < now.size() - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    fuzz::Check(old.size() - head - tail <= 1 && now.size() - head - tail <= 3, "only the key's own line changed");
    return 0;
}
