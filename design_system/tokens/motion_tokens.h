#pragma once

#include <QtGlobal>

namespace pelmora {

// How a pressable component moves: it shrinks while pressed and fades while
// it takes no input. 1 means "does not".
struct ZavixPressMotion {
    qreal pressedScale = 1;
    int scaleMs = 80;
    qreal disabledOpacity = 1;
    int fadeMs = 120;
};

// The ink that spreads from the pointer while a component is pressed.
struct ZavixRipple {
    int growMs = 260;
    qreal opacity = 0.1; // of the foreground colour
};

} // namespace pelmora
