#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>

class QPainter;

namespace pelmora {

// The glyph vocabulary of the application, drawn from the Material Icons font.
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
    const char* value;      // the value's name
    const char* glyphName;  // the font's ligature name
    char16_t codePoint;     // the glyph's code point in the font
};

const ZavixIconGlyph& iconGlyph(ZavixIcons icon);
QList<ZavixIcons> allZavixIcons();

// The icon font at a pixel size.
QFont iconFont(qreal px);
// Draws the glyph centred in the box at the given size and colour.
void paintIcon(QPainter& painter, const QRectF& box, ZavixIcons icon, qreal size, const QColor& color);

} // namespace pelmora
