/*
 * Wraps a child widget in a box that assistive tools see as one button. The child fills the box
 * and supplies the size hints; a tap reaches activate, which shares accessiblePress with assistive
 * tools, so both call onTap the same way.
 */
#include "design_system/components/zavix_tap_target.h"

#include "design_system/components/guarded_call.h"

namespace pelmora {

ZavixTapTarget::ZavixTapTarget(QWidget* child, QString semanticLabel, std::function<void()> onTap, bool handlesTap,
                               QWidget* parent)
    : ZavixInteractive({.pointerCursor = false}, parent), child_(child), onTap_(std::move(onTap)),
      handlesTap_(handlesTap)
{
    ensureAccessibleFactory();
    setAccessibleName(semanticLabel);
    if (child_) {
        // The child now belongs to this widget. setParent hides it, hence the show below.
        child_->setParent(this);
        // Taps anywhere in the box come to us, the child's transparent parts included.
        if (handlesTap_)
            child_->setAttribute(Qt::WA_TransparentForMouseEvents);
        child_->show();
    }
    setSizePolicy(child_ ? child_->sizePolicy() : QSizePolicy());
}

QSize ZavixTapTarget::sizeHint() const
{
    return child_ ? child_->sizeHint() : QSize();
}

QSize ZavixTapTarget::minimumSizeHint() const
{
    return child_ ? child_->minimumSizeHint() : QSize();
}

void ZavixTapTarget::resizeEvent(QResizeEvent*)
{
    if (child_)
        child_->setGeometry(rect());
}

void ZavixTapTarget::activate()
{
    accessiblePress();
}

void ZavixTapTarget::accessibleState(QAccessible::State& state) const
{
    state.disabled = !isTapEnabled();
}

// Returns false, with nothing called, when there is no onTap or taps are left to the child.
bool ZavixTapTarget::accessiblePress()
{
    if (handlesTap_ && onTap_) {
        auto cb = onTap_;
        guardedCall(this, "ZavixTapTarget.onTap", cb);
        return true;
    }
    return false;
}

} // namespace pelmora
