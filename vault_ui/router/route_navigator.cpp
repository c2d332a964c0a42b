/*
 * Keeps the listed pages as children of one widget, shows the last, and plays at most one fade at
 * a time. setPages first ends a running fade, then compares the old list with the new to pick the
 * page that moves, and startTransition records it in moving_. Ticks of the animation go through
 * applyFrame, and finishTransition clears up, whether the animation ran out or a new list cut it
 * short. Pages that left the list are deleted later through drop.
 */
#include "vault_ui/router/route_navigator.h"

#include "design_system/components/motion.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace pelmora::ui {

namespace {

bool listed(const QList<RouteNavigator::Page>& pages, const QWidget* widget)
{
    return std::any_of(pages.begin(), pages.end(),
                       [widget](const RouteNavigator::Page& p) { return p.widget == widget; });
}

void drop(QWidget* page)
{
    if (!page)
        return;
    page->hide();
    // Later: the page may be the one whose handler is navigating.
    page->deleteLater();
}

} // namespace

// A leaving page is drawn from its picture: an opacity effect over a page
// whose buttons and fields carry effects of their own would nest them, which
// the toolkit does not paint.
class RouteNavigator::LeavingPicture : public QWidget {
public:
    LeavingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture))
    {
        // Clicks pass through the fading picture to the page being uncovered.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal opacity)
    {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    qreal opacity_ = 1;
};

RouteNavigator::~RouteNavigator() = default;

RouteNavigator::RouteNavigator(QWidget* parent) : QWidget(parent)
{
    anim_ = new QVariantAnimation(this);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyFrame(v.toReal()); });
    connect(anim_, &QVariantAnimation::finished, this, [this] { finishTransition(); });
}

void RouteNavigator::setPages(const QList<Page>& pages, bool animate)
{
    // The same pages again (the router syncs once more after a lock or an
    // unlock): a change in progress plays on.
    const auto same = [](const Page& a, const Page& b) { return a.widget == b.widget && a.fade == b.fade; };
    if (std::equal(pages.begin(), pages.end(), pages_.begin(), pages_.end(), same))
        return;
    // Must come before pages_ is exchanged: finishTransition hides the page beneath only if it is
    // not currentPage(), which still has to mean the old top.
    finishTransition();
    const QList<Page> old = std::exchange(pages_, pages);
    QWidget* oldTop = old.isEmpty() ? nullptr : old.last().widget;
    const bool oldTopFades = !old.isEmpty() && old.last().fade;
    QWidget* top = currentPage();

    // Which page moves, if any: an arriving fading page, or a fading page
    // taken off the top to uncover one that was already there.
    QWidget* keep = nullptr;
    // A hidden or minimised window changes pages at once.
    animate = animate && motion::canPlay(this);
    if (animate && top != oldTop && top) {
        // With fading pages, going from [A] to [A, B] fades B in over A; from [A] to [B], A is
        // also kept until the fade ends. From [A, B] to [A], B fades out. An old top that is still
        // listed, only lower down, does not fade.
        const bool arriving = !listed(old, top);
        if (arriving && pages_.last().fade) {
            keep = oldTop && !listed(pages_, oldTop) ? oldTop : nullptr;
            startTransition(top, oldTop, false, keep != nullptr);
        } else if (!arriving && oldTop && !listed(pages_, oldTop) && oldTopFades) {
            keep = oldTop;
            startTransition(oldTop, nullptr, true, false);
        }
    }
    // The kept page is passed over because the fade still needs it; finishTransition drops it.
    for (const Page& p : old) {
        if (p.widget != keep && !listed(pages_, p.widget))
            drop(p.widget);
    }
    for (const Page& p : pages_) {
        if (p.widget->parentWidget() != this)
            p.widget->setParent(this);
        if (p.widget != moving_)
            p.widget->setGeometry(rect());
        if (p.widget != top && p.widget != other_)
            p.widget->hide();
    }
    if (top) {
        top->show();
        top->raise();
    }
    if (moving_) {
        // Arriving, the page fades in over the old top; leaving, its picture
        // fades out over the new one.
        if (other_)
            other_->show();
        QWidget* drawn = moving_;
        if (picture_) {
            moving_->hide();
            drawn = picture_;
        }
        drawn->show();
        drawn->raise();
        // Sets the first frame before the animation starts, so an arriving page does not show at
        // full opacity first.
        applyFrame(reversing_ ? 1 : 0);
        anim_->start();
    }
    updateGeometry();
}

