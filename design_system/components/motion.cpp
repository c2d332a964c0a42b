/*
 * Plays entrances, fades and cross-fades on widgets while their layout geometry stays put. Reveal
 * runs one entrance and Fader repeated opacity changes, both by drawing the widget through a
 * MotionEffect; crossFade() lays a fading picture of the old look over the widget and starts a
 * Reveal on the new one. A widget has one graphics effect at a time, so these leave a foreign
 * effect alone, and a holder made by addReachingHolder() can be animated in place of such a
 * widget. motion::canPlay() decides whether a motion starts, and is asked again on later frames.
 */
#include "design_system/components/motion.h"

#include "design_system/components/outer_decoration.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace motion {

namespace {
// Shared by the whole process. Motions already running notice a change on their next frame,
// through canPlay().
bool gMotionEnabled = true;
} // namespace

void setEnabled(bool enabled)
{
    gMotionEnabled = enabled;
}

bool enabled()
{
    return gMotionEnabled;
}

bool canPlay(const QWidget* widget)
{
    if (!gMotionEnabled || !widget)
        return false;
    const QWidget* window = widget->window();
    // Looks at the window, not the widget, so a widget that is itself still hidden can pass.
    return window->isVisible() && !(window->windowState() & Qt::WindowMinimized);
}

qreal eased(const QEasingCurve& curve, qreal t)
{
    // Only the progress is clamped, so a time before the start reads as 0 and one past the end as
    // 1.
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

} // namespace motion

// ---- MotionEffect

MotionEffect::MotionEffect(QObject* parent) : QGraphicsEffect(parent) {}

void MotionEffect::setFrame(qreal opacity, QPointF offset, qreal scale)
{
    if (qFuzzyCompare(opacity, opacity_) && offset == offset_ && qFuzzyCompare(scale, scale_))
        return;
    // The reach follows the offset both ways: a plain update covers only the
    // new, smaller reach, and the rows an earlier frame drew below it (a
    // field's focus ring, say) would stay on the screen.
    const bool reachChanges = std::abs(offset.x()) != std::abs(offset_.x()) ||
                              std::abs(offset.y()) != std::abs(offset_.y());
    opacity_ = opacity;
    offset_ = offset;
    scale_ = scale;
    if (reachChanges)
        updateBoundingRect();
    update();
}

QRectF MotionEffect::boundingRectFor(const QRectF& rect) const
{
    // Room for the largest move: the picture may stand off its place.
    const qreal dx = std::abs(offset_.x());
    const qreal dy = std::abs(offset_.y());
    // Grown on both sides, so an offset of 12 down adds 12 above as well as below. That keeps the
    // centre of the rectangle on the widget's own centre, which draw() scales about.
    return rect.adjusted(-dx, -dy, dx, dy);
}

void MotionEffect::draw(QPainter* painter)
{
    if (opacity_ <= 0)
        return;
    // At rest the source is drawn directly, without the detour through a pixmap.
    if (qFuzzyCompare(opacity_, 1) && offset_.isNull() && qFuzzyCompare(scale_, 1)) {
        drawSource(painter);
        return;
    }
    QPoint at;
    // `at` receives the pixmap's top left in logical coordinates, padding included, so drawing it
    // there puts the widget back in its place before offset and scale.
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::PadToEffectiveBoundingRect);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->translate(offset_);
    if (!qFuzzyCompare(scale_, 1)) {
        const QPointF centre = boundingRect().center();
        painter->translate(centre);
        painter->scale(scale_, scale_);
        painter->translate(-centre);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter->drawPixmap(at, picture);
    painter->restore();
}

// ---- Reveal

Reveal::Reveal(QWidget* widget, int delayMs, RevealStyle style)
    : QObject(widget), widget_(widget), delayMs_(std::max(0, delayMs)), style_(std::move(style))
{
    effect_ = new MotionEffect(widget);
    // The first frame is set at once, so the widget is already invisible while it waits for its
    // show event or its delay.
    effect_->setFrame(0, {0, widget->height() * style_.slide + style_.risePx}, style_.fromScale);
    widget->setGraphicsEffect(effect_);
    clock_ = new QVariantAnimation(this);
    clock_->setStartValue(0.0);
    // The clock runs linearly over delay and motion together, so its value is the elapsed time in
    // milliseconds; the easing comes later, in apply().
    clock_->setEndValue(qreal(delayMs_ + style_.durationMs));
    clock_->setDuration(std::max(1, delayMs_ + style_.durationMs));
    connect(clock_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toReal()); });
    connect(clock_, &QVariantAnimation::finished, this, [this] { finish(); });
}

