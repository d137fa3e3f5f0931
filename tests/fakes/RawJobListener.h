#pragma once
#include <QByteArray>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The far end of a raw printer queue (socket://127.0.0.1:port): every
// connection is one job, kept byte for byte.
class RawJobListener {
public:
    RawJobListener();
    ~RawJobListener();
    RawJobListener(const RawJobListener&) = delete;
    RawJobListener& operator=(const RawJobListener&) = delete;

    bool ok() const { return socket_ >= 0; }
    int port() const { return port_; }

    // The jobs received so far, once at least `count` have arrived or waitMs passed.
    std::vector<QByteArray> waitForJobs(size_t count, int waitMs = 20000);
    std::vector<QByteArray> jobs();

private:
    void serve();

    int socket_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<QByteArray> jobs_;
};
