#pragma once

#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"

#include <QMap>

#include <functional>

namespace pelmora::vault_counters {

// Neither trashed nor archived.
bool isLive(const VaultItem& item);

int total(const VaultItemList& items);
int favorites(const VaultItemList& items);
int trashed(const VaultItemList& items);
// Archived and not trashed.
int archived(const VaultItemList& items);
// Passkeys not trashed.
int passkeys(const VaultItemList& items);
int matching(const VaultItemList& items, const std::function<bool(const VaultItem&)>& test);
// Live items by kind; kinds without any are absent.
QMap<ItemKind, int> byKind(const VaultItemList& items);

} // namespace pelmora::vault_counters
