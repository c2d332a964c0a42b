#pragma once

#include "app_core/models/custom_field.h"
#include "app_core/models/extra_fields.h"
#include "app_core/models/item_kind.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace pelmora {

// Security marks of an item; the breach mark is set from the latest health report.
struct SecurityFlags {
    bool pwned = false;
    friend bool operator==(const SecurityFlags&, const SecurityFlags&) = default;
};

// Metadata of one attachment (items read in full only).
struct AttachmentMeta {
    QString id;
    QString fileName;
    QString mimeType;
    qint64 size = 0;
    friend bool operator==(const AttachmentMeta&, const AttachmentMeta&) = default;
};

// Tags with a meaning.
inline constexpr QLatin1StringView kPasskeyTag{"passkey"};
inline constexpr QLatin1StringView kAiReadableTag{"ai-readable"};
// The extra keys of a passkey (a customItem tagged "passkey").
inline constexpr QLatin1StringView kPasskeyRpIdKey{"passkey_rp_id"};
inline constexpr QLatin1StringView kPasskeyCredentialIdKey{"passkey_credential_id"};
inline constexpr QLatin1StringView kPasskeyPrivateKeyKey{"passkey_private_key"};
inline constexpr QLatin1StringView kPasskeyAlgorithmKey{"passkey_algorithm"};
inline constexpr QLatin1StringView kPasskeyUserHandleKey{"passkey_user_handle"};

// Every field of an item, in order, with the defaults of an item built without
// them. id, kind, title, createdAt and updatedAt are always to be given.
// Times are kept as UTC QDateTime values (a record converts what it is given):
// the same instants the vault core sends, cheap to compare and sort; show
// them with toLocalTime().
struct VaultItemFields {
    QString id;
    ItemKind kind = ItemKind::login;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> totp;
    QStringList urls;
    std::optional<QString> notes;
    std::optional<QString> host;
    QStringList tags;
    bool favorite = false;
    bool watchtowerIgnored = false;
    bool twoFactorAvailable = false;
    SecurityFlags flags;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> lastUsedAt;
    std::optional<QDateTime> archivedAt;
    std::optional<QDateTime> deletedAt;
    qint64 version = 1;
    std::optional<QString> vaultId;
    ExtraFields extra;
    QList<CustomField> customFields;
    QList<AttachmentMeta> attachments;
};

// A change of an optional field that can also clear it: left out keeps the
// value, std::nullopt clears it, a value sets it.
template<typename T>
class OptionalChange {
public:
    OptionalChange() = default;
    OptionalChange(std::nullopt_t) : given_(true) {}
    OptionalChange(T value) : given_(true), value_(std::move(value)) {}

    bool isGiven() const { return given_; }
    const std::optional<T>& value() const { return value_; }

private:
    bool given_ = false;
    std::optional<T> value_;
};

// The arguments of VaultItem::copyWith. A field left out, or given as none,
// keeps the current value; deletedAt alone can be cleared (std::nullopt).
struct VaultItemChanges {
    std::optional<QString> title;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> totp;
    std::optional<QStringList> urls;
    std::optional<QString> notes;
    std::optional<QStringList> tags;
    std::optional<bool> favorite;
    std::optional<bool> watchtowerIgnored;
    std::optional<SecurityFlags> flags;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> lastUsedAt;
    std::optional<QDateTime> archivedAt;
    OptionalChange<QDateTime> deletedAt;
    std::optional<qint64> version;
    std::optional<ExtraFields> extra;
    std::optional<QList<CustomField>> customFields;
};

// The search text of a record, derived from its title, subtitle, user name,
// host and tags by the list filter: computed once, then kept with the record
// and with copies that leave those fields alone.
struct ItemSearchTexts {
    QString haystack;            // visible text, U+FFFF, pinyin text
    qsizetype visibleLength = 0; // length of the visible part
};

// One vault item: an immutable record, cheap to copy (copies share the record).
// Two items are equal only when they are the same record.
class VaultItem {
public:
    VaultItem();
    explicit VaultItem(VaultItemFields fields);

    const VaultItemFields& fields() const { return record_->fields; }

    const QString& id() const { return fields().id; }
    ItemKind kind() const { return fields().kind; }
    const QString& title() const { return fields().title; }
    const std::optional<QString>& subtitle() const { return fields().subtitle; }
    const std::optional<QString>& username() const { return fields().username; }
    const std::optional<QString>& password() const { return fields().password; }
    const std::optional<QString>& totp() const { return fields().totp; }
    const QStringList& urls() const { return fields().urls; }
    const std::optional<QString>& notes() const { return fields().notes; }
    const std::optional<QString>& host() const { return fields().host; }
    const QStringList& tags() const { return fields().tags; }
    bool favorite() const { return fields().favorite; }
    bool watchtowerIgnored() const { return fields().watchtowerIgnored; }
    bool twoFactorAvailable() const { return fields().twoFactorAvailable; }
    const SecurityFlags& flags() const { return fields().flags; }
    const QDateTime& createdAt() const { return fields().createdAt; }
    const QDateTime& updatedAt() const { return fields().updatedAt; }
    const std::optional<QDateTime>& lastUsedAt() const { return fields().lastUsedAt; }
    const std::optional<QDateTime>& archivedAt() const { return fields().archivedAt; }
    const std::optional<QDateTime>& deletedAt() const { return fields().deletedAt; }
    qint64 version() const { return fields().version; }
    const std::optional<QString>& vaultId() const { return fields().vaultId; }
    const ExtraFields& extra() const { return fields().extra; }
    const QList<CustomField>& customFields() const { return fields().customFields; }
    const QList<AttachmentMeta>& attachments() const { return fields().attachments; }

    bool isTrashed() const { return fields().deletedAt.has_value(); }
    bool isArchived() const { return fields().archivedAt.has_value(); }

    // A new record with the given changes; id, kind, subtitle, host,
    // twoFactorAvailable, createdAt, vaultId and attachments are always carried over.
    VaultItem copyWith(const VaultItemChanges& changes) const;

    // A customItem tagged exactly "passkey".
    bool isPasskey() const;
    // The relying party of a passkey; none for any other item.
    std::optional<QString> passkeyRpId() const;

    // The memoised search text, null until the filter first computed it.
    std::shared_ptr<const ItemSearchTexts> searchTexts() const { return record_->searchTexts.load(); }
    void setSearchTexts(std::shared_ptr<const ItemSearchTexts> texts) const { record_->searchTexts.store(std::move(texts)); }
    // The memoised group letter of the title, 0 until the list first computed it.
    char16_t groupLetter() const { return record_->groupLetter.load(std::memory_order_relaxed); }
    void setGroupLetter(char16_t letter) const { record_->groupLetter.store(letter, std::memory_order_relaxed); }
    // Takes over the other record's search text (and group letter) when it was
    // derived from the same title, subtitle, user name, host and tags (a
    // reload of an unchanged item).
    void adoptSearchTexts(const VaultItem& other) const;

    friend bool operator==(const VaultItem& a, const VaultItem& b) { return a.record_ == b.record_; }

private:
    struct Record {
        explicit Record(VaultItemFields f);
        ~Record();
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;
        VaultItemFields fields;
        mutable std::atomic<std::shared_ptr<const ItemSearchTexts>> searchTexts;
        mutable std::atomic<char16_t> groupLetter{0};
    };
    std::shared_ptr<const Record> record_;
};

} // namespace pelmora
