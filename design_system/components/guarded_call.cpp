/*
 * Routes failures of component callbacks to the log attached to their window. attach() stores the
 * ComponentLog as a pointer in a window property, of() finds it again from a widget inside, and
 * logCallbackFailure() writes the line, using a default Logger when none was found.
 */
#include "design_system/components/guarded_call.h"

#include "design_system/theme/window_attached.h"
#include "platform/log/error_text.h"

#include <QCoreApplication>
#include <QWidget>

namespace pelmora {

namespace {
constexpr const char* kGuardedCallProperty = "pelmoraComponentLog";
}

ComponentLog::ComponentLog(log::Logger logger, QObject* parent) : QObject(parent), logger_(std::move(logger)) {}

ComponentLog::~ComponentLog()
{
    // The property holds a bare pointer, so it is cleared before this log goes. A window that has
    // since been given another log keeps that one.
    for (const auto& w : windows_) {
        if (w && w->property(kGuardedCallProperty).value<QObject*>() == this)
            w->setProperty(kGuardedCallProperty, QVariant());
    }
}

void ComponentLog::attach(QWidget* window)
{
    if (!window)
        return;
    window->setProperty(kGuardedCallProperty, QVariant::fromValue<QObject*>(this));
    // Drops windows destroyed since the last call, whose guarded pointers are now null.
    windows_.removeAll(nullptr);
    if (!windows_.contains(window))
        windows_.append(window);
}

ComponentLog* ComponentLog::of(const QWidget* widget)
{
    return nearestAttached<ComponentLog>(widget, kGuardedCallProperty);
}

namespace detail {

void logCallbackFailure(const ComponentLog* log, const char* what, const std::exception_ptr& error) noexcept
{
    try {
        const QString line =
            QStringLiteral("Component callback %1 failed: %2").arg(QLatin1String(what), log::errorText(error));
        if (log)
            log->logger().write(line);
        else
            log::Logger().write(line);
    } catch (...) {
        // Logging itself failed (out of memory); nothing more can be done here.
    }
}

} // namespace detail

void postGuarded(const QWidget* source, const char* what, std::function<void()> callback)
{
    if (!callback)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The log is looked up now, while the source still exists, and the guarded pointer turns null
    // if the log goes first. `what` is kept as a bare pointer, so it must outlive the queued call,
    // as a string literal does.
    QMetaObject::invokeMethod(
        app,
        [log = QPointer<ComponentLog>(ComponentLog::of(source)), what, callback = std::move(callback)] {
            try {
                callback();
            } catch (...) {
                detail::logCallbackFailure(log.data(), what, std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

} // namespace pelmora
