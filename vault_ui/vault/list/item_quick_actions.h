#pragma once

#include "app_core/models/vault_item.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// Copy username, copy password, favourite and edit, as a sheet (no anchor)
// titled with the item's title. Copies read the full item first.
QCoro::Task<void> showItemQuickActions(QWidget* context, rx::Container& container, VaultItem item,
                                       std::function<void()> onEdit, QPointer<QWidget> anchor = {});

} // namespace pelmora::ui
