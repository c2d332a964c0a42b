/*
 * Keeps a list of layers above a window's content and decides from it whether the host is shown,
 * which clicks it takes and who has the keyboard focus. addLayer() and removeLayer() change the
 * list, and refresh() then derives visibility, mask, geometry and stacking from what is left.
 * Focus is remembered at two levels: focusBefore_ for the content under the first modal layer, and
 * focusBelow in each later modal layer for the one beneath it. An event filter on the window keeps
 * the host at the window's size and on top.
 */
#include "design_system/components/overlay_host.h"

#include "platform/clock/scheduler.h"

#include <QEvent>

namespace pelmora {

OverlayHost::OverlayHost(QWidget* window) : QWidget(window), window_(window)
{
    setObjectName(QStringLiteral("pelmoraOverlayHost"));
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
    window->installEventFilter(this);
    hide();
}

OverlayHost::~OverlayHost()
{
    // Layers die with us; their destruction must not call back into a
    // half-destroyed host. That includes layers already taken off the list
    // that are still closing.
    for (QObject* child : children())
        disconnect(child, nullptr, this, nullptr);
    layers_.clear();
    if (window_)
        window_->removeEventFilter(this);
}

OverlayHost* OverlayHost::of(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* win = widget->window();
    if (auto* self = qobject_cast<OverlayHost*>(widget))
        return self;
    // Only direct children are searched, because the constructor parents a host to the window
    // itself. Finding it here is what keeps a second call from creating another host.
    if (auto* host = win->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new OverlayHost(win);
}

platform::Scheduler& OverlayHost::scheduler()
{
    // A scheduler that was set is borrowed, not owned. Setting null returns to the host's own one,
    // which is created on first need and then kept.
    if (scheduler_)
        return *scheduler_;
    if (!ownScheduler_)
        ownScheduler_ = std::make_unique<platform::QtScheduler>();
    return *ownScheduler_;
}

void OverlayHost::setScheduler(platform::Scheduler* scheduler)
{
    scheduler_ = scheduler;
}

void OverlayHost::addLayer(QWidget* layer, bool modal)
{
    if (!layer)
        return;
    QPointer<QWidget> below;
    // Has to run before the new layer is listed or shown, while the window's focus is still the
    // old one. The first modal layer records a focus outside the host; a further one records a
    // focus inside it.
    if (modal && !hasModalLayer()) {
        QWidget* f = window_->focusWidget();
        focusBefore_ = (f && !isAncestorOf(f)) ? f : nullptr;
    } else if (modal) {
        QWidget* f = window_->focusWidget();
        below = (f && isAncestorOf(f)) ? f : nullptr;
    }
    layer->setParent(this);
    layers_.append({layer, modal, below});
    if (modal)
        layer->setGeometry(rect());
    // Covers a layer deleted without removeLayer(). Qt clears guarded pointers before it emits
    // destroyed, so refresh() already sees this entry as null and drops it.
    connect(layer, &QObject::destroyed, this, [this] {
        refresh();
        if (hasModalLayer())
            focusTopLayer(nullptr);
    });
    layer->show();
    layer->raise();
    refresh();
}

void OverlayHost::removeLayer(QWidget* layer)
{
    QPointer<QWidget> below;
    bool wasModal = false;
    // The entry goes first, so that hasModalLayer() below answers for the remaining layers only. A
    // widget that is not listed is still hidden, but counts as non-modal.
    for (qsizetype i = 0; i < layers_.size(); ++i) {
        if (layers_[i].widget == layer) {
            below = layers_[i].focusBelow;
            wasModal = layers_[i].modal;
            layers_.removeAt(i);
            break;
        }
    }
    if (layer) {
        // Hiding a layer that holds the focus makes Qt pass it on to the next
        // stop of the window, often its first (the vault switcher): hand it
        // back to where it came from before that happens.
        QWidget* f = window_->focusWidget();
        if (f && (f == layer || layer->isAncestorOf(f))) {
            if (hasModalLayer())
                focusTopLayer(below);
            else if (!handFocusBack())
                f->clearFocus();
        }
        layer->hide();
    }
    refresh();
    // Also needed when the focus was not in the removed layer. If the middle one of three modal
    // layers goes, its `below` lies outside the top layer and is ignored, and a visible focus in
    // the top layer stays where it is.
    if (wasModal && hasModalLayer())
        focusTopLayer(below);
}

void OverlayHost::focusTopLayer(QWidget* preferred)
{
    // The loop runs to the end on purpose: layers are appended, so the last modal match is the
    // newest one.
    QWidget* top = nullptr;
    for (const Layer& l : layers_)
        if (l.widget && l.modal)
            top = l.widget;
    if (!top)
        return;
    if (preferred && preferred->isVisible() && top->isAncestorOf(preferred)) {
        preferred->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* now = window_->focusWidget();
    if (now && now->isVisible() && (now == top || top->isAncestorOf(now)))
        return;
    // With nothing better, Qt's own memory of the last focused child in that layer is used, and
    // the layer itself if that child is absent or not visible.
    QWidget* inner = top->focusWidget();
    (inner && inner->isVisible() ? inner : top)->setFocus(Qt::OtherFocusReason);
}

bool OverlayHost::hasModalLayer() const
{
    for (const Layer& l : layers_) {
        if (l.widget && l.modal)
            return true;
    }
    return false;
}

QList<QWidget*> OverlayHost::layers() const
{
    QList<QWidget*> out;
    for (const Layer& l : layers_) {
        if (l.widget)
            out.append(l.widget);
    }
    return out;
}

void OverlayHost::refresh()
{
    // Dead entries must go before anything else, since the mask loop below uses each widget
    // without a null check.
    layers_.removeIf([](const Layer& l) { return l.widget.isNull(); });
    if (layers_.isEmpty()) {
        hide();
        restoreFocus();
        return;
    }
    // Clicks go to the content everywhere outside a non-modal overlay.
    if (hasModalLayer()) {
        clearMask();
    } else {
        QRegion region;
        for (const Layer& l : layers_)
            region += l.widget->geometry();
        setMask(region);
    }
    setGeometry(window_->rect());
    show();
    raise();
    // While a modal layer remains the focus belongs to it, so the remembered widget waits. Toasts
    // coming and going pass here too; with nothing remembered that hands back nothing.
    if (!hasModalLayer())
        restoreFocus();
}

void OverlayHost::restoreFocus()
{
    // A page shown while the layer closed (an editor opened from a menu)
    // keeps the focus it took.
    QWidget* now = window_->focusWidget();
    if (now && now != this && now != window_ && !isAncestorOf(now) && now->isVisible()) {
        focusBefore_ = nullptr;
        return;
    }
    handFocusBack();
}

bool OverlayHost::handFocusBack()
{
    // The record is cleared before the focus moves, so it is used once, and focus handlers that
    // come back into the host find it empty.
    QPointer<QWidget> before = focusBefore_;
    focusBefore_ = nullptr;
    if (!before || !before->isVisible() || !before->isEnabled())
        return false;
    before->setFocus(Qt::OtherFocusReason);
    return true;
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        if (event->type() == QEvent::Resize) {
            // The order matters: modal layers copy the host's new rect, listeners of
            // geometryChanged then see the final size, and refresh() comes last so the mask
            // follows any layer they moved.
            setGeometry(window_->rect());
            for (const Layer& l : layers_) {
                if (l.widget && l.modal)
                    l.widget->setGeometry(rect());
            }
            emit geometryChanged();
            refresh();
        } else if (event->type() == QEvent::ChildAdded && isVisible()) {
            // Content added later must stay under the overlays.
            QMetaObject::invokeMethod(this, [this] { raise(); }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelmora
