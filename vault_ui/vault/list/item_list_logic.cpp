/*
 * Turns a list query into the ordered rows of the list, and those rows into headers and items to
 * display. listQueryRows lets the service do the slice, the text match and most ordering, then
 * applies health checks, usage ranking or creation order itself. Its result goes to groupedRows,
 * which needs it already in order, or to plainRows when there are no headers. Through all of this
 * the records stay where they are and only their indices are filtered and moved. The remaining
 * functions supply sort names, labels, time buckets and the summary line under a title.
 */
#include "vault_ui/vault/list/item_list_logic.h"

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/vault/vault_filter.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/pinyin/pinyin.h"

#include <algorithm>

namespace pelmora::ui {

namespace {

// An invalid time becomes 0, the epoch, so in newest-first order such an item falls behind
// everything dated after 1970.
qint64 msOf(const QDateTime& t)
{
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}

// A missing key reads as an empty string, so callers need only test isEmpty().
QString extra(const VaultItem& item, const char* key)
{
    return item.extra().value(QLatin1StringView(key)).value_or(QString());
}

// Up to 12 code units pass unchanged; 13 or more become the first 8 and an ellipsis, so a 13-unit
// text shows as 9.
QString shortened(const QString& text)
{
    return text.size() <= 12 ? text : text.left(8) + QChar(0x2026);
}

// Empty parts are dropped before joining, so a missing value leaves no stray separator.
QString joinNonEmpty(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(separator);
}

} // namespace

QString sortModeName(SortMode mode)
{
    switch (mode) {
    case SortMode::title: return QStringLiteral("title");
    case SortMode::lastUsed: return QStringLiteral("lastUsed");
    case SortMode::updatedAt: return QStringLiteral("updatedAt");
    case SortMode::createdAt: return QStringLiteral("createdAt");
    }
    return QStringLiteral("title");
}

// Compares against sortModeName, so the two cannot disagree on spelling. The match is exact and
// case-sensitive, and a new mode must be added to this list too or its name will give nullopt.
std::optional<SortMode> sortModeFromName(const QString& name)
{
    for (SortMode m : {SortMode::title, SortMode::lastUsed, SortMode::updatedAt, SortMode::createdAt})
        if (sortModeName(m) == name)
            return m;
    return std::nullopt;
}

QString sortLabel(const AppLocalizations& l10n, SortMode mode)
{
    switch (mode) {
    case SortMode::title: return pick(l10n, QStringLiteral("By title"), QStringLiteral("按标题"));
    case SortMode::lastUsed: return pick(l10n, QStringLiteral("Last used"), QStringLiteral("最近使用"));
    case SortMode::updatedAt: return pick(l10n, QStringLiteral("Last modified"), QStringLiteral("最近修改"));
    case SortMode::createdAt: return pick(l10n, QStringLiteral("Created"), QStringLiteral("创建时间"));
    }
    return {};
}

SortMode effectiveSortMode(std::optional<SortMode> chosen, const SidebarSelection& selection)
{
    if (chosen)
        return *chosen;
    return selection.section() == SidebarSection::recent ? SortMode::lastUsed : SortMode::title;
}

// Whitespace alone does not count as a query. Choosing any mode explicitly, even title, turns
// ranking off.
bool isRelevanceRanked(const QString& query, std::optional<SortMode> chosen)
{
    return !chosen && !query.trimmed().isEmpty();
}

// Works out all the boundaries for a single item; loops should build one TimeBuckets and reuse it,
// as groupedRows does.
TimeBucket timeBucket(const QDateTime& time, const QDateTime& now)
{
    return TimeBuckets(now).of(time);
}

QString timeBucketLabel(const AppLocalizations& l10n, TimeBucket bucket)
{
    switch (bucket) {
    case TimeBucket::today: return pick(l10n, QStringLiteral("Today"), QStringLiteral("今天"));
    case TimeBucket::yesterday: return pick(l10n, QStringLiteral("Yesterday"), QStringLiteral("昨天"));
    case TimeBucket::thisWeek: return pick(l10n, QStringLiteral("This week"), QStringLiteral("本周"));
    case TimeBucket::thisMonth: return pick(l10n, QStringLiteral("This month"), QStringLiteral("本月"));
    case TimeBucket::thisYear: return pick(l10n, QStringLiteral("This year"), QStringLiteral("今年"));
    case TimeBucket::earlier: return pick(l10n, QStringLiteral("Earlier"), QStringLiteral("更早"));
    }
    return {};
}

QDateTime lastUsedOrUpdated(const VaultItem& item)
{
    return item.lastUsedAt().value_or(item.updatedAt());
}

// Boundaries are counted in calendar days, so a daylight-saving change does not shift them. If
// today is 31 March, yesterday starts on the 30th, the week on the 25th, the month on the 2nd and
// the year on 1 January: "week" and "month" are the last 7 and 30 days including today, not
// calendar units.
TimeBuckets::TimeBuckets(const QDateTime& now)
{
    // Local midnights, so a bucket is a comparison of instants, not a time-zone conversion per item.
    const QDate today = now.toLocalTime().date();
    todayStart_ = today.startOfDay().toMSecsSinceEpoch();
    yesterdayStart_ = today.addDays(-1).startOfDay().toMSecsSinceEpoch();
    weekStart_ = today.addDays(-6).startOfDay().toMSecsSinceEpoch();
    monthStart_ = today.addDays(-29).startOfDay().toMSecsSinceEpoch();
    yearStart_ = QDate(today.year(), 1, 1).startOfDay().toMSecsSinceEpoch();
}

// Tests run from the newest boundary back, and the first that fits wins. The order matters in
// January: on the 10th the month starts on 12 December, before the year does, so an item from 20
// December is still in thisMonth.
TimeBucket TimeBuckets::of(const QDateTime& time) const
{
    const qint64 t = time.toMSecsSinceEpoch();
    if (t >= todayStart_)
        return TimeBucket::today;
    if (t >= yesterdayStart_)
        return TimeBucket::yesterday;
    if (t >= weekStart_)
        return TimeBucket::thisWeek;
    if (t >= monthStart_)
        return TimeBucket::thisMonth;
    return t >= yearStart_ ? TimeBucket::thisYear : TimeBucket::earlier;
}

VaultItemRows firstRowsShown(const VaultService& service, const ListQuery& q, VaultItemRows rows)
{
    std::optional<VaultListOrder> order;
    // Creation time has no counterpart among the service orders used here, so order stays empty
    // and the test below shows no early rows for it.
    switch (effectiveSortMode(q.chosenSort, q.selection)) {
    case SortMode::title: order = VaultListOrder::title; break;
    case SortMode::updatedAt: order = VaultListOrder::updated; break;
    case SortMode::lastUsed: order = VaultListOrder::lastUsed; break;
    case SortMode::createdAt: break;
    }
    if (q.reversed || isRelevanceRanked(q.query, q.chosenSort) || !order) {
        rows.indices().clear();
        return rows;
    }
    // Stops at the first row the service does not vouch for, even if later ones would pass, since
    // a row still to come might belong in that gap. Answers of yes, yes, no, yes keep two rows.
    size_t lead = 0;
    while (lead < rows.size() && service.leadsBeforeLoad(*order, rows[lead].id()))
        ++lead;
    rows.indices().resize(lead);
    return rows;
}

VaultItemRows listQueryRows(const VaultService& service, const ListQuery& q, const UsageScore& score)
{
    const bool relevance = isRelevanceRanked(q.query, q.chosenSort);
    const SortMode mode = effectiveSortMode(q.chosenSort, q.selection);
    // The service's index does the slice, the text and the order (presorted
    // once per list); the health slices add their predicate after.
    VaultFilter filter = q.selection.toFilter(q.deepHits, q.query);
    // Relevance starts from last-use order, which later decides between equal scores. The other
    // two modes leave the order as toFilter set it: createdAt is sorted further down, while
    // updatedAt is not sorted again here.
    if (relevance || mode == SortMode::lastUsed)
        filter.order = VaultListOrder::lastUsed;
    else if (mode == SortMode::title)
        filter.order = VaultListOrder::title;
    VaultItemRows rows = service.listRows(filter);
    const VaultItemList& list = rows.list();
    // A reference into rows, so every change below edits the result directly. Each index is a
    // place in list, which itself stays untouched.
    std::vector<VaultItemRows::Index>& indices = rows.indices();
    std::optional<VaultService::HealthCheck> check;
    switch (q.selection.section()) {
    case SidebarSection::pwned: check = VaultService::HealthCheck::pwned; break;
    case SidebarSection::weak: check = VaultService::HealthCheck::weak; break;
    case SidebarSection::reused: check = VaultService::HealthCheck::reused; break;
    case SidebarSection::noTwoFactor: check = VaultService::HealthCheck::noTwoFactor; break;
    case SidebarSection::expiring: check = VaultService::HealthCheck::expiring; break;
    case SidebarSection::aiReadable: check = VaultService::HealthCheck::aiReadable; break;
    default: break;
    }
    if (check) {
        // The predicate is fetched once for the whole pass. erase_if keeps the survivors in their
        // relative order, so no new sort is needed.
        const VaultService::ItemPredicate keep = service.predicate(*check);
        std::erase_if(indices, [&](VaultItemRows::Index i) { return !keep(list[qsizetype(i)]); });
    }

    // Every path in this branch returns before the reverse step, so q.reversed has no effect on
    // ranked results.
    if (relevance) {
        // Higher usage score first; the last-use order stands between equal
        // scores, and most items score nothing, so usually nothing moves.
        if (!score)
            return rows;
        // Each score is computed once, before sorting, so the comparator never calls back into
        // score. With last-use order A, B, C and scores 0, 2, 0 the result is B, A, C.
        std::vector<std::pair<double, VaultItemRows::Index>> scored;
        scored.reserve(indices.size());
        bool anyScore = false;
        for (VaultItemRows::Index i : indices) {
            scored.emplace_back(score(list[qsizetype(i)].id()), i);
            anyScore = anyScore || scored.back().first != 0.0;
        }
        if (!anyScore)
            return rows;
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t k = 0; k < scored.size(); ++k)
            indices[k] = scored[k].second;
        return rows;
    }

