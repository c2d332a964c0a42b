/*
 * Decides which vault items a filter lets through and in which order a list shows them. Matching
 * tests the slice flags first, then looks for the normalised query in a text built once per item,
 * and last in the ids of the full-content search. Ordering works on index arrays and leaves the
 * items where they are; the update order is sorted first and the other orders start from it. The
 * search text and the group letter are stored on the item, so the first caller pays for them.
 */
#include "app_core/services/vault/vault_filter.h"

#include "platform/pinyin/pinyin.h"

#include <algorithm>

namespace pelmora {

namespace {

bool hasCjkIdeograph(QStringView text)
{
    // This looks at single UTF-16 units, so ideographs written as surrogate pairs do not count.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

QString buildVisible(const VaultItem& item)
{
    const QChar space(u' ');
    QString text;
    text.reserve(item.title().size() + 64);
    text += item.title();
    text += space;
    text += item.subtitle().value_or(QString());
    text += space;
    text += item.username().value_or(QString());
    text += space;
    text += item.host().value_or(QString());
    for (const QString& tag : item.tags()) {
        text += space;
        text += tag;
    }
    return std::move(text).toLower();
}

QString buildPinyin(const VaultItem& item)
{
    const QString joined = item.title() + QLatin1Char(' ') + item.subtitle().value_or(QString());
    if (!hasCjkIdeograph(joined))
        return {};
    pinyin::Forms forms = pinyin::convert(joined);
    QString text = std::move(forms.full);
    text += QLatin1Char(' ');
    text += forms.initials;
    return std::move(text).toLower();
}

qint64 msOrZero(const QDateTime& t)
{
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}

} // namespace

std::shared_ptr<const ItemSearchTexts> searchTextsOf(const VaultItem& item)
{
    if (auto texts = item.searchTexts())
        return texts;
    auto texts = std::make_shared<ItemSearchTexts>();
    texts->haystack = buildVisible(item);
    // Taken before the separator is added, so this length is also the separator's index: with a
    // visible text of 4 units the separator sits at 4 and the pinyin starts at 5. The readers of
    // either half rely on this.
    texts->visibleLength = texts->haystack.size();
    texts->haystack += kSearchSeparator;
    texts->haystack += buildPinyin(item);
    // Kept for the record's life (one per item, 100 000 in a large vault):
    // no spare capacity from building it.
    texts->haystack.squeeze();
    item.setSearchTexts(texts);
    return texts;
}

QString visibleSearchText(const VaultItem& item)
{
    const auto texts = searchTextsOf(item);
    return texts->haystack.left(texts->visibleLength);
}

QString pinyinSearchText(const VaultItem& item)
{
    const auto texts = searchTextsOf(item);
    // Without pinyin the start equals the length of the whole text, and mid() then gives an empty
    // text.
    return texts->haystack.mid(texts->visibleLength + 1);
}

bool VaultFilter::matches(const VaultItem& item) const
{
    // This copies the filter and normalises the query for a single item; a loop over many items
    // should build one matcher and reuse it.
    return VaultFilterMatcher(*this).matches(item);
}

VaultFilter VaultFilter::copyWith(QSet<QString> ids) const
{
    VaultFilter copy = *this;
    copy.deepMatchIds = std::move(ids);
    return copy;
}

// The needle is read from the member, since the parameter has been moved from by then. This needs
// filter_ to stay declared before needle_.
VaultFilterMatcher::VaultFilterMatcher(VaultFilter filter)
    : filter_(std::move(filter)), needle_(filter_.query.trimmed().toLower())
{
}

ItemScopeFacts ItemScopeFacts::of(const VaultItem& item)
{
    return {.trashed = item.isTrashed(),
            .archived = item.isArchived(),
            .passkey = item.isPasskey(),
            .favorite = item.favorite(),
            .hasTotp = !item.totp().value_or(QString()).isEmpty(),
            .kind = item.kind()};
}

bool VaultFilterMatcher::matches(const VaultItem& item) const
{
    // The cheap flags go first because the text test may have to build the item's search text.
    // With an empty needle the deep-search ids are not consulted either.
    return matchesScope(ItemScopeFacts::of(item)) && (needle_.isEmpty() || matchesText(item));
}

bool VaultFilterMatcher::matchesScope(const ItemScopeFacts& item) const
{
    const VaultFilter& f = filter_;
    // 1. Scope.
    if (f.trashOnly) {
        // In the trash slice archivedOnly and passkeysOnly have no effect, and outside it
        // archivedOnly overrides passkeysOnly. An item both archived and trashed therefore shows
        // only in the trash slice.
        if (!item.trashed)
            return false;
    } else {
        if (f.archivedOnly) {
            if (!item.archived)
                return false;
        } else if (f.passkeysOnly) {
            if (!item.passkey)
                return false;
        }
        if (item.trashed)
            return false;
    }
    // 2. Archive.
    if (item.archived && !f.archivedOnly && !f.trashOnly)
        return false;
    // 3-5. Favourites, one-time codes (blanks count), kind.
    if (f.favoritesOnly && !item.favorite)
        return false;
    if (f.totpOnly && !item.hasTotp)
        return false;
    if (f.kind && item.kind != *f.kind)
        return false;
    return true;
}

bool VaultFilterMatcher::matchesText(const VaultItem& item) const
{
    const auto texts = searchTextsOf(item);
    const QStringView haystack(texts->haystack);
    // A needle without the separator cannot match across the border of the two halves, so one
    // search covers both. A needle that holds it could match across the border, so each half is
    // then searched alone.
    if (!needle_.contains(kSearchSeparator)) {
        if (haystack.contains(needle_))
            return true;
    } else if (haystack.left(texts->visibleLength).contains(needle_)
               || haystack.sliced(texts->visibleLength + 1).contains(needle_)) {
        return true;
    }
    // The deep-search hits only add items to the text matches; they never narrow them, and the
    // slice tests still apply in matches().
    return filter_.deepMatchIds.contains(item.id());
}

QChar titleGroupLetter(QStringView title)
{
    const QStringView trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return QLatin1Char('#');
    const QChar c = trimmed.front();
    const char16_t u = c.unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
        return c.toUpper();
    // Digits, signs and accented Latin letters end here too: "É" is U+00C9, outside both ranges.
    if (u < 0x4E00 || u > 0x9FFF)
        return QLatin1Char('#');
    const QString initial = pinyin::toInitials(QStringView(&c, 1)).toUpper();
    // The conversion may yield nothing or something other than a letter, so the result is checked
    // before its first character is used.
    if (initial.isEmpty() || initial.front() < QLatin1Char('A') || initial.front() > QLatin1Char('Z'))
        return QLatin1Char('#');
    return initial.front();
}

QChar groupLetterOf(const VaultItem& item)
{
    // Zero means not computed yet. The stored letters are "A" to "Z" or "#", so a real one cannot
    // be mistaken for it.
    if (const char16_t memo = item.groupLetter())
        return QChar(memo);
    // Two threads may both compute it; they store the same letter.
    const QChar letter = titleGroupLetter(item.title());
    item.setGroupLetter(letter.unicode());
    return letter;
}

int groupLetterRank(QChar letter)
{
    const char16_t u = letter.unicode();
    // As a code unit "#" sorts before "A"; rank 26 moves it behind "Z", which has 25.
    return u >= u'A' && u <= u'Z' ? int(u - u'A') : 26;
}

qint64 lastUsedOrUpdatedMs(const VaultItem& item)
{
    // Only an absent last use falls back to the update time. One that is present but invalid
    // counts as 0, the epoch, and so sorts behind later dates in a newest-first order.
    return msOrZero(item.lastUsedAt().value_or(item.updatedAt()));
}

std::vector<qsizetype> listOrderIndices(const std::vector<VaultItem>& items, VaultListOrder order)
{
    const size_t n = items.size();
    std::vector<qsizetype> indices(n);
    for (size_t i = 0; i < n; ++i)
        indices[i] = qsizetype(i);
    // The keys are read once per item, not once per comparison.
    switch (order) {
    case VaultListOrder::updated:
    case VaultListOrder::lastUsed: {
        std::vector<qint64> ms(n);
        for (size_t i = 0; i < n; ++i)
            ms[i] = order == VaultListOrder::updated ? msOrZero(items[i].updatedAt()) : lastUsedOrUpdatedMs(items[i]);
        // Equal times compare false both ways, so the stable sort leaves them in the order of
        // `items`.
        std::stable_sort(indices.begin(), indices.end(),
                         [&](qsizetype a, qsizetype b) { return ms[size_t(a)] > ms[size_t(b)]; });
        break;
    }
    case VaultListOrder::title: {
        // The group rank, then the first eight code units packed into two
        // integers: most comparisons end there instead of in a string compare.
        struct TitleKey {
            int rank;
            qsizetype size;
            quint64 head;
            quint64 tail;
        };
        std::vector<TitleKey> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const QString& title = items[i].title();
            // Returns 64 bits so that the shifts below do not overflow, and 0 past the end of a
            // short title.
            auto unit = [&](qsizetype k) { return quint64(k < title.size() ? title[k].unicode() : 0); };
            // The first unit takes the highest 16 bits, so comparing the integers compares the
            // units from left to right. "AB" packs to 0x0041004200000000, which sorts before "AC"
            // and after "A".
            keys[i] = {groupLetterRank(groupLetterOf(items[i])), title.size(),
                       unit(0) << 48 | unit(1) << 32 | unit(2) << 16 | unit(3),
                       unit(4) << 48 | unit(5) << 32 | unit(6) << 16 | unit(7)};
        }
        std::stable_sort(indices.begin(), indices.end(), [&](qsizetype a, qsizetype b) {
            const TitleKey& ka = keys[size_t(a)];
            const TitleKey& kb = keys[size_t(b)];
            if (ka.rank != kb.rank)
                return ka.rank < kb.rank;
            if (ka.head != kb.head)
                return ka.head < kb.head;
            if (ka.tail != kb.tail)
                return ka.tail < kb.tail;
            // Equal first eight units, zero-padded: short titles differ only
            // in length (a prefix sorts first); longer ones need the rest.
            if (ka.size <= 8 && kb.size <= 8)
                return ka.size < kb.size;
            return items[size_t(a)].title() < items[size_t(b)].title();
        });
        break;
    }
    }
    return indices;
}

// The reference points into this object and must not outlive it.
const std::vector<qsizetype>& ListOrders::in(VaultListOrder order) const
{
    switch (order) {
    case VaultListOrder::updated: break;
    case VaultListOrder::title: return title;
    case VaultListOrder::lastUsed: return lastUsed;
    }
    return updated;
}

ListOrders listOrdersOf(const std::vector<VaultItem>& items)
{
    // This must come first, since both sorts below and the mapping back read it.
    ListOrders orders{.updated = listOrderIndices(items, VaultListOrder::updated)};
    // The other orders are sorted from the update order, so their ties keep
    // the newer update first.
    std::vector<VaultItem> byUpdate;
    byUpdate.reserve(items.size());
    for (qsizetype i : orders.updated)
        byUpdate.push_back(items[size_t(i)]);
    auto toListIndices = [&](std::vector<qsizetype> positions) {
        // The sorts answer with positions in `byUpdate`, which are turned back into indices of
        // `items` here. With an update order of {2, 0, 1}, the positions {1, 0, 2} become {0, 2,
        // 1}.
        for (qsizetype& position : positions)
            position = orders.updated[size_t(position)];
        return positions;
    };
    orders.title = toListIndices(listOrderIndices(byUpdate, VaultListOrder::title));
    orders.lastUsed = toListIndices(listOrderIndices(byUpdate, VaultListOrder::lastUsed));
    // The title sort memoised every letter in its record.
    orders.groupLetters.reserve(items.size());
    for (const VaultItem& item : items)
        orders.groupLetters.push_back(groupLetterOf(item).unicode());
    return orders;
}

} // namespace pelmora
