/*
 * Implements a push button with hover, press, focus, ripple and loading visuals. Event handlers
 * and setters change flags and options, and isInteractive() decides from the loading option and
 * the callback whether input counts. The result is shown in two places: refreshDecoration() hands
 * the focus ring and drop shadow to a graphics effect, and paintEvent() draws everything inside
 * the box. Animations write scale_, opacity_, spinnerPhase_ and ripple_ and request a repaint.
 * Mouse, keyboard and accessibility presses all end in activate().
 */
#include "design_system/components/zavix_button.h"

#include "design_system/components/outer_decoration.h"
#include "design_system/components/value_animation.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

ZavixButton::ZavixButton(QString label, std::function<void()> onPressed, QWidget* parent)
    : ZavixButton(std::move(label), std::move(onPressed), Options{}, parent)
{
}

ZavixButton::ZavixButton(QString label, std::function<void()> onPressed, Options options, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), onPressed_(std::move(onPressed)), options_(options)
{
    ensureAccessibleFactory();
    setAttribute(Qt::WA_Hover, false);
    setAccessibleName(label_);
    // The callback uses decoration_, which is assigned further down, so this animation must not
    // run before that.
    scaleAnim_ = makeAnim(this, 80, QEasingCurve::OutCubic, [this](qreal v) {
        scale_ = v;
        decoration_->setScale(v);
        update();
    });
    opacityAnim_ = makeAnim(this, 120, QEasingCurve::Linear, [this](qreal v) {
        opacity_ = v;
        update();
    });
    spinnerAnim_ = makeAnim(this, 900, QEasingCurve::Linear, [this](qreal v) {
        spinnerPhase_ = v;
        update();
    });
    spinnerAnim_->setStartValue(0.0);
    spinnerAnim_->setEndValue(1.0);
    // A loop count of -1 repeats the 900 ms turn until stop() is called.
    spinnerAnim_->setLoopCount(-1);
    rippleAnim_ = makeAnim(this, 260, QEasingCurve::OutCubic, [this](qreal v) {
        ripple_ = v;
        update();
    });
    decoration_ = new OuterDecorationEffect(this);
    setGraphicsEffect(decoration_);
    const QSizePolicy::Policy h = options_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred;
    setSizePolicy(h, QSizePolicy::Fixed);
    // Set to its target first, so the fade started by applyInteractive() begins where it ends and
    // a new button does not visibly fade in or out. applyInteractive() also needs the animations
    // and decoration_ created above.
    opacity_ = isInteractive() ? 1 : kButtonDisabledOpacity;
    applyInteractive();
    if (options_.loading)
        spinnerAnim_->start();
}

ZavixButton::~ZavixButton() = default;

bool ZavixButton::isInteractive() const
{
    // Derived on each call, not stored. Code that changes loading or onPressed_ must call
    // applyInteractive() afterwards to bring focus, cursor and opacity in line.
    return !options_.loading && bool(onPressed_);
}

void ZavixButton::setLabel(const QString& label)
{
    label_ = label;
    setAccessibleName(label_);
    // The size hint depends on the label's width, so the layout has to ask again.
    updateGeometry();
    update();
}

void ZavixButton::setOnPressed(std::function<void()> onPressed)
{
    onPressed_ = std::move(onPressed);
    applyInteractive();
}

void ZavixButton::setLoading(bool loading)
{
    // Setting the same value again leaves a running spinner undisturbed.
    if (options_.loading == loading)
        return;
    options_.loading = loading;
    if (loading)
        spinnerAnim_->start();
    else
        spinnerAnim_->stop();
    applyInteractive();
}

void ZavixButton::setDanger(bool danger)
{
    options_.danger = danger;
    refreshDecoration();
    update();
}

void ZavixButton::setVariant(ZavixButtonVariant variant)
{
    options_.variant = variant;
    refreshDecoration();
    update();
}

void ZavixButton::applyInteractive()
{
    const bool on = isInteractive();
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A button that stops being interactive gives up the keyboard focus. This leads to
    // focusOutEvent(), which removes the focus ring.
    if (!on && hasFocus())
        clearFocus();
    // Starts from the current opacity, so a change in the middle of a fade turns round without a
    // jump.
    animateTo(opacityAnim_, opacity_, on ? 1.0 : kButtonDisabledOpacity);
    refreshDecoration();
    QAccessibleEvent ev(this, QAccessible::StateChanged);
    if (QAccessible::isActive())
        QAccessible::updateAccessibility(&ev);
    update();
}

