// The vault's manifest: what every item row should hold in clear (version and
// state), kept in 64 buckets each sealed under the vault key, and a top record
// sealing the write generation and a hash of every bucket. A write reseals the
// buckets it touched and the top record; opening checks them all and then
// compares every row with its entry.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/bin.h"

#include <sodium.h>

#include <algorithm>
#include <unordered_set>

namespace pelmora::core {

namespace {

constexpr std::size_t kHashSize = 32;

std::string topAd(const std::string& vault) { return aead::withNul({"pelmora/manifest/v1", vault, "top"}); }

std::string bucketAd(const std::string& vault, std::size_t bucket)
{
    return aead::withNul({"pelmora/manifest/v1", vault, "bucket", std::to_string(bucket)});
}

std::string hashOf(std::string_view blob)
{
    std::string out(kHashSize, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                       reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), nullptr, 0);
    return out;
}

void optI64(bin::Writer& w, const std::optional<std::int64_t>& v)
{
    w.boolean(v.has_value());
    w.i64(v.value_or(0));
}

std::optional<std::int64_t> optI64(bin::Reader& r)
{
    const bool present = r.boolean();
    const std::int64_t v = r.i64();
    return present ? std::optional<std::int64_t>(v) : std::nullopt;
}

} // namespace

std::size_t VaultDb::bucketOf(std::string_view id)
{
    // FNV-1a: fixed for the life of the format, unlike std::hash.
    std::uint32_t h = 2166136261u;
    for (const char c : id) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h % kManifestBuckets;
}

void VaultDb::writeManifestLocked(const std::set<std::size_t>& buckets, std::uint64_t generation)
{
    if (!buckets.empty()) {
        std::vector<std::vector<std::pair<const std::string*, const ManifestEntry*>>> byBucket(kManifestBuckets);
        for (const auto& [id, entry] : manifest_) {
            const std::size_t b = bucketOf(id);
            if (buckets.count(b))
                byBucket[b].emplace_back(&id, &entry);
        }
        auto put = db_.prepare("INSERT OR REPLACE INTO manifest(bucket, body) VALUES(?, ?)");
        for (const std::size_t b : buckets) {
            auto& entries = byBucket[b];
            std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return *x.first < *y.first; });
            bin::Writer w;
            w.u32(static_cast<std::uint32_t>(entries.size()));
            for (const auto& [id, e] : entries) {
                w.str(*id);
                w.u32(e->version);
                w.i64(e->createdAt);
                w.i64(e->updatedAt);
                optI64(w, e->lastUsedAt);
                optI64(w, e->archivedAt);
                optI64(w, e->deletedAt);
            }
            const std::string sealed = aead::seal(key_, w.buffer(), bucketAd(vaultId_, b));
            bucketHashes_[b] = hashOf(sealed);
            put.bind(1, static_cast<std::int64_t>(b)).bindBlob(2, sealed).run();
            put.reset();
        }
    }
    bin::Writer top;
    top.i64(static_cast<std::int64_t>(generation));
    for (const auto& h : bucketHashes_)
        top.str(h);
    auto put = db_.prepare("INSERT OR REPLACE INTO vault_meta(key, value) VALUES('manifest', ?)");
    put.bindBlob(1, aead::seal(key_, top.buffer(), topAd(vaultId_))).run();
    generation_ = generation;
}

void VaultDb::loadManifestLocked()
{
    const std::string what = "the manifest of vault " + vaultId_;
    auto t = db_.prepare("SELECT value FROM vault_meta WHERE key = 'manifest'");
    if (!t.step())
        throw CoreError::corrupted(what + " is missing");
    std::array<std::string, kManifestBuckets> hashes;
    std::uint64_t generation = 0;
    {
        SecretBytes plain = aead::open(key_, t.blob(0), topAd(vaultId_), what);
        bin::Reader r(plain.str(), what);
        generation = static_cast<std::uint64_t>(r.i64());
        for (auto& h : hashes)
            h = r.str();
    }
    std::unordered_map<std::string, ManifestEntry> entries;
    std::array<bool, kManifestBuckets> seen{};
    auto s = db_.prepare("SELECT bucket, body FROM manifest");
    while (s.step()) {
        const std::int64_t b = s.int64(0);
        if (b < 0 || b >= static_cast<std::int64_t>(kManifestBuckets) || seen[b])
            throw CoreError::corrupted(what + " is damaged");
        seen[b] = true;
        const std::string_view blob = s.blob(1);
        // A bucket put back from an older copy no longer matches the top record.
        if (hashOf(blob) != hashes[b])
            throw CoreError::corrupted(what + " does not match its record");
        SecretBytes plain = aead::open(key_, blob, bucketAd(vaultId_, static_cast<std::size_t>(b)), what);
        bin::Reader r(plain.str(), what);
        const std::uint32_t n = r.u32();
        for (std::uint32_t i = 0; i < n; ++i) {
            std::string id = r.str();
            ManifestEntry e;
            e.version = r.u32();
            e.createdAt = r.i64();
            e.updatedAt = r.i64();
            e.lastUsedAt = optI64(r);
            e.archivedAt = optI64(r);
            e.deletedAt = optI64(r);
            if (bucketOf(id) != static_cast<std::size_t>(b))
                throw CoreError::corrupted(what + " is damaged");
            entries.emplace(std::move(id), e);
        }
    }
    if (!std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }))
        throw CoreError::corrupted(what + " is incomplete");
    manifest_ = std::move(entries);
    bucketHashes_ = std::move(hashes);
    generation_ = generation;
}

void VaultDb::compareRowsLocked()
{
    suspect_.clear();
    missing_.clear();
    std::unordered_set<std::string> seen;
    seen.reserve(manifest_.size());
    auto s = db_.prepare("SELECT id, version, created_at, updated_at, last_used_at, archived_at, deleted_at "
                         "FROM items");
    while (s.step()) {
        std::string id = s.text(0);
        const std::int64_t version = s.int64(1);
        const ManifestEntry row{static_cast<std::uint32_t>(version), s.int64(2), s.int64(3), s.optInt64(4),
                                s.optInt64(5), s.optInt64(6)};
        const auto it = manifest_.find(id);
        if (it == manifest_.end())
            suspect_[id] = "is not listed in the manifest of vault " + vaultId_;
        else if (version < 1 || version > UINT32_MAX || !(it->second == row))
            suspect_[id] = "does not match the manifest of vault " + vaultId_ + ": it was rolled back or edited";
        seen.insert(std::move(id));
    }
    for (const auto& [id, entry] : manifest_)
        if (!seen.count(id))
            missing_.insert(id);
}

} // namespace pelmora::core
