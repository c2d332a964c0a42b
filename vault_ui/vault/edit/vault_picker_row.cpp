// The "Save to" row of a new item, shown while two vaults or more are listed.
#include "vault_ui/vault/edit/item_edit_page.h"

#include "vault_ui/l10n/app_localizations.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/utils/tap_row.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_info_service.h"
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
    constexpr qreal textLeft() const { return padX + icon + iconGap; }
};
constexpr VaultPickerRowMetrics kVaultPickerRow{};

class VaultPickerRow : public TapRow {
public:
    VaultPickerRow(QString name, std::function<void()> onTap, QWidget* parent)
        : TapRow(std::move(onTap), parent), name_(std::move(name))
    {
        label_ = pick(parent, QStringLiteral("Save to"), QStringLiteral("保存到"));
        setAccessibleName(label_ + QLatin1Char(' ') + name_);
        setFixedHeight(kVaultPickerRow.height);
        refreshInteractive();
    }

protected:
    void paintEvent(QPaintEvent*) override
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
        drawElidedText(p, QRectF(m.textLeft(), 0, labelW + 1, height()), label_, plain, s.textSecondary);
        // The chevron's side keeps as much room as the shield's.
        const qreal nameLeft = m.textLeft() + labelW + m.nameGap;
        drawElidedText(p, QRectF(nameLeft, 0, width() - nameLeft - m.textLeft(), height()), name_,
                       zavixFont(m.textSize, m.nameWeight), s.text);
        paintIcon(p, QRectF(width() - m.padX - m.icon, iconTop, m.icon, m.icon), ZavixIcons::chevronDown, m.icon,
                  s.textSecondary);
    }

private:
    QString label_;
    QString name_;
};


} // namespace

void ItemEditPage::rebuildVaultPicker()
{
    const rx::AsyncValue<QList<VaultListEntry>>& listed = vaultScope_->watch(vaultListProvider);
    const rx::AsyncValue<QString>& current = vaultScope_->watch(currentVaultIdProvider);
    if (!vaultSlot_)
        return;
    if (vaultRow_) {
        vaultRow_->hide();
        vaultRow_->deleteLater();
    }
    vaults_.clear();
    // Nothing to choose while the list loads, fails or holds one vault.
    if (!listed.hasValue() || listed.value().size() < 2) {
        vaultSlot_->hide();
        return;
    }
    for (const VaultListEntry& v : listed.value())
        vaults_.append({v.id, v.name});
    const ShownVault shown =
        shownVault(vaults_, chosenVault_, current.hasValue() ? std::optional(current.value()) : std::nullopt);
    shownVault_ = shown.id;
    vaultRow_ = new VaultPickerRow(shown.name, [this] { openVaultMenu(); }, vaultSlot_);
    vaultSlot_->layout()->addWidget(vaultRow_);
    vaultSlot_->show();
}

void ItemEditPage::openVaultMenu()
{
    QList<AdaptiveMenuItem<QString>> items;
    for (const auto& [id, name] : vaults_)
        items.append({id, name, ZavixIcons::shield});
    AdaptiveMenuOptions options;
    options.anchor = vaultRow_;
    options.minWidth = 220;
    QPointer<ItemEditPage> self(this);
    QCoro::Task<std::optional<QString>> menu = showAdaptiveMenu(this, items, options, std::optional(shownVault_));
    menu.then([self](std::optional<QString> chosen) {
        if (self && chosen)
            self->chooseVault(*chosen);
    });
}

void ItemEditPage::chooseVault(const QString& vaultId)
{
    chosenVault_ = vaultId;
    if (vaultScope_)
        vaultScope_->rebuildNow();
}

} // namespace pelmora::ui
