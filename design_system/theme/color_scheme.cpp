/*
 * Builds the light and dark colour schemes from flat lists of ARGB values and provides the colour
 * arithmetic around them. A role's enum value is its position in kMembers, in kNames and in both
 * value lists, so all of these must keep the same order; a new role goes into each at the same
 * place. Each scheme is built on first use and then shared by reference for the rest of the
 * process. role() looks a colour up through the same member table that build() filled it with.
 */
#include "design_system/theme/color_scheme.h"

#include <algorithm>

namespace pelmora {

namespace {

using Member = QColor ZavixColorScheme::*;

// Maps a role's number to the field that holds its colour. The order here decides which field each
// value of a scheme list ends up in.
constexpr std::array<Member, kZavixColorRoleCount> kMembers = {
    &ZavixColorScheme::background,       &ZavixColorScheme::backgroundRaised,
    &ZavixColorScheme::surface,          &ZavixColorScheme::surfaceRaised,
    &ZavixColorScheme::fill,             &ZavixColorScheme::hover,
    &ZavixColorScheme::selection,        &ZavixColorScheme::border,
    &ZavixColorScheme::divider,          &ZavixColorScheme::borderStrong,
    &ZavixColorScheme::rowDivider,       &ZavixColorScheme::highlightOverlay,
    &ZavixColorScheme::text,             &ZavixColorScheme::textSecondary,
    &ZavixColorScheme::textTertiary,     &ZavixColorScheme::onAccent,
    &ZavixColorScheme::accent,           &ZavixColorScheme::accentStrong,
    &ZavixColorScheme::accentSoft,       &ZavixColorScheme::toastBackground,
    &ZavixColorScheme::danger,           &ZavixColorScheme::warning,
    &ZavixColorScheme::success,          &ZavixColorScheme::dangerSoft,
    &ZavixColorScheme::warningSoft,      &ZavixColorScheme::successSoft,
    &ZavixColorScheme::sidebarBackground, &ZavixColorScheme::sidebarText,
    &ZavixColorScheme::sidebarIcon,      &ZavixColorScheme::sidebarSelected,
    &ZavixColorScheme::sidebarHover,     &ZavixColorScheme::backgroundSunken,
};

// Indexed like kMembers: accent is role 16, and entry 16 here is "accent".
constexpr std::array<const char*, kZavixColorRoleCount> kNames = {
    "background",        "backgroundRaised", "surface",         "surfaceRaised", "fill",
    "hover",             "selection",        "border",          "divider",       "borderStrong",
    "rowDivider",        "highlightOverlay", "text",            "textSecondary", "textTertiary",
    "onAccent",          "accent",           "accentStrong",    "accentSoft",    "toastBackground",
    "danger",            "warning",          "success",         "dangerSoft",    "warningSoft",
    "successSoft",       "sidebarBackground", "sidebarText",    "sidebarIcon",   "sidebarSelected",
    "sidebarHover",      "backgroundSunken",
};

// fromRgba() keeps the top byte as alpha, which the translucent roles need. Light selection,
// 0x1F007AFF, gets alpha 31/255, about 12%; fromRgb() would make it opaque.
ZavixColorScheme build(const std::array<QRgb, kZavixColorRoleCount>& argb)
{
    ZavixColorScheme s;
    for (int i = 0; i < kZavixColorRoleCount; ++i)
        s.*kMembers[size_t(i)] = QColor::fromRgba(argb[size_t(i)]);
    return s;
}

} // namespace

QColor ZavixColorScheme::role(ZavixColorRole r) const
{
    // The index is not checked, so r must be one of the declared roles.
    return this->*kMembers[size_t(r)];
}

const ZavixColorScheme& ZavixColorScheme::light()
{
    // Eight values a row in role order, so the third row starts at role 16, accent. A static local
    // is initialised once, even when threads race to it, and its address stays the same for
    // callers that compare schemes.
    static const ZavixColorScheme scheme = build({
        0xFFF8FAFC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF1F5F9, 0xFFF8FAFC, 0x1F007AFF, 0xFFE2E8F0,
        0xB3E2E8F0, 0xFFCBD5E1, 0xFFEEF2F6, 0x66FFFFFF, 0xFF0F172A, 0xFF64748B, 0xFF94A3B8, 0xFFFFFFFF,
        0xFF007AFF, 0xFF0062CC, 0x1F007AFF, 0xFF0F172A, 0xFFEF4444, 0xFFF59E0B, 0xFF10B981, 0x1AEF4444,
        0x1FF59E0B, 0x1A10B981, 0xFFF1F5F9, 0xFF334155, 0xFF64748B, 0xFFFFFFFF, 0xFFE2E8F0, 0xFFF8FAFC,
    });
    return scheme;
}

const ZavixColorScheme& ZavixColorScheme::dark()
{
    // Same positions as the light list with values of their own, alpha included: selection is 0x3D
    // here, about 24%.
    static const ZavixColorScheme scheme = build({
        0xFF0B1220, 0xFF0F172A, 0xFF111B2E, 0xFF18243A, 0xFF152033, 0xFF1A2540, 0x3D0A84FF, 0xFF1E293B,
        0xB31E293B, 0xFF334155, 0xFF172033, 0x14FFFFFF, 0xFFF1F5F9, 0xFF94A3B8, 0xFF64748B, 0xFFFFFFFF,
        0xFF0A84FF, 0xFF409CFF, 0x380A84FF, 0xFF020617, 0xFFF87171, 0xFFFBBF24, 0xFF34D399, 0x29F87171,
        0x29FBBF24, 0x2934D399, 0xFF0A101D, 0xFFCBD5E1, 0xFF64748B, 0xFF1A2540, 0xFF131D33, 0xFF0A101D,
    });
    return scheme;
}

QString roleName(ZavixColorRole role)
{
    return QString::fromLatin1(kNames[size_t(role)]);
}

QColor withOpacity(const QColor& color, qreal opacity)
{
    QColor c = color;
    // Clamped first, so an opacity of 1.5 gives an opaque colour and a negative one a fully
    // transparent colour.
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor lerpColor(const QColor& a, const QColor& b, qreal t)
{
    // Keeps a t outside 0 to 1 from running past either colour: 1.2 returns b.
    t = std::clamp(t, 0.0, 1.0);
    // Each channel is mixed by itself, without weighting by alpha. From 0.2 to 0.6 at t = 0.25
    // this gives 0.2 + 0.4 * 0.25 = 0.3.
    auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

} // namespace pelmora
