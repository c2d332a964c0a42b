// Between the bridge's item records and what the store seals: the content
// blob (body and custom fields), the list-row meta, and the non-secret text
// the full-content search reads.
#pragma once

#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/storage/vault_db.h"

#include "bridge_wire/records.h"

#include <optional>
#include <string>
#include <vector>

namespace pelmora::core {

// The decrypted content of an item; wiped when it goes away.
struct ItemContent {
    wire::ItemBodyDto body;
    std::vector<wire::CustomFieldDto> customFields;
    ItemContent() = default;
    ItemContent(wire::ItemBodyDto b, std::vector<wire::CustomFieldDto> f)
        : body(std::move(b)), customFields(std::move(f))
    {
    }
    ~ItemContent();
    ItemContent(ItemContent&&) = default;
    ItemContent& operator=(ItemContent&&) = default;
};

// The snake-case kind name of a body ("login", "secure_note", … "custom_item").
std::string kindName(const wire::ItemBodyDto& body);

// The primary web host: a login's first URL that has one.
std::optional<std::string> primaryHost(const wire::ItemBodyDto& body);
// Whether an item of this kind name can have a primary host at all.
bool canHaveHost(std::string_view kind);

SecretBytes encodeContent(const wire::ItemBodyDto& body, const std::vector<wire::CustomFieldDto>& fields);
// Throws corrupted when the blob does not decode.
ItemContent decodeContent(std::string_view bytes, const std::string& itemId);
// The same for content someone outside wrote (a backup): texts that are not
// UTF-8 come back repaired, and `bytes` is written again to hold them.
ItemContent decodeRepairingContent(SecretBytes& bytes, const std::string& itemId);

// The row facts of an item written from this request; security flags as given.
ItemMeta metaFromInput(const wire::ItemInput& input);

// The search text of a stored item: its row facts and its content.
std::string searchTextOf(const ItemMeta& meta, const ItemContent& content);

// Keeps the match mode of every login URL whose text is unchanged.
wire::ItemBodyDto keepUrlMatchModes(const wire::ItemBodyDto& next, const wire::ItemBodyDto& stored);

wire::ItemSummary toSummary(const ItemHeader& header, const std::string& vaultId);
// The same, taking the header's texts instead of copying them.
wire::ItemSummary toSummary(ItemHeader&& header, const std::string& vaultId);
wire::ItemDetail toDetail(const ItemHeader& header, ItemContent content, const std::vector<AttachmentInfo>& attachments,
                          const std::string& vaultId);

} // namespace pelmora::core
