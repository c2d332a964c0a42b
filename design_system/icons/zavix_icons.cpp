#include "design_system/icons/zavix_icons.h"

#include "design_system/theme/fonts.h"
#include "design_system/theme/text_styles.h"

#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <array>

namespace pelmora {

namespace {

// The Debian font carries only the filled set; an "outlined" glyph uses its
// outline twin where the font has one (info_outline, cloud_queue,
// mode_edit_outline), otherwise the regular glyph.
constexpr std::array<ZavixIconGlyph, kZavixIconCount> kGlyphs = {{
    {"all", "grid_view", 0xe9b0},
    {"star", "star_outline", 0xf06f},
    {"starFill", "star", 0xe838},
    {"clock", "access_time", 0xe192},
    {"breach", "gpp_bad", 0xf012},
    {"shieldAlert", "gpp_maybe", 0xf014},
    {"duplicate", "content_copy", 0xe14d},
    {"weakKey", "key_off", 0xeb84},
    {"twofa", "qr_code_2", 0xe00a},
    {"expire", "timer", 0xe425},
    {"login", "login", 0xea77},
    {"note", "sticky_note_2", 0xf1fc},
    {"card", "credit_card", 0xe870},
    {"bank", "account_balance", 0xe84f},
    {"identity", "person_outline", 0xe7ff},
    {"permit", "badge", 0xea67},
    {"server", "dns", 0xe875},
    {"database", "storage", 0xe1db},
    {"wifi", "wifi", 0xe63e},
    {"membership", "workspace_premium", 0xe7af},
    {"passport", "airplane_ticket", 0xefd9},
    {"driver", "drive_eta", 0xe613},
    {"mail", "mail_outline", 0xe0e1},
    {"reward", "card_giftcard", 0xe8f6},
    {"license", "assignment", 0xe85d},
    {"shield", "shield", 0xe9e0},
    {"password", "password", 0xf042},
    {"sshKey", "vpn_key", 0xe0da},
    {"plus", "add", 0xe145},
    {"search", "search", 0xe8b6},
    {"eye", "visibility", 0xe8f4},
    {"eyeOff", "visibility_off", 0xe8f5},
    {"copy", "content_copy", 0xe14d},
    {"paste", "content_paste", 0xe14f},
    {"check", "check", 0xe5ca},
    {"close", "close", 0xe5cd},
    {"chevronRight", "chevron_right", 0xe5cc},
    {"chevronLeft", "chevron_left", 0xe5cb},
    {"chevronDown", "expand_more", 0xe5cf},
    {"edit", "mode_edit_outline", 0xf035},
    {"trash", "delete_outline", 0xe92e},
    {"external", "open_in_new", 0xe89e},
    {"settings", "settings", 0xe8b8},
    {"lock", "lock_outline", 0xe899},
    {"fingerprint", "fingerprint", 0xe90d},
    {"social", "face", 0xe87c},
    {"sync", "sync", 0xe627},
    {"cloud", "cloud_queue", 0xe2c2},
    {"tag", "local_offer", 0xe54e},
    {"attach", "attach_file", 0xe226},
    {"arrow", "arrow_forward", 0xe5c8},
    {"home", "home", 0xe88a},
    {"refresh", "refresh", 0xe5d5},
    {"info", "info_outline", 0xe88f},
    {"alert", "warning_amber", 0xf083},
    {"globe", "public", 0xe80b},
    {"history", "history", 0xe889},
    {"qr", "qr_code_2", 0xe00a},
    {"importIcon", "file_download", 0xe2c4},
    {"exportIcon", "file_upload", 0xe2c6},
    {"language", "language", 0xe894},
    {"moon", "dark_mode", 0xe51c},
    {"browser", "web", 0xe051},
    {"biometric", "fingerprint", 0xe90d},
    {"dots", "keyboard_control", 0xe5d3},
    {"folder", "folder", 0xe2c7},
    {"favorite", "favorite_border", 0xe87e},
    {"searchTab", "search", 0xe8b6},
    {"shieldTab", "shield", 0xe9e0},
    {"text", "text_fields", 0xe262},
    {"dragHandle", "drag_indicator", 0xe945},
}};

} // namespace

const ZavixIconGlyph& iconGlyph(ZavixIcons icon)
{
    return kGlyphs[size_t(icon)];
}

QList<ZavixIcons> allZavixIcons()
{
    QList<ZavixIcons> out;
    for (int i = 0; i < kZavixIconCount; ++i)
        out.append(ZavixIcons(i));
    return out;
}

QFont iconFont(qreal px)
{
    QFont f(QString::fromLatin1(ds::kIconFamily));
    setPixelSizeF(f, px);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void paintIcon(QPainter& painter, const QRectF& box, ZavixIcons icon, qreal size, const QColor& color)
{
    const QString glyph(QChar(iconGlyph(icon).codePoint));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont(size));
    painter.setPen(color);
    // Material glyphs fill their em square; centre that square in the box.
    const QRectF em(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    painter.drawText(em, Qt::AlignCenter, glyph);
    painter.restore();
}

} // namespace pelmora
