#include "services/vault_filter.h"

#include "pinyin/pinyin.h"

#include <algorithm>

namespace pelmora {

namespace {

bool hasCjkIdeograph(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

QString buildVisible(const VaultItem& item)
{
    const QChar space(u' ');
    QString text = item.title();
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
    return text.toLower();
}

QString buildPinyin(const VaultItem& item)
{
    const QString joined = item.title() + QLatin1Char(' ') + item.subtitle().value_or(QString());
    if (!hasCjkIdeograph(joined))
        return {};
    return pinyin::toPinyin(joined).toLower() + QLatin1Char(' ') + pinyin::toInitials(joined).toLower();
}

} // namespace

const QString& visibleSearchText(const VaultItem& item)
{
    ItemSearchMemo& memo = item.searchMemo();
    std::call_once(memo.visibleOnce, [&] { memo.visible = buildVisible(item); });
    return memo.visible;
}

const QString& pinyinSearchText(const VaultItem& item)
{
    ItemSearchMemo& memo = item.searchMemo();
    std::call_once(memo.pinyinOnce, [&] { memo.pinyin = buildPinyin(item); });
    return memo.pinyin;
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

bool VaultFilterMatcher::matches(const VaultItem& item) const
{
    const VaultFilter& f = filter_;
    // 1. Scope.
    if (f.trashOnly) {
        if (!item.isTrashed())
            return false;
    } else {
        if (f.archivedOnly) {
            if (!item.isArchived())
                return false;
        } else if (f.passkeysOnly) {
            if (!item.isPasskey())
                return false;
        }
        if (item.isTrashed())
            return false;
    }
    // 2. Archive.
    if (item.isArchived() && !f.archivedOnly && !f.trashOnly)
        return false;
    // 3-5. Favourites, one-time codes (blanks count), kind.
    if (f.favoritesOnly && !item.favorite())
        return false;
    if (f.totpOnly && item.totp().value_or(QString()).isEmpty())
        return false;
    if (f.kind && item.kind() != *f.kind)
        return false;
    // 6. Text.
    return needle_.isEmpty() || matchesText(item);
}

bool VaultFilterMatcher::matchesText(const VaultItem& item) const
{
    if (visibleSearchText(item).contains(needle_))
        return true;
    if (pinyinSearchText(item).contains(needle_))
        return true;
    return filter_.deepMatchIds.contains(item.id());
}

} // namespace pelmora
