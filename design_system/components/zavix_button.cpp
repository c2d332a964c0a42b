/*
 * Runs a push button from its options: size, decoration, input, accessibility and painting.
 * Whether it accepts input follows from takesTaps(), so setters that change the loading flag or
 * the callback go through applyInteractive(), while those that change only the looks refresh the
 * decoration and repaint. The shadows and focus ring live in a graphics effect outside the
 * button's own painting, so refreshDecoration() and motionStep() keep it in step with the state
 * and the press scale. A press arrives in activate(), directly or through accessiblePress(), and
 * is announced by clicked() before the callback runs.
 */
#include "design_system/components/zavix_button.h"

#include "design_system/components/guarded_call.h"
#include "design_system/components/outer_decoration.h"
#include "design_system/components/value_animation.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace pelmora {

ZavixButton::ZavixButton(QString label, std::function<void()> onPressed, QWidget* parent)
    : ZavixButton(std::move(label), std::move(onPressed), Options{}, parent)
{
}

ZavixButton::ZavixButton(QString label, std::function<void()> onPressed, Options options, QWidget* parent,
                         const ZavixButtonMetrics& metrics)
    : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
      metrics_(metrics), label_(std::move(label)), onPressed_(std::move(onPressed)), options_(options)
{
    ensureAccessibleFactory();
    // Turns off Qt's own repaint on enter and leave; interactionChanged() asks for repaints
    // itself.
    setAttribute(Qt::WA_Hover, false);
    setAccessibleName(label_);
    setPressMotion(metrics_.motion);
    enableRipple(metrics_.ripple);
    spinnerAnim_ = makeAnim(this, metrics_.spinnerMs, QEasingCurve::Linear, [this](qreal v) {
        spinnerPhase_ = v;
        update();
    });
    spinnerAnim_->setStartValue(0.0);
    spinnerAnim_->setEndValue(1.0);
    // Loops until stopped, so the phase runs from 0 to 1 again and again.
    spinnerAnim_->setLoopCount(-1);
    // refreshDecoration() and motionStep() use decoration_ without a null check, so it has to
    // exist before anything can reach them. The widget owns the effect once it is set.
    decoration_ = new OuterDecorationEffect(this);
    setGraphicsEffect(decoration_);
    const QSizePolicy::Policy h = options_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred;
    setSizePolicy(h, QSizePolicy::Fixed);
    applyInteractive();
    if (options_.loading)
        spinnerAnim_->start();
}

ZavixButton::~ZavixButton() = default;

bool ZavixButton::takesTaps() const
{
    return !options_.loading && bool(onPressed_);
}

void ZavixButton::setLabel(const QString& label)
{
    label_ = label;
    setAccessibleName(label_);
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
    // An unchanged value returns early, so a repeated call does not restart the spinner or send
    // another accessibility event.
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
    refreshInteractive();
    if (!QAccessible::isActive())
        return;
    // A state change is told with the states that changed: Qt refuses a
    // plain event of that type (an assertion in a debug build).
    QAccessible::State changed;
    // Both flags change together, as accessibleState() derives them from isInteractive().
    changed.disabled = true;
    changed.focusable = true;
    QAccessibleStateChangeEvent ev(this, changed);
    QAccessible::updateAccessibility(&ev);
}

void ZavixButton::interactionChanged()
{
    refreshDecoration();
    update();
}

void ZavixButton::motionStep()
{
    decoration_->setScale(currentScale());
    update();
}

void ZavixButton::themeChanged()
{
    // The focus ring takes the accent.
    refreshDecoration();
    update();
}

void ZavixButton::refreshDecoration()
{
    // The possible list holds the ring even without focus and, for a gradient button, the drop
    // shadows for rest and hover; shadows holds just what shows now.
    QList<BoxShadow> possible{buttonFocusRing(scheme())};
    QList<BoxShadow> shadows;
    if (hasFocusRing())
        shadows.append(buttonFocusRing(scheme()));
    const bool gradient = options_.variant == ZavixButtonVariant::primary && !options_.danger;
    if (gradient) {
        for (const bool hovered : {false, true})
            if (auto drop = primaryDropShadow(hovered, false))
                possible.append(*drop);
        if (auto drop = primaryDropShadow(isHovered() && isInteractive(), isPressed() && isInteractive())) {
            // The whole button fades while disabled, its shadow with it.
            const qreal fade = isInteractive() ? 1.0 : metrics_.motion.disabledOpacity;
            // A shadow alpha of 0.4 and a disabled opacity of 0.5 pass 0.2.
            drop->color = withOpacity(drop->color, drop->color.alphaF() * fade);
            shadows.append(*drop);
        }
    }
    decoration_->setShadows(shadows, metrics_.radius);
    decoration_->setPossibleShadows(possible);
}

