/*
 * Collects raw print jobs on a loopback TCP port, one job per accepted connection, using a
 * background thread. The constructor binds to port 0 so the system picks a free port, then reads
 * the real port back with getsockname and starts serve. serve stores each finished job under
 * mutex_ and signals arrived_, which waitForJobs and jobs read. The destructor wakes the thread by
 * writing one byte to the wake pipe, which ends either poll loop, and joins the thread before
 * closing the descriptors.
 */
#include "RawJobListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

RawJobListener::RawJobListener()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // If any step fails, socket_ is left at -1, so ok() reports false and no thread starts. The
    // wake pipe is opened only after every earlier step has succeeded.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(socket_, 8) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len) != 0
        || ::pipe(wake_) != 0) {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    // The thread starts last, after port_ and the pipe are set, because serve reads socket_ and
    // wake_[0].
    thread_ = std::thread([this] { serve(); });
}

RawJobListener::~RawJobListener()
{
    // If the constructor failed there is no thread to wake, but the loop below still closes
    // whichever descriptors were opened.
    if (thread_.joinable()) {
        const char stop = 'x';
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {socket_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

void RawJobListener::serve()
{
    for (;;) {
        pollfd p[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0)
            continue;
        // A byte on the wake pipe is checked before any pending connection, so stopping never
        // waits for a client.
        if (p[1].revents)
            return;
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The backend sends the whole job, then closes its side.
        QByteArray job;
        char buf[4096];
        for (;;) {
            pollfd c[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(c, 2, -1);
            if (c[1].revents) {
                ::close(client);
                return;
            }
            const ssize_t n = ::read(client, buf, sizeof buf);
            // read returns 0 once the peer closes its side, which ends the job. An error also ends
            // it, and the bytes read so far are kept.
            if (n <= 0)
                break;
            job.append(buf, n);
        }
        ::close(client);
        // A job is published only after its connection has closed, so a waiter never sees part of
        // a job.
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
        arrived_.notify_all();
    }
}

std::vector<QByteArray> RawJobListener::waitForJobs(size_t count, int waitMs)
{
    std::unique_lock lock(mutex_);
    // Returns after waitMs even when fewer than count jobs have arrived, so the caller must check
    // the size. A count of 0 returns at once.
    arrived_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return jobs_.size() >= count; });
    return jobs_;
}

std::vector<QByteArray> RawJobListener::jobs()
{
    std::lock_guard lock(mutex_);
    return jobs_;
}
