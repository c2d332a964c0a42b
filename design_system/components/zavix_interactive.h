#pragma once

#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/motion_tokens.h"

#include <QPointF>

class QPainter;
class QPainterPath;
class QVariantAnimation;

namespace pelmora {

// What a pressable component does with the pointer, the keyboard and focus.
struct ZavixInteraction {
    // The pointing-hand cursor while interactive, the arrow while not.
    bool pointerCursor = true;
    // Takes keyboard focus while interactive (none while not).
    bool takesFocus = false;
    // Space, Return and Enter activate it while it has focus.
    bool keyActivation = false;
};

// The one base of the pressable components: it tracks hover, press and
// focus, runs the press and disabled motions and the ripple, and turns a
// completed tap (pressed and released inside with the left button) or a key
// into activate(). A component that takes no input (isInteractive() false:
// switched off as a widget, or by its own rule in takesTaps()) shows no new
// hover, press or focus, is drawn faded and is never activated; the hover it
// had stays until it is interactive again. Subclasses paint from the state.
class ZavixInteractive : public ThemedWidget {
    Q_OBJECT
public:
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    bool hasFocusRing() const { return focused_; }
    bool isInteractive() const { return isEnabled() && takesTaps(); }

    // Current values of the press scale and the disabled fade.
    qreal currentScale() const { return scale_; }
    qreal currentOpacity() const { return opacity_; }

protected:
    explicit ZavixInteractive(ZavixInteraction interaction, QWidget* parent = nullptr);

    // Whether the component takes input by its own rule (a tap action set,
    // not busy); whether its widget is enabled counts besides.
    virtual bool takesTaps() const { return true; }

    // Sets the press and fade motions; the fade starts where isInteractive() says.
    void setPressMotion(const ZavixPressMotion& motion);
    void enableRipple(const ZavixRipple& ripple);
    // Applies cursor, focus and fade after isInteractive() may have changed.
    void refreshInteractive();
    // Changes what the component does with the pointer, the keys and focus.
    void setInteraction(ZavixInteraction interaction);

    // A completed tap or an activation key.
    virtual void activate() {}
    // A left press inside while interactive, and where the pointer goes while it is held.
    virtual void pressedAt(QPointF) {}
    virtual void draggedTo(QPointF) {}
    // Hover, press, focus or interactivity changed; repaints by default.
    virtual void interactionChanged();
    // A motion (scale, fade, ripple) moved on; repaints by default.
    virtual void motionStep();

    // The ripple under the pointer, clipped to the component's shape.
    void paintRipple(QPainter& painter, const QPainterPath& shape, const QColor& foreground) const;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPressed(bool on);

    ZavixInteraction interaction_;
    ZavixPressMotion motion_;
    ZavixRipple rippleStyle_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = false;
    qreal scale_ = 1;
    qreal opacity_ = 1;
    QPointF rippleCenter_;
    qreal ripple_ = 0; // 0..1 grow
    qreal rippleAlpha_ = 0; // 1 while held, 0 after release
    QVariantAnimation* scaleAnim_ = nullptr;
    QVariantAnimation* fadeAnim_ = nullptr;
    QVariantAnimation* rippleAnim_ = nullptr;
};

} // namespace pelmora