void ZavixButton::activate()
{
    if (!isInteractive())
        return;
    // The callback may destroy this button; keep what we need on the stack.
    auto callback = onPressed_;
    // A slot of clicked() may delete the button too, and then the callback is skipped. Since the
    // copy was taken first, a slot that calls setOnPressed() does not change what this press runs.
    QPointer<ZavixButton> self(this);
    emit clicked();
    if (self && callback)
        guardedCall(this, "ZavixButton.onPressed", callback);
}

bool ZavixButton::accessiblePress()
{
    if (!isInteractive())
        return false;
    // The button may be gone after this call, so no member is read afterwards.
    activate();
    return true;
}

void ZavixButton::accessibleState(QAccessible::State& state) const
{
    state.disabled = !isInteractive();
    state.focusable = isInteractive();
}

QFont ZavixButton::labelFont() const
{
    return zavixFont(metrics_.spec(options_.size).fontSize, metrics_.labelWeight, metrics_.labelSpacing);
}

qreal ZavixButton::contentWidth() const
{
    const ZavixButtonSpec& spec = metrics_.spec(options_.size);
    qreal w = textWidth(label_, labelFont());
    if (options_.leadingIcon)
        w += spec.iconSize() + spec.gap;
    if (options_.trailingIcon)
        w += spec.iconSize() + spec.gap;
    return w;
}

QSize ZavixButton::sizeHint() const
{
    const ZavixButtonSpec& spec = metrics_.spec(options_.size);
    // A 60 wide label with one 16 icon, a gap of 8 and a paddingX of 16 asks for 116.
    return {int(std::ceil(contentWidth() + 2 * spec.paddingX)), int(spec.height)};
}

QSize ZavixButton::minimumSizeHint() const
{
    const ZavixButtonSpec& spec = metrics_.spec(options_.size);
    // The label counts as a few ems instead of its full text, so a layout may squeeze the button
    // and elide the label; 3 ems at size 14 would reserve 42.
    qreal w = 2 * spec.paddingX + spec.fontSize * metrics_.minLabelEms;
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
    paintFaded(painter, rect(), currentOpacity(), [&](QPainter& p) { paintContent(p); });
}

void ZavixButton::paintContent(QPainter& p)
{
    const ZavixButtonSpec& spec = metrics_.spec(options_.size);
    const ZavixButtonVisual visual = buttonVisual(scheme(), options_.variant, options_.danger);
    const bool interactive = isInteractive();
    const qreal radius = metrics_.radius;
    const QRectF box = QRectF(rect());
    const qreal scale = currentScale();
    // Scaled about the centre, so the button changes evenly on all sides.
    if (scale != 1) {
        p.translate(box.center());
        p.scale(scale, scale);
        p.translate(-box.center());
    }
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);

    if (visual.gradient) {
        const auto [a, b] = primaryGradientStops(isHovered() && interactive);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        p.fillPath(shape, g);
        QLinearGradient gloss(box.topLeft(), box.bottomLeft());
        gloss.setColorAt(0, QColor(255, 255, 255, metrics_.glossAlpha));
        gloss.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillPath(shape, gloss);
    } else {
        p.fillPath(shape, resolveButtonBackground(visual, interactive, isHovered(), isPressed()));
    }
    if (visual.border) {
        // The stroke is centred on its path, so insetting by half its width keeps it inside the
        // box, and the radius loses the same half to keep the corners concentric.
        const qreal half = metrics_.borderWidth / 2;
        p.setPen(QPen(*visual.border, metrics_.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
    }
    paintRipple(p, shape, visual.foreground);

    // Content: the label shrinks, the icons keep their size.
    const QFont font = labelFont();
    const qreal icon = spec.iconSize();
    const qreal inner = box.width() - 2 * spec.paddingX;
    qreal iconsW = 0;
    if (options_.leadingIcon)
        iconsW += icon + spec.gap;
    if (options_.trailingIcon)
        iconsW += icon + spec.gap;
    // In a box 100 wide with paddingX 16 and one icon of 16 plus a gap of 8, 44 is left for the
    // label: a 60 wide text is cut to 44 and the content starts at 16. The lower bound of 0 covers
    // a box too narrow for the icons.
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
    p.restore();
    // Drawn after restore(), which brings back the opacity that hid the label and icons.
    if (options_.loading)
        paintSpinner(p, QRectF(box.center().x() - icon / 2, cy - icon / 2, icon, icon), visual.foreground,
                     metrics_.spinnerStroke, spinnerPhase_);
}

} // namespace pelmora
