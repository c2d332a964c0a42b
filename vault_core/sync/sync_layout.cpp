/*
 * Turns sync state into the names and bytes of objects at a destination and back again. The path
 * functions build names from ids they have checked, and the listing functions recover device and
 * vault ids from such names. Manifests, items and attachments are sealed under the vault key with
 * associated data naming their place, so opening one takes the same ids that sealed it. A keyring
 * is encoded unsealed: openKeyring gets the account key from the master password, and vaultKeyOf
 * then uses that key to unwrap the vault key. Each encoder and its decoder must keep the same
 * field order.
 */
#include "vault_core/sync/sync_layout.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/session/account_keys.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"

#include <sodium.h>

#include <set>
#include <tuple>

namespace pelmora::core::sync {

namespace {

// 2: entries carry their attachments; items their saved versions and attachments.
constexpr std::uint8_t kManifestFormat = 2;
// This byte sits inside the sealed bytes, so openItem can check it only after decryption. A change
// to the field order needs a new number.
constexpr std::uint8_t kItemFormat = 2;
constexpr std::uint8_t kKeyringFormat = 1;
constexpr char kManifestSuffix[] = ".sync.manifest";

// Associated data is authenticated but not stored in the sealed bytes, so both sides must build
// the same strings. The leading label differs for each kind of object, so a manifest can't be
// opened as an item even under the same vault key.
std::string manifestAd(const std::string& vaultId, const std::string& deviceId)
{
    return aead::withNul({"pelmora/sync-manifest/v1", vaultId, deviceId});
}
// With the revision bound in, a blob copied over another revision of the same item does not open.
std::string itemAd(const std::string& vaultId, const std::string& itemId, const std::string& revision)
{
    return aead::withNul({"pelmora/sync-item/v1", vaultId, itemId, revision});
}
std::string attachmentAd(const std::string& vaultId, const std::string& itemId, const std::string& attachmentId,
                         const std::string& revision)
{
    return aead::withNul({"pelmora/sync-attachment/v1", vaultId, itemId, attachmentId, revision});
}
// The order and text form of these parts are part of the format: changing either makes every mac
// already written fail. Salt and wrapped keys are raw bytes, so they go in as hex, which cannot
// contain a NUL.
std::string keyringAd(const Keyring& k)
{
    return aead::withNul({"pelmora/sync-keyring/v1", k.accountId, std::to_string(k.accountFormat),
                          std::to_string(k.kdf.opsLimit), std::to_string(k.kdf.memLimit), files::toHex(k.salt),
                          files::toHex(k.masterWrap), k.vaultId, files::toHex(k.wrappedVaultKey)});
}

// Ids become path segments, so the path functions call this before they join anything.
void requireId(const std::string& id)
{
    if (!files::isValidId(id))
        throw CoreError::invalidInput<R::invalidId>();
}

} // namespace

// A BLAKE2b hash of the account id, keyed with the label. 16 bytes of output give 32 hex digits,
// so the name is 34 characters with "a_".
std::string accountNamespace(const std::string& accountId)
{
    // Changing the label would move every account to a different folder. Without its NUL it is 30
    // bytes long, within the 16 to 64 that libsodium takes as a key.
    static constexpr char kLabel[] = "pelmora/sync-account-folder/v1";
    unsigned char out[16];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(accountId.data()), accountId.size(),
                       reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1);
    return "a_" + files::toHex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

// Checks the shape only: "a_" and then 32 lowercase hex digits. Uppercase digits are refused,
// matching what accountNamespace is expected to write.
bool isAccountNamespace(std::string_view name)
{
    return name.size() == 34 && name.starts_with("a_") &&
           name.find_first_not_of("0123456789abcdef", 2) == std::string_view::npos;
}

// The result ends in a slash, and the path functions below append to it without adding one.
std::string vaultPrefix(const std::string& accountNs, const std::string& vaultId)
{
    if (!isAccountNamespace(accountNs))
        throw CoreError::invalidInput<R::invalidAccountFolder>();
    requireId(vaultId);
    return std::string(kRoot) + "/" + accountNs + "/" + vaultId + "/";
}
std::string legacyVaultPrefix(const std::string& vaultId)
{
    requireId(vaultId);
    return std::string(kRoot) + "/" + vaultId + "/";
}
std::string manifestPrefix(const std::string& vaultFolder) { return vaultFolder + "manifests/"; }
std::string manifestPath(const std::string& vaultFolder, const std::string& deviceId)
{
    requireId(deviceId);
    return manifestPrefix(vaultFolder) + deviceId + kManifestSuffix;
}
// keyringsInListing looks for this same folder name and ending, so they must change together.
std::string keyringPath(const std::string& vaultFolder, const std::string& deviceId)
{
    requireId(deviceId);
    return vaultFolder + "keyrings/" + deviceId + ".keyring";
}
std::string blobPath(const std::string& vaultFolder, const std::string& itemId, const std::string& revision)
{
    requireId(itemId);
    requireId(revision);
    return vaultFolder + "items/" + itemId + "/" + revision + ".blob";
}
std::string attachmentPath(const std::string& vaultFolder, const std::string& itemId,
                           const std::string& attachmentId, const std::string& revision)
{
    requireId(itemId);
    requireId(attachmentId);
    requireId(revision);
    return vaultFolder + "attachments/" + itemId + "/" + attachmentId + "/" + revision + ".blob";
}
// The kind is told from the folder name between slashes, so this expects a full object path. An
// attachment gets 51 MiB, which leaves 1 MiB above the 50 MiB limit for what sealing adds.
std::uint64_t maxObjectBytes(std::string_view path)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    if (path.find("/keyrings/") != std::string_view::npos)
        return 1 * MiB;
    if (path.find("/attachments/") != std::string_view::npos)
        return 51 * MiB; // attachments are limited to 50 MiB
    // Item versions with their saved versions, manifests, and anything else.
    return 64 * MiB;
}
// The device id is not checked here; blobPath and attachmentPath check the whole revision when it
// becomes part of a name.
std::string newRevision(const std::string& deviceId) { return deviceId + "_" + randomId("", 16); }

