#include "SyncScheduler.h"

#include "Utils.h"

#include <QDateTime>

namespace tillsync {

SyncScheduler::SyncScheduler(QString programFolder, QObject* parent)
    : QObject(parent), folder_(hv::WithSlash(programFolder)), delivery_(std::move(programFolder))
{
    deliveryTimer_.setSingleShot(true);
    deliveryTimer_.setInterval(kTickIntervalMs);
    connect(&deliveryTimer_, &QTimer::timeout, this, [this] { deliverNow(); });
    messageTimer_.setSingleShot(true);
    connect(&messageTimer_, &QTimer::timeout, this, &SyncScheduler::onMessageTimer);
}

SyncScheduler::~SyncScheduler() = default;

void SyncScheduler::setMessageTick(std::function<void()> tick, int intervalMs)
{
    messageTick_ = std::move(tick);
    messageTimer_.setInterval(intervalMs);
}

void SyncScheduler::start()
{
    stopped_ = false;
    deliveryTimer_.start();
    if (messageTick_)
        messageTimer_.start();
}

bool SyncScheduler::deliverNow()
{
    deliveryTimer_.stop();
    const bool ran = delivery_.tick();
    if (!ran)
        return false; // the running tick restarts the timer when it ends
    // The interval is 200 s while the store could not be opened, 10 s otherwise.
    deliveryTimer_.setInterval(delivery_.intervalMs());
    if (!stopped_)
        deliveryTimer_.start();
    emit unsentBillsChanged(delivery_.unsentBills());
    return true;
}

void SyncScheduler::stop()
{
    stopped_ = true;
    deliveryTimer_.stop();
    messageTimer_.stop();
}

void SyncScheduler::onMessageTimer()
{
    // Whatever goes wrong in a tick ends that tick only; the next one comes as usual.
    try {
        messageTick_();
    } catch (const std::exception& e) {
        hv::AppendLogLine(folder_ + kLogFile, QDateTime::currentDateTime().toString(QLatin1String(hv::kDateTimeFormat)) +
                                                  QStringLiteral("短信发送失败！原因：") + hv::ErrorText(e));
    }
    if (!stopped_)
        messageTimer_.start();
}

} // namespace tillsync
