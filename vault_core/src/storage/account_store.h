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
    std::string salt;
    std::string wrappedKey;
};

struct AccountRecord {
    static constexpr int kFormat = 1;

    std::string accountId; // hex, not secret
    std::int64_t createdAt = 0;
    kdf::Params kdf;
    std::string salt;
    std::string masterWrap;
    std::string keyCheck;
    std::optional<RecoveryWrap> recovery;
    std::optional<std::string> hint;
    std::map<std::string, std::string> extensions;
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
