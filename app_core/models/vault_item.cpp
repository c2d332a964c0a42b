/*
 * Builds immutable item records, derives changed copies from them, and wipes their secrets when
 * the last holder lets go. The Record constructor brings the five times to UTC before the record
 * can be shared. copyWith edits a copy of the fields, wraps it in a new record, then carries over
 * the memoised search text and group letter if the fields behind them are unchanged.
 */
#include "app_core/models/vault_item.h"

#include "platform/memory/wipe_text.h"

namespace pelmora {

namespace {

void toUtc(QDateTime& t)
{
    // An invalid time is left as it is, so it stays recognisable as unset.
    if (t.isValid() && t.timeSpec() != Qt::UTC)
        t = t.toUTC();
}

void toUtc(std::optional<QDateTime>& t)
{
    if (t)
        toUtc(*t);
}

bool sameSearchFields(const VaultItemFields& a, const VaultItemFields& b)
{
    return a.title == b.title && a.subtitle == b.subtitle && a.username == b.username && a.host == b.host
           && a.tags == b.tags;
}

} // namespace

VaultItem::Record::Record(VaultItemFields f) : fields(std::move(f))
{
    toUtc(fields.createdAt);
    toUtc(fields.updatedAt);
    toUtc(fields.lastUsedAt);
    toUtc(fields.archivedAt);
    toUtc(fields.deletedAt);
}

// The last record holding an item's secrets wipes them: every full item read
// or edited ends here, and a freed text would keep its characters.
VaultItem::Record::~Record()
{
    for (std::optional<QString>* secret : {&fields.password, &fields.totp, &fields.notes}) {
        if (*secret)
            wipeString(**secret);
    }
    fields.extra.wipeValues();
    // Iterating a shared list through a non-const loop would detach it first and wipe only the
    // fresh copy, so a shared list is skipped.
    if (fields.customFields.isDetached()) {
        for (CustomField& field : fields.customFields)
            wipeString(field.value);
    }
}

VaultItem::VaultItem() : VaultItem(VaultItemFields{}) {}

void VaultItem::adoptSearchTexts(const VaultItem& other) const
{
    if (record_ == other.record_)
        return;
    auto texts = other.searchTexts();
    const char16_t letter = other.groupLetter();
    // Either memo alone is worth taking over, but neither may outlive a change to a field it was
    // derived from.
    if ((!texts && letter == 0) || !sameSearchFields(fields(), other.fields()))
        return;
    if (texts)
        setSearchTexts(std::move(texts));
    if (letter != 0)
        setGroupLetter(letter);
}

VaultItem::VaultItem(VaultItemFields fields)
    : record_(std::make_shared<const Record>(std::move(fields)))
{
}

VaultItem VaultItem::copyWith(const VaultItemChanges& c) const
{
    VaultItemFields f = fields();
    if (c.title)
        f.title = *c.title;
    if (c.username)
        f.username = c.username;
    if (c.password)
        f.password = c.password;
    if (c.totp)
        f.totp = c.totp;
    if (c.urls)
        f.urls = *c.urls;
    if (c.notes)
        f.notes = c.notes;
    if (c.tags)
        f.tags = *c.tags;
    if (c.favorite)
        f.favorite = *c.favorite;
    if (c.watchtowerIgnored)
        f.watchtowerIgnored = *c.watchtowerIgnored;
    if (c.flags)
        f.flags = *c.flags;
    if (c.updatedAt)
        f.updatedAt = *c.updatedAt;
    if (c.lastUsedAt)
        f.lastUsedAt = c.lastUsedAt;
    if (c.archivedAt)
        f.archivedAt = c.archivedAt;
    // Tests whether a change was given, not whether it holds a value: a given std::nullopt clears
    // the time, and isTrashed() turns false.
    if (c.deletedAt.isGiven())
        f.deletedAt = c.deletedAt.value();
    if (c.version)
        f.version = *c.version;
    if (c.extra)
        f.extra = *c.extra;
    if (c.customFields)
        f.customFields = *c.customFields;
    VaultItem copy(std::move(f));
    // Compares the finished copy with this item: changing only favorite keeps the memos, changing
    // tags leaves them to be computed again.
    copy.adoptSearchTexts(*this);
    return copy;
}

bool VaultItem::isPasskey() const
{
    return kind() == ItemKind::customItem && tags().contains(kPasskeyTag, Qt::CaseSensitive);
}

std::optional<QString> VaultItem::passkeyRpId() const
{
    if (!isPasskey())
        return std::nullopt;
    return extra().value(kPasskeyRpIdKey);
}

} // namespace pelmora
