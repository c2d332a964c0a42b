#pragma once

#include <QtGlobal>

namespace pelmora {

// The plain bordered surface card.
struct ZavixCardMetrics {
    int padding = 18;
    int compactPadding = 14;
    qreal radius = 12;
    qreal borderWidth = 1;
    // A theme change cross-fades the fill and border.
    int themeFadeMs = 120;
};
inline constexpr ZavixCardMetrics kCardMetrics{};

} // namespace pelmora
