#pragma once

#include "design_system/theme/fonts.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>

class QPainter;

namespace pelmora {

// The glyph vocabulary of the application, drawn from the Material Icons
// fonts (filled and outlined).
// Values in declaration order; several share a glyph and stay separate values.
enum class ZavixIcons {
    all, star, starFill, clock, breach, shieldAlert, duplicate, weakKey, twofa, expire,
    login, note, card, bank, identity, permit, server, database, wifi, membership,
    passport, driver, mail, reward, license, shield, password, sshKey, plus, search,
    eye, eyeOff, copy, paste, check, close, chevronRight, chevronLeft,
    chevronDown, edit, trash, external, settings, lock, fingerprint, social, sync, cloud,
    tag, attach, arrow, home, refresh, info, alert, globe, history, qr,
    importIcon, exportIcon, language, moon, browser, biometric, dots, folder, favorite, searchTab,
    shieldTab, text, dragHandle,
};

inline constexpr int kZavixIconCount = 71;

struct ZavixIconGlyph {
    const char* value;         // the value's name
    const char* glyphName;     // the font's ligature name
    char16_t codePoint;        // the glyph's code point, the same in both fonts
    bool outlined;             // drawn from the outlined font
    char16_t filledCodePoint;  // in the filled font, when that draws it instead
};

const ZavixIconGlyph& iconGlyph(ZavixIcons icon);
QList<ZavixIcons> allZavixIcons();

// Which font draws a glyph, and at which code point.
struct IconFace {
    const char* family;
    char16_t codePoint;
    bool operator==(const IconFace& other) const
    {
        return QLatin1String(family) == QLatin1String(other.family) && codePoint == other.codePoint;
    }
};
// Outlined glyphs from the outlined font while it is loaded; everything else,
// and everything without it, from the filled font.
IconFace iconFace(const ZavixIconGlyph& glyph, bool outlinedFontLoaded);

// An icon font (the filled one unless named) at a pixel size.
QFont iconFont(qreal px, const char* family = ds::kIconFamily);
// Draws the glyph centred in the box at the given size and colour.
void paintIcon(QPainter& painter, const QRectF& box, ZavixIcons icon, qreal size, const QColor& color);

} // namespace pelmora
