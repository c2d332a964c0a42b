/*
 * Boils a window's existence, visibility, minimising and focus down to one lifecycle state and
 * hands it to a callback when it differs from the last one evaluated. Window events and focus
 * changes only queue an evaluation, which reads the facts afresh when it runs, so a burst of them
 * costs one reading. Window destruction and application quit skip that queue and report detached
 * at once. Detached is final: nothing is scheduled or reported after it.
 */
#include "host/window_lifecycle_watcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace pelmora::host {

AppLifecycleState lifecycleStateOf(const WindowFacts& facts)
{
    if (!facts.exists)
        return AppLifecycleState::detached;
    // Tested before focus, so a minimised window that still counts as active is hidden, not
    // resumed.
    if (!facts.visible || facts.minimized)
        return AppLifecycleState::hidden;
    return facts.active ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

namespace {

bool windowLifecycleWatcherBelongsTo(const QWindow* candidate, const QWindow* window)
{
    // A dialog opened from a dialog of the window matches on the third step; a null candidate is
    // false at once.
    for (const QWindow* w = candidate; w; w = w->transientParent()) {
        if (w == window)
            return true;
    }
    return false;
}

} // namespace

WindowLifecycleWatcher::WindowLifecycleWatcher(QWidget* window, Report report, QObject* parent)
    : QObject(parent), window_(window), report_(std::move(report))
{
    if (!window_)
        return;
    window_->installEventFilter(this);
    connect(window_, &QObject::destroyed, this, &WindowLifecycleWatcher::reportDetached);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::focusWindowChanged, this, &WindowLifecycleWatcher::scheduleEvaluation);
}

WindowLifecycleWatcher::~WindowLifecycleWatcher()
{
    // The QPointer is null when the window was destroyed first.
    if (window_)
        window_->removeEventFilter(this);
}

void WindowLifecycleWatcher::watchApplicationQuit()
{
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &WindowLifecycleWatcher::reportDetached);
}

void WindowLifecycleWatcher::reportDetached()
{
    if (detached_)
        return;
    // Set before the callback runs, so a nested call cannot report twice.
    detached_ = true;
    report_(AppLifecycleState::detached);
}

WindowFacts WindowLifecycleWatcher::currentFacts() const
{
    WindowFacts facts;
    if (!window_) {
        facts.exists = false;
        return facts;
    }
    facts.visible = window_->isVisible();
    facts.minimized = window_->isMinimized();
    const QWindow* handle = window_->windowHandle();
    facts.active = window_->isActiveWindow() || (handle && windowLifecycleWatcherBelongsTo(QGuiApplication::focusWindow(), handle));
    return facts;
}

bool WindowLifecycleWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            scheduleEvaluation();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowLifecycleWatcher::scheduleEvaluation()
{
    if (pending_ || detached_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, &WindowLifecycleWatcher::evaluate);
}

void WindowLifecycleWatcher::evaluate()
{
    // Cleared first, so a change caused by the report itself can queue another evaluation.
    pending_ = false;
    if (detached_)
        return;
    const AppLifecycleState state = lifecycleStateOf(currentFacts());
    if (state == AppLifecycleState::detached)
        detached_ = true;
    if (last_ == state)
        return;
    last_ = state;
    report_(state);
}

} // namespace pelmora::host
