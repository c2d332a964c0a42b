// What a vault looks like at a sync destination. Each account keeps its
// vaults in a folder of its own, so accounts sharing a destination never see
// or touch each other's objects. Every device writes only objects whose names
// carry its own id, so no two devices ever write the same object:
//   pelmora-sync/<account>/<vault>/items/<item>/<revision>.blob   one item version
//   pelmora-sync/<account>/<vault>/attachments/<item>/<attachment>/<revision>.blob
//                                                          an attachment's bytes
//   pelmora-sync/<account>/<vault>/manifests/<device>.sync.manifest  a device's view
//   pelmora-sync/<account>/<vault>/keyrings/<device>.keyring         keys for set-up
// <account> is derived from the account id (accountNamespace). Earlier
// versions kept everything at pelmora-sync/<vault>/; that place is still read
// (never written) so existing destinations carry on.
// A revision is "<device>_<random>". Blobs and manifests are sealed under the
// vault key and bound to vault, item and revision (or device); the keyring
// carries the account's master-password wrap of the account key and the vault
// key wrapped under the account key, so a new device holding the master
// password can open the rest.
#pragma once

#include "vault_core/crypto/kdf.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/vault_db.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::core::sync {

inline constexpr char kRoot[] = "pelmora-sync";

// The folder of an account at a destination: "a_" and 32 hex digits, a hash
// of the account id under a fixed label. Stable for the account's life (a
// password change or recovery keeps it) and computable before any key is
// open, so a new device finds its vaults once a keyring tells the account.
std::string accountNamespace(const std::string& accountId);
bool isAccountNamespace(std::string_view name);

// A vault's folder ("pelmora-sync/<account>/<vault>/"), and the place earlier
// versions used ("pelmora-sync/<vault>/"). The paths below take either.
std::string vaultPrefix(const std::string& accountNs, const std::string& vaultId);
std::string legacyVaultPrefix(const std::string& vaultId);
std::string manifestPrefix(const std::string& vaultFolder);  // ".../manifests/"
std::string manifestPath(const std::string& vaultFolder, const std::string& deviceId);
std::string keyringPath(const std::string& vaultFolder, const std::string& deviceId);
std::string blobPath(const std::string& vaultFolder, const std::string& itemId, const std::string& revision);
std::string attachmentPath(const std::string& vaultFolder, const std::string& itemId,
                           const std::string& attachmentId, const std::string& revision);
// The most bytes an object at `path` may hold: what the core itself writes
// there (an attachment of the largest size, an item with its saved versions,
// a manifest of a very large vault) with room to spare. A destination refuses
// anything larger before reading it whole.
std::uint64_t maxObjectBytes(std::string_view path);
// A new revision name for this device.
std::string newRevision(const std::string& deviceId);
// The device id of a listed manifest path of this vault folder; none for
// anything else (or an id that is not one of ours).
std::optional<std::string> deviceOfManifest(const std::string& vaultFolder, const std::string& path);

// A keyring found in a listing of kRoot, in either layout.
struct KeyringSpot {
    std::string accountNs; // empty: the earlier layout
    std::string vaultId;
    std::string path;
};
std::vector<KeyringSpot> keyringsInListing(const std::vector<std::string>& paths);

// One item's state in a device's manifest.
struct Entry {
    std::string revision;
    std::uint32_t lv = 0;        // logical version: one more than what it replaced
    std::int64_t updatedAt = 0;
    bool trashed = false;
    bool gone = false;           // permanently deleted: no blob
    // The version's attachments: attachment id -> revision of its bytes,
    // written once by the first device that had them.
    std::map<std::string, std::string> attachments;
    bool operator==(const Entry&) const = default;
};
// Orders versions of one item: higher logical version, then later change,
// then revision name. Every device picks the same winner.
bool ranksAbove(const Entry& a, const Entry& b);

using Manifest = std::map<std::string, Entry>; // item id -> entry

std::string encodeManifest(const Manifest& m);
Manifest decodeManifest(std::string_view bytes);
std::string sealManifest(const SecureKey& vaultKey, const std::string& vaultId, const std::string& deviceId,
                         const std::string& plain);
Manifest openManifest(const SecureKey& vaultKey, const std::string& vaultId, const std::string& deviceId,
                      std::string_view sealed);

// Writes and reads an entry as manifests and the sync state keep it.
void writeEntry(bin::Writer& w, const Entry& e);
Entry readEntry(bin::Reader& r);

struct AttachmentRef {
    AttachmentInfo info;
    std::string revision;
};
struct SavedVersion {
    HistoryInfo info;
    ItemFull item;
};

// One item version as a blob carries it, with the writer's saved versions
// of the item and its attachments (their bytes are blobs of their own).
struct ItemVersion {
    ItemMeta meta;
    SecretBytes content;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::optional<std::int64_t> archivedAt;
    std::optional<std::int64_t> deletedAt;
    std::uint32_t lv = 0;
    std::uint32_t localVersion = 0; // the writer's own version number
    std::vector<SavedVersion> history;
    std::vector<AttachmentRef> attachments;
};
std::string sealItem(const SecureKey& vaultKey, const std::string& vaultId, const std::string& itemId,
                     const std::string& revision, const ItemVersion& v);
// Corrupted when the blob was changed or belongs to another vault, item or
// revision.
ItemVersion openItem(const SecureKey& vaultKey, const std::string& vaultId, const std::string& itemId,
                     const std::string& revision, std::string_view sealed);
// An attachment's bytes, bound to vault, item, attachment and revision.
std::string sealAttachment(const SecureKey& vaultKey, const std::string& vaultId, const std::string& itemId,
                           const std::string& attachmentId, const std::string& revision, std::string_view data);
SecretBytes openAttachment(const SecureKey& vaultKey, const std::string& vaultId, const std::string& itemId,
                           const std::string& attachmentId, const std::string& revision, std::string_view sealed);
// Same content, meta and state (not the times of the copy).
bool sameVersion(const ItemVersion& a, const ItemVersion& b);

struct Keyring {
    std::string accountId;
    int accountFormat = 2;
    kdf::Params kdf;
    std::string salt;
    std::string masterWrap;      // the account key under the master password
    std::string vaultId;
    std::string wrappedVaultKey; // the vault key under the account key
    std::string mac;             // an empty seal under the account key over the rest
};
// Fills mac.
void signKeyring(const SecureKey& accountKey, Keyring& k);
std::string encodeKeyring(const Keyring& k);
Keyring decodeKeyring(std::string_view bytes);
// The account key from the master password; invalidCredentials when the
// password does not open it, corrupted when the keyring was altered.
SecureKey openKeyring(const Keyring& k, const std::string& masterPassword, const kdf::Params& floor);
SecureKey vaultKeyOf(const Keyring& k, const SecureKey& accountKey);

// A keyring others can read is as costly to guess from as unlocking: throws
// invalidInput when its settings are below unlock in any part.
void requireKeyringKdf(const kdf::Params& keyring, const kdf::Params& unlock);

} // namespace pelmora::core::sync
