#pragma once

#include "platform/channels/method_channel.h"
#include "platform/rx/rx.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace pelmora {

namespace bridge {
class ZavixBridge;
}
namespace ui {
class AppRouter;
}
class ActivityFilter;
class LifecycleCoordinator;
class LiveAppearance;
class OverlayHost;

// The root of the main window: the theme and language of the live settings,
// the router's view filling the window, the window's overlay host, activity
// counting for auto-lock, and the lifecycle coordinator, which is wired
// after the first frame.
class PelmoraApp : public QWidget {
    Q_OBJECT
public:
    PelmoraApp(rx::Container& container, bridge::ZavixBridge& bridge, channels::Endpoint& endpoint,
               QWidget* parent = nullptr);
    ~PelmoraApp() override;

    ui::AppRouter& router() const { return *router_; }
    LifecycleCoordinator* coordinator() const;
    // True once the coordinator has been wired (after the first frame).
    bool firstFrameDone() const { return firstFrameDone_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<LiveAppearance> appearance_;
    std::shared_ptr<ui::AppRouter> router_;
    QPointer<OverlayHost> overlay_;
    QPointer<ActivityFilter> activity_;
    QPointer<LifecycleCoordinator> coordinator_;
    bool firstFrameScheduled_ = false;
    bool firstFrameDone_ = false;
};

} // namespace pelmora
