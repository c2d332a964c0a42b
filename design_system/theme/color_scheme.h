#pragma once

#include <QColor>
#include <QString>

#include <array>

namespace pelmora {

// The 32 colour roles, in declaration order.
enum class ZavixColorRole {
    background,
    backgroundRaised,
    surface,
    surfaceRaised,
    fill,
    hover,
    selection,
    border,
    divider,
    borderStrong,
    rowDivider,
    highlightOverlay,
    text,
    textSecondary,
    textTertiary,
    onAccent,
    accent,
    accentStrong,
    accentSoft,
    toastBackground,
    danger,
    warning,
    success,
    dangerSoft,
    warningSoft,
    successSoft,
    sidebarBackground,
    sidebarText,
    sidebarIcon,
    sidebarSelected,
    sidebarHover,
    backgroundSunken,
};

inline constexpr int kZavixColorRoleCount = 32;

// One of the two constant colour schemes. Components read it through
// zavix(widget) and pick members by role; nothing ever changes a scheme.
struct ZavixColorScheme {
    QColor background;
    QColor backgroundRaised;
    QColor surface;
    QColor surfaceRaised;
    QColor fill;
    QColor hover;
    QColor selection;
    QColor border;
    QColor divider;
    QColor borderStrong;
    QColor rowDivider;
    QColor highlightOverlay;
    QColor text;
    QColor textSecondary;
    QColor textTertiary;
    QColor onAccent;
    QColor accent;
    QColor accentStrong;
    QColor accentSoft;
    QColor toastBackground;
    QColor danger;
    QColor warning;
    QColor success;
    QColor dangerSoft;
    QColor warningSoft;
    QColor successSoft;
    QColor sidebarBackground;
    QColor sidebarText;
    QColor sidebarIcon;
    QColor sidebarSelected;
    QColor sidebarHover;
    QColor backgroundSunken;

    QColor role(ZavixColorRole role) const;

    static const ZavixColorScheme& light();
    static const ZavixColorScheme& dark();
};

QString roleName(ZavixColorRole role);

// The colour with its alpha replaced (red, green and blue kept).
QColor withOpacity(const QColor& color, qreal opacity);
// Linear interpolation of two colours, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, qreal t);

} // namespace pelmora
