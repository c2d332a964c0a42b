// The item transfer records: list rows, full items, the create/update request,
// history entries, vault facts and the outcomes of vault-wide operations.
// Fields are in wire order; the core identifies them by position only.
#pragma once

#include "bridge_wire/item_body.h"

namespace pelmora::wire {

// One list row of an item. Times are milliseconds since the Unix epoch.
struct ItemSummary {
    std::string id;
    std::string kind; // snake-case kind name; unknown names read as a custom item
    std::string title;
    OptString subtitle;
    bool favorite = false;
    bool watchtowerIgnored = false;
    std::vector<std::string> tags;
    std::int64_t createdAt = 0; // 0: not recorded
    std::int64_t updatedAt = 0;
    std::optional<std::int64_t> lastUsedAt;
    std::optional<std::int64_t> archivedAt;
    std::optional<std::int64_t> deletedAt;
    std::uint32_t version = 0;
    OptString host;
    bool twoFactorAvailable = false;
    OptString vaultId;
    bool operator==(const ItemSummary&) const = default;
};

// Four flags of an item whose meaning is the core's; the client always sends
// them false.
struct SecurityDto {
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    bool flag4 = false;
    bool operator==(const SecurityDto&) const = default;
};

struct CustomFieldDto {
    std::string label;
    std::string value;
    std::string fieldType; // a CustomFieldType name; unknown names read as "text"
    std::uint32_t position = 0;
    bool operator==(const CustomFieldDto&) const = default;
};

struct AttachmentDto {
    std::string id;
    std::string fileName;
    std::string mimeType;
    std::int64_t size = 0;
    std::int64_t createdAt = 0;
    bool operator==(const AttachmentDto&) const = default;
};

// The full content of one item.
struct ItemDetail {
    ItemSummary summary;
    ItemBodyDto body;
    std::vector<CustomFieldDto> customFields;
    std::vector<AttachmentDto> attachments;
    SecurityDto security;
    bool operator==(const ItemDetail&) const = default;
};

// The request of createItem and updateItem; id, version and vault travel as
// separate arguments.
struct ItemInput {
    std::string title;
    OptString subtitle;
    bool favorite = false;
    std::vector<std::string> tags;
    SecurityDto security; // sent all false whatever it holds
    ItemBodyDto body;
    std::vector<CustomFieldDto> customFields;
    bool operator==(const ItemInput&) const = default;
};

// The filter of the list operations. The client sends one value only, the
// default: flags false, true, true and both options absent.
struct ItemFilter {
    bool flag1 = false;
    bool flag2 = true;
    bool flag3 = true;
    Reserved option1;
    Reserved option2;
    bool operator==(const ItemFilter&) const = default;
};

struct ItemHistoryEntryDto {
    std::string auxText;
    std::uint32_t version = 0;
    std::int64_t savedAt = 0;
    bool operator==(const ItemHistoryEntryDto&) const = default;
};

// An item whose rows cannot be read: listed apart from the items so that it
// can be found and deleted. The reason is the core's English description.
struct DamagedItemDto {
    std::string itemId;
    std::string vaultId;
    std::string reason;
    bool operator==(const DamagedItemDto&) const = default;
};

// What the health checks need of an item's content, from the verdict the
// core keeps for its version: no password, only its length and a digest
// keyed by the account (equal digests: equal passwords).
struct ItemHealthDto {
    std::string itemId;
    std::string vaultId;
    std::uint32_t version = 0;
    std::uint32_t passwordLength = 0; // UTF-16 units; 0 without a password
    bool hasTotp = false;
    std::string passwordDigest;       // lower-case hex; empty without a password
    std::optional<std::int64_t> expiresAtMs;
    bool operator==(const ItemHealthDto&) const = default;
};

struct CreateVaultOutput {
    std::string auxText1;
    std::string auxText2;
    bool operator==(const CreateVaultOutput&) const = default;
};

// Facts about the active vault.
struct VaultInfoDto {
    std::string vaultId;
    std::uint16_t formatVersion = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    OptString name;
    std::uint32_t itemCount = 0;
    std::uint32_t archivedCount = 0;
    std::uint32_t trashCount = 0;
    bool operator==(const VaultInfoDto&) const = default;
};

struct ImportResultDto {
    std::uint32_t imported = 0;
    std::uint32_t skipped = 0;
    std::vector<std::string> warnings;
    bool operator==(const ImportResultDto&) const = default;
};

// A sealed item and the separate key that opens it.
struct ShareEnvelopeDto {
    std::string envelope;
    std::string shareKey;
    std::uint64_t auxValue = 0;
    bool operator==(const ShareEnvelopeDto&) const = default;
};

template<>
struct RecordTraits<ItemSummary> {
    static constexpr std::string_view name = "ItemSummary";
    static constexpr auto fields = std::tuple{
        field("id", &ItemSummary::id),
        field("kind", &ItemSummary::kind),
        field("title", &ItemSummary::title),
        field("subtitle", &ItemSummary::subtitle),
        field("favorite", &ItemSummary::favorite),
        field("watchtowerIgnored", &ItemSummary::watchtowerIgnored),
        field("tags", &ItemSummary::tags),
        field("createdAt", &ItemSummary::createdAt),
        field("updatedAt", &ItemSummary::updatedAt),
        field("lastUsedAt", &ItemSummary::lastUsedAt),
        field("archivedAt", &ItemSummary::archivedAt),
        field("deletedAt", &ItemSummary::deletedAt),
        field("version", &ItemSummary::version),
        field("host", &ItemSummary::host),
        field("twoFactorAvailable", &ItemSummary::twoFactorAvailable),
        field("vaultId", &ItemSummary::vaultId),
    };
};

template<>
struct RecordTraits<SecurityDto> {
    static constexpr std::string_view name = "SecurityDto";
    static constexpr auto fields = std::tuple{field("flag1", &SecurityDto::flag1), field("flag2", &SecurityDto::flag2),
                                              field("flag3", &SecurityDto::flag3), field("flag4", &SecurityDto::flag4)};
};

template<>
struct RecordTraits<CustomFieldDto> {
    static constexpr std::string_view name = "CustomFieldDto";
    static constexpr auto fields = std::tuple{
        field("label", &CustomFieldDto::label),
        field("value", &CustomFieldDto::value),
        field("fieldType", &CustomFieldDto::fieldType),
        field("position", &CustomFieldDto::position),
    };
};

template<>
struct RecordTraits<AttachmentDto> {
    static constexpr std::string_view name = "AttachmentDto";
    static constexpr auto fields = std::tuple{
        field("id", &AttachmentDto::id),
        field("fileName", &AttachmentDto::fileName),
        field("mimeType", &AttachmentDto::mimeType),
        field("size", &AttachmentDto::size),
        field("createdAt", &AttachmentDto::createdAt),
    };
};

template<>
struct RecordTraits<ItemDetail> {
    static constexpr std::string_view name = "ItemDetail";
    static constexpr auto fields = std::tuple{
        field("summary", &ItemDetail::summary),
        field("body", &ItemDetail::body),
        field("customFields", &ItemDetail::customFields),
        field("attachments", &ItemDetail::attachments),
        field("security", &ItemDetail::security),
    };
};

template<>
struct RecordTraits<ItemInput> {
    static constexpr std::string_view name = "ItemInput";
    static constexpr auto fields = std::tuple{
        field("title", &ItemInput::title),
        field("subtitle", &ItemInput::subtitle),
        field("favorite", &ItemInput::favorite),
        field("tags", &ItemInput::tags),
        field("security", &ItemInput::security),
        field("body", &ItemInput::body),
        field("customFields", &ItemInput::customFields),
    };
};

template<>
struct RecordTraits<ItemFilter> {
    static constexpr std::string_view name = "ItemFilter";
    static constexpr auto fields = std::tuple{
        field("flag1", &ItemFilter::flag1),     field("flag2", &ItemFilter::flag2),
        field("flag3", &ItemFilter::flag3),     field("option1", &ItemFilter::option1),
        field("option2", &ItemFilter::option2),
    };
};

template<>
struct RecordTraits<ItemHistoryEntryDto> {
    static constexpr std::string_view name = "ItemHistoryEntryDto";
    static constexpr auto fields = std::tuple{
        field("auxText", &ItemHistoryEntryDto::auxText),
        field("version", &ItemHistoryEntryDto::version),
        field("savedAt", &ItemHistoryEntryDto::savedAt),
    };
};

template<>
struct RecordTraits<DamagedItemDto> {
    static constexpr std::string_view name = "DamagedItemDto";
    static constexpr auto fields = std::tuple{
        field("itemId", &DamagedItemDto::itemId),
        field("vaultId", &DamagedItemDto::vaultId),
        field("reason", &DamagedItemDto::reason),
    };
};

template<>
struct RecordTraits<ItemHealthDto> {
    static constexpr std::string_view name = "ItemHealthDto";
    static constexpr auto fields = std::tuple{
        field("itemId", &ItemHealthDto::itemId),
        field("vaultId", &ItemHealthDto::vaultId),
        field("version", &ItemHealthDto::version),
        field("passwordLength", &ItemHealthDto::passwordLength),
        field("hasTotp", &ItemHealthDto::hasTotp),
        field("passwordDigest", &ItemHealthDto::passwordDigest),
        field("expiresAtMs", &ItemHealthDto::expiresAtMs),
    };
};

template<>
struct RecordTraits<CreateVaultOutput> {
    static constexpr std::string_view name = "CreateVaultOutput";
    static constexpr auto fields = std::tuple{field("auxText1", &CreateVaultOutput::auxText1),
                                              field("auxText2", &CreateVaultOutput::auxText2)};
};

template<>
struct RecordTraits<VaultInfoDto> {
    static constexpr std::string_view name = "VaultInfoDto";
    static constexpr auto fields = std::tuple{
        field("vaultId", &VaultInfoDto::vaultId),
        field("formatVersion", &VaultInfoDto::formatVersion),
        field("createdAt", &VaultInfoDto::createdAt),
        field("updatedAt", &VaultInfoDto::updatedAt),
        field("name", &VaultInfoDto::name),
        field("itemCount", &VaultInfoDto::itemCount),
        field("archivedCount", &VaultInfoDto::archivedCount),
        field("trashCount", &VaultInfoDto::trashCount),
    };
};

template<>
struct RecordTraits<ImportResultDto> {
    static constexpr std::string_view name = "ImportResultDto";
    static constexpr auto fields = std::tuple{
        field("imported", &ImportResultDto::imported),
        field("skipped", &ImportResultDto::skipped),
        field("warnings", &ImportResultDto::warnings),
    };
};

template<>
struct RecordTraits<ShareEnvelopeDto> {
    static constexpr std::string_view name = "ShareEnvelopeDto";
    static constexpr auto fields = std::tuple{
        field("envelope", &ShareEnvelopeDto::envelope),
        field("shareKey", &ShareEnvelopeDto::shareKey),
        field("auxValue", &ShareEnvelopeDto::auxValue),
    };
};

} // namespace pelmora::wire
