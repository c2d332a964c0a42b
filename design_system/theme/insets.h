#pragma once

#include <QMarginsF>

namespace pelmora {

class ZavixInsets {
public:
    ZavixInsets() = delete;
    // Padding of a section in the phone layout.
    static QMarginsF mobileSection(qreal top, qreal bottom = 0) { return {20, top, 20, bottom}; }
};

} // namespace pelmora
