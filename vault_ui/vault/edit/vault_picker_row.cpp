/*
 * Paints one tappable row by hand from a table of metrics, without child widgets or a layout. The
 * constructor joins the localized label and the name into one accessible name and hands the tap
 * callback to the base class. Painting then measures the label, since its width changes with the
 * language, and gives the name the width that is left.
 */
#include "vault_ui/vault/edit/vault_picker_row.h"

#include "vault_ui/l10n/app_localizations.h"

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"

#include <QPainter>

namespace pelmora::ui {

namespace {

// The "Save to" row: shield, "Save to", the vault's name, then a chevron.
struct VaultPickerRowMetrics {
    int height = 40;
    qreal radius = kRadiusMd;
    qreal padX = 14;
    qreal icon = 16;
    qreal iconGap = 8;
    qreal nameGap = 8; // "Save to" to the name
    qreal textSize = ZavixTextSize::body;
    int labelWeight = 400;
    int nameWeight = 600;
    // 14 + 16 + 8 = 38 from the left edge; painting keeps the same width free on the right.
    constexpr qreal textLeft() const { return padX + icon + iconGap; }
};
constexpr VaultPickerRowMetrics kVaultPickerRow{};

} // namespace

VaultPickerRow::VaultPickerRow(QString name, std::function<void()> onTap, QWidget* parent)
    : TapRow(std::move(onTap), parent), name_(std::move(name))
{
    label_ = pick(parent, QStringLiteral("Save to"), QStringLiteral("保存到"));
    setAccessibleName(label_ + QLatin1Char(' ') + name_);
    setFixedHeight(kVaultPickerRow.height);
    refreshInteractive();
}

void VaultPickerRow::paintEvent(QPaintEvent*)
{
    const ZavixColorScheme& s = scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedRoundedRect(p, QRectF(rect()), kVaultPickerRow.radius, isHovered() ? s.hover : s.surface,
                             isHovered() ? s.borderStrong : s.border);
    const VaultPickerRowMetrics& m = kVaultPickerRow;
    const qreal iconTop = height() / 2.0 - m.icon / 2;
    paintIcon(p, QRectF(m.padX, iconTop, m.icon, m.icon), ZavixIcons::shield, m.icon, s.accent);
    const QFont plain = zavixFont(m.textSize, m.labelWeight);
    const qreal labelW = textWidth(label_, plain);
    // The extra pixel is slack, so that rounding does not elide a label given exactly its own
    // width.
    drawElidedText(p, QRectF(m.textLeft(), 0, labelW + 1, height()), label_, plain, s.textSecondary);
    // The chevron's side keeps as much room as the shield's.
    const qreal nameLeft = m.textLeft() + labelW + m.nameGap;
    // In a row 300 wide with a label of 50, the name starts at 38 + 50 + 8 = 96 and gets 300 - 96
    // - 38 = 166.
    drawElidedText(p, QRectF(nameLeft, 0, width() - nameLeft - m.textLeft(), height()), name_,
                   zavixFont(m.textSize, m.nameWeight), s.text);
    paintIcon(p, QRectF(width() - m.padX - m.icon, iconTop, m.icon, m.icon), ZavixIcons::chevronDown, m.icon,
              s.textSecondary);
}

} // namespace pelmora::ui
