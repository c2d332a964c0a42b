/*
 * Declares the tone enums of the status elements and the functions that resolve them against a
 * colour scheme, so that callers pass a meaning and not a colour. The enums order their values
 * differently, so a tone must not be cast from one to another: value 0 is info for HintToneSeed
 * but success for ToastTone.
 */
#pragma once

#include "design_system/theme/color_scheme.h"
#include "platform/sync/sync_state.h"

#include <optional>

namespace pelmora {

// Tones of the confirmation dialog's icon tile.
enum class HintToneSeed { info, warning, danger, success };
// Tones of a toast's dot.
enum class ToastTone { success, danger, info, warning };
enum class ZavixBadgeTone { neutral, primary, success, warning, danger };
enum class HintTone { neutral, info, warning, danger, success };
enum class StatTone { neutral, primary, success, warning, danger };

struct ToneColors {
    QColor background;
    QColor foreground;
};

struct HintColors {
    QColor background;
    QColor icon;
    // Empty means no border colour is given, which differs from an engaged but transparent QColor.
    std::optional<QColor> border;
};

ToneColors confirmToneColors(const ZavixColorScheme& scheme, HintToneSeed tone);
QColor toastDotColor(const ZavixColorScheme& scheme, ToastTone tone);
ToneColors badgeColors(const ZavixColorScheme& scheme, ZavixBadgeTone tone);
HintColors hintColors(const ZavixColorScheme& scheme, HintTone tone);
QColor statColor(const ZavixColorScheme& scheme, StatTone tone);
QColor syncDotColor(const ZavixColorScheme& scheme, SyncState state);

} // namespace pelmora
