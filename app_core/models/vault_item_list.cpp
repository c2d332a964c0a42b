#include "app_core/models/vault_item_list.h"

#include "platform/memory/drop_aside.h"

namespace pelmora {

std::shared_ptr<const std::vector<VaultItem>> VaultItemList::adopt(std::vector<VaultItem> items)
{
    if (items.size() < kFreeAsideMinItems)
        return std::make_shared<const std::vector<VaultItem>>(std::move(items));
    // The records' own destructors still wipe what they hold, there.
    return std::shared_ptr<const std::vector<VaultItem>>(
        new std::vector<VaultItem>(std::move(items)),
        [](const std::vector<VaultItem>* list) { platform::runAside([list] { delete list; }); });
}

} // namespace pelmora
