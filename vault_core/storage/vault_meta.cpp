/*
 * Wraps the key-value table vault_meta in prepared statements. Both private helpers return a
 * statement with its key already bound: the getters step it once and take column 0, while the put
 * methods bind the value as parameter 2 and run it.
 */
#include "vault_core/storage/vault_meta.h"

namespace pelmora::core {

sql::Statement VaultMeta::read(std::string_view key)
{
    auto s = db_.prepare("SELECT value FROM vault_meta WHERE key = ?");
    s.bind(1, key);
    return s;
}

sql::Statement VaultMeta::write(std::string_view key)
{
    // Parameter 2 is left unbound, so each caller must bind it before running. OR REPLACE lets a
    // second put overwrite the row, provided the key is unique in the table.
    auto s = db_.prepare("INSERT OR REPLACE INTO vault_meta(key, value) VALUES(?, ?)");
    s.bind(1, key);
    return s;
}

std::optional<std::int64_t> VaultMeta::number(std::string_view key)
{
    auto s = read(key);
    if (!s.step())
        return std::nullopt;
    return s.int64(0);
}

std::optional<std::string> VaultMeta::text(std::string_view key)
{
    auto s = read(key);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

std::optional<std::string> VaultMeta::bytes(std::string_view key)
{
    auto s = read(key);
    if (!s.step())
        return std::nullopt;
    return std::string(s.blob(0));
}

void VaultMeta::putNumber(std::string_view key, std::int64_t value)
{
    write(key).bind(2, value).run();
}

void VaultMeta::putText(std::string_view key, std::string_view value)
{
    write(key).bind(2, value).run();
}

void VaultMeta::putBytes(std::string_view key, std::string_view value)
{
    write(key).bindBlob(2, value).run();
}

void VaultMeta::erase(std::string_view key)
{
    auto s = db_.prepare("DELETE FROM vault_meta WHERE key = ?");
    s.bind(1, key).run();
}

} // namespace pelmora::core
