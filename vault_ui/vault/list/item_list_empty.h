#pragma once

#include "vault_ui/common/sidebar_selection.h"

#include "design_system/icons/zavix_icons.h"

#include <QString>

#include <optional>

namespace pelmora::ui {

class AppLocalizations;

// What the list pane shows when nothing is listed.
struct ListEmptyState {
    ZavixIcons icon = ZavixIcons::search;
    QString title;
    std::optional<QString> subtitle;
    bool offersFirstItem = false;  // the "Add your first item" button
};

// The first rule that applies: any text in the field, an empty vault, then the slice's own.
ListEmptyState listEmptyState(const AppLocalizations& l10n, const SidebarSelection& selection, bool fieldHasText,
                              bool vaultEmpty);

} // namespace pelmora::ui
