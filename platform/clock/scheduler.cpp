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
    auto alive = std::make_shared<bool>(true);
    const int ms = static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max()));
    QTimer::singleShot(ms, QCoreApplication::instance(), [alive, cb = std::move(callback)] {
        if (!*alive)
            return;
        *alive = false;
        cb();
    });
    return TimerHandle(alive);
}

} // namespace pelmora::platform
