#pragma once

#include "design_system/components/zavix_interactive.h"
#include "design_system/tokens/radius_tokens.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {
class OverlayLayer;
}

namespace pelmora::ui {

// One value of a settings picker.
struct PickerChoice {
    QString label;
    std::optional<QString> secondLine;
    bool selected = false;
    std::function<void()> onTap;
};

// Sizes of the picker rows and sheet.
struct SettingsPickerMetrics {
    int padX = 20;
    int padY = 12;
    qreal labelSize = 15;
    qreal secondSize = 12;
    int lineGap = 3;
    qreal checkSize = 18;
    int checkGap = 12;
    int minHeight = 52;
    // The keyboard focus ring, inside the row.
    qreal focusInset = 3;
    qreal focusRadius = kRadiusSm;
    // The sheet never takes more of the window's height than this.
    qreal maxHeightFactor = 0.7;
};
inline constexpr SettingsPickerMetrics kSettingsPickerMetrics{};

// One row of a picker sheet: the label (bolder when it is the current value),
// an optional second line under it that wraps, and a check at the end of the
// current value. The arrows move between the rows of one sheet.
class SettingsPickerRow : public ZavixInteractive {
    Q_OBJECT
public:
    SettingsPickerRow(PickerChoice choice, QWidget* parent = nullptr);
    const PickerChoice& choice() const { return choice_; }
    bool isSelected() const { return choice_.selected; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void activate() override;

private:
    qreal labelWidth(int width) const;

    PickerChoice choice_;
};

// Opens the values as a bottom sheet (a drag handle over the rows, which
// scroll when they do not fit) on every layout, at most 0.7 of the window
// high. The current value takes the focus; a tap or Enter on a row runs its
// action and closes the sheet; Esc or a tap outside closes it and runs none.
OverlayLayer* showPickerSheet(QWidget* context, QList<PickerChoice> choices);

} // namespace pelmora::ui
