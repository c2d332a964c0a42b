// What every importer produces: items ready for the vault, with the counts
// and warnings of what it could not take. Parsers fill it; commitImport writes
// it, so each format only has to read its own input.
#pragma once

#include "vault_core/core_error.h"
#include "vault_core/crypto/secret_bytes.h"

#include "bridge_wire/item_records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora::core {

class VaultDb;

struct ImportedAttachment {
    std::string fileName;
    std::string mimeType;
    SecretBytes data;
};

// An earlier version of an imported item, oldest first.
struct ImportedVersion {
    wire::ItemInput input;
    std::int64_t savedAt = 0; // ms since the epoch
};

struct ImportedItem {
    wire::ItemInput input;
    // Times the source kept (ms since the epoch); the import time otherwise.
    // Without a creation time the last change stands for it.
    std::optional<std::int64_t> createdAt;
    std::optional<std::int64_t> updatedAt;
    std::vector<ImportedVersion> history;
    std::vector<ImportedAttachment> attachments;
};

struct ImportBatch {
    std::vector<ImportedItem> items;
    std::uint32_t skipped = 0;
    // One per skipped or partly taken entry, naming the entry.
    std::vector<std::string> warnings;
    // What the items will take in memory, as counted by holdBytes.
    std::size_t heldBytes = 0;
};

// The most one import may hold: its items, every copy of an earlier version
// and every attachment counted. A small file that would expand past it is
// refused before the copies are made.
constexpr std::size_t kMaxImportBytes = std::size_t{256} << 20;
// Earlier versions kept per imported item, the newest (as the vault keeps).
constexpr std::size_t kImportHistoryKept = 50;

// Counts bytes the batch is about to hold; invalidInput once the total would
// pass kMaxImportBytes. Inline: every reader counts, and the readers are also
// built alone (the fuzzers).
inline void holdBytes(ImportBatch& batch, std::size_t bytes)
{
    if (bytes > kMaxImportBytes - batch.heldBytes)
        throw CoreError::invalidInput<R::importTooLargeInMemory>();
    batch.heldBytes += bytes;
}

// Tags only the person may set on their own items; anything arriving from
// outside loses them.
bool isReservedTag(const std::string& tag);
void stripReservedTags(std::vector<std::string>& tags);

// The health checks' verdict on an item's content, kept with the item
// (CoreContext::contentJudge).
using ImportJudge = std::function<std::optional<SecretBytes>(const wire::ItemDetail&)>;

// Writes every item of the batch into the vault in one transaction (all or
// nothing), reserved tags stripped, a missing list subtitle made as the
// application makes it, and reports the batch's counts. The batch's texts are
// wiped when it returns or throws. With a judge, each new item's verdict is
// kept in the same transaction, judged while its plaintext is at hand.
wire::ImportResultDto commitImport(VaultDb& vault, ImportBatch batch, std::int64_t now,
                                   const ImportJudge& judge = {});

} // namespace pelmora::core
