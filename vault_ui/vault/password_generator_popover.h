#pragma once

#include "vault_ui/generator/password_generator_panel.h"

#include "platform/clock/scheduler.h"
#include "platform/rx/rx.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace pelmora {
class OverlayLayer;
class ZavixIconButton;
} // namespace pelmora

namespace pelmora::ui {

// The floating card's assumed size and its margin to the window's edges.
inline constexpr QSize kPopoverCardSize{340, 360};
inline constexpr int kPopoverMargin = 8;

// Where the card goes for a gear at `button` in an overlay of `overlay` size:
// right edges aligned and kept inside the margins; below the gear, or above
// it when there is no room below and there is room above.
QPoint popoverCardPosition(const QRect& button, const QSize& overlay);

// The gear beside a password field: opens a generator in a card anchored to
// it (a sheet on the phone layout) and hands every generated value to onUse.
// Every opening starts a fresh generator.
class PasswordGeneratorPopover : public QWidget {
    Q_OBJECT
public:
    // currentPassword reads the field when the generator opens.
    PasswordGeneratorPopover(rx::Container& container, std::function<QString()> currentPassword,
                             std::function<void(const QString&)> onUse, QWidget* parent = nullptr);
    ~PasswordGeneratorPopover() override;

    bool isOpen() const { return open_; }
    int openings() const { return openings_; }
    ZavixIconButton* gear() const { return gear_; }
    // The panel of the open card or sheet, if any.
    PasswordGeneratorPanel* panel() const { return panel_; }

    void toggle();
    void closeCard();
    // Whether the field is masked when the generator opens: its value is then
    // shown masked in the generator too.
    void setFieldMasked(std::function<bool()> masked) { fieldMasked_ = std::move(masked); }

private:
    void openCard();
    void openSheet();
    PasswordGeneratorPanel* makePanel(QWidget* parent);

    rx::Container& container_;
    std::function<QString()> currentPassword_;
    std::function<void(const QString&)> onUse_;
    std::function<bool()> fieldMasked_;
    ZavixIconButton* gear_;
    bool open_ = false;
    int openings_ = 0;
    QPointer<OverlayLayer> card_;
    QPointer<PasswordGeneratorPanel> panel_;
    platform::TimerHandle sheetDelay_;
};

} // namespace pelmora::ui
