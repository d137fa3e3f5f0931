/*
 * Maps till port names to device paths and writes byte chunks to such a device. PortDevicePath
 * tries, in order, an absolute path, the [Ports] table of the ini file and the COMn/LPTn
 * numbering. WriteChunksToDevice opens the result without blocking, sets up a terminal line
 * through configureLine, then writes every chunk in full. Whenever the device is full it waits
 * with poll, and it stops at the first failure.
 */
#include "Ports.h"

#include "IniFile.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace devices {

QString PortDevicePath(const QString& iniPath, const QString& portName)
{
    const QString name = portName.trimmed();
    if (name.isEmpty())
        return {};
    if (name.startsWith(u'/'))
        return name;
    // A [Ports] entry wins over the built-in numbering, so COM1 can name any device.
    const QString mapped = hv::ReadSetting(iniPath, QStringLiteral("Ports"), name).trimmed();
    if (!mapped.isEmpty())
        return mapped;
    static const QRegularExpression numbered(QStringLiteral("^(COM|LPT)([0-9]+)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto m = numbered.match(name);
    if (!m.hasMatch())
        return {};
    const int n = m.captured(2).toInt();
    if (n < 1)
        return {};
    const bool serial = m.captured(1).compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0;
    // Names count from 1 and devices from 0: "com3" gives /dev/ttyS2 and "LPT1" gives /dev/lp0;
    // "COM0" was refused above.
    return (serial ? QStringLiteral("/dev/ttyS%1") : QStringLiteral("/dev/lp%1")).arg(n - 1);
}

namespace {

QString systemError(const QString& path, int err)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
}

speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // B0 marks any rate not listed, which configureLine turns into an error.
    default: return B0;
    }
}

// Output exactly as given (no CR LF translation), ignoring modem lines.
std::optional<QString> configureLine(int fd, const QString& path, std::optional<int> baud)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return systemError(path, errno);
    // Both changes apply even without a baud rate, so bytes go out unaltered and modem control
    // lines are ignored.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag |= CLOCAL;
    if (baud) {
        const speed_t speed = speedOf(*baud);
        // An unsupported rate returns before tcsetattr, leaving the line as it was.
        if (speed == B0)
            return QStringLiteral("%1: unsupported baud rate %2").arg(path).arg(*baud);
        cfmakeraw(&t);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    // No flush of the output queue: a frame written just before (the paid
    // amount ahead of the change) may still wait there and must go out.
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return systemError(path, errno);
    return std::nullopt;
}

} // namespace

std::optional<QString> WriteChunksToDevice(const QString& devicePath, const QList<QByteArray>& chunks,
                                           std::optional<int> baud, int timeoutMs)
{
    // Non-blocking, so neither a missing carrier nor a stalled printer holds the till.
    const int fd = ::open(devicePath.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemError(devicePath, errno);
    std::optional<QString> failure;
    if (isatty(fd))
        failure = configureLine(fd, devicePath, baud);
    else if (baud)
        failure = QStringLiteral("%1: not a serial line").arg(devicePath);
    for (const QByteArray& chunk : chunks) {
        if (failure)
            break;
        qsizetype done = 0;
        while (!failure && done < chunk.size()) {
            const ssize_t n = ::write(fd, chunk.constData() + done, static_cast<size_t>(chunk.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            // A write interrupted by a signal is retried at once; a write of zero bytes falls
            // through to the wait below, like EAGAIN.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                failure = systemError(devicePath, errno);
            else {
                pollfd p{fd, POLLOUT, 0};
                // An interrupted poll leaves failure unset, so the write is tried again; timeoutMs
                // applies to each wait, not to the whole job.
                const int ready = ::poll(&p, 1, timeoutMs);
                if (ready == 0)
                    failure = QStringLiteral("%1: the device takes no data").arg(devicePath);
                else if (ready < 0 && errno != EINTR)
                    failure = systemError(devicePath, errno);
                else if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                    failure = QStringLiteral("%1: the device is gone").arg(devicePath);
            }
        }
    }
    ::close(fd);
    return failure;
}

} // namespace devices
