/*
 * Builds two factories, for the home page and the item view, and registers them with
 * setPhoneLayouts. Installing makes no widget; each factory call makes a new one under the parent
 * it is given.
 */
#include "vault_ui/mobile/mobile_layouts.h"

#include "vault_ui/mobile/mobile_home_page.h"
#include "vault_ui/mobile/mobile_item_detail_view.h"
#include "vault_ui/vault/phone_layouts.h"

namespace pelmora::ui {

void installMobileLayouts()
{
    PhoneLayouts layouts;
    layouts.home = [](rx::Container& container, std::function<void()> smartPaste, QWidget* parent) -> QWidget* {
        return new MobileHomePage(container, std::move(smartPaste), parent);
    };
    layouts.itemView = [](rx::Container& container, const VaultItem& item, QWidget* parent) -> PhoneItemView* {
        return new MobileItemDetailView(container, item, parent);
    };
    setPhoneLayouts(std::move(layouts));
}

} // namespace pelmora::ui
