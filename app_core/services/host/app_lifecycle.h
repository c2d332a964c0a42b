#pragma once

#include "platform/rx/rx.h"

#include <QObject>

namespace pelmora {

// Where the UI instance's window stands, as the host sees it.
enum class AppLifecycleState {
    resumed,  // shown and in front
    inactive, // shown, another application has the focus
    hidden,   // hidden or minimised
    paused,
    detached, // the window is gone or the application is quitting
};

// Per UI instance: the host reports the window's lifecycle and the session
// lock here; services that care observe it.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QObject* parent = nullptr) : QObject(parent) {}

    AppLifecycleState state() const { return state_; }

    // Emits stateChanged when the state differs from the current one.
    void setState(AppLifecycleState state)
    {
        if (state == state_)
            return;
        state_ = state;
        emit stateChanged(state);
    }

    void reportSessionLocked() { emit sessionLocked(); }

signals:
    void stateChanged(pelmora::AppLifecycleState state);
    void sessionLocked();

private:
    AppLifecycleState state_ = AppLifecycleState::resumed;
};

// The main window's lifecycle for screens that follow it; none in the
// quick-access panel and in tests that do not give one.
inline const rx::Provider<AppLifecycle*> appLifecycleProvider{[](rx::Ref&) -> AppLifecycle* { return nullptr; },
                                                             "appLifecycleProvider"};

} // namespace pelmora
