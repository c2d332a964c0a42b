// The vault's manifest: what every item row should hold in clear (version and
// state), kept in 64 buckets each sealed under the vault key, and a top record
// sealing the write generation and a hash of every bucket. A write reseals the
// buckets it touched and the top record; opening checks them all and then
// compares every row with its entry.
//
// A bucket's entries are written compactly and deflated before sealing
// (since format 3): an entry holds only what the row's clear columns show
// anyway, so packing reveals nothing, and it costs about a quarter of the
// fixed-width layout format 2 used, which is still read for the upgrade.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/bin.h"

#include <sodium.h>
#include <zlib.h>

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

// Format 2's optional time: presence flag and eight bytes.
std::optional<std::int64_t> optI64(bin::Reader& r)
{
    const bool present = r.boolean();
    const std::int64_t v = r.i64();
    return present ? std::optional<std::int64_t>(v) : std::nullopt;
}

// Times are written as differences, which may be negative.
void zigzag(bin::Writer& w, std::int64_t v)
{
    const auto u = static_cast<std::uint64_t>(v);
    w.varint((u << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0));
}

std::int64_t zigzag(bin::Reader& r)
{
    const std::uint64_t u = r.varint();
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

// Wrapping differences: any two stored times give one back exactly.
std::int64_t minus(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

std::int64_t plus(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

constexpr std::uint8_t kLastUsed = 1, kArchived = 2, kDeleted = 4;

// One entry: id, version, creation time, then the other times as differences
// from the last change, the optional ones behind a presence mask.
void writeEntry(bin::Writer& w, const std::string& id, const ManifestEntry& e)
{
    w.varint(id.size());
    w.buffer().append(id);
    w.varint(e.version);
    zigzag(w, e.createdAt);
    zigzag(w, minus(e.updatedAt, e.createdAt));
    const std::uint8_t mask = (e.lastUsedAt ? kLastUsed : 0) | (e.archivedAt ? kArchived : 0)
        | (e.deletedAt ? kDeleted : 0);
    w.u8(mask);
    for (const auto* t : {&e.lastUsedAt, &e.archivedAt, &e.deletedAt})
        if (*t)
            zigzag(w, minus(**t, e.updatedAt));
}

ManifestEntry readEntry(bin::Reader& r, std::string& id, const std::string& what)
{
    const std::uint64_t n = r.varint();
    if (n > 1024)
        throw CoreError::corrupted(what + " is damaged");
    id.clear();
    for (std::uint64_t i = 0; i < n; ++i)
        id.push_back(static_cast<char>(r.u8()));
    ManifestEntry e;
    const std::uint64_t version = r.varint();
    if (version > UINT32_MAX)
        throw CoreError::corrupted(what + " is damaged");
    e.version = static_cast<std::uint32_t>(version);
    e.createdAt = zigzag(r);
    e.updatedAt = plus(e.createdAt, zigzag(r));
    const std::uint8_t mask = r.u8();
    if (mask & ~(kLastUsed | kArchived | kDeleted))
        throw CoreError::corrupted(what + " is damaged");
    if (mask & kLastUsed)
        e.lastUsedAt = plus(e.updatedAt, zigzag(r));
    if (mask & kArchived)
        e.archivedAt = plus(e.updatedAt, zigzag(r));
    if (mask & kDeleted)
        e.deletedAt = plus(e.updatedAt, zigzag(r));
    return e;
}

// No bucket comes near this; a larger length is damage.
constexpr std::uint32_t kMaxBucketBytes = 64u << 20;

// The packed body: kPlain and the entries, or, where that saves bytes,
// kDeflated, the entries' length (u32) and the entries deflated. A small
// vault's buckets hold an entry or none and stay plain.
constexpr std::uint8_t kPlain = 0, kDeflated = 1;

std::string packBucket(const std::string& plain)
{
    uLongf n = compressBound(uLong(plain.size()));
    std::string out(5 + n, '\0');
    out[0] = static_cast<char>(kDeflated);
    const auto size = static_cast<std::uint32_t>(plain.size());
    for (int i = 0; i < 4; ++i)
        out[std::size_t(1 + i)] = static_cast<char>((size >> (8 * i)) & 0xff);
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 5), &n, reinterpret_cast<const Bytef*>(plain.data()),
                  uLong(plain.size()), Z_BEST_COMPRESSION)
            != Z_OK
        || 5 + n >= 1 + plain.size())
        return static_cast<char>(kPlain) + plain;
    out.resize(5 + n);
    return out;
}

std::string unpackBucket(std::string_view packed, const std::string& what)
{
    if (!packed.empty() && static_cast<std::uint8_t>(packed[0]) == kPlain)
        return std::string(packed.substr(1));
    if (packed.size() < 5 || static_cast<std::uint8_t>(packed[0]) != kDeflated)
        throw CoreError::corrupted(what + " is damaged");
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= std::uint32_t(static_cast<std::uint8_t>(packed[std::size_t(1 + i)])) << (8 * i);
    if (size > kMaxBucketBytes)
        throw CoreError::corrupted(what + " is damaged");
    std::string out(size, '\0');
    uLongf n = size;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(packed.data() + 5),
                   uLong(packed.size() - 5))
            != Z_OK
        || n != size)
        throw CoreError::corrupted(what + " is damaged");
    return out;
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
            w.varint(entries.size());
            for (const auto& [id, e] : entries)
                writeEntry(w, *id, *e);
            const std::string sealed = aead::seal(key_, packBucket(w.buffer()), bucketAd(vaultId_, b));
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
        SecretBytes opened = aead::open(key_, blob, bucketAd(vaultId_, static_cast<std::size_t>(b)), what);
        const bool compact = format_ >= 3;
        const std::string plain = compact ? unpackBucket(opened.str(), what) : std::string();
        bin::Reader r(compact ? std::string_view(plain) : std::string_view(opened.str()), what);
        const std::uint64_t n = compact ? r.varint() : r.u32();
        for (std::uint64_t i = 0; i < n; ++i) {
            std::string id;
            ManifestEntry e;
            if (compact) {
                e = readEntry(r, id, what);
            } else {
                id = r.str();
                e.version = r.u32();
                e.createdAt = r.i64();
                e.updatedAt = r.i64();
                e.lastUsedAt = optI64(r);
                e.archivedAt = optI64(r);
                e.deletedAt = optI64(r);
            }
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