void ZavixButton::refreshDecoration()
{
    QList<BoxShadow> shadows;
    const ZavixColorScheme& s = zavix(this);
    if (focused_)
        shadows.append(buttonFocusRing(s));
    // Only a primary button without danger colouring gets the drop shadow. The focus ring applies
    // to every variant.
    const bool gradient = options_.variant == ZavixButtonVariant::primary && !options_.danger;
    if (gradient) {
        if (auto drop = primaryDropShadow(hovered_ && isInteractive(), pressed_ && isInteractive())) {
            // The whole button fades while disabled, its shadow with it.
            drop->color = withOpacity(drop->color, drop->color.alphaF() * (isInteractive() ? 1.0 : kButtonDisabledOpacity));
            shadows.append(*drop);
        }
    }
    decoration_->setShadows(shadows, kButtonRadius);
}

void ZavixButton::setHovered(bool on)
{
    if (hovered_ == on || !isInteractive())
        return;
    hovered_ = on;
    refreshDecoration();
    update();
}

void ZavixButton::setPressedFlag(bool on)
{
    if (pressed_ == on || !isInteractive())
        return;
    pressed_ = on;
    // Starts from the current scale, so a quick release reverses from wherever the press had got
    // to.
    animateTo(scaleAnim_, scale_, on ? kButtonPressedScale : 1.0);
    refreshDecoration();
    update();
}

void ZavixButton::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void ZavixButton::leaveEvent(QEvent*)
{
    setHovered(false);
}

void ZavixButton::mousePressEvent(QMouseEvent* event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        // An ignored press travels on to the parent widget.
        event->ignore();
        return;
    }
    rippleCenter_ = event->position();
    // Works as an on/off switch: paintContent() only tests it for being above 0, and release sets
    // it back to 0.
    rippleAlpha_ = 1;
    animateTo(rippleAnim_, 0.0, 1.0);
    setPressedFlag(true);
}

void ZavixButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Saved before setPressedFlag() clears it. A release activates the button only if the press
    // was registered here and the pointer is still inside.
    const bool wasPressed = pressed_;
    setPressedFlag(false);
    rippleAlpha_ = 0;
    update();
    // Pressed is already clear when the callback runs.
    if (wasPressed && rect().contains(event->position().toPoint()))
        activate();
}