std::optional<std::string> deviceOfManifest(const std::string& vaultFolder, const std::string& path)
{
    const std::string prefix = manifestPrefix(vaultFolder);
    if (!path.starts_with(prefix) || !path.ends_with(kManifestSuffix))
        return std::nullopt;
    // The subtraction cannot wrap: the prefix ends in a slash and the suffix has none, so the two
    // cannot overlap. The suffix is 14 characters, as sizeof also counts the NUL. With a
    // 12-character prefix, a 28-character path leaves a 2-character id.
    std::string id = path.substr(prefix.size(), path.size() - prefix.size() - (sizeof(kManifestSuffix) - 1));
    if (!files::isValidId(id))
        return std::nullopt;
    return id;
}

// Paths that fit neither layout are skipped without an error. A vault with keyrings from several
// devices yields one spot for each, in listing order.
std::vector<KeyringSpot> keyringsInListing(const std::vector<std::string>& paths)
{
    std::vector<KeyringSpot> out;
    const std::string root = std::string(kRoot) + "/";
    for (const auto& p : paths) {
        if (!p.starts_with(root) || !p.ends_with(".keyring"))
            continue;
        std::vector<std::string> parts;
        // Splits what follows the root at each slash. The last part has no slash after it, so it
        // is added before the loop ends.
        for (std::size_t at = root.size();;) {
            const std::size_t slash = p.find('/', at);
            parts.push_back(p.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
            if (slash == std::string::npos)
                break;
            at = slash + 1;
        }
        // <account>/<vault>/keyrings/<device>.keyring, or the earlier
        // <vault>/keyrings/<device>.keyring.
        KeyringSpot spot;
        // Four parts count only when the first has the shape of an account folder; otherwise they
        // fall through to the size test and are skipped.
        if (parts.size() == 4 && isAccountNamespace(parts[0]))
            spot.accountNs = parts[0];
        else if (parts.size() != 3)
            continue;
        // Index of the vault part: 1 behind an account folder, 0 in the earlier layout. The folder
        // name and the file follow at v + 1 and v + 2.
        const std::size_t v = spot.accountNs.empty() ? 0 : 1;
        const std::string& file = parts[v + 2];
        // The path ends in ".keyring", which has no slash, so the last part holds at least those 8
        // characters and the subtraction cannot wrap.
        if (parts[v + 1] != "keyrings" || !files::isValidId(parts[v]) ||
            !files::isValidId(file.substr(0, file.size() - 8)))
            continue;
        spot.vaultId = parts[v];
        spot.path = p;
        out.push_back(std::move(spot));
    }
    return out;
}

// The fields are compared in turn, so lv 3 beats lv 2 even with an earlier updatedAt. Equal
// entries rank above each other in neither direction.
bool ranksAbove(const Entry& a, const Entry& b)
{
    return std::tie(a.lv, a.updatedAt, a.revision) > std::tie(b.lv, b.updatedAt, b.revision);
}

void writeEntry(bin::Writer& w, const Entry& e)
{
    w.str(e.revision);
    w.u32(e.lv);
    w.i64(e.updatedAt);
    // Bit 0 is trashed and bit 1 is gone, so an entry with both writes 3.
    w.u8(static_cast<std::uint8_t>((e.trashed ? 1 : 0) | (e.gone ? 2 : 0)));
    w.u32(static_cast<std::uint32_t>(e.attachments.size()));
    // The map is sorted by attachment id, so equal entries always encode to the same bytes.
    for (const auto& [att, rev] : e.attachments) {
        w.str(att);
        w.str(rev);
    }
}

// Leaves the entry's own revision unchecked, because whether it must be valid depends on gone;
// decodeManifest decides that.
Entry readEntry(bin::Reader& r)
{
    Entry e;
    e.revision = r.str();
    e.lv = r.u32();
    e.updatedAt = r.i64();
    const std::uint8_t flags = r.u8();
    e.trashed = flags & 1;
    e.gone = flags & 2;
    const std::uint32_t n = r.u32();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string att = r.str();
        std::string rev = r.str();
        if (!files::isValidId(att) || !files::isValidId(rev))
            throw CoreError::corrupted<R::syncEntryBadAttachment>();
        e.attachments.emplace(std::move(att), std::move(rev));
    }
    return e;
}