    if (mode == SortMode::createdAt) {
        // Newest first, with the times read out beforehand so that comparisons touch only the
        // pairs. The stable sort leaves items with equal times in the order the service gave.
        std::vector<std::pair<qint64, VaultItemRows::Index>> keyed;
        keyed.reserve(indices.size());
        for (VaultItemRows::Index i : indices)
            keyed.emplace_back(msOf(list[qsizetype(i)].createdAt()), i);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t k = 0; k < keyed.size(); ++k)
            indices[k] = keyed[k].second;
    }
    // Runs last, on the finished order, so ties are flipped as well.
    if (q.reversed)
        std::reverse(indices.begin(), indices.end());
    return rows;
}

std::vector<VaultItem> applyListQuery(const VaultService& service, const ListQuery& q, const UsageScore& score)
{
    return listQueryRows(service, q, score).toVector();
}

// Decodes one place: -1 is headers[0], -3 is headers[2], and zero or more is an index into items.
// The row must be below rows.size(), as nothing checks it here.
ListEntry ListRows::entry(size_t row) const
{
    const std::int32_t at = rows[row];
    if (isHeaderRow(at))
        return {true, headers[headerOf(at)], VaultItem()};
    return {false, QString(), items[size_t(at)]};
}

// Only neighbouring rows are compared, so visible must already be ordered by mode, forwards or
// reversed; otherwise the same header would appear more than once. Titles A, A, B give headers
// "A", "B" and rows -1, 0, 1, -2, 2.
ListRows groupedRows(const AppLocalizations& l10n, VaultItemRows visible, SortMode mode, const QDateTime& now)
{
    // Groups compare by a small key (a letter or a bucket); the header text is
    // made only where a group starts.
    const TimeBuckets buckets(now);
    auto keyOf = [&](size_t row) -> int {
        switch (mode) {
        case SortMode::title: return visible.groupLetter(row).unicode();
        case SortMode::lastUsed: return int(buckets.of(lastUsedOrUpdated(visible[row])));
        case SortMode::updatedAt: return int(buckets.of(visible[row].updatedAt()));
        case SortMode::createdAt: return int(buckets.of(visible[row].createdAt()));
        }
        return 0;
    };
    ListRows out;
    // Leaves room for 32 headers; more than that only costs a reallocation.
    out.rows.reserve(visible.size() + 32);
    // No key is negative (letters are UTF-16 units, buckets count from 0), so the first row always
    // opens a group.
    int previous = -1;
    // The time groups read the rows' records, which lie scattered in memory:
    // fetch them a few rows ahead, or each row waits for its cache miss in turn.
    const bool readsRecords = mode != SortMode::title;
    constexpr size_t kAhead = 16;
    for (size_t row = 0; row < visible.size(); ++row) {
        if (readsRecords && row + kAhead < visible.size())
            prefetchRecord(visible[row + kAhead]);
        const int key = keyOf(row);
        if (key != previous) {
            out.headers.push_back(mode == SortMode::title ? QString(QChar(char16_t(key)))
                                                          : timeBucketLabel(l10n, TimeBucket(key)));
            // The header is pushed first, so the negated size is its code: the first one gives -1,
            // which can't be mistaken for item 0.
            out.rows.push_back(-std::int32_t(out.headers.size()));
            previous = key;
        }
        out.rows.push_back(std::int32_t(row));
    }
    // Must come after the loop, because keyOf reads visible by reference.
    out.items = std::move(visible);
    return out;
}

