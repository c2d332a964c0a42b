/*
 * Holds the table that ties each ZavixIcons value to its glyph, and paints glyphs as text in an
 * icon font. paintIcon looks up the entry, lets iconFace choose the font and code point by whether
 * the outlined font is loaded, builds the font with iconFont and draws the character centred in
 * the box. The table is indexed by the enum's number, so rows and enum values must stay in the
 * same order.
 */
#include "design_system/icons/zavix_icons.h"

#include "design_system/theme/fonts.h"
#include "design_system/theme/text_styles.h"

#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <array>

namespace pelmora {

namespace {

// Outlined glyphs come from the outlined font at the same code points as
// the filled one. Without that font they fall back to the filled font, at the
// glyph's outline twin where the filled font has one (info_outline,
// cloud_queue, mode_edit_outline).
constexpr std::array<ZavixIconGlyph, kZavixIconCount> kGlyphs = {{
    {"all", "grid_view", 0xe9b0, true, 0xe9b0},
    {"star", "star_outline", 0xf06f, false, 0xf06f},
    {"starFill", "star", 0xe838, false, 0xe838},
    {"clock", "access_time", 0xe192, true, 0xe192},
    {"breach", "gpp_bad", 0xf012, true, 0xf012},
    {"shieldAlert", "gpp_maybe", 0xf014, true, 0xf014},
    {"duplicate", "content_copy", 0xe14d, true, 0xe14d},
    {"weakKey", "key_off", 0xeb84, true, 0xeb84},
    {"twofa", "qr_code_2", 0xe00a, true, 0xe00a},
    {"expire", "timer", 0xe425, true, 0xe425},
    {"login", "login", 0xea77, true, 0xea77},
    {"note", "sticky_note_2", 0xf1fc, true, 0xf1fc},
    {"card", "credit_card", 0xe870, true, 0xe870},
    {"bank", "account_balance", 0xe84f, true, 0xe84f},
    {"identity", "person_outline", 0xe7ff, false, 0xe7ff},
    {"permit", "badge", 0xea67, true, 0xea67},
    {"server", "dns", 0xe875, true, 0xe875},
    {"database", "storage", 0xe1db, true, 0xe1db},
    {"wifi", "wifi", 0xe63e, true, 0xe63e},
    {"membership", "workspace_premium", 0xe7af, true, 0xe7af},
    {"passport", "airplane_ticket", 0xefd9, true, 0xefd9},
    {"driver", "drive_eta", 0xe613, true, 0xe613},
    {"mail", "mail_outline", 0xe0e1, false, 0xe0e1},
    {"reward", "card_giftcard", 0xe8f6, true, 0xe8f6},
    {"license", "assignment", 0xe85d, true, 0xe85d},
    {"shield", "shield", 0xe9e0, true, 0xe9e0},
    {"password", "password", 0xf042, true, 0xf042},
    {"sshKey", "vpn_key", 0xe0da, true, 0xe0da},
    {"plus", "add", 0xe145, false, 0xe145},
    {"search", "search", 0xe8b6, true, 0xe8b6},
    {"eye", "visibility", 0xe8f4, true, 0xe8f4},
    {"eyeOff", "visibility_off", 0xe8f5, true, 0xe8f5},
    {"copy", "content_copy", 0xe14d, true, 0xe14d},
    {"paste", "content_paste", 0xe14f, true, 0xe14f},
    {"check", "check", 0xe5ca, false, 0xe5ca},
    {"close", "close", 0xe5cd, false, 0xe5cd},
    {"chevronRight", "chevron_right", 0xe5cc, false, 0xe5cc},
    {"chevronLeft", "chevron_left", 0xe5cb, false, 0xe5cb},
    {"chevronDown", "expand_more", 0xe5cf, false, 0xe5cf},
    {"edit", "edit", 0xe3c9, true, 0xf035},
    {"trash", "delete_outline", 0xe92e, false, 0xe92e},
    {"external", "open_in_new", 0xe89e, false, 0xe89e},
    {"settings", "settings", 0xe8b8, true, 0xe8b8},
    {"lock", "lock_outline", 0xe899, false, 0xe899},
    {"fingerprint", "fingerprint", 0xe90d, false, 0xe90d},
    {"social", "face", 0xe87c, true, 0xe87c},
    {"sync", "sync", 0xe627, false, 0xe627},
    {"cloud", "cloud", 0xe2bd, true, 0xe2c2},
    {"tag", "local_offer", 0xe54e, true, 0xe54e},
    {"attach", "attach_file", 0xe226, true, 0xe226},
    {"arrow", "arrow_forward", 0xe5c8, false, 0xe5c8},
    {"home", "home", 0xe88a, true, 0xe88a},
    {"refresh", "refresh", 0xe5d5, false, 0xe5d5},
    {"info", "info", 0xe88e, true, 0xe88f},
    {"alert", "warning_amber", 0xf083, true, 0xf083},
    {"globe", "public", 0xe80b, true, 0xe80b},
    {"history", "history", 0xe889, false, 0xe889},
    {"qr", "qr_code_2", 0xe00a, false, 0xe00a},
    {"importIcon", "file_download", 0xe2c4, true, 0xe2c4},
    {"exportIcon", "file_upload", 0xe2c6, true, 0xe2c6},
    {"language", "language", 0xe894, false, 0xe894},
    {"moon", "dark_mode", 0xe51c, true, 0xe51c},
    {"browser", "web", 0xe051, true, 0xe051},
    {"biometric", "fingerprint", 0xe90d, false, 0xe90d},
    {"dots", "keyboard_control", 0xe5d3, false, 0xe5d3},
    {"folder", "folder", 0xe2c7, true, 0xe2c7},
    {"favorite", "favorite_border", 0xe87e, false, 0xe87e},
    {"searchTab", "search", 0xe8b6, false, 0xe8b6},
    {"shieldTab", "shield", 0xe9e0, true, 0xe9e0},
    {"text", "text_fields", 0xe262, true, 0xe262},
    {"dragHandle", "drag_indicator", 0xe945, false, 0xe945},
}};

} // namespace

// The row number equals the enum value: login is value 10 and sits in the eleventh row. A value
// inserted into the enum needs its row at the same place, and kZavixIconCount must grow with it.
// Too few rows would still compile and leave the last entries with null names and code point 0.
// The lookup does no range check.
const ZavixIconGlyph& iconGlyph(ZavixIcons icon)
{
    return kGlyphs[size_t(icon)];
}

QList<ZavixIcons> allZavixIcons()
{
    QList<ZavixIcons> out;
    // Counting up and casting works because the enum has no explicit values, so its numbers run
    // from 0 without gaps.
    for (int i = 0; i < kZavixIconCount; ++i)
        out.append(ZavixIcons(i));
    return out;
}

IconFace iconFace(const ZavixIconGlyph& glyph, bool outlinedFontLoaded)
{
    // With the outlined font loaded, edit is drawn from it at 0xe3c9; without it, from the filled
    // font at 0xf035. An entry such as star, not marked outlined, takes the filled font in both
    // cases.
    if (glyph.outlined && outlinedFontLoaded)
        return {ds::kOutlinedIconFamily, glyph.codePoint};
    return {ds::kIconFamily, glyph.filledCodePoint};
}

QFont iconFont(qreal px, const char* family)
{
    QFont f(QString::fromLatin1(family));
    setPixelSizeF(f, px);
    f.setStyleStrategy(QFont::PreferAntialias);
    // Hinting would fit the outlines to whole pixels and could distort or shift small glyphs, so
    // it is turned off.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void paintIcon(QPainter& painter, const QRectF& box, ZavixIcons icon, qreal size, const QColor& color)
{
    const IconFace face = iconFace(iconGlyph(icon), ds::outlinedIconFontLoaded());
    // One QChar holds one UTF-16 unit, so a table entry can't use a code point above 0xffff.
    const QString glyph(QChar(face.codePoint));
    // The painter belongs to the caller; saving it here keeps the font, pen and render hints set
    // below from leaking into later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont(size, face.family));
    painter.setPen(color);
    // Material glyphs fill their em square; centre that square in the box.
    const QRectF em(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    painter.drawText(em, Qt::AlignCenter, glyph);
    painter.restore();
}

} // namespace pelmora
