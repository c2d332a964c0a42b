#pragma once

#include "vault_ui/common/sidebar_selection.h"

#include "app_core/models/item_kind.h"
#include "design_system/icons/zavix_icons.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace pelmora {
class VaultService;
}

namespace pelmora::ui {

class AppLocalizations;

// The sidebar's counters, read from the vault service once per list.
struct SidebarCounts {
    int total = 0;
    int favorites = 0;
    int pwned = 0;
    int weak = 0;
    int reused = 0;
    int noTwoFactor = 0;
    int expiring = 0;
    int passkey = 0;
    int aiReadable = 0;
    int archived = 0;
    int trash = 0;
    QMap<ItemKind, int> kinds;

    static SidebarCounts of(const VaultService& service);
};

// One line of the sidebar: a caption, a slice of the vault or a page.
struct SidebarRow {
    bool caption = false;
    QString label;
    ZavixIcons icon = ZavixIcons::all;
    std::optional<int> count;  // shown when above 0
    bool selected = false;
    bool alert = false;
    std::optional<SidebarSelection> selection;  // a slice row
    QString route;                              // a page row ("/generator", "/watchtower")
};

// The rows shown for this location, selection and counts, top to bottom.
std::vector<SidebarRow> sidebarRows(const AppLocalizations& l10n, const QString& location,
                                    const SidebarSelection& selection, const SidebarCounts& counts);

// The glyph of a kind's category row.
ZavixIcons sidebarKindIcon(ItemKind kind);

} // namespace pelmora::ui
