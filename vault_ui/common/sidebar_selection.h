#pragma once

#include "app_core/models/item_kind.h"
#include "app_core/services/vault/vault_filter.h"

#include "platform/rx/rx.h"

#include <QSet>
#include <QString>

#include <optional>

namespace pelmora::ui {

// The slices of the vault the sidebar chooses between, in sidebar order.
enum class SidebarSection {
    all,
    favorites,
    recent,
    pwned,
    weak,
    reused,
    noTwoFactor,
    expiring,
    passkey,
    aiReadable,
    archived,
    trash,
    category,
};

// The enum name ("noTwoFactor"), also the text key of the item list.
QString sidebarSectionName(SidebarSection section);

// The slice the item list shows: a section, with a kind for the category section only.
class SidebarSelection {
public:
    // A section without a kind; category gets none either (the list then says "this category").
    SidebarSelection() : section_(SidebarSection::all) {}
    explicit SidebarSelection(SidebarSection section) : section_(section) {}
    static SidebarSelection category(ItemKind kind)
    {
        SidebarSelection s(SidebarSection::category);
        s.kind_ = kind;
        return s;
    }

    SidebarSection section() const { return section_; }
    const std::optional<ItemKind>& kind() const { return kind_; }

    // Same section and kind. Deliberately not operator==, so every write of
    // the provider is told to its watchers.
    bool sameAs(const SidebarSelection& other) const { return section_ == other.section_ && kind_ == other.kind_; }

    // The slice's filter for the query (kept as typed) with these deep-search hits.
    VaultFilter toFilter(QSet<QString> deepMatchIds, const QString& query) const;

    // "<section>:<kind>", or "<section>:" without a kind; the list's selection memory key.
    QString sectionKey() const;

private:
    SidebarSection section_;
    std::optional<ItemKind> kind_;
};

// The slice chosen in the sidebar; lives as long as the window, kept over a lock.
inline const rx::StateProvider<SidebarSelection> sidebarSelectionProvider{
    [](rx::Ref&) { return SidebarSelection(SidebarSection::all); }, "sidebarSelectionProvider"};

} // namespace pelmora::ui
