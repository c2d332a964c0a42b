#pragma once

#include "models/item_kind.h"
#include "models/vault_item.h"

#include <QSet>
#include <QString>

#include <optional>

namespace pelmora {

// The one query over the cached item list: a slice of the vault and a search
// text (with the ids a full-content search returned). The default filter
// passes every item that is neither in the trash nor archived.
struct VaultFilter {
    bool favoritesOnly = false;
    bool trashOnly = false;
    bool archivedOnly = false;
    bool passkeysOnly = false;
    bool totpOnly = false;
    std::optional<ItemKind> kind;
    QString query;              // as typed
    QSet<QString> deepMatchIds; // hits of the full-content search

    bool matches(const VaultItem& item) const;

    // This filter with other deep-search hits.
    VaultFilter copyWith(QSet<QString> deepMatchIds) const;

    friend bool operator==(const VaultFilter&, const VaultFilter&) = default;
};

// A filter prepared for many items: the query is normalised once.
class VaultFilterMatcher {
public:
    explicit VaultFilterMatcher(VaultFilter filter);
    bool matches(const VaultItem& item) const;

private:
    bool matchesText(const VaultItem& item) const;
    VaultFilter filter_;
    QString needle_;
};

// The search texts of an item, lower-cased (computed once per record).
// Visible: title, subtitle, user name and host (absent ones empty), then each
// tag, joined by single spaces.
const QString& visibleSearchText(const VaultItem& item);
// Pinyin: for a title and subtitle holding a character of U+4E00..U+9FFF, the
// full pinyin of "title subtitle", one space, and its initials; else empty.
const QString& pinyinSearchText(const VaultItem& item);

} // namespace pelmora
