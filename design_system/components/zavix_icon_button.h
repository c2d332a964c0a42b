#pragma once

#include "design_system/components/accessible.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/tokens/button_tokens.h"

#include <functional>

namespace pelmora {
class ZavixTooltip;
}

namespace pelmora {

// A square icon-only button with a tooltip; `active` shows a switched-on
// state in the success colours. It takes no keyboard focus unless made a
// stop of the Tab chain (setKeyboardReachable), where nothing else reaches
// its action by key.
class ZavixIconButton : public ZavixInteractive, public AccessibleComponent {
    Q_OBJECT
public:
    ZavixIconButton(ZavixIcons icon, std::function<void()> onPressed, QString tooltip, qreal size = 28,
                    bool active = false, QWidget* parent = nullptr,
                    const ZavixIconButtonMetrics& metrics = kIconButtonMetrics);

    void setOnPressed(std::function<void()> onPressed);
    void setActive(bool active);
    void setIcon(ZavixIcons icon);
    void setTooltipText(const QString& tooltip);
    // A Tab stop that Space and Enter press, with the accent ring while focused.
    void setKeyboardReachable(bool reachable);
    bool isActive() const { return active_; }
    bool takesTaps() const override { return bool(onPressed_); }
    // The disabled fade dims only the glyph.
    qreal glyphOpacity() const { return currentOpacity(); }
    ZavixTooltip* tooltip() const { return tooltip_; }

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void accessibleState(QAccessible::State& state) const override;
    bool accessiblePress() override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;
    // The glyph's colour; a button with a colour of its own (a favourite's
    // star) says so here.
    virtual QColor glyphColour(const ZavixIconButtonColors& colours) const { return colours.foreground; }
    // The colours for the state; a button with a fill of its own says so here.
    virtual ZavixIconButtonColors stateColours() const;

private:
    const ZavixIconButtonMetrics& metrics_;
    ZavixIcons icon_;
    std::function<void()> onPressed_;
    qreal size_;
    bool active_;
    bool reachable_ = false;
    ZavixTooltip* tooltip_;
};

} // namespace pelmora
