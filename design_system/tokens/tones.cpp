/*
 * Maps the tones and states of small status elements to colours of the scheme passed in. Nothing
 * is cached, so after a theme change a caller gets the new colours by asking again with the new
 * scheme. The switches name their enumerators and have no default, which lets a compiler warn when
 * a new one is left out. In each, the last case breaks to the return below the switch, which also
 * answers for a value outside the enum.
 */
#include "design_system/tokens/tones.h"

namespace pelmora {

ToneColors confirmToneColors(const ZavixColorScheme& s, HintToneSeed tone)
{
    switch (tone) {
    case HintToneSeed::info:
        return {s.accentSoft, s.accent};
    case HintToneSeed::warning:
        return {s.warningSoft, s.warning};
    case HintToneSeed::danger:
        return {s.dangerSoft, s.danger};
    case HintToneSeed::success:
        break;
    }
    return {s.successSoft, s.success};
}

QColor toastDotColor(const ZavixColorScheme& s, ToastTone tone)
{
    switch (tone) {
    case ToastTone::success:
        return s.success;
    case ToastTone::danger:
        return s.danger;
    case ToastTone::info:
        // There is no separate info colour here: info takes the accent, as it does in the dialog
        // tile and the hints.
        return s.accent;
    case ToastTone::warning:
        break;
    }
    return s.warning;
}

ToneColors badgeColors(const ZavixColorScheme& s, ZavixBadgeTone tone)
{
    switch (tone) {
    case ZavixBadgeTone::neutral:
        return {s.fill, s.textSecondary};
    case ZavixBadgeTone::primary:
        return {s.accentSoft, s.accent};
    case ZavixBadgeTone::success:
        return {s.successSoft, s.success};
    case ZavixBadgeTone::warning:
        return {s.warningSoft, s.warning};
    case ZavixBadgeTone::danger:
        break;
    }
    return {s.dangerSoft, s.danger};
}

HintColors hintColors(const ZavixColorScheme& s, HintTone tone)
{
    switch (tone) {
    case HintTone::neutral:
        // Neutral is the one hint tone with a border; the others return nullopt and stand out by
        // their soft fill.
        return {s.fill, s.textSecondary, s.border};
    case HintTone::info:
        return {s.accentSoft, s.accent, std::nullopt};
    case HintTone::warning:
        return {s.warningSoft, s.warning, std::nullopt};
    case HintTone::danger:
        return {s.dangerSoft, s.danger, std::nullopt};
    case HintTone::success:
        break;
    }
    return {s.successSoft, s.success, std::nullopt};
}

QColor statColor(const ZavixColorScheme& s, StatTone tone)
{
    switch (tone) {
    case StatTone::neutral:
        return s.text;
    case StatTone::primary:
        return s.accent;
    case StatTone::success:
        return s.success;
    case StatTone::warning:
        return s.warning;
    case StatTone::danger:
        break;
    }
    return s.danger;
}

QColor syncDotColor(const ZavixColorScheme& s, SyncState state)
{
    switch (state) {
    case SyncState::synced:
        return s.success;
    case SyncState::syncing:
        return s.accent;
    case SyncState::offline:
        return s.textSecondary;
    case SyncState::failed:
        return s.danger;
    case SyncState::localOnly:
        break;
    }
    // A state kept on this device is drawn fainter than offline, which uses the secondary text
    // colour.
    return s.textTertiary;
}

} // namespace pelmora
