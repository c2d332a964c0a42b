/*
 * Declares the button widget and the options it is built with. Its state has three sources: label,
 * options and callback come from the caller, the hovered, pressed and focused flags from events,
 * and scale, opacity, ripple and spinner phase from running animations. Painting reads all of
 * them, while interactivity is worked out from the options and callback on demand.
 */
#pragma once

#include "design_system/components/accessible.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/tokens/button_tokens.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace pelmora {

class OuterDecorationEffect;

struct ZavixButtonOptions {
    ZavixButtonVariant variant = ZavixButtonVariant::primary;
    ZavixButtonSize size = ZavixButtonSize::md;
    std::optional<ZavixIcons> leadingIcon;
    std::optional<ZavixIcons> trailingIcon;
    bool fullWidth = false;
    bool danger = false;
    bool loading = false;
};

// The text button: four variants, three sizes, optional icons, danger
// colouring, a loading state and a full-width mode. Without onPressed it is
// disabled; while loading it keeps its width and takes no input.
class ZavixButton : public QWidget, public AccessibleComponent {
    Q_OBJECT
public:
    using Options = ZavixButtonOptions;

    // An empty onPressed is allowed and gives a button that starts disabled.
    ZavixButton(QString label, std::function<void()> onPressed, Options options, QWidget* parent = nullptr);
    ZavixButton(QString label, std::function<void()> onPressed, QWidget* parent = nullptr);
    ~ZavixButton() override;

    QString label() const { return label_; }
    void setLabel(const QString& label);
    void setOnPressed(std::function<void()> onPressed);
    void setLoading(bool loading);
    void setDanger(bool danger);
    void setVariant(ZavixButtonVariant variant);
    // The reference shows later setter changes and is valid only as long as the button lives.
    const Options& options() const { return options_; }

    bool isInteractive() const;
    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    // True only if the button was interactive when it received the focus.
    bool hasFocusRing() const { return focused_; }
    // Current values of the press scale and the opacity animations.
    qreal currentScale() const { return scale_; }
    qreal currentOpacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

signals:
    // Emitted just before the onPressed callback, and only while the button is interactive.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyInteractive();
    void setHovered(bool on);
    void setPressedFlag(bool on);
    void refreshDecoration();
    void activate();
    qreal contentWidth() const;
    void paintContent(QPainter& painter);

    QString label_;
    std::function<void()> onPressed_;
    // Loading, danger and variant have setters. Size, icons and fullWidth stay as given to the
    // constructor.
    Options options_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool focused_ = false;
    qreal scale_ = 1;
    qreal opacity_ = 1;
    qreal spinnerPhase_ = 0;
    // Position of the last accepted left press, in widget coordinates.
    QPointF rippleCenter_;
    qreal ripple_ = 0; // 0..1 grow; fades out after release
    qreal rippleAlpha_ = 0;
    // These pointers have no initialiser, so the constructor must set them before anything
    // animates.
    QVariantAnimation* scaleAnim_;
    QVariantAnimation* opacityAnim_;
    QVariantAnimation* spinnerAnim_;
    QVariantAnimation* rippleAnim_;
    // Owned by the widget once passed to setGraphicsEffect(), so the destructor has nothing to
    // delete.
    OuterDecorationEffect* decoration_;
};

} // namespace pelmora
