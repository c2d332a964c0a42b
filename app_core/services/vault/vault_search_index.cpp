/*
 * Answers filter queries over one item list from parallel arrays that all share one numbering, the
 * slot, with the newest update first. The constructor sorts the items into slots and joins their
 * search texts into a single buffer, with a table of start offsets to map a buffer position back
 * to its slot. A query collects matching slots in ascending order, by scope alone or by text and
 * deep-match ids together, then turns them into list indices in the order asked for. The id table
 * is filled by the first query that needs it, inside a const call.
 */
#include "app_core/services/vault/vault_search_index.h"

#include <QStringMatcher>

#include <algorithm>

namespace pelmora {

VaultSearchIndex::VaultSearchIndex(VaultItemList list) : VaultSearchIndex(std::move(list), nullptr) {}

// list_ is declared before orders_, so it is already filled when the orders are checked against it
// or derived from it. Only the size is compared: the caller must pass orders worked out for this
// very list.
VaultSearchIndex::VaultSearchIndex(VaultItemList list, std::shared_ptr<const ListOrders> orders)
    : list_(std::move(list)),
      orders_(orders && orders->updated.size() == size_t(list_.size())
                  ? std::move(orders)
                  : std::make_shared<const ListOrders>(listOrdersOf(list_.items())))
{
    // Derived here, on the worker for a large list: this also memoises every
    // record's group letter off the GUI thread.
    const size_t n = size_t(list_.size());
    const std::vector<qsizetype>& order = orders_->updated;  // slot -> list index

    // The texts are gathered first so that the total length is known and the buffer is allocated
    // once. The extra one per item is its separator.
    std::vector<std::shared_ptr<const ItemSearchTexts>> texts;
    texts.reserve(n);
    qsizetype total = 0;
    for (qsizetype index : order) {
        texts.push_back(searchTextsOf(list_[index]));
        total += texts.back()->haystack.size() + 1;
    }
    text_.reserve(total);
    starts_.reserve(n + 1);
    facts_.reserve(n);
    sorted_.reserve(n);
    for (size_t slot = 0; slot < n; ++slot) {
        sorted_.push_back(list_[order[slot]]);
        // The start is noted before the text is appended. Texts of 3, 5 and 4 units give starts 0,
        // 4 and 10, and the closing entry 15, so starts_[slot + 1] exists for the last slot too.
        starts_.push_back(text_.size());
        text_ += texts[slot]->haystack;
        text_ += kSearchSeparator;
        facts_.push_back(ItemScopeFacts::of(sorted_.back()));
    }
    starts_.push_back(text_.size());
}

// Needs starts_[from] <= position and position inside the buffer. With starts 0, 4, 10, 15, 21 and
// position 16 from slot 0, hi moves 1, 2, 4 while lo reaches 2; the bisection over 10, 15, 21
// stops at 21, which gives slot 3.
qsizetype VaultSearchIndex::slotAt(qsizetype position, qsizetype from) const
{
    // Hits come in increasing order and often close together: gallop forward
    // from the previous hit, then bisect.
    const qsizetype n = qsizetype(starts_.size()) - 1;
    qsizetype lo = from, hi = from + 1, step = 1;
    while (hi < n && starts_[size_t(hi)] <= position) {
        lo = hi;
        step *= 2;
        hi = from + step;
    }
    hi = std::min(hi, n);
    const auto it = std::upper_bound(starts_.begin() + lo, starts_.begin() + hi + 1, position);
    return qsizetype(it - starts_.begin()) - 1;
}

const QHash<QString, std::vector<qsizetype>>& VaultSearchIndex::indicesById() const
{
    // Two records may share an id, so each id keeps a list of slots. The values are slots, not
    // list indices.
    if (!byId_) {
        byId_.emplace();
        byId_->reserve(list_.size());
        for (size_t slot = 0; slot < sorted_.size(); ++slot)
            (*byId_)[sorted_[slot].id()].push_back(qsizetype(slot));
    }
    return *byId_;
}

// The needle must not be empty, since front() and sliced(1) need a first character, and must not
// contain the separator, or a hit could span two items. matchingSlots deals with both cases before
// it calls this.
std::vector<qsizetype> VaultSearchIndex::slotsContaining(const QString& needle) const
{
    std::vector<qsizetype> hits;
    // Short needles: a vectorised scan for the first character, then a
    // compare of the rest; a skip table of one to three characters skips
    // little while it reads one unit at a time. Longer ones skip further.
    constexpr qsizetype kLongNeedle = 4;
    const QStringMatcher search(needle.size() >= kLongNeedle ? needle : QString(), Qt::CaseSensitive);
    const QChar first = needle.front();
    const QStringView rest = QStringView(needle).sliced(1);
    const QStringView text(text_);
    for (qsizetype from = 0, next = 0;;) {
        const qsizetype pos = needle.size() >= kLongNeedle ? search.indexIn(text, from) : text.indexOf(first, from);
        if (pos < 0)
            break;
        if (!text.sliced(pos + 1).startsWith(rest)) {
            // Moves on by one unit only, because the real match may overlap the failed one:
            // looking for "ab" in "aab" fails at 0 and succeeds at 1.
            from = pos + 1;
            continue;
        }
        const qsizetype slot = slotAt(pos, next);
        hits.push_back(slot);
        next = slot + 1;
        from = starts_[size_t(next)];  // one hit per item is enough
    }
    return hits;
}

VaultItemRows VaultSearchIndex::query(const VaultFilterMatcher& matcher) const
{
    const std::vector<qsizetype> matched = matchingSlots(matcher);
    const std::vector<qsizetype>& slotToList = orders_->updated;
    std::vector<VaultItemRows::Index> rows;
    rows.reserve(matched.size());
    if (matcher.filter().order == VaultListOrder::updated) {
        for (qsizetype slot : matched)
            rows.push_back(VaultItemRows::Index(slotToList[size_t(slot)]));
    } else {
        // Mark the hits, then walk the presorted order: linear, however many hit.
        std::vector<char> hit(sorted_.size(), 0);
        // Marks are kept by list index, as the presorted orders hold list indices. With slots
        // mapped to 2, 0, 1 and hits in slots 0 and 2, indices 2 and 1 are marked, and an order of
        // 1, 0, 2 yields rows 1, 2.
        for (qsizetype slot : matched)
            hit[size_t(slotToList[size_t(slot)])] = 1;
        for (qsizetype index : orders_->in(matcher.filter().order)) {
            if (hit[size_t(index)])
                rows.push_back(VaultItemRows::Index(index));
        }
    }
    return VaultItemRows(list_, std::move(rows), orders_);
}

// Each path returns ascending slots without repeats; query relies on that when the order is by
// update. Without a needle the deep-match ids play no part.
std::vector<qsizetype> VaultSearchIndex::matchingSlots(const VaultFilterMatcher& matcher) const
{
    const size_t n = sorted_.size();
    const QString& needle = matcher.needle();
    std::vector<qsizetype> out;
    auto take = [&](size_t slot) { out.push_back(qsizetype(slot)); };

    if (needle.isEmpty()) {
        for (size_t slot = 0; slot < n; ++slot) {
            if (matcher.matchesScope(facts_[slot]))
                take(slot);
        }
        return out;
    }
    if (needle.contains(kSearchSeparator)) {
        // Cannot come from typing; keep the exact per-item test.
        for (size_t slot = 0; slot < n; ++slot) {
            if (matcher.matchesScope(facts_[slot]) && matcher.matchesText(sorted_[slot]))
                take(slot);
        }
        return out;
    }

    const QSet<QString>& deep = matcher.filter().deepMatchIds;
    if (deep.isEmpty()) {
        for (qsizetype slot : slotsContaining(needle)) {
            if (matcher.matchesScope(facts_[size_t(slot)]))
                take(size_t(slot));
        }
        return out;
    }

    // Flags merge the two sources: an item found by both its text and its id appears once, and the
    // final walk restores slot order, which the id set does not have. Deep matches must still pass
    // the scope test.
    std::vector<bool> textHit(n, false);
    for (qsizetype slot : slotsContaining(needle))
        textHit[size_t(slot)] = true;
    const auto& byId = indicesById();
    for (const QString& id : deep) {
        const auto it = byId.constFind(id);
        if (it == byId.cend())
            continue;
        for (qsizetype slot : *it)
            textHit[size_t(slot)] = true;
    }
    for (size_t slot = 0; slot < n; ++slot) {
        if (textHit[slot] && matcher.matchesScope(facts_[slot]))
            take(slot);
    }
    return out;
}

} // namespace pelmora