Reveal* Reveal::attach(QWidget* widget, int delayMs, RevealStyle style)
{
    // Never in place of the widget's own effect: such a widget moves in a holder.
    if (!widget || (widget->graphicsEffect() && !qobject_cast<MotionEffect*>(widget->graphicsEffect())))
        return nullptr;
    // Finishing the old entrance takes its effect off before the new one installs its own.
    if (Reveal* old = of(widget))
        old->finish();
    auto* reveal = new Reveal(widget, delayMs, std::move(style));
    if (widget->isVisible())
        reveal->start();
    else
        widget->installEventFilter(reveal);
    // start() finishes on the spot when motion cannot play; such a reveal is already due for
    // deletion, so it is not handed out.
    return reveal->done_ ? nullptr : reveal;
}

Reveal* Reveal::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    // A finished reveal stays a child until its deferred deletion, hence the check of done_.
    for (QObject* child : widget->children())
        if (auto* reveal = qobject_cast<Reveal*>(child); reveal && !reveal->done_)
            return reveal;
    return nullptr;
}

qreal Reveal::opacityOf(const QWidget* widget)
{
    const Reveal* reveal = of(widget);
    return reveal && reveal->effect_ ? reveal->effect_->opacity() : 1.0;
}

bool Reveal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_ && event->type() == QEvent::Show) {
        // Only the first show counts; later ones must not restart the entrance.
        widget_->removeEventFilter(this);
        start();
    }
    return QObject::eventFilter(watched, event);
}

void Reveal::start()
{
    if (done_)
        return;
    if (!motion::canPlay(widget_)) {
        finish();
        return;
    }
    apply(0);
    clock_->start();
}

void Reveal::apply(qreal elapsedMs)
{
    if (done_ || !widget_ || !effect_)
        return;
    if (!motion::canPlay(widget_)) {
        finish();
        return;
    }
    // Negative during the delay, which eased() turns into 0. With a delay of 100 and a duration of
    // 200, 50 ms gives -0.25, so still the first frame, and 200 ms gives 0.5.
    const qreal t = style_.durationMs > 0 ? (elapsedMs - delayMs_) / style_.durationMs : 1;
    const qreal v = motion::eased(style_.curve, t);
    // The height is read on each frame, so the slide follows a resize. At height 200, slide 0.1
    // and risePx 4 the offset starts at 24 and is 6 when v is 0.75.
    effect_->setFrame(v, {0, (1 - v) * (widget_->height() * style_.slide + style_.risePx)},
                      style_.fromScale + (1 - style_.fromScale) * v);
}

void Reveal::finish()
{
    if (done_)
        return;
    done_ = true;
    clock_->stop();
    if (widget_) {
        widget_->removeEventFilter(this);
        // The effect goes with the motion: an element at rest draws straight.
        if (effect_ && widget_->graphicsEffect() == effect_)
            widget_->setGraphicsEffect(nullptr);
    }
    // Deferred, because finish() can be running inside a signal of clock_, which is a child of
    // this object.
    deleteLater();
}

// ---- Fader

Fader::Fader(QWidget* widget, int durationMs, QEasingCurve curve) : QObject(widget), widget_(widget)
{
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(std::max(1, durationMs));
    anim_->setEasingCurve(curve);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Setting the start and end values on a stopped animation can emit valueChanged too, and
        // that is not a frame of the fade.
        if (anim_->state() != QAbstractAnimation::Running)
            return;
        if (!motion::canPlay(widget_)) {
            // Stopped before apply(), which removes the effect or hides the widget only when the
            // animation is not running.
            anim_->stop();
            apply(target_);
            return;
        }
        apply(v.toReal());
    });
    connect(anim_, &QVariantAnimation::finished, this, [this] { apply(target_); });
}

void Fader::fadeTo(qreal opacity)
{
    if (!widget_)
        return;
    if (widget_->graphicsEffect() && !qobject_cast<MotionEffect*>(widget_->graphicsEffect())) {
        // Its own effect stays: no fade, only the end state.
        target_ = opacity_ = std::clamp<qreal>(opacity, 0, 1);
        // Both values are set together, so a later fade starts from the state shown here.
        widget_->setVisible(target_ > 0);
        return;
    }
    target_ = std::clamp<qreal>(opacity, 0, 1);
    // opacity_ keeps the last frame drawn, so a fade interrupted at 0.4 goes on from 0.4 without a
    // jump.
    anim_->stop();
    if (target_ > 0)
        widget_->show();
    // Shown above even for a jump, since apply() hides the widget at 0 but never shows it.
    if (qFuzzyCompare(opacity_, target_) || !motion::canPlay(widget_)) {
        apply(target_);
        return;
    }
    anim_->setStartValue(opacity_);
    anim_->setEndValue(target_);
    anim_->start();
}

