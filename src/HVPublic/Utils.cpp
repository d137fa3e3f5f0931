/*
 * Shared helpers for the programs: rounding and number text, a reversible scrambling of card keys
 * to hexadecimal text, reading the version stamped into an executable and comparing versions,
 * finding a running process through /proc, starting detached programs, and creating or tightening
 * files and folders so only their owner can read them. ScramblePassword and UnscramblePassword
 * must be given the same key, or both none for the default. AppendErrorLog and
 * ProgramFolderOption::folder both go through WithSlash to build their paths.
 */
#include "Utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <stdexcept>

namespace hv {

double RoundAmount(int decimals, double value)
{
    // Negatives are rounded as their magnitude, so halves go away from zero: -1.005 at two
    // decimals becomes -(floor(100.500001 + 0.5) / 100) = -1.01.
    if (value < 0)
        return -RoundAmount(decimals, -value);
    const double scale = std::pow(10.0, decimals);
    return std::floor((value + 0.00000001) * scale + 0.5) / scale;
}

double RoundHalfEven(double value)
{
    // 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(value); // default rounding mode is to nearest, ties to even
}

QString GeneralText(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    QString s = QString::fromLatin1(buf);
    // An exponent appears for magnitudes from 1e15 (or below 1e-4); such a value is rewritten with
    // four decimals and its trailing zeros stripped, so 1e15 gives "1000000000000000".
    if (s.contains(u'e')) {
        // Large values are written out in full rather than in exponent form.
        std::snprintf(buf, sizeof buf, "%.4f", value);
        s = QString::fromLatin1(buf);
        if (s.contains(u'.')) {
            while (s.endsWith(u'0'))
                s.chop(1);
            if (s.endsWith(u'.'))
                s.chop(1);
        }
    }
    return s;
}

QString Format(const char* pattern, double value)
{
    // The pattern must consume exactly one double.
    return QString::asprintf(pattern, value);
}

static QByteArray keyOrDefault(const QByteArray& key)
{
    return key.isEmpty() ? QByteArray(kDefaultScrambleKey) : key;
}

QString ScramblePassword(const QByteArray& plain, const QByteArray& key)
{
    const QByteArray k = keyOrDefault(key);
    // A five-byte suffix is added before scrambling and chopped off again by UnscramblePassword.
    const QByteArray data = plain + "tavmo";
    int s = static_cast<int>(QRandomGenerator::global()->bounded(256));
    QString out = QStringLiteral("%1").arg(s, 2, 16, QLatin1Char('0')).toUpper();
    for (int i = 0; i < data.size(); ++i) {
        const int c = static_cast<unsigned char>(data[i]);
        const int kb = static_cast<unsigned char>(k[i % k.size()]);
        // Each output byte chains on the previous one: with s = 32, byte 65 and a key byte of 16,
        // (32 + 65) % 255 = 97 and 97 ^ 16 = 113, which is written as "71".
        s = ((s + c) % 255) ^ kb;
        out += QStringLiteral("%1").arg(s, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QByteArray UnscramblePassword(const QString& scrambled, const QByteArray& key)
{
    if (scrambled.isEmpty())
        return {};
    const QByteArray k = keyOrDefault(key);
    const QByteArray bytes = HexToBytes(scrambled);
    if (bytes.isEmpty())
        return {};
    // The first byte is the random start value, not scrambled data.
    int p = static_cast<unsigned char>(bytes[0]);
    QByteArray out;
    for (int i = 1; i < bytes.size(); ++i) {
        const int b = static_cast<unsigned char>(bytes[i]);
        const int c = b ^ static_cast<unsigned char>(k[(i - 1) % k.size()]);
        // Undoes the chaining: with p = 32 and b = 113, c = 113 ^ 16 = 97 and 97 - 32 = 65; the
        // +255 branch handles a sum that wrapped modulo 255.
        out.append(static_cast<char>(p < c ? c - p : c - p + 255));
        p = b;
    }
    out.chop(5);
    return out;
}

QByteArray HexToBytes(const QString& hex)
{
    // Letters map through their code minus 55, so 'A' gives 10 and 'F' gives 15.
    auto value = [](QChar ch) { return ch.isDigit() ? ch.digitValue() : ch.unicode() - 55; };
    QByteArray out;
    for (int i = 0; i + 1 < hex.size(); i += 2)
        out.append(static_cast<char>(16 * value(hex[i]) + value(hex[i + 1])));
    return out;
}

static QString bareProgramName(QString name)
{
    name = QFileInfo(name).fileName().toUpper();
    if (name.endsWith(QLatin1String(".EXE")))
        name.chop(4);
    return name;
}

bool IsProcessRunning(const QString& executableName)
{
    const QString wanted = bareProgramName(executableName);
    const QDir proc(QStringLiteral("/proc"));
    const auto entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Only numeric entries of /proc are processes.
    for (const QString& pid : entries) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        // The exe link may be unreadable for other users' processes; then the name is taken from
        // comm instead.
        const QString exe = QFile::symLinkTarget(proc.filePath(pid + QStringLiteral("/exe")));
        QString name = exe.isEmpty() ? QString() : QFileInfo(exe).fileName();
        // A replaced or removed executable shows this suffix on its link target.
        if (name.endsWith(QLatin1String(" (deleted)")))
            name.chop(10);
        if (name.isEmpty()) {
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly))
                name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        }
        if (!name.isEmpty() && bareProgramName(name) == wanted)
            return true;
    }
    return false;
}

QString FileVersionText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("0.0.0.0");
    const QByteArray data = file.readAll();
    // The stamp is this prefix directly followed by the four numbers.
    const QByteArray prefix = QByteArray("TAVMO") + "-FILE-VERSION:";
    static const QRegularExpression versionRe(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)"));
    // Every occurrence of the prefix is tried in turn, and the first that is followed by four
    // dotted numbers (read up to 32 bytes or a NUL) wins.
    for (qsizetype at = data.indexOf(prefix); at >= 0; at = data.indexOf(prefix, at + 1)) {
        const QByteArray tail = data.mid(at + prefix.size(), 32);
        const auto m = versionRe.match(QString::fromLatin1(tail.left(tail.indexOf('\0') < 0 ? tail.size() : tail.indexOf('\0'))));
        if (m.hasMatch())
            return m.captured(0);
    }
    return QStringLiteral("0.0.0.0");
}

int CompareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.split(u'.');
    const QStringList pb = b.split(u'.');
    if (pa.size() != pb.size())
        return 0;
    for (int i = 0; i < pa.size(); ++i) {
        bool okA = false, okB = false;
        const long long va = pa[i].toLongLong(&okA);
        const long long vb = pb[i].toLongLong(&okB);
        const long long x = okA ? va : -1;
        const long long y = okB ? vb : -1;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool StartDetached(const QString& program, const QStringList& arguments, const QString& workingFolder,
                   const QString& outputLog)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // Output and errors both append to the same file.
    process.setStandardInputFile(QProcess::nullDevice());
    const QString output = outputLog.isEmpty() ? QProcess::nullDevice() : outputLog;
    process.setStandardOutputFile(output, QIODevice::Append);
    process.setStandardErrorFile(output, QIODevice::Append);
    return process.startDetached();
}

void RunElevated(const QString& program, const QStringList& arguments)
{
    // The program's own folder is the working folder; a bare name resolves against the current
    // directory.
    if (!StartDetached(program, arguments, QFileInfo(program).absolutePath()))
        throw std::runtime_error(QStringLiteral("无法启动程序：%1").arg(program).toStdString());
}

void AppendLogLine(const QString& path, const QString& line)
{
    // O_APPEND keeps concurrent writers from overwriting each other; a failed open drops the line
    // silently.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    const QByteArray bytes = line.toUtf8() + '\n';
    // Loops over partial writes and retries on EINTR; any other error or a zero write abandons the
    // rest of the line.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

bool CreateOwnerOnlyFile(const QString& path)
{
    // O_EXCL makes the call fail when the file already exists, so an existing file's mode is never
    // taken over.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void TightenToOwner(const QString& path)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // Only changes the mode when a group or other bit is set; the owner bits are kept and all
    // other bits are dropped.
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
        ::chmod(name.constData(), st.st_mode & S_IRWXU);
}

void TightenSqliteFiles(const QString& path)
{
    // A companion that does not exist fails stat and is skipped.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        TightenToOwner(path + QLatin1String(suffix));
}

bool MakeOwnerOnlyFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // Only the last folder is set to 0700; parents made by mkpath keep their default mode.
    return ::chmod(QFile::encodeName(path).constData(), S_IRWXU) == 0;
}

void AppendErrorLog(const QString& folder, const QString& text)
{
    AppendLogLine(WithSlash(folder) + QStringLiteral("ErrorLog.txt"),
                  QDateTime::currentDateTime().toString(QLatin1String(kDateTimeFormat)) + u' ' + text);
}

QString ProgramFolderOption::folder(const QCommandLineParser& parser) const
{
    // A relative --folder is resolved against the current directory.
    return WithSlash(QDir(parser.isSet(option) ? parser.value(option) : QCoreApplication::applicationDirPath()).absolutePath());
}

QString WithSlash(const QString& folder)
{
    // An empty folder stays empty rather than becoming "/".
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

} // namespace hv
