#pragma once

// The rules of the phone screens apart from their widgets: what the home
// tab derives from the list, what the search tab lists, and how codes,
// passwords and addresses are shown.

#include "app_core/models/vault_item.h"
#include "app_core/models/vault_item_list.h"
#include "design_system/icons/zavix_icons.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace pelmora {
class VaultService;
}

namespace pelmora::ui {

// "Good morning" 0–11, "Good afternoon" 12–17, "Good evening" 18–23.
QString mobileGreeting(bool zh, int hour);

// The subtitle of a phone row: subtitle, else username, else host, else empty.
QString mobileRowSubtitle(const VaultItem& item);

// What the home tab shows, derived from the cached list in its own order.
struct MobileDashboard {
    std::vector<VaultItem> favourites;   // favourites not in the trash
    std::vector<VaultItem> recent;       // the first five not in the trash
    std::optional<VaultItem> codesItem;  // the first not in the trash with a one-time code
    int codesCount = 0;                  // every item with a one-time code, trash included
};
MobileDashboard mobileDashboard(const VaultService& service);

// One category chip of the search tab.
struct MobileSearchChip {
    std::optional<ItemKind> kind;
    ZavixIcons icon;
    const char16_t* en;
    const char16_t* zh;
};
const std::array<MobileSearchChip, 5>& mobileSearchChips();

// The search tab's results: neither trashed nor archived, of the kind when
// one is set, only items with a one-time code when asked, matching the query
// (blank matches everything); newest update first.
std::vector<VaultItem> mobileSearchResults(const VaultService& service, std::optional<ItemKind> kind, bool codesOnly,
                                           const QString& query);

// The vault's list newest update first, kept while the service holds the same
// list: a keystroke then only filters it, converting no time and sorting
// nothing. Any change publishes a new list, which orders it again.
class MobileSearchOrder {
public:
    const std::vector<const VaultItem*>& of(const VaultItemList& list);

private:
    std::optional<VaultItemList> list_; // holds the records the pointers name
    std::vector<const VaultItem*> newestFirst_;
};

// The same results over a kept order.
std::vector<VaultItem> mobileSearchResults(const VaultService& service, std::optional<ItemKind> kind, bool codesOnly,
                                           const QString& query, MobileSearchOrder& order);

// The home tab's code: "••• •••" when none, shorter than 5 unchanged, else
// split after the first ceil(n / 2) characters.
QString homeCodeText(const std::optional<QString>& code);
// The detail view's code: "—" when none, else split after the first floor(n / 2).
QString detailCodeText(const std::optional<QString>& code);

// A hidden password: "•" repeated clamp(length, 1, 24) times.
QString maskedPassword(const QString& password);
// The website row's text: the first URL less a leading "http://" or "https://".
QString websiteRowText(const QString& url);
// What the browser is asked to open: trimmed, "https://" put in front of an
// address without a scheme; empty when nothing is left.
QString mobileUrlToOpen(const QString& url);
// A login with a password of 16 or more, a one-time code and no breach mark.
bool showsHealthHint(const VaultItem& item);

} // namespace pelmora::ui
