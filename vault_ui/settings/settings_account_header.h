#pragma once

#include "vault_ui/settings/settings_labels.h"

#include "app_core/services/sync/sync_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "design_system/components/zavix_card.h"
#include "platform/rx/rx.h"

#include <optional>

namespace pelmora {
class ZavixLabel;
}

namespace pelmora::ui {

// The card at the top of the settings page: the shield, the vault's name and
// a second line with its counts and the sync state. The counts are those of
// the item list the sidebar counts, so the line follows every import, write,
// sync and restore while the card stands.
class SettingsAccountHeader : public ZavixCard {
    Q_OBJECT
public:
    explicit SettingsAccountHeader(rx::Container& container, QWidget* parent = nullptr);

    // What the page read of the vault and of sync, shown at once.
    void setAccount(const rx::AsyncValue<VaultInfo>& info, const std::optional<SyncStatusView>& sync);

private:
    void showSubline();

    rx::Container& container_;
    ZavixLabel* title_;
    ZavixLabel* subline_;
    std::optional<rx::AsyncValue<VaultInfo>> info_;
    std::optional<SyncStatusView> sync_;
    rx::Subscription itemsWatch_;
};

} // namespace pelmora::ui
