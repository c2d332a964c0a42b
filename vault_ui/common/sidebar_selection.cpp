/*
 * Turns the sidebar's choice into what the item list works with: a section name, a vault filter
 * and a key for remembering the selection. The key is built on the section name, while the filter
 * has a switch of its own, so a new section has to be considered in both switches.
 */
#include "vault_ui/common/sidebar_selection.h"

namespace pelmora::ui {

QString sidebarSectionName(SidebarSection section)
{
    switch (section) {
    case SidebarSection::all: return QStringLiteral("all");
    case SidebarSection::favorites: return QStringLiteral("favorites");
    case SidebarSection::recent: return QStringLiteral("recent");
    case SidebarSection::pwned: return QStringLiteral("pwned");
    case SidebarSection::weak: return QStringLiteral("weak");
    case SidebarSection::reused: return QStringLiteral("reused");
    case SidebarSection::noTwoFactor: return QStringLiteral("noTwoFactor");
    case SidebarSection::expiring: return QStringLiteral("expiring");
    case SidebarSection::passkey: return QStringLiteral("passkey");
    case SidebarSection::aiReadable: return QStringLiteral("aiReadable");
    case SidebarSection::archived: return QStringLiteral("archived");
    case SidebarSection::trash: return QStringLiteral("trash");
    case SidebarSection::category: return QStringLiteral("category");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return QStringLiteral("all");
}

VaultFilter SidebarSelection::toFilter(QSet<QString> deepMatchIds, const QString& query) const
{
    VaultFilter filter;
    filter.query = query;
    // At most one restriction is set here, and the query applies whichever section is chosen.
    switch (section_) {
    case SidebarSection::favorites: filter.favoritesOnly = true; break;
    case SidebarSection::passkey: filter.passkeysOnly = true; break;
    case SidebarSection::archived: filter.archivedOnly = true; break;
    case SidebarSection::trash: filter.trashOnly = true; break;
    // kind_ is empty for a category selection made without a kind, and is handed on that way.
    case SidebarSection::category: filter.kind = kind_; break;
    default: break;  // the health slices get the plain filter; the list applies their predicate
    }
    return filter.copyWith(std::move(deepMatchIds));
}

QString SidebarSelection::sectionKey() const
{
    return sidebarSectionName(section_) + QLatin1Char(':') + (kind_ ? itemKindName(*kind_) : QString());
}

} // namespace pelmora::ui
