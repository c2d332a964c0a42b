// The sync configuration, kept in the account record: what the status shows
// in clear, and the backend's credentials sealed under the account key.
#pragma once

#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/crypto/secure_key.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmora::core::sync {

inline constexpr char kConfigRecord[] = "sync_config";
inline constexpr char kDeviceRecord[] = "sync_device_id";
// Where shared vaults travel, when not through the sync destination: a
// configuration of the same shape, its credentials sealed the same way.
inline constexpr char kSharingConfigRecord[] = "sharing_config";

struct Config {
    std::string provider; // "local_folder", "webdav", "s3", "lan", "dropbox", "onedrive"
    std::optional<std::string> folder;
    std::optional<std::string> webdavUrl;
    std::optional<std::string> webdavUser;
    std::optional<std::string> s3Bucket;
    std::optional<std::string> s3Region;
    std::optional<std::string> s3AccessKeyId;
    std::optional<std::string> s3Endpoint;
    // A cloud drive's account (or drive) id: the same folder of another
    // account is another destination.
    std::optional<std::string> cloudAccount;
    // Another computer's LAN source: its address and pinned certificate id.
    std::optional<std::string> lanHost;
    std::optional<std::uint16_t> lanPort;
    std::optional<std::string> lanCertificateId;
    std::string conflictPolicy = "lww";
    // The credentials, sealed under the account key; empty: none stored.
    std::string sealedSecret;
};

std::string encodeConfig(const Config& c);
// Corrupted when the record is damaged.
Config decodeConfig(const std::string& text);

// One secret (a password or secret key) sealed to this account and backend.
std::string sealSecret(const SecureKey& accountKey, const std::string& accountId, const std::string& provider,
                       const std::string& secret);
// None when nothing is stored or it no longer opens (the account key changed).
std::optional<SecretBytes> openSecret(const SecureKey& accountKey, const std::string& accountId,
                                      const std::string& provider, const std::string& sealed);

// The stored configuration with its credentials sealed again under a new
// account key; credentials that no longer open under the old one stay as
// they are.
std::string resealConfig(const std::string& accountId, const std::string& stored, const SecureKey& oldKey,
                         const SecureKey& newKey);

// What tells one destination from another: a state kept for one is never
// used against another.
std::string destinationIdentity(const Config& c);

// "lww" or "ask"; anything else is invalid input.
std::string checkPolicy(const std::optional<std::string>& policy);

} // namespace pelmora::core::sync
