#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"

#include <QMargins>

#include <optional>
#include <variant>

namespace pelmora {

// One glyph at a size, in a colour named by a role of the scheme in effect
// (so it follows a theme change) or, where no role fits, an explicit colour.
// Without either it takes the theme's icon colour (textSecondary).
class ZavixIcon : public ThemedWidget {
    Q_OBJECT
public:
    using Ink = std::variant<ZavixColorRole, QColor>;

    ZavixIcon(ZavixIcons icon, qreal size, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    ZavixIcon(ZavixIcons icon, qreal size, ZavixColorRole role, QWidget* parent = nullptr);

    ZavixIcons icon() const { return icon_; }
    qreal iconSize() const { return size_; }
    void setIcon(ZavixIcons icon);
    void setColor(std::optional<QColor> color);
    void setRole(ZavixColorRole role);
    void set(ZavixIcons icon, ZavixColorRole role);
    // Room around the glyph, for a glyph that lines up with text beside it.
    void setPadding(const QMargins& padding);
    QColor effectiveColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZavixIcons icon_;
    qreal size_;
    Ink ink_;
};

} // namespace pelmora
