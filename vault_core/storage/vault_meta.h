// The vault file's records of its own: its format, id, wrapped keys, times,
// sealed name, the manifest's top record and the passes' markers, one row
// each of the table vault_meta, read and written only through here.
#pragma once

#include "vault_core/storage/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::core {

// The records' keys; the passes name their markers themselves.
namespace metakey {
inline constexpr std::string_view format = "format";
inline constexpr std::string_view vaultId = "vault_id";
inline constexpr std::string_view vaultKey = "vault_key";
inline constexpr std::string_view vaultKeyNext = "vault_key_next";
inline constexpr std::string_view createdAt = "created_at";
inline constexpr std::string_view updatedAt = "updated_at";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view manifest = "manifest";
inline constexpr std::string_view compactedItems = "compacted_items";
inline constexpr std::string_view firstRows = "first_rows";
} // namespace metakey

// Each record is stored as what it is (a number, a text or bytes), and read
// back the same way; none when the file has no such record.
class VaultMeta {
public:
    explicit VaultMeta(sql::Database& db) : db_(db) {}

    std::optional<std::int64_t> number(std::string_view key);
    std::optional<std::string> text(std::string_view key);
    std::optional<std::string> bytes(std::string_view key);

    // Each replaces the record under `key`.
    void putNumber(std::string_view key, std::int64_t value);
    void putText(std::string_view key, std::string_view value);
    void putBytes(std::string_view key, std::string_view value);
    void erase(std::string_view key);

private:
    sql::Statement read(std::string_view key);
    sql::Statement write(std::string_view key);

    sql::Database& db_;
};

} // namespace pelmora::core
