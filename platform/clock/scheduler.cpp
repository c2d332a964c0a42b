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
    auto armed = std::make_shared<bool>(true);
    const int ms = static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max()));
    QTimer::singleShot(ms, QCoreApplication::instance(), [armed, cb = std::move(callback)] {
        if (!*armed)
            return;
        *armed = false;
        cb();
    });
    return TimerHandle(armed);
}

} // namespace pelmora::platform
