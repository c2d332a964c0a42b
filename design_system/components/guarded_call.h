#pragma once

#include "platform/log/logger.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <utility>

class QWidget;

namespace pelmora {

// Where failures of the callbacks handed to components are logged: the UI
// instance attaches its Logger to its windows, the way it hands down its
// theme. Without one, failures go to a default Logger.
class ComponentLog : public QObject {
    Q_OBJECT
public:
    explicit ComponentLog(log::Logger logger, QObject* parent = nullptr);
    ~ComponentLog() override;

    const log::Logger& logger() const { return logger_; }
    // Makes the log reachable from every component inside the window.
    void attach(QWidget* window);
    static ComponentLog* of(const QWidget* widget);

private:
    log::Logger logger_;
    QList<QPointer<QWidget>> windows_;
};

namespace detail {
void logCallbackFailure(const ComponentLog* log, const char* what, const std::exception_ptr& error) noexcept;
} // namespace detail

// Runs a callback a component was handed (a click handler, a value change,
// an answer): a throw is logged and contained, so nothing crosses into Qt
// and the component stays usable. `what` names the callback, never its data.
template<typename F>
void guardedCall(const QWidget* source, const char* what, F&& callback) noexcept
{
    // Looked up first: the callback may destroy the component.
    const QPointer<ComponentLog> log = ComponentLog::of(source);
    try {
        std::forward<F>(callback)();
    } catch (...) {
        detail::logCallbackFailure(log.data(), what, std::current_exception());
    }
}

// The same on a later turn of the event loop, once whatever is being torn
// down now is gone (an overlay answering "dismissed" from its destructor).
void postGuarded(const QWidget* source, const char* what, std::function<void()> callback);

} // namespace pelmora
