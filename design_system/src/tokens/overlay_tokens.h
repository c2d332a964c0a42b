#pragma once

#include "design_system/theme/painting.h"
#include "design_system/theme/theme.h"

#include <QList>

namespace pelmora {

// The two soft shadows of floating cards (dialogs, toasts) for a brightness.
QList<BoxShadow> floatingShadows(ZavixBrightness brightness);
// The dialog barrier: black at 0.5 in the dark theme, 0.4 in the light one.
QColor dialogBarrier(ZavixBrightness brightness);

} // namespace pelmora
