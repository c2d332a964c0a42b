#pragma once

#include "app_core/models/item_kind.h"
#include "app_core/models/vault_item.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace pelmora {

// The order VaultService::list answers in. Ties keep the newer update first
// (and, between equal updates, the list's order).
enum class VaultListOrder {
    updated,   // newest update first
    title,     // group letter (A..Z, then "#"), then title by UTF-16 code units
    lastUsed,  // latest use first, an item never used at its update time
};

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
    VaultListOrder order = VaultListOrder::updated;

    bool matches(const VaultItem& item) const;

    // This filter with other deep-search hits.
    VaultFilter copyWith(QSet<QString> deepMatchIds) const;

    friend bool operator==(const VaultFilter&, const VaultFilter&) = default;
};

// What the slice tests of a filter read of an item.
struct ItemScopeFacts {
    bool trashed = false;
    bool archived = false;
    bool passkey = false;
    bool favorite = false;
    bool hasTotp = false;  // a one-time set-up that is not the empty text
    ItemKind kind = ItemKind::login;

    static ItemScopeFacts of(const VaultItem& item);
};

// A filter prepared for many items: the query is normalised once.
class VaultFilterMatcher {
public:
    explicit VaultFilterMatcher(VaultFilter filter);

    bool matches(const VaultItem& item) const;

    // The slice tests (scope, archive, favourites, one-time codes, kind).
    bool matchesScope(const ItemScopeFacts& facts) const;
    // The trimmed, lower-cased query; empty passes every item.
    const QString& needle() const { return needle_; }
    // The text test for a non-empty needle.
    bool matchesText(const VaultItem& item) const;
    const VaultFilter& filter() const { return filter_; }

private:
    VaultFilter filter_;
    QString needle_;
};

// Separates the visible and the pinyin text of an item (and items in a search
// index); a typed query never holds it.
inline constexpr QChar kSearchSeparator{0xFFFF};

// The memoised search text of an item: visible text, kSearchSeparator, pinyin text.
std::shared_ptr<const ItemSearchTexts> searchTextsOf(const VaultItem& item);

// The search texts of an item, lower-cased (computed once per record and
// kept with copies and reloads that leave the searched fields alone).
// Visible: title, subtitle, user name and host (absent ones empty), then each
// tag, joined by single spaces.
QString visibleSearchText(const VaultItem& item);
// Pinyin: for a title and subtitle holding a character of U+4E00..U+9FFF, the
// full pinyin of "title subtitle", one space, and its initials; else empty.
QString pinyinSearchText(const VaultItem& item);

// The group letter of a title: "A".."Z" for a leading Latin letter or the
// pinyin initial of a leading U+4E00..U+9FFF, else "#" (blanks skipped).
QChar titleGroupLetter(QStringView title);
// The same, memoised with the record.
QChar groupLetterOf(const VaultItem& item);
// Asks the cache for an item's record (its reference counts and its group
// letter) ahead of a loop over records in an order unrelated to where they
// lie in memory. Only a hint: the addresses are never read.
inline void prefetchRecord(const VaultItem& item)
{
    const auto fields = reinterpret_cast<std::uintptr_t>(&item.fields());
    // The counts lie just before the record; the memos just after its fields.
    __builtin_prefetch(reinterpret_cast<const void*>(fields - 16));
    __builtin_prefetch(reinterpret_cast<const void*>(fields + sizeof(VaultItemFields)));
}
// 0..25 for "A".."Z", 26 for "#".
int groupLetterRank(QChar letter);
// When an item counts as last used: its last use, else its update.
qint64 lastUsedOrUpdatedMs(const VaultItem& item);

// The indices of `items` in the given order; ties keep their order in `items`.
std::vector<qsizetype> listOrderIndices(const std::vector<VaultItem>& items, VaultListOrder order);

// A list's indices in each order, derived once per list object, and every
// item's group letter, so a query or a grouping reads small arrays instead
// of records scattered over the heap.
struct ListOrders {
    std::vector<qsizetype> updated;   // ties in list order
    std::vector<qsizetype> title;     // ties keep the newer update first
    std::vector<qsizetype> lastUsed;  // likewise
    std::vector<char16_t> groupLetters;  // by list index

    const std::vector<qsizetype>& in(VaultListOrder order) const;
};
ListOrders listOrdersOf(const std::vector<VaultItem>& items);

} // namespace pelmora
