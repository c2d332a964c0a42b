#pragma once

#include "design_system/theme/themed_widget.h"

#include <optional>

namespace pelmora {

class ZavixTooltip;

// A strength score 0..4 as a thin bar, or with a label as a labelled dot
// whose tooltip explains the score.
class PasswordStrengthMeter : public ThemedWidget {
    Q_OBJECT
public:
    PasswordStrengthMeter(int score, std::optional<QString> label = std::nullopt,
                          std::optional<QString> description = std::nullopt, QWidget* parent = nullptr);

    int score() const { return score_; }
    void setScore(int score);
    // The tooltip of the labelled form (description or the Chinese default).
    QString tooltipText() const;
    // Shown after the pointer has rested 300 ms (labelled form only).
    ZavixTooltip* tooltip() const { return tooltip_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshTooltip();

    ZavixTooltip* tooltip_ = nullptr;

    int score_;
    std::optional<QString> label_;
    std::optional<QString> description_;
};

} // namespace pelmora
