/*
 * Declares a tile whose contents are fixed at construction, since there are no setters; its height
 * depends on the width it is given.
 */
#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/tones.h"

#include <optional>

namespace pelmora {

// A metric tile: label and icon, a large figure, an optional caption.
class StatCard : public ThemedWidget {
    Q_OBJECT
public:
    StatCard(QString label, QString value, std::optional<QString> caption, ZavixIcons icon,
             StatTone tone = StatTone::neutral, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QString value_;
    // Absent and empty differ: without a value the caption takes no room, while an empty string
    // still adds the gap above it.
    std::optional<QString> caption_;
    ZavixIcons icon_;
    StatTone tone_;
};

} // namespace pelmora
