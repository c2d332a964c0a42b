// What the account's keys are bound to, shared by the session's sources.
// Internal to the session.
#pragma once

#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/storage/account_store.h"

#include <cstdint>
#include <map>
#include <string>

namespace pelmora::core::account_keys {

// Recovery keys are 25 characters of Crockford base32.
inline constexpr char kRecoveryAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t kRecoveryChars = 25;

inline constexpr char kKeyCheck[] = "pelmora key check";

// Format 2 binds the key-derivation settings: a record edited to other
// settings no longer opens.
inline std::string masterAd(const AccountRecord& a)
{
    if (a.format < 2)
        return aead::withNul({"pelmora/account-key/v1", a.accountId});
    return aead::withNul({"pelmora/account-key/v2", a.accountId, "argon2id13", std::to_string(a.kdf.opsLimit),
                          std::to_string(a.kdf.memLimit)});
}
inline std::string recoveryAd(const std::string& account)
{
    return aead::withNul({"pelmora/account-key-recovery/v1", account});
}
inline std::string recoveryPublicKeyAd(const std::string& account)
{
    return aead::withNul({"pelmora/recovery-public-key/v2", account});
}
inline std::string checkAd(const std::string& account) { return aead::withNul({"pelmora/key-check/v1", account}); }
// The key check of a record that keeps vault counters is sealed under its own
// binding: the counters cannot be dropped from the file while it stays.
inline std::string countedCheckAd(const std::string& account)
{
    return aead::withNul({"pelmora/key-check/v2", account, "vault-counters"});
}
inline std::string vaultKeyAd(const std::string& account, const std::string& vault)
{
    return aead::withNul({"pelmora/vault-key/v1", account, vault});
}
inline std::string vaultNameAd(const std::string& account, const std::string& vault)
{
    return aead::withNul({"pelmora/vault-name/v1", account, vault});
}
inline std::string countersAd(const std::string& account)
{
    return aead::withNul({"pelmora/vault-counters/v1", account});
}

std::string sealKeyCheck(const SecureKey& accountKey, const std::string& accountId, bool keepsCounters);

enum class KeyCheck { wrongKey, plain, keepsCounters };
// Which key check the record holds, when key is its account key.
KeyCheck openKeyCheck(const SecureKey& key, const AccountRecord& account);
// Throws corrupted when the record's key check says it keeps vault counters
// and they are gone, or when the key check does not open with its own key.
void requireCounters(const SecureKey& accountKey, const AccountRecord& account);

// Each vault's write generation, sealed under the account key.
std::string sealCounters(const SecureKey& accountKey, const std::string& accountId,
                         const std::map<std::string, std::uint64_t>& counters);
// Empty for an empty blob; corrupted when it does not open.
std::map<std::string, std::uint64_t> openCounters(const SecureKey& accountKey, const std::string& accountId,
                                                  const std::string& sealed);

} // namespace pelmora::core::account_keys
