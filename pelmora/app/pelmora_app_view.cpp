/*
 * Builds the main window's content and delays the coordinator's work until something has been
 * painted. The constructor sets up appearance, router view, overlays and activity filter in turn,
 * then creates the coordinator, which wires nothing yet. The first showEvent queues a zero-delay
 * timer whose callback calls onFirstFrame. The destructor takes back what reaches beyond this
 * widget: the application-wide filter and the window's overlays.
 */
#include "pelmora/app/pelmora_app_view.h"

#include "design_system/components/overlay_host.h"
#include "pelmora/app/activity_filter.h"
#include "pelmora/app/entry_appearance.h"
#include "pelmora/app/ffi_coordinator_core.h"
#include "pelmora/app/lifecycle_coordinator.h"
#include "vault_ui/router/app_router.h"

#include "app_core/services/lock/lock_app.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace pelmora {

PelmoraApp::PelmoraApp(rx::Container& container, bridge::ZavixBridge& bridge, channels::Endpoint& endpoint,
                       QWidget* parent)
    : QWidget(parent)
{
    QWidget* win = window();
    win->setWindowTitle(QStringLiteral("Pelmora"));
    appearance_ = std::make_unique<LiveAppearance>(container, win);

    router_ = container.read(ui::appRouterProvider);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(router_->createView(this));

    // Over everything in the window, this view included.
    overlay_ = OverlayHost::of(win);

    activity_ = new ActivityFilter(container, this);
    qApp->installEventFilter(activity_);

    // The callback holds the router weakly, so it does not keep it alive and answers null once the
    // router is gone.
    std::weak_ptr<ui::AppRouter> router = router_;
    coordinator_ = new LifecycleCoordinator(container, std::make_shared<FfiCoordinatorCore>(bridge), endpoint,
                                            [router]() -> QWidget* {
                                                const std::shared_ptr<ui::AppRouter> r = router.lock();
                                                return r ? r->navigatorContext() : nullptr;
                                            },
                                            this);
}

PelmoraApp::~PelmoraApp()
{
    if (activity_)
        qApp->removeEventFilter(activity_);
    // The window outlives this view; its overlays belong to the instance.
    delete overlay_.data();
}

LifecycleCoordinator* PelmoraApp::coordinator() const
{
    return coordinator_;
}

void PelmoraApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (firstFrameScheduled_)
        return;
    // Set before the timer is queued, so a window hidden and shown again queues nothing more. The
    // timer is bound to this view and dropped if the view goes first.
    firstFrameScheduled_ = true;
    // The first frame is painted before the next turn's timers run.
    QTimer::singleShot(0, this, [this] {
        firstFrameDone_ = true;
        if (coordinator_)
            coordinator_->onFirstFrame();
    });
}

} // namespace pelmora
