#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"

#include <optional>

namespace pelmora {

// One glyph at a size; without a colour it takes the theme's icon colour
// (textSecondary).
class ZavixIcon : public ThemedWidget {
    Q_OBJECT
public:
    ZavixIcon(ZavixIcons icon, qreal size, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    ZavixIcons icon() const { return icon_; }
    qreal iconSize() const { return size_; }
    void setIcon(ZavixIcons icon);
    void setColor(std::optional<QColor> color);
    QColor effectiveColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZavixIcons icon_;
    qreal size_;
    std::optional<QColor> color_;
};

} // namespace pelmora