// Keeps the effect only as long as it is needed: at rest and fully opaque it is removed, at rest
// and at 0 the widget is hidden as well, and otherwise the effect carries the opacity.
void Fader::apply(qreal opacity)
{
    opacity_ = opacity;
    if (!widget_)
        return;
    auto* effect = qobject_cast<MotionEffect*>(widget_->graphicsEffect());
    const bool atRest = anim_->state() != QAbstractAnimation::Running;
    if (atRest && qFuzzyCompare(opacity, 1)) {
        if (effect)
            widget_->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new MotionEffect(widget_);
        widget_->setGraphicsEffect(effect);
    }
    effect->setFrame(opacity, {});
    if (atRest && opacity <= 0)
        widget_->hide();
}

namespace {

// The holder's place in its layout: sized and placed as its child alone
// would be, the holder then grown past that by the reach on every side.
class ReachingItem : public QWidgetItem {
public:
    ReachingItem(QWidget* holder, QMargins reach) : QWidgetItem(holder), reach_(reach) {}

    // The holder's own sizes include the reach, so it is taken off for the layout. With a reach of
    // 8, a 100 by 40 child has a 116 by 56 holder that is reported as 100 by 40.
    QSize sizeHint() const override { return QWidgetItem::sizeHint().shrunkBy(reach_); }
    QSize minimumSize() const override { return QWidgetItem::minimumSize().shrunkBy(reach_); }
    QSize maximumSize() const override { return QWidgetItem::maximumSize().shrunkBy(reach_); }
    int heightForWidth(int width) const override
    {
        // The layout asks in the child's width and the holder answers in its own, so the reach is
        // added going in and taken off coming out. A negative answer means no height for width and
        // passes unchanged.
        const int h = QWidgetItem::heightForWidth(width + reach_.left() + reach_.right());
        return h < 0 ? h : h - reach_.top() - reach_.bottom();
    }
    QRect geometry() const override { return QWidgetItem::geometry().marginsRemoved(reach_); }
    // As QWidgetItem places a widget, then grown: set once, so a relayout
    // sends the holder no passing resize.
    void setGeometry(const QRect& rect) override
    {
        QWidget* holder = widget();
        if (!holder || isEmpty())
            return;
        QSize size = rect.size().boundedTo(maximumSize());
        const Qt::Alignment align = alignment();
        // An alignment limits the item to its preferred size along that axis; without one it fills
        // the space up to its maximum.
        if (align & Qt::AlignHorizontal_Mask)
            size.setWidth(std::min(size.width(), sizeHint().width()));
        if (align & Qt::AlignVertical_Mask)
            size.setHeight(std::min(size.height(), hasHeightForWidth() ? heightForWidth(size.width())
                                                                       : sizeHint().height()));
        // Swaps left and right in a right-to-left layout, and counts a missing horizontal flag as
        // left.
        const Qt::Alignment horizontal = QStyle::visualAlignment(holder->layoutDirection(), align);
        int x = rect.x();
        int y = rect.y();
        if (horizontal & Qt::AlignRight)
            x += rect.width() - size.width();
        else if (!(horizontal & Qt::AlignLeft))
            x += (rect.width() - size.width()) / 2;
        if (align & Qt::AlignBottom)
            y += rect.height() - size.height();
        else if (!(align & Qt::AlignTop))
            y += (rect.height() - size.height()) / 2;
        // Undone by geometry(), so the layout reads back the place it gave. A child at (10, 10)
        // with a reach of 8 puts the holder at (2, 2).
        holder->setGeometry(QRect(QPoint(x, y), size).marginsAdded(reach_));
    }

private:
    QMargins reach_;
};

} // namespace

QMargins decorationReach(const QWidget* widget)
{
    if (auto* decoration = qobject_cast<OuterDecorationEffect*>(widget ? widget->graphicsEffect() : nullptr))
        return decoration->reach();
    return {};
}

QWidget* addReachingHolder(QLayout* layout, QWidget* child, QMargins reach, Qt::Alignment alignment)
{
    auto* holder = new QWidget(child->parentWidget());
    holder->setSizePolicy(child->sizePolicy());
    auto* line = new QHBoxLayout(holder);
    // These margins are the room inside the holder where the child's decoration can draw past the
    // child's edges.
    line->setContentsMargins(reach);
    // The holder's limits are the child's: a fixed-width child keeps its width.
    line->setSizeConstraint(QLayout::SetMinAndMaxSize);
    line->addWidget(child);
    addReachingWidget(layout, holder, reach, alignment);
    return holder;
}