std::string encodeManifest(const Manifest& m)
{
    bin::Writer w;
    w.u8(kManifestFormat);
    w.u32(static_cast<std::uint32_t>(m.size()));
    for (const auto& [id, e] : m) {
        w.str(id);
        writeEntry(w, e);
    }
    return std::move(w.buffer());
}

Manifest decodeManifest(std::string_view bytes)
{
    bin::Reader r(bytes, "sync manifest");
    if (r.u8() != kManifestFormat)
        throw CoreError::corrupted<R::syncManifestUnknownFormat>();
    const std::uint32_t n = r.u32();
    Manifest m;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string id = r.str();
        Entry e = readEntry(r);
        // A gone entry has no blob to fetch, so its revision need not be usable in a path.
        if (!files::isValidId(id) || (!e.gone && !files::isValidId(e.revision)))
            throw CoreError::corrupted<R::syncManifestBadId>();
        // emplace keeps the first entry if an item id appears twice.
        m.emplace(std::move(id), std::move(e));
    }
    return m;
}

std::string sealManifest(const SecureKey& vaultKey, const std::string& vaultId, const std::string& deviceId,
                         const std::string& plain)
{
    return aead::seal(vaultKey, plain, manifestAd(vaultId, deviceId));
}

// deviceId is the device that wrote the manifest, not the one reading it. A manifest stored under
// another device's name fails to open.
Manifest openManifest(const SecureKey& vaultKey, const std::string& vaultId, const std::string& deviceId,
                      std::string_view sealed)
{
    const SecretBytes plain = aead::open(vaultKey, sealed, manifestAd(vaultId, deviceId), "sync manifest", deviceId);
    return decodeManifest(plain.str());
}

