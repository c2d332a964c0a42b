/*
 * Declares a text button whose looks come from an options struct and a metrics table, with the
 * input handling inherited from its interactive base. Options are plain values copied at
 * construction; later changes go through the setters, which also refresh what depends on them. A
 * press reaches listeners in two ways, by signal and by callback.
 */
#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/tokens/button_tokens.h"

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
class ZavixButton : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    using Options = ZavixButtonOptions;

    ZavixButton(QString label, std::function<void()> onPressed, Options options, QWidget* parent = nullptr,
                const ZavixButtonMetrics& metrics = kButtonMetrics);
    ZavixButton(QString label, std::function<void()> onPressed, QWidget* parent = nullptr);
    ~ZavixButton() override;

    QString label() const { return label_; }
    void setLabel(const QString& label);
    // An empty function disables the button, as takesTaps() needs a callback; a connection to
    // clicked() alone does not enable it.
    void setOnPressed(std::function<void()> onPressed);
    void setLoading(bool loading);
    void setDanger(bool danger);
    void setVariant(ZavixButtonVariant variant);
    const Options& options() const { return options_; }

    bool takesTaps() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

signals:
    // Emitted before the callback runs.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;
    void interactionChanged() override;
    void motionStep() override;
    void themeChanged() override;

private:
    void applyInteractive();
    void refreshDecoration();
    qreal contentWidth() const;
    QFont labelFont() const;
    void paintContent(QPainter& painter);

    // A reference, not a copy, so a metrics object passed in has to outlive the button.
    const ZavixButtonMetrics& metrics_;
    QString label_;
    std::function<void()> onPressed_;
    Options options_;
    // The spinner's place in its loop, from 0 to 1, written by spinnerAnim_ and read when
    // painting.
    qreal spinnerPhase_ = 0;
    QVariantAnimation* spinnerAnim_;
    OuterDecorationEffect* decoration_;
};

} // namespace pelmora