// Each row's value is its own index, so no entry is negative and none reads as a header.
ListRows plainRows(VaultItemRows visible)
{
    ListRows out;
    out.rows.resize(visible.size());
    for (size_t row = 0; row < visible.size(); ++row)
        out.rows[row] = std::int32_t(row);
    out.items = std::move(visible);
    return out;
}

namespace {

// Expands the compact rows into self-contained entries, each with its own header text or item.
std::vector<ListEntry> entriesOf(const ListRows& rows)
{
    std::vector<ListEntry> entries;
    entries.reserve(rows.rows.size());
    for (size_t row = 0; row < rows.rows.size(); ++row)
        entries.push_back(rows.entry(row));
    return entries;
}

} // namespace

std::vector<ListEntry> buildGroupedEntries(const AppLocalizations& l10n, const std::vector<VaultItem>& visible,
                                           SortMode mode, const QDateTime& now)
{
    return entriesOf(groupedRows(l10n, VaultItemRows::of(visible), mode, now));
}

// The number of bullets is fixed at four, so the result does not reveal the length: "1234567890"
// and "567890" both become "••••7890". Texts of four or fewer come back as they are.
QString maskTail(const QString& text)
{
    if (text.size() <= 4)
        return text;
    return QString(4, QChar(0x2022)) + text.right(4);
}