std::string sealItem(const SecureKey& vaultKey, const std::string& vaultId, const std::string& itemId,
                     const std::string& revision, const ItemVersion& v)
{
    bin::Writer w;
    w.u8(kItemFormat);
    w.u32(v.lv);
    w.i64(v.createdAt);
    w.i64(v.updatedAt);
    // Each optional time is a flag followed by a value, with 0 standing in when there is none. The
    // flag keeps a real time of 0 apart from no time.
    w.boolean(v.archivedAt.has_value());
    w.i64(v.archivedAt.value_or(0));
    w.boolean(v.deletedAt.has_value());
    w.i64(v.deletedAt.value_or(0));
    std::string meta = serializeMeta(v.meta);
    w.str(meta);
    // The serialized meta is a plain copy of the item's data, so it is wiped as soon as the writer
    // has it.
    wipe(meta);
    w.str(v.content.str());
    w.u32(v.localVersion);
    w.u32(static_cast<std::uint32_t>(v.history.size()));
    for (const SavedVersion& h : v.history) {
        // Version and savedAt are written once for each saved version; openItem fills both the
        // history info and the item header from them.
        w.u32(h.info.version);
        w.i64(h.info.savedAt);
        w.str(h.info.reason);
        w.i64(h.item.header.createdAt);
        std::string hm = serializeMeta(h.item.header.meta);
        w.str(hm);
        wipe(hm);
        w.str(h.item.content.str());
    }
    w.u32(static_cast<std::uint32_t>(v.attachments.size()));
    for (const AttachmentRef& a : v.attachments) {
        w.str(a.info.id);
        w.str(a.info.fileName);
        w.str(a.info.mimeType);
        w.i64(a.info.size);
        w.i64(a.info.createdAt);
        w.str(a.revision);
    }
    std::string sealed = aead::seal(vaultKey, w.buffer(), itemAd(vaultId, itemId, revision));
    // The buffer still holds the whole item unsealed, so it is wiped once the sealed copy exists.
    wipe(w.buffer());
    return sealed;
}

ItemVersion openItem(const SecureKey& vaultKey, const std::string& vaultId, const std::string& itemId,
                     const std::string& revision, std::string_view sealed)
{
    const SecretBytes plain = aead::open(vaultKey, sealed, itemAd(vaultId, itemId, revision), "synced item", itemId);
    bin::Reader r(plain.str(), "synced item");
    if (r.u8() != kItemFormat)
        throw CoreError::corrupted<R::syncedItemUnknownFormat>();
    ItemVersion v;
    v.lv = r.u32();
    v.createdAt = r.i64();
    v.updatedAt = r.i64();
    const bool archived = r.boolean();
    // Read even when the flag is false, since sealItem always writes the value; skipping it would
    // shift every later field.
    const std::int64_t archivedAt = r.i64();
    if (archived)
        v.archivedAt = archivedAt;
    const bool deleted = r.boolean();
    const std::int64_t deletedAt = r.i64();
    if (deleted)
        v.deletedAt = deletedAt;
    std::string meta = r.str();
    v.meta = parseMeta(meta);
    wipe(meta);
    v.content = SecretBytes(r.str());
    v.localVersion = r.u32();
    const std::uint32_t saved = r.u32();
    for (std::uint32_t i = 0; i < saved; ++i) {
        SavedVersion h;
        h.info.version = r.u32();
        h.info.savedAt = r.i64();
        h.info.reason = r.str();
        // The item id is not in the blob's fields. It comes from the caller, and the associated
        // data has already tied the blob to it.
        h.item.header.id = itemId;
        h.item.header.version = h.info.version;
        h.item.header.updatedAt = h.info.savedAt;
        h.item.header.createdAt = r.i64();
        std::string hm = r.str();
        h.item.header.meta = parseMeta(hm);
        wipe(hm);
        h.item.content = SecretBytes(r.str());
        v.history.push_back(std::move(h));
    }
    const std::uint32_t attached = r.u32();
    for (std::uint32_t i = 0; i < attached; ++i) {
        AttachmentRef a;
        a.info.id = r.str();
        a.info.fileName = r.str();
        a.info.mimeType = r.str();
        a.info.size = r.i64();
        a.info.createdAt = r.i64();
        a.revision = r.str();
        // Both ids are later needed to build the attachment's path, so a bad one is refused here.
        if (!files::isValidId(a.info.id) || !files::isValidId(a.revision))
            throw CoreError::corrupted<R::syncedItemBadAttachment>();
        v.attachments.push_back(std::move(a));
    }
    return v;
}

std::string sealAttachment(const SecureKey& vaultKey, const std::string& vaultId, const std::string& itemId,
                           const std::string& attachmentId, const std::string& revision, std::string_view data)
{
    return aead::seal(vaultKey, data, attachmentAd(vaultId, itemId, attachmentId, revision));
}

SecretBytes openAttachment(const SecureKey& vaultKey, const std::string& vaultId, const std::string& itemId,
                           const std::string& attachmentId, const std::string& revision, std::string_view sealed)
{
    return aead::open(vaultKey, sealed, attachmentAd(vaultId, itemId, attachmentId, revision), "synced attachment",
                      attachmentId);
}

