#pragma once

#include "app_core/services/host/app_lifecycle.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelmora::host {

// What the watcher knows about the window at one moment.
struct WindowFacts {
    bool exists = true;
    bool visible = false;
    bool minimized = false;
    // The window, or a window of ours that belongs to it (a dialog), has the focus.
    bool active = false;
};

AppLifecycleState lifecycleStateOf(const WindowFacts& facts);

// Turns the main window's activation, visibility and minimising into the
// UI instance's lifecycle. Changes are gathered until the next event-loop turn,
// so focus moving from the window to its own dialog is not seen as leaving.
class WindowLifecycleWatcher : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(AppLifecycleState)>;

    WindowLifecycleWatcher(QWidget* window, Report report, QObject* parent = nullptr);
    ~WindowLifecycleWatcher() override;

    // Reports detached when the application is about to quit.
    void watchApplicationQuit();

    WindowFacts currentFacts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleEvaluation();
    void evaluate();
    // Once only: the window went away or the application is quitting.
    void reportDetached();

    QPointer<QWidget> window_;
    Report report_;
    bool pending_ = false;
    std::optional<AppLifecycleState> last_;
    bool detached_ = false;
};

} // namespace pelmora::host
