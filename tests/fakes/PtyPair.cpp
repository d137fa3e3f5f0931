/*
 * Opens a pseudo-terminal pair to stand in for a serial line. The device under test opens the
 * slave path, while the test reads and writes the non-blocking master with polled timeouts. unplug
 * closes both ends, and afterwards read returns nothing and write fails.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    // On failure both descriptors are -1, so read, write and lineSettings do nothing.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // A plain serial line: no translation of CR or LF on the way through.
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    unplug();
}

QByteArray PtyPair::read(int count, int waitMs)
{
    QByteArray out;
    // The result can fall short of count on a timeout or error. It can also exceed count, since
    // each read takes up to 512 bytes.
    while (master_ >= 0 && out.size() < count) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN))
            break;
        char buf[512];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray PtyPair::readAvailable(int waitMs)
{
    // Waits up to waitMs for the first byte, then drains in 50 ms gaps up to 1 MiB.
    QByteArray out = read(1, waitMs);
    if (!out.isEmpty())
        out += read(1 << 20, 50);
    return out;
}

bool PtyPair::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    // Partial writes are continued. When the terminal is full, the loop waits up to 3 s for room
    // before giving up.
    while (master_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, 3000) <= 0)
            break;
    }
    return done == bytes.size();
}

termios PtyPair::lineSettings() const
{
    termios t{};
    if (slave_ >= 0)
        tcgetattr(slave_, &t);
    return t;
}

void PtyPair::unplug()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = master_ = -1;
}
