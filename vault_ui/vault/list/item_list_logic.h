#pragma once

#include "vault_ui/common/sidebar_selection.h"

#include "app_core/models/vault_item.h"
#include "app_core/services/vault/vault_item_rows.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pelmora {
class VaultService;
}

namespace pelmora::ui {

class AppLocalizations;

// How the list is ordered once the user picks; the names are the sort menu's values.
enum class SortMode { title, lastUsed, updatedAt, createdAt };

QString sortModeName(SortMode mode);
std::optional<SortMode> sortModeFromName(const QString& name);
QString sortLabel(const AppLocalizations& l10n, SortMode mode);

// The chosen mode, else last use for the recent slice, else title.
SortMode effectiveSortMode(std::optional<SortMode> chosen, const SidebarSelection& selection);
// A non-blank query with no mode chosen ranks by use instead of sorting.
bool isRelevanceRanked(const QString& query, std::optional<SortMode> chosen);

enum class TimeBucket { today, yesterday, thisWeek, thisMonth, thisYear, earlier };
// Whole days back from now's local date to the time's local date; the future counts as today.
TimeBucket timeBucket(const QDateTime& time, const QDateTime& now);

// The buckets' local-midnight boundaries for one "now", for many items.
class TimeBuckets {
public:
    explicit TimeBuckets(const QDateTime& now);
    TimeBucket of(const QDateTime& time) const;

private:
    qint64 todayStart_ = 0;
    qint64 yesterdayStart_ = 0;
    qint64 weekStart_ = 0;
    qint64 monthStart_ = 0;
    qint64 yearStart_ = 0;
};
QString timeBucketLabel(const AppLocalizations& l10n, TimeBucket bucket);

// The time an item is ordered and grouped by under last use.
QDateTime lastUsedOrUpdated(const VaultItem& item);

// What the list shows besides the slice: the typed text, the deep-search
// hits, the sort choice and the reverse flag.
struct ListQuery {
    SidebarSelection selection;
    QString query;  // debounced, untrimmed
    QSet<QString> deepHits;
    std::optional<SortMode> chosenSort;
    bool reversed = false;
};

// The usage score of an item now (0 without a record).
using UsageScore = std::function<double(const QString& itemId)>;

// The visible items in order: slice predicate, filter, sort (or relevance).
VaultItemRows listQueryRows(const VaultService& service, const ListQuery& query, const UsageScore& score);
// Before the whole list is in, of this query's rows over the first rows the
// service holds: the leading ones the service says lead the whole list in the
// query's order (its newest rows by update or last use, the rows it kept by
// title), so no row moves or goes when the rest comes. A slice or a text
// keeps them the top of what it keeps; none when reversed or ranked by use.
VaultItemRows firstRowsShown(const VaultService& service, const ListQuery& query, VaultItemRows rows);
std::vector<VaultItem> applyListQuery(const VaultService& service, const ListQuery& query,
                                      const UsageScore& score);

// One row of the list: a group header or an item.
struct ListEntry {
    bool isHeader = false;
    QString header;
    VaultItem item;
};

// The rows of the list as places: an item row is its place in `items`, a
// header row (negative) names one of `headers`.
struct ListRows {
    VaultItemRows items;
    std::vector<QString> headers;
    std::vector<std::int32_t> rows;

    static bool isHeaderRow(std::int32_t row) { return row < 0; }
    static size_t headerOf(std::int32_t row) { return size_t(-1 - row); }
    ListEntry entry(size_t row) const;
};

// The rows with a header before each run of equal group keys.
ListRows groupedRows(const AppLocalizations& l10n, VaultItemRows visible, SortMode mode, const QDateTime& now);
// One row per item, no header (relevance order).
ListRows plainRows(VaultItemRows visible);
std::vector<ListEntry> buildGroupedEntries(const AppLocalizations& l10n, const std::vector<VaultItem>& visible,
                                           SortMode mode, const QDateTime& now);

// The summary line under a row's title; lengths in UTF-16 code units.
QString coreSubtitle(const VaultItem& item);
// "••••" and the last four, for texts longer than four.
QString maskTail(const QString& text);

} // namespace pelmora::ui
