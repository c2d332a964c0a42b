// The account record: key-derivation settings, the account key wrapped under
// the master password (and optionally under a recovery key), a key check, the
// password hint and opaque extension records of other core parts.
#pragma once

#include "vault_core/crypto/kdf.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pelmora::core {

struct RecoveryWrap {
    // 1: the account key wrapped under a key hashed from the recovery key.
    // 2: the account key sealed to a key pair derived from the recovery key,
    //    so a new account key can be sealed to it without the recovery key;
    //    the public key is authenticated under the account key.
    int version = 2;
    std::string salt;
    std::string wrappedKey;
    std::string publicKey;
    std::string publicKeyMac;
};

struct AccountRecord {
    // 2: key-derivation settings bound into the master wrap; vault counters.
    static constexpr int kFormat = 2;

    int format = kFormat; // as loaded
    std::string accountId; // hex, not secret
    std::int64_t createdAt = 0;
    kdf::Params kdf;
    std::string salt;
    std::string masterWrap;
    std::string keyCheck;
    std::optional<RecoveryWrap> recovery;
    std::optional<std::string> hint;
    std::map<std::string, std::string> extensions;
    // Each vault's write generation, sealed under the account key; empty
    // until the first vault is opened.
    std::string vaultCounters;
};

class AccountStore {
public:
    explicit AccountStore(std::filesystem::path path) : path_(std::move(path)) {}

    bool exists() const;
    // None when there is no account. Throws corrupted / unsupportedSchema.
    std::optional<AccountRecord> load() const;
    void save(const AccountRecord& record) const;
    void remove() const;

private:
    std::filesystem::path path_;
};

} // namespace pelmora::core
