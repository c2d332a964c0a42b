// The "Save to" row of a new item, shown while two vaults or more are listed.
#include "vault_ui/vault/edit/item_edit_page.h"

#include "vault_ui/common/adaptive_menu.h"
#include "vault_ui/vault/edit/vault_picker_row.h"

#include "app_core/services/vault/vault_info_service.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/icons/zavix_icons.h"

#include <QLayout>

namespace pelmora::ui {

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
