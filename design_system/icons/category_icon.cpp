/*
 * Turns a category key into an icon with its tile and glyph colours, and paints them as a rounded
 * tile with the glyph on top. One constant table holds the mapping; a lookup scans it and then
 * picks light or dark colours for the row it found. The widget's paint event goes through the same
 * static paint function that other painters can call, so both look alike.
 */
#include "design_system/icons/category_icon.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {

// One category: up to two accepted keys, with nullptr in an unused second slot. Colours are
// 0xAARRGGBB, so 0x1A at the front means about 10 % opacity.
struct Row {
    const char* keys[2];
    ZavixIcons icon;
    QRgb background;
    QRgb glyph;
    // Dark-theme replacements; 0 keeps the colour above.
    QRgb darkBackground = 0;
    QRgb darkGlyph = 0;
};

// Slate 900 on a 10 % slate tile disappears on the dark surfaces; the dark
// theme turns both to light slate (contrast above 3:1 on the tile).
constexpr QRgb kSlateTileDark = 0x2994A3B8;
constexpr QRgb kSlateGlyphDark = 0xFFCBD5E1;

// The first row doubles as the fallback for unknown keys, so moving another row to the top changes
// what those keys show.
constexpr Row kRows[] = {
    {{"login", nullptr}, ZavixIcons::login, 0x1F007AFF, 0xFF007AFF},
    {{"password", nullptr}, ZavixIcons::password, 0x1A0F172A, 0xFF0F172A, kSlateTileDark, kSlateGlyphDark},
    {{"secure_note", "note"}, ZavixIcons::note, 0x24F59E0B, 0xFFD97706},
    {{"credit_card", "card"}, ZavixIcons::card, 0x248B5CF6, 0xFF7C3AED},
    {{"bank_account", "bank"}, ZavixIcons::bank, 0x2410B981, 0xFF0F766E},
    {{"identity", nullptr}, ZavixIcons::identity, 0x24F472B6, 0xFFDB2777},
    {{"membership", nullptr}, ZavixIcons::membership, 0x2422C55E, 0xFF15803D},
    {{"server", nullptr}, ZavixIcons::server, 0x24007AFF, 0xFF0062CC},
    {{"ssh_key", nullptr}, ZavixIcons::sshKey, 0x2414B8A6, 0xFF0D9488},
    {{"database", nullptr}, ZavixIcons::database, 0x240EA5E9, 0xFF0369A1},
    {{"wifi", nullptr}, ZavixIcons::wifi, 0x246366F1, 0xFF4338CA},
    {{"software_license", "license"}, ZavixIcons::license, 0x24EA580C, 0xFFC2410C},
    {{"passport", nullptr}, ZavixIcons::passport, 0x24DC2626, 0xFFB91C1C},
    {{"driver_license", "driver"}, ZavixIcons::driver, 0x2984CC16, 0xFF4D7C0F},
    {{"email_account", "mail"}, ZavixIcons::mail, 0x2406B6D4, 0xFF0E7490},
    {{"reward_program", "reward"}, ZavixIcons::reward, 0x24D946EF, 0xFFA21CAF},
    {{"permit", nullptr}, ZavixIcons::permit, 0x24787268, 0xFF57534E},
    {{"social", nullptr}, ZavixIcons::social, 0x246366F1, 0xFF4338CA},
    {{"api_token", nullptr}, ZavixIcons::qr, 0x240EA5E9, 0xFF0369A1},
    {{"custom_item", nullptr}, ZavixIcons::tag, 0x1A0F172A, 0xFF0F172A, kSlateTileDark, kSlateGlyphDark},
};

} // namespace

namespace {
CategoryTint tintOf(const Row& row, ZavixBrightness brightness)
{
    const bool dark = brightness == ZavixBrightness::dark;
    // Background and glyph are replaced independently, so a row may override just one. Since 0
    // means "no override", a fully transparent black cannot be used as a dark colour.
    const QRgb background = dark && row.darkBackground ? row.darkBackground : row.background;
    const QRgb glyph = dark && row.darkGlyph ? row.darkGlyph : row.glyph;
    // fromRgba keeps the alpha byte; building QColor straight from a QRgb would ignore it and make
    // the tints opaque.
    return {row.icon, QColor::fromRgba(background), QColor::fromRgba(glyph)};
}
} // namespace

// Matching is exact and case-sensitive, and the first hit wins. "card" finds the same row as
// "credit_card", while "Card" or an empty key runs through the table and gets the login look.
CategoryTint CategoryIcon::resolve(const QString& key, ZavixBrightness brightness)
{
    for (const Row& row : kRows) {
        for (const char* k : row.keys) {
            if (k && key == QLatin1String(k))
                return tintOf(row, brightness);
        }
    }
    return tintOf(kRows[0], brightness);
}

CategoryIcon::CategoryIcon(QString kind, qreal size, qreal radius, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)), size_(size), radius_(radius)
{
    setFixedSize(sizeHint());
}

QSize CategoryIcon::sizeHint() const
{
    const int s = int(std::ceil(size_));
    return {s, s};
}

void CategoryIcon::paint(QPainter& painter, const QRectF& box, const QString& kind, qreal radius,
                         ZavixBrightness brightness)
{
    const CategoryTint tint = resolve(kind, brightness);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint.background);
    painter.drawRoundedRect(box, radius, radius);
    // Restored before the glyph is drawn, so paintIcon starts from the caller's painter state
    // rather than the tile's brush and missing pen.
    painter.restore();
    paintIcon(painter, box, tint.icon, glyphSize(box.width()), tint.glyph);
}

void CategoryIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Brightness is read on every paint instead of being stored, so a repaint is enough to pick up
    // a changed theme.
    paint(p, QRectF(0, 0, size_, size_), kind_, radius_, brightnessOf(this));
}

} // namespace pelmora
