#include "pelmora/app/activity_filter.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"

#include <QEvent>

namespace pelmora {

ActivityFilter::ActivityFilter(rx::Container& container, QObject* parent) : QObject(parent), container_(container) {}

bool ActivityFilter::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        break;
    default:
        return false;
    }
    // A key the focused widget ignores reaches its parents too, and this
    // filter with it; a repeated poke only restarts the timer again.
    try {
        if (container_.read(isUnlockedProvider))
            container_.read(autoLockServiceProvider)->poke();
    } catch (...) {
        // No auto-lock service installed (a window without one): nothing to poke.
    }
    return false;
}

} // namespace pelmora
