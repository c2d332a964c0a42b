// Reading a KeePass database (versions 3.1 and 4.x) into the items of an
// import. The container is opened first (header, key, payload); the entries
// are then taken from its XML.
#pragma once

#include "vault_core/transfer/import_batch.h"
#include "vault_core/transfer/kdbx_crypto.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::kdbx {

// What a database may ask for before it is refused: hostile files must not
// make the core spend minutes or gigabytes.
struct Limits {
    std::size_t maxFileBytes = std::size_t{256} << 20;
    std::uint64_t maxAesRounds = 300'000'000;
    std::uint64_t maxArgon2MemoryBytes = std::uint64_t{1} << 30;
    std::uint64_t maxArgon2Iterations = 100;
    std::uint32_t maxArgon2Parallelism = 64;
    std::size_t maxXmlBytes = std::size_t{512} << 20;
    std::size_t maxAttachmentBytes = std::size_t{50} << 20; // as for attachments added by hand
};

// Exactly the parts the person gave: an empty password is still a password.
struct Credentials {
    std::optional<std::string_view> password;
    std::optional<std::string_view> keyFile;
};

struct Content {
    std::uint16_t majorVersion = 0;
    SecretBytes xml;
    std::vector<SecretBytes> binaries; // 4.x: the inner header's attachment pool
    std::unique_ptr<InnerStream> stream; // null when protected values are plain
    std::string headerHash;              // SHA-256 of the outer header
};

// The 32-byte key a key file stands for, in every form KeePass knows.
SecretBytes keyFileKey(std::string_view file);

// Opens the container: a wrong password or key is invalidCredentials, a
// damaged payload corrupted, a cost or size above the limits invalidInput.
Content open(std::string_view file, const Credentials& credentials, const Limits& limits = {});

// The entries of an opened database as import items.
ImportBatch readEntries(Content& content, const Limits& limits = {});

inline ImportBatch readDatabase(std::string_view file, const Credentials& credentials, const Limits& limits = {})
{
    Content content = open(file, credentials, limits);
    return readEntries(content, limits);
}

// The text without surrounding blanks and line breaks, as a view into it.
std::string_view trimmedView(std::string_view s);

} // namespace pelmora::core::kdbx
