// The "Save to" row of a new item, shown while two vaults or more are listed.
#include "vault_ui/vault/edit/item_edit_page.h"

#include "vault_ui/l10n/app_localizations.h"

#include "vault_ui/mobile/adaptive_menu.h"
#include "vault_ui/utils/tap_row.h"

#include "app_core/services/service_providers.h"
#include "app_core/services/vault_info_service.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QPainter>

namespace pelmora::ui {

namespace {

// The "Save to" row of a new item.
class VaultPickerRow : public TapRow {
public:
    VaultPickerRow(QString name, std::function<void()> onTap, QWidget* parent)
        : TapRow(std::move(onTap), parent), name_(std::move(name))
    {
        label_ = pick(parent, QStringLiteral("Save to"), QStringLiteral("保存到"));
        setAccessibleName(label_ + QLatin1Char(' ') + name_);
        setFixedHeight(40);
        refreshInteractive();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), 10, isHovered() ? s.hover : s.surface,
                                 isHovered() ? s.borderStrong : s.border);
        const qreal cy = height() / 2.0;
        paintIcon(p, QRectF(14, cy - 8, 16, 16), ZavixIcons::shield, 16, s.accent);
        const QFont plain = zavixFont(13, 400);
        const qreal labelW = textWidth(label_, plain);
        drawElidedText(p, QRectF(38, 0, labelW + 1, height()), label_, plain, s.textSecondary);
        drawElidedText(p, QRectF(38 + labelW + 8, 0, width() - labelW - 84, height()), name_, zavixFont(13, 600), s.text);
        paintIcon(p, QRectF(width() - 30, cy - 8, 16, 16), ZavixIcons::chevronDown, 16, s.textSecondary);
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