// Only whether an item is archived or deleted counts, not when: archived at 100 and at 200 compare
// as the same. lv, history and attachments take no part.
bool sameVersion(const ItemVersion& a, const ItemVersion& b)
{
    std::string ma = serializeMeta(a.meta);
    std::string mb = serializeMeta(b.meta);
    const bool same = ma == mb && a.content.str() == b.content.str() && a.archivedAt.has_value() == b.archivedAt.has_value() &&
                      a.deletedAt.has_value() == b.deletedAt.has_value();
    wipe(ma);
    wipe(mb);
    return same;
}

// Call this last. The mac covers the other fields, so changing one of them afterwards makes
// openKeyring fail. The sealed message is empty because only the associated data needs proving.
void signKeyring(const SecureKey& accountKey, Keyring& k) { k.mac = aead::seal(accountKey, "", keyringAd(k)); }

std::string encodeKeyring(const Keyring& k)
{
    bin::Writer w;
    w.u8(kKeyringFormat);
    w.str(k.accountId);
    w.u32(static_cast<std::uint32_t>(k.accountFormat));
    w.i64(static_cast<std::int64_t>(k.kdf.opsLimit));
    w.i64(static_cast<std::int64_t>(k.kdf.memLimit));
    w.str(k.salt);
    w.str(k.masterWrap);
    w.str(k.vaultId);
    w.str(k.wrappedVaultKey);
    w.str(k.mac);
    return std::move(w.buffer());
}

// Nothing here proves the fields genuine. That waits for openKeyring, because the mac can be
// checked only with the account key.
Keyring decodeKeyring(std::string_view bytes)
{
    bin::Reader r(bytes, "sync keyring");
    if (r.u8() != kKeyringFormat)
        throw CoreError::corrupted<R::syncKeyringUnknownFormat>();
    Keyring k;
    k.accountId = r.str();
    k.accountFormat = static_cast<int>(r.u32());
    k.kdf.opsLimit = static_cast<std::uint64_t>(r.i64());
    k.kdf.memLimit = static_cast<std::uint64_t>(r.i64());
    k.salt = r.str();
    k.masterWrap = r.str();
    k.vaultId = r.str();
    k.wrappedVaultKey = r.str();
    k.mac = r.str();
    if (!files::isValidId(k.vaultId))
        throw CoreError::corrupted<R::syncKeyringVaultInvalid>();
    return k;
}

SecureKey openKeyring(const Keyring& k, const std::string& masterPassword, const kdf::Params& floor)
{
    // Settings outside the bounds are refused before anything is derived.
    if (!kdf::withinBounds(k.kdf, floor) || k.salt.size() != kdf::kSaltSize)
        throw CoreError::corrupted<R::syncKeyringKdfOutOfBounds>();
    // masterAd takes an account record, so one is filled in from the keyring's own fields.
    AccountRecord a;
    a.format = k.accountFormat;
    a.accountId = k.accountId;
    a.kdf = k.kdf;
    const SecureKey master = kdf::derive(masterPassword, k.salt, k.kdf);
    SecureKey accountKey = aead::unwrapKey(master, k.masterWrap, account_keys::masterAd(a));
    if (accountKey.empty())
        throw CoreError::invalidCredentials();
    // Called for its check alone: the sealed text is empty, so the result is dropped.
    aead::open(accountKey, k.mac, keyringAd(k), "sync keyring");
    return accountKey;
}

// Takes the account key that openKeyring returned. The password has been proven by then, so a wrap
// that does not open is reported as corrupted, not as wrong credentials.
SecureKey vaultKeyOf(const Keyring& k, const SecureKey& accountKey)
{
    SecureKey key = aead::unwrapKey(accountKey, k.wrappedVaultKey, account_keys::vaultKeyAd(k.accountId, k.vaultId));
    if (key.empty())
        throw CoreError::corrupted<R::syncKeyringKeyDoesNotOpen>();
    return key;
}

void requireKeyringKdf(const kdf::Params& keyring, const kdf::Params& unlock)
{
    // Each limit must hold by itself, so more operations do not make up for less memory. Equal
    // settings pass.
    if (keyring.opsLimit < unlock.opsLimit || keyring.memLimit < unlock.memLimit)
        throw CoreError::invalidInput<R::keyringKdfWeak>();
}

} // namespace pelmora::core::sync