void RouteNavigator::startTransition(QWidget* moving, QWidget* other, bool reversing, bool dropOther)
{
    moving_ = moving;
    other_ = other;
    reversing_ = reversing;
    dropOther_ = dropOther;
    if (moving->parentWidget() != this)
        moving->setParent(this);
    if (reversing) {
        // Taken while the page still has its size and content; setPages hides the page itself
        // afterwards.
        picture_ = new LeavingPicture(moving->grab(), this);
        picture_->setGeometry(rect());
    } else {
        // The widget owns the effect; finishTransition deletes it by setting a null one.
        moving->setGraphicsEffect(new QGraphicsOpacityEffect(moving));
    }
    anim_->setDuration(reversing ? motion_.reverseMs : motion_.forwardMs);
    anim_->setStartValue(reversing ? 1.0 : 0.0);
    anim_->setEndValue(reversing ? 0.0 : 1.0);
}

void RouteNavigator::applyFrame(qreal routeValue)
{
    if (!moving_)
        return;
    // In a navigator 500 high, an arriving page starts 6 pixels low (0.012 * 500) and ends at 0.
    const FadeFrame frame = fadePageFrame(routeValue, reversing_, height(), motion_);
    if (picture_) {
        picture_->setOpacity(frame.opacity);
        picture_->setGeometry(rect().translated(0, frame.dy));
        return;
    }
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(moving_->graphicsEffect()))
        effect->setOpacity(frame.opacity);
    moving_->setGeometry(rect().translated(0, frame.dy));
}

void RouteNavigator::finishTransition()
{
    if (!moving_ && !other_)
        return;
    anim_->stop();
    // The members are emptied before the pages are touched, so a call that comes back in here sees
    // no transition.
    QPointer<QWidget> moving = std::exchange(moving_, nullptr);
    QPointer<QWidget> other = std::exchange(other_, nullptr);
    if (QPointer<LeavingPicture> picture = std::exchange(picture_, nullptr)) {
        picture->hide();
        picture->deleteLater();
    }
    if (moving) {
        moving->setGraphicsEffect(nullptr);
        moving->setGeometry(rect());
        if (reversing_)
            drop(moving);
    }
    if (other) {
        // From [A] to [B] the page beneath goes for good; from [A] to [A, B] it is only hidden and
        // keeps its state.
        if (dropOther_)
            drop(other);
        else if (other != currentPage())
            other->hide();
    }
}

bool RouteNavigator::isAnimating() const
{
    return moving_ != nullptr;
}

QList<QWidget*> RouteNavigator::pages() const
{
    QList<QWidget*> out;
    for (const Page& p : pages_)
        out.append(p.widget);
    return out;
}

QWidget* RouteNavigator::currentPage() const
{
    return pages_.isEmpty() ? nullptr : pages_.last().widget;
}

QSize RouteNavigator::sizeHint() const
{
    // The size follows the top page alone, which is why setPages ends with updateGeometry: the
    // layout has to ask again.
    QWidget* top = currentPage();
    return top ? top->sizeHint() : QWidget::sizeHint();
}

QSize RouteNavigator::minimumSizeHint() const
{
    QWidget* top = currentPage();
    return top ? top->minimumSizeHint() : QWidget::minimumSizeHint();
}

void RouteNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (const Page& p : pages_) {
        if (p.widget != moving_)
            p.widget->setGeometry(rect());
    }
    // The offset depends on the height, so the running frame is worked out again for the new size.
    if (moving_)
        applyFrame(anim_->currentValue().toReal());
}

} // namespace pelmora::ui