// A non-empty subtitle on the item wins over anything derived from its kind. An empty result means
// there is nothing to summarise.
QString coreSubtitle(const VaultItem& item)
{
    if (item.subtitle() && !item.subtitle()->isEmpty())
        return *item.subtitle();
    const QString username = item.username().value_or(QString());
    const QString host = item.host().value_or(QString());
    switch (item.kind()) {
    case ItemKind::login:
    case ItemKind::emailAccount: return !username.isEmpty() ? username : host;
    case ItemKind::password: return host;
    case ItemKind::secureNote: {
        const QString notes = item.notes().value_or(QString());
        // Without a newline indexOf gives -1, and left(-1) returns the whole text, so a one-line
        // note is used in full. Trimming comes before the 50-unit limit, so surrounding spaces
        // don't use it up.
        const QString line = notes.left(notes.indexOf(QLatin1Char('\n'))).trimmed();
        return line.size() > 50 ? line.left(50) + QChar(0x2026) : line;
    }
    case ItemKind::creditCard:
        // With both values present this reads like "Name · ••••1234"; with one missing, only the
        // other is shown.
        return joinNonEmpty({extra(item, "cardholder"), maskTail(extra(item, "number"))}, QStringLiteral(" · "));
    case ItemKind::identity: return maskTail(extra(item, "id_number"));
    case ItemKind::wifi: return extra(item, "ssid");
    case ItemKind::apiToken: return shortened(extra(item, "key"));
    case ItemKind::database:
        return joinNonEmpty({extra(item, "db_name"), extra(item, "host")}, QStringLiteral(" @ "));
    case ItemKind::server: {
        const QString h = extra(item, "host");
        return !h.isEmpty() ? h : username;
    }
    case ItemKind::sshKey: return extra(item, "fingerprint");
    case ItemKind::softwareLicense: return shortened(extra(item, "license_key"));
    case ItemKind::bankAccount: return maskTail(extra(item, "account_number"));
    case ItemKind::passport: return maskTail(extra(item, "number"));
    case ItemKind::driverLicense: return maskTail(extra(item, "license_number"));
    case ItemKind::membership: return extra(item, "member_id");
    case ItemKind::rewardProgram: {
        const QString id = extra(item, "account_id");
        return !id.isEmpty() ? id : extra(item, "program");
    }
    case ItemKind::customItem:
        // Guards the front() calls below, which are undefined on an empty list. Only the first
        // custom field is shown.
        if (item.customFields().isEmpty())
            return {};
        return item.customFields().front().label + QStringLiteral(": ") + item.customFields().front().value;
    }
    return {};
}

} // namespace pelmora::ui
