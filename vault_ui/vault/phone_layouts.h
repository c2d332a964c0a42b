#pragma once

#include "app_core/models/vault_item.h"
#include "design_system/theme/themed_widget.h"

#include <functional>

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The phone's view of one item, which the routed item page keeps while the
// item changes under it.
class PhoneItemView : public ThemedWidget {
    Q_OBJECT
public:
    using ThemedWidget::ThemedWidget;

    virtual const VaultItem& item() const = 0;
    // The routed page's newer copy of the item (the full read, a change).
    virtual void setItem(const VaultItem& item) = 0;
};

// The phone layouts of the vault's pages live in an area above those pages:
// whoever assembles the screens hands them over before a page shows in the
// phone layout. Without them a page keeps its wide layout.
struct PhoneLayouts {
    // The phone's home with its tabs; `smartPaste` is what its create
    // sheet's smart-paste entry starts.
    std::function<QWidget*(rx::Container&, std::function<void()> smartPaste, QWidget* parent)> home;
    std::function<PhoneItemView*(rx::Container&, const VaultItem&, QWidget* parent)> itemView;
};

void setPhoneLayouts(PhoneLayouts layouts);
const PhoneLayouts& phoneLayouts();

} // namespace pelmora::ui
