/*
 * Decides which items a filter lets through and supplies the lower-cased texts that are searched.
 * Each item gets one haystack, visible text, separator, then pinyin, built on first use and stored
 * on the item for later calls. The matcher tests the scope flags first, then the text, and falls
 * back to the ids found by the deep search.
 */
#include "app_core/services/vault_filter.h"

#include "platform/pinyin/pinyin.h"

#include <algorithm>

namespace pelmora {

namespace {

bool hasCjkIdeograph(QStringView text)
{
    // The test sees UTF-16 units, so an ideograph beyond U+FFFF arrives as two surrogates and does
    // not count.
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

} // namespace

std::shared_ptr<const ItemSearchTexts> searchTextsOf(const VaultItem& item)
{
    if (auto texts = item.searchTexts())
        return texts;
    auto texts = std::make_shared<ItemSearchTexts>();
    texts->haystack = buildVisible(item);
    // The length is taken before the separator goes in, since it marks where the visible part
    // ends. "Mail" without a subtitle, user "bo", host "a.io" and tag "x" give "mail  bo a.io x":
    // length 15, separator at 15, pinyin from 16.
    texts->visibleLength = texts->haystack.size();
    texts->haystack += kSearchSeparator;
    texts->haystack += buildPinyin(item);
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
    return texts->haystack.mid(texts->visibleLength + 1);
}

bool VaultFilter::matches(const VaultItem& item) const
{
    return VaultFilterMatcher(*this).matches(item);
}

VaultFilter VaultFilter::copyWith(QSet<QString> ids) const
{
    VaultFilter copy = *this;
    copy.deepMatchIds = std::move(ids);
    return copy;
}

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
    // The scope goes first because it needs only flags, so a rejected item never has its search
    // texts built.
    return matchesScope(ItemScopeFacts::of(item)) && (needle_.isEmpty() || matchesText(item));
}

bool VaultFilterMatcher::matchesScope(const ItemScopeFacts& item) const
{
    const VaultFilter& f = filter_;
    // 1. Scope.
    if (f.trashOnly) {
        if (!item.trashed)
            return false;
    } else {
        // The slices rank trash, archive, passkeys: with a higher one set, the lower ones are
        // ignored. The trash check below applies to every slice but the trash itself.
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
    // A needle without the separator cannot match across the two halves, so one scan covers both.
    // One that contains it could, so the halves are then searched apart.
    if (!needle_.contains(kSearchSeparator)) {
        if (haystack.contains(needle_))
            return true;
    } else if (haystack.left(texts->visibleLength).contains(needle_)
               || haystack.sliced(texts->visibleLength + 1).contains(needle_)) {
        return true;
    }
    // Reached only with a non-empty needle, so deep hits never narrow a filter that has no query.
    return filter_.deepMatchIds.contains(item.id());
}

} // namespace pelmora