void addReachingWidget(QLayout* layout, QWidget* widget, QMargins reach, Qt::Alignment alignment)
{
    // Added as a widget first, so it joins the layout's widget.
    layout->addWidget(widget);
    // Deleting the layout's plain item leaves the widget alone; a ReachingItem for the same widget
    // then takes over, at the end of the layout.
    delete layout->takeAt(layout->indexOf(widget));
    auto* item = new ReachingItem(widget, reach);
    item->setAlignment(alignment);
    layout->addItem(item);
    // The grown widget overlaps its neighbours, so it goes beneath them, where its margin cannot
    // cover them or take their clicks.
    widget->lower();
}

QWidget* motionHolder(QLayout* layout, QWidget* child, Qt::Alignment alignment)
{
    return addReachingHolder(layout, child, decorationReach(child), alignment);
}

// ---- SnapshotFade

SnapshotFade::SnapshotFade(QWidget* host, const QRect& where, const QPixmap& picture)
    : QWidget(host), picture_(picture)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(where);
    // Lets eventFilter() end the fade when the host is resized or hidden.
    host->installEventFilter(this);
}

SnapshotFade* SnapshotFade::start(QWidget* host, const QRect& where, const QPixmap& picture, int durationMs,
                                  QEasingCurve curve)
{
    if (!host || picture.isNull() || !motion::canPlay(host))
        return nullptr;
    // One fade per host: an earlier one ends at once, even if it covered another child.
    if (SnapshotFade* old = on(host))
        old->finish();
    auto* fade = new SnapshotFade(host, where, picture);
    fade->anim_ = new QVariantAnimation(fade);
    fade->anim_->setStartValue(0.0);
    fade->anim_->setEndValue(1.0);
    fade->anim_->setDuration(std::max(1, durationMs));
    connect(fade->anim_, &QVariantAnimation::valueChanged, fade, [fade, curve](const QVariant& v) {
        if (!motion::canPlay(fade)) {
            fade->finish();
            return;
        }
        fade->opacity_ = 1 - motion::eased(curve, v.toReal());
        fade->update();
    });
    connect(fade->anim_, &QVariantAnimation::finished, fade, &SnapshotFade::finish);
    fade->show();
    fade->raise();
    // Showing it may lay the host out anew, and a resized host ends the fade.
    if (!fade->anim_)
        return nullptr;
    fade->anim_->start();
    return fade;
}

SnapshotFade* SnapshotFade::on(const QWidget* host)
{
    if (!host)
        return nullptr;
    // A finished fade has a null anim_ but stays a child until its deferred deletion.
    for (QObject* child : host->children())
        if (auto* fade = qobject_cast<SnapshotFade*>(child); fade && fade->anim_)
            return fade;
    return nullptr;
}

void SnapshotFade::finish()
{
    if (!anim_)
        return;
    anim_->stop();
    // A null anim_ marks the fade as finished, which makes further calls harmless. The animation
    // object itself is a child and goes with the fade.
    anim_ = nullptr;
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    hide();
    deleteLater();
}

void SnapshotFade::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, picture_);
}

bool SnapshotFade::eventFilter(QObject* watched, QEvent* event)
{
    // The picture fits its place no longer, or there is nothing to see.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Hide))
        finish();
    return QWidget::eventFilter(watched, event);
}

// ---- cross-fade

QPixmap snapshotOf(QWidget* widget)
{
    // A null picture tells crossFade() that there is nothing to fade from.
    if (!widget || !widget->isVisible() || widget->size().isEmpty() || !motion::canPlay(widget))
        return {};
    return widget->grab();
}

// Call it after the widget has changed, with a picture that snapshotOf() took before the change.
void crossFade(QWidget* widget, const QPixmap& before, int durationMs, QEasingCurve in, QEasingCurve out)
{
    if (!widget || before.isNull() || !widget->parentWidget() || !motion::canPlay(widget))
        return;
    // Reveal::attach() would refuse such a widget, so this is checked before the old picture
    // starts to fade, and neither half runs alone.
    if (widget->graphicsEffect() && !qobject_cast<MotionEffect*>(widget->graphicsEffect()))
        return;
    // The picture keeps its own size, in logical units: a grab of 200 by 80 pixels at a ratio of 2
    // covers 100 by 40, whatever size the widget has now.
    const QRect where(widget->geometry().topLeft(), before.deviceIndependentSize().toSize());
    if (!SnapshotFade::start(widget->parentWidget(), where, before, durationMs, std::move(out)))
        return;
    Reveal::attach(widget, 0, RevealStyle{durationMs, 0, std::move(in)});
}

} // namespace pelmora
