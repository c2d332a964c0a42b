#pragma once

#include "app_core/models/vault_item.h"

#include <QList>
#include <QString>

namespace pelmora::ui {

class AppLocalizations;

// The values of the item actions menu, in the menu's order.
namespace item_action {
inline constexpr QLatin1StringView history{"history"};
inline constexpr QLatin1StringView duplicate{"duplicate"};
inline constexpr QLatin1StringView share{"share"};
inline constexpr QLatin1StringView aiToggle{"ai_toggle"};
inline constexpr QLatin1StringView move{"move"};
inline constexpr QLatin1StringView watchtowerIgnore{"watchtower_ignore"};
inline constexpr QLatin1StringView archive{"archive"};
inline constexpr QLatin1StringView restore{"restore"};
inline constexpr QLatin1StringView permanentDelete{"permanent_delete"};
inline constexpr QLatin1StringView trash{"trash"};
} // namespace item_action

struct ItemActionEntry {
    QString value;
    QString label;
    // Destroys the item for good: the menu draws it as such.
    bool destructive = false;
    bool operator==(const ItemActionEntry&) const = default;
};

// What the menu knows besides the item.
struct ItemActionContext {
    bool hasWatchtowerAlert = false;
    int loadedVaultCount = 0;  // 0 while the vault list has not loaded
};

// The AI marker: a tag isAiMarkerTag takes for it.
bool hasAiMarker(const VaultItem& item);

// The entries the menu offers for the item, in order.
QList<ItemActionEntry> itemActionEntries(const AppLocalizations& l10n, const VaultItem& item,
                                         const ItemActionContext& context);

// The title of a duplicate: " (copy)" in English, "(副本)" in Chinese, added
// even when the title already ends with one.
QString duplicateTitle(const AppLocalizations& l10n, const QString& title);

// The copy a duplicate creates from the item read in full: every field kept
// but the title and the update time.
VaultItem duplicateOf(const AppLocalizations& l10n, const VaultItem& full, const QDateTime& now);

} // namespace pelmora::ui
