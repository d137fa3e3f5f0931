#pragma once
#include "FakeWeChatPay.h"
#include "PaymentLink.h"
#include "TestAuthority.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

// A payment control whose waits return at once and are recorded, with the
// progress reports; the pacing stays the platforms' own.
struct RecordingControl {
    tenders::PaymentControl control;
    std::mutex lock;
    std::vector<int> waits;
    std::vector<std::pair<int, int>> progress;

    RecordingControl()
    {
        control.setWaiter([this](int ms) {
            std::lock_guard<std::mutex> g(lock);
            waits.push_back(ms);
            return !control.cancelled();
        });
        control.setProgress([this](int query, int of) {
            std::lock_guard<std::mutex> g(lock);
            progress.emplace_back(query, of);
        });
    }
    int waitedMs() const
    {
        int sum = 0;
        for (int w : waits)
            sum += w;
        return sum;
    }
};

inline QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The test authority as the payment clients' trust: its root, no client certificate.
inline tenders::TlsTrust TestTrust()
{
    tenders::TlsTrust trust;
    trust.authorities = {TestAuthority::get().ca()};
    return trust;
}

// Copies the test client certificate into folder as the merchant's pair.
inline void InstallClientCertificate(const QString& folder)
{
    const TestAuthority& a = TestAuthority::get();
    ASSERT_TRUE(QFile::copy(a.clientCertPath, folder + "/apiclient_cert.pem"));
    ASSERT_TRUE(QFile::copy(a.clientKeyPath, folder + "/apiclient_key.pem"));
    ASSERT_TRUE(QFile::setPermissions(folder + "/apiclient_key.pem", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}
