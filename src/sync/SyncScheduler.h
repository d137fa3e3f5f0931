#pragma once
#include "Delivery.h"

#include <QObject>
#include <QTimer>
#include <functional>

// The timers of a running TillSync, without any window: the delivery tick
// every 10 s (every 200 s while the local store cannot be opened) and the
// member text messages every 6 s. A tick stops its own timer and starts it
// again when it ends, so ticks never overlap; a delivery asked for while one
// runs is skipped.
namespace tillsync {

class SyncScheduler : public QObject {
    Q_OBJECT
public:
    explicit SyncScheduler(QString programFolder, QObject* parent = nullptr);
    ~SyncScheduler() override;

    // The text-message tick, run on its own timer; none until set.
    void setMessageTick(std::function<void()> tick, int intervalMs);

    // Starts both timers; the first delivery comes one interval later.
    void start();
    // "立即上传": a delivery tick at once, unless one runs. False when skipped.
    bool deliverNow();
    // "退出": the timers stop; a tick already running ends normally.
    void stop();

    // The unsent bills counted at the end of the last delivery tick (-1 before any).
    int unsentBills() const { return delivery_.unsentBills(); }
    int deliveryIntervalMs() const { return deliveryTimer_.interval(); }
    bool deliveryTimerActive() const { return deliveryTimer_.isActive(); }
    DeliveryService& delivery() { return delivery_; }

signals:
    void unsentBillsChanged(int count);

private:
    void onMessageTimer();

    QString folder_;
    DeliveryService delivery_;
    QTimer deliveryTimer_;
    QTimer messageTimer_;
    std::function<void()> messageTick_;
    bool stopped_ = false;
};

} // namespace tillsync
