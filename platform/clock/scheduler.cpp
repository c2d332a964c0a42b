/*
 * Runs posted work and timers on the application's event loop; each timer shares its slot with the
 * caller's handle, which can therefore cancel it.
 */
#include "platform/clock/scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace pelmora::platform {

qint64 QtScheduler::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

void QtScheduler::post(Callback callback)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(callback), Qt::QueuedConnection);
}

TimerHandle QtScheduler::singleShot(qint64 delayMs, Callback callback)
{
    auto slot = std::make_shared<TimerSlot>(TimerSlot{true, std::move(callback)});
    // Clamped to fit an int: -5 becomes 0, and anything above 2147483647 ms fires at that limit.
    const int ms = static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max()));
    // Qt keeps this closure until the time comes; it holds only the slot.
    QTimer::singleShot(ms, QCoreApplication::instance(), [slot] {
        if (std::function<void()> callback = slot->take())
            callback();
    });
    return TimerHandle(std::move(slot));
}

} // namespace pelmora::platform