void ZavixButton::keyPressEvent(QKeyEvent* event)
{
    const int k = event->key();
    // Auto-repeat is left out so that holding the key down activates once. Keys act on press,
    // without the pressed scale or the ripple.
    if (isInteractive() && !event->isAutoRepeat() &&
        (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZavixButton::focusInEvent(QFocusEvent* event)
{
    if (isInteractive()) {
        focused_ = true;
        refreshDecoration();
        update();
    }
    QWidget::focusInEvent(event);
}

void ZavixButton::focusOutEvent(QFocusEvent* event)
{
    // The focused_ test matters when applyInteractive() clears the focus: the button is no longer
    // interactive by then, but its ring still has to go.
    if (isInteractive() || focused_) {
        focused_ = false;
        refreshDecoration();
        update();
    }
    QWidget::focusOutEvent(event);
}

void ZavixButton::changeEvent(QEvent* event)
{
    // A theme change recolours the focus ring.
    if (event->type() == QEvent::PaletteChange)
        refreshDecoration();
    QWidget::changeEvent(event);
}

void ZavixButton::activate()
{
    if (!isInteractive())
        return;
    // The callback may destroy this button; keep what we need on the stack.
    auto callback = onPressed_;
    // Becomes null if a clicked() handler deletes the button, and the callback is then skipped.
    // The signal always comes before the callback.
    QPointer<ZavixButton> self(this);
    emit clicked();
    if (self && callback)
        callback();
}

bool ZavixButton::accessiblePress()
{
    // The return value tells the caller whether the press was carried out.
    if (!isInteractive())
        return false;
    activate();
    return true;
}

void ZavixButton::accessibleState(QAccessible::State& state) const
{
    state.disabled = !isInteractive();
    state.focusable = isInteractive();
}

qreal ZavixButton::contentWidth() const
{
    const ZavixButtonSpec spec = buttonSpec(options_.size);
    qreal w = textWidth(label_, zavixFont(spec.fontSize, 600, -0.1));
    if (options_.leadingIcon)
        w += spec.iconSize() + spec.gap;
    if (options_.trailingIcon)
        w += spec.iconSize() + spec.gap;
    return w;
}

QSize ZavixButton::sizeHint() const
{
    const ZavixButtonSpec spec = buttonSpec(options_.size);
    return {int(std::ceil(contentWidth() + 2 * spec.paddingX)), int(spec.height)};
}

QSize ZavixButton::minimumSizeHint() const
{
    const ZavixButtonSpec spec = buttonSpec(options_.size);
    // Leaves room for two font sizes of label; the icons are counted in full because they do not
    // shrink. With paddingX 16, fontSize 13 and no icons this is 32 + 26 = 58.
    qreal w = 2 * spec.paddingX + spec.fontSize * 2;
    if (options_.leadingIcon)
        w += spec.iconSize() + spec.gap;
    if (options_.trailingIcon)
        w += spec.iconSize() + spec.gap;
    return {int(std::ceil(w)), int(spec.height)};
}

void ZavixButton::paintEvent(QPaintEvent*)
{

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled or loading button fades as one layer.
    paintFaded(painter, rect(), opacity_, [&](QPainter& p) { paintContent(p); });
}

void ZavixButton::paintContent(QPainter& p)
{
    const ZavixButtonSpec spec = buttonSpec(options_.size);
    const ZavixButtonVisual visual = buttonVisual(zavix(this), options_.variant, options_.danger);
    const bool interactive = isInteractive();
    const QRectF full = QRectF(rect());
    // Scales about the centre: at 0.9 the left edge of a 100 wide button moves to 50 - 0.9 * 50 =
    // 5. The decoration receives the same scale, so ring and shadow follow.
    if (scale_ != 1) {
        p.translate(full.center());
        p.scale(scale_, scale_);
        p.translate(-full.center());
    }
    const QRectF box = full;
    QPainterPath shape;
    shape.addRoundedRect(box, kButtonRadius, kButtonRadius);

    if (visual.gradient) {
        const auto [a, b] = primaryGradientStops(hovered_ && interactive);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        p.fillPath(shape, g);
        // A faint white sheen over the gradient, alpha 10 of 255 at the top and none at the
        // bottom.
        QLinearGradient gloss(box.topLeft(), box.bottomLeft());
        gloss.setColorAt(0, QColor(255, 255, 255, 0x0A));
        gloss.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillPath(shape, gloss);
    } else {
        p.fillPath(shape, resolveButtonBackground(visual, interactive, hovered_, pressed_));
    }
    if (visual.border) {
        p.setPen(QPen(*visual.border, 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1 px stroke wholly inside the box.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kButtonRadius - 0.5, kButtonRadius - 0.5);
    }
    if (interactive && rippleAlpha_ > 0) {
        p.save();
        p.setClipPath(shape);
        // The diagonal is the farthest a corner can be from a press point, so the full ripple
        // covers the button wherever it starts. For 120 x 40 that is about 126.5.
        const qreal maxR = std::hypot(box.width(), box.height());
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(visual.foreground, 0.1));
        p.drawEllipse(rippleCenter_, maxR * ripple_, maxR * ripple_);
        p.restore();
    }

    // Content: the label shrinks, the icons keep their size.
    const QFont font = zavixFont(spec.fontSize, 600, -0.1);
    const qreal icon = spec.iconSize();
    const qreal inner = box.width() - 2 * spec.paddingX;
    qreal iconsW = 0;
    if (options_.leadingIcon)
        iconsW += icon + spec.gap;
    if (options_.trailingIcon)
        iconsW += icon + spec.gap;
    // The label gets what the icons leave, never less than 0. With inner 100 and two icons of 16
    // plus gap 8, a text 70 wide is cut to 52.
    const qreal labelW = std::max<qreal>(0, std::min(textWidth(label_, font), inner - iconsW));
    const qreal contentW = labelW + iconsW;
    qreal x = box.left() + (box.width() - contentW) / 2;
    const qreal cy = box.center().y();
    p.save();
    if (options_.loading)
        p.setOpacity(0); // keeps the width, shows only the spinner
    if (options_.leadingIcon) {
        paintIcon(p, QRectF(x, cy - icon / 2, icon, icon), *options_.leadingIcon, icon, visual.foreground);
        x += icon + spec.gap;
    }
    drawElidedText(p, QRectF(x, box.top(), labelW + 1, box.height()), label_, font, visual.foreground);
    x += labelW;
    if (options_.trailingIcon)
        paintIcon(p, QRectF(x + spec.gap, cy - icon / 2, icon, icon), *options_.trailingIcon, icon, visual.foreground);
    // Brings back the opacity that loading had set to 0; the spinner would be invisible without
    // it.
    p.restore();
    if (options_.loading)
        paintSpinner(p, QRectF(box.center().x() - icon / 2, cy - icon / 2, icon, icon), visual.foreground, 2,
                     spinnerPhase_);
}

} // namespace pelmora
