/*
 * Turns a category key into an icon with two colours and paints it as a glyph on a rounded tile.
 * The look comes from a constant table that is scanned from the top, and a key that no row matches
 * gets the look of the first row. The widget's paint event and callers that bring their own
 * painter go through the same paint method, so both show the same tile. The widget stores the key
 * and looks it up again on each paint, so a change of kind needs just a repaint.
 */
#include "design_system/icons/category_icon.h"

#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {

// A category can go by two spellings; nullptr marks an unused second slot. Both colours are
// 0xAARRGGBB, so the top byte is the opacity.
struct Row {
    const char* keys[2];
    ZavixIcons icon;
    QRgb background;
    QRgb glyph;
};

// Keep the login row first: resolve() uses row 0 as its fallback. The tile colours are translucent
// and let the surface behind show through, while the glyphs are opaque: 0x1F007AFF has alpha 0x1F,
// 31 of 255 or about 12%.
constexpr Row kRows[] = {
    {{"login", nullptr}, ZavixIcons::login, 0x1F007AFF, 0xFF007AFF},
    {{"password", nullptr}, ZavixIcons::password, 0x1A0F172A, 0xFF0F172A},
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
    {{"custom_item", nullptr}, ZavixIcons::tag, 0x1A0F172A, 0xFF0F172A},
};

} // namespace

// The match is exact and case-sensitive: "note" finds the third row through its second key, while
// "Note" matches nothing and gets the login look. Callers can't tell that fallback from a real
// login key.
CategoryTint CategoryIcon::resolve(const QString& key)
{
    for (const Row& row : kRows) {
        for (const char* k : row.keys) {
            // The null test keeps unused slots out of the comparison.
            if (k && key == QLatin1String(k))
                return {row.icon, QColor::fromRgba(row.background), QColor::fromRgba(row.glyph)};
        }
    }
    const Row& login = kRows[0];
    // fromRgba keeps the alpha byte; QColor's constructor from a QRgb would drop it and make the
    // tile opaque.
    return {login.icon, QColor::fromRgba(login.background), QColor::fromRgba(login.glyph)};
}

CategoryIcon::CategoryIcon(QString kind, qreal size, qreal radius, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)), size_(size), radius_(radius)
{
    // The size is fixed here once, so a layout can't stretch the tile.
    setFixedSize(sizeHint());
}

void CategoryIcon::setKind(const QString& kind)
{
    kind_ = kind;
    update();
}

QSize CategoryIcon::sizeHint() const
{
    // Rounded up so that a fractional tile fits: 22.5 gives a widget of 23 by 23.
    const int s = int(std::ceil(size_));
    return {s, s};
}

void CategoryIcon::paint(QPainter& painter, const QRectF& box, const QString& kind, qreal radius)
{
    const CategoryTint tint = resolve(kind);
    // The tile's pen, brush and render hint are undone before the glyph is drawn, so paintIcon and
    // the caller get the painter as it was handed in.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint.background);
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
    // The glyph is scaled from the width alone; the height of a box that isn't square has no
    // influence on it.
    paintIcon(painter, box, tint.icon, glyphSize(box.width()), tint.glyph);
}

void CategoryIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Paints at the exact size, not the rounded widget size, so a 22.5 tile stays 22.5 wide.
    paint(p, QRectF(0, 0, size_, size_), kind_, radius_);
}

} // namespace pelmora
