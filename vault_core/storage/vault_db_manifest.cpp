// The vault's manifest: what every item row should hold in clear (version and
// state) and, from format 6 on, the item's record (title, user name, tags,
// host, search text, flags: nothing secret). It is kept in blocks, each
// sealed under the vault key, and a top record sealing the write generation
// and every block's key and hash in id order. A write reseals the blocks it
// touched and the top record; opening checks them all and then compares every
// row with its entry (vault_db_row_check.cpp).
//
// Blocks (format 6): each holds the entries of a run of ids in order, about
// kBlockItems of them, so the records of many items are deflated together
// and sealed once instead of one nonce and tag each; the content of every
// item (its secrets) stays sealed in its own row. A block's body is its
// entries (id, version, times, as formats 3 to 5 kept them) followed by their
// records, deflated as one stream: opening the vault inflates the entries
// alone. Every id is in exactly one block and the blocks, read in the top
// record's order, list ids strictly ascending, so a duplicated, moved or
// swapped entry is damage; a block's associated data names its key, and its
// hash in the top record catches one put back from an older copy. A block
// grown past kBlockMaxItems is split; an emptied one goes.
//
// Formats 2 to 5 kept 64 fixed buckets of entries alone (records sealed in
// the rows): still read for the upgrade.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/vault_db_internal.h"
#include "vault_core/storage/vault_meta.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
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

std::string_view readEntryId(bin::Reader& r, const std::string& what)
{
    const std::uint64_t n = r.varint();
    if (n > 1024)
        throw CoreError::corrupted<R::recordDamaged>(what);
    return r.view(static_cast<std::size_t>(n));
}

// An entry after its id.
ManifestEntry readEntryRest(bin::Reader& r, const std::string& what)
{
    ManifestEntry e;
    const std::uint64_t version = r.varint();
    if (version > UINT32_MAX)
        throw CoreError::corrupted<R::recordDamaged>(what);
    e.version = static_cast<std::uint32_t>(version);
    e.createdAt = zigzag(r);
    e.updatedAt = plus(e.createdAt, zigzag(r));
    const std::uint8_t mask = r.u8();
    if (mask & ~(kLastUsed | kArchived | kDeleted))
        throw CoreError::corrupted<R::recordDamaged>(what);
    if (mask & kLastUsed)
        e.lastUsedAt = plus(e.updatedAt, zigzag(r));
    if (mask & kArchived)
        e.archivedAt = plus(e.updatedAt, zigzag(r));
    if (mask & kDeleted)
        e.deletedAt = plus(e.updatedAt, zigzag(r));
    return e;
}

ManifestEntry readEntry(bin::Reader& r, std::string& id, const std::string& what)
{
    id.assign(readEntryId(r, what));
    return readEntryRest(r, what);
}

// No bucket comes near this; a larger length is damage.
constexpr std::uint32_t kMaxBucketBytes = 64u << 20;

// The packed body: kPlain and the entries, or, where that saves bytes,
// kDeflated, the entries' length (u32) and the entries deflated. A small
// vault's buckets hold an entry or none and stay plain.
constexpr std::uint8_t kPlain = 0, kDeflated = 1;

std::string unpackBucket(std::string_view packed, const std::string& what)
{
    if (!packed.empty() && static_cast<std::uint8_t>(packed[0]) == kPlain)
        return std::string(packed.substr(1));
    if (packed.size() < 5 || static_cast<std::uint8_t>(packed[0]) != kDeflated)
        throw CoreError::corrupted<R::recordDamaged>(what);
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= std::uint32_t(static_cast<std::uint8_t>(packed[std::size_t(1 + i)])) << (8 * i);
    if (size > kMaxBucketBytes)
        throw CoreError::corrupted<R::recordDamaged>(what);
    std::string out(size, '\0');
    uLongf n = size;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(packed.data() + 5),
                   uLong(packed.size() - 5))
            != Z_OK
        || n != size)
        throw CoreError::corrupted<R::recordDamaged>(what);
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

namespace {

// No block comes near these; larger is damage.
constexpr std::uint64_t kMaxBlockBytes = 64u << 20;
constexpr std::uint64_t kMaxBlocks = 1u << 24;

} // namespace

std::optional<std::size_t> VaultDb::blockOf(std::string_view id) const
{
    if (blocks_.empty())
        return std::nullopt;
    const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), id,
                                     [](std::string_view x, const Block& b) { return x < b.first; });
    return it == blocks_.begin() ? 0 : static_cast<std::size_t>(it - blocks_.begin() - 1);
}

namespace vaultdb {

std::string blockHash(std::string_view sealed) { return hashOf(sealed); }

void inParallel(std::size_t n, std::size_t per, const std::function<void(std::size_t)>& fn,
                const std::function<void(std::size_t)>& fetch)
{
    // Opening a vault is what a person waits for after the key derivation;
    // a few cores of a desktop's are enough and leave it answering.
    constexpr std::size_t kMaxThreads = 4;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min({kMaxThreads, cores, std::max<std::size_t>(n / std::max<std::size_t>(per, 1), 1)});
    std::atomic<std::size_t> next{0};
    // How many were fetched (all of them without fetch).
    std::atomic<std::size_t> fetched{fetch ? 0 : n};
    const auto work = [&] {
        for (std::size_t i = next++; i < n; i = next++) {
            for (std::size_t have = fetched.load(std::memory_order_acquire); have <= i;
                 have = fetched.load(std::memory_order_acquire))
                fetched.wait(have, std::memory_order_acquire);
            fn(i);
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to be had: the ones running and this one do it all.
    }
    const auto joinAll = [&] {
        for (std::thread& h : helpers)
            h.join();
    };
    if (fetch) {
        try {
            for (std::size_t i = 0; i < n; ++i) {
                fetch(i);
                fetched.store(i + 1, std::memory_order_release);
                fetched.notify_all();
            }
        } catch (...) {
            fetched.store(n, std::memory_order_release);
            fetched.notify_all();
            work();
            joinAll();
            throw;
        }
    }
    work();
    joinAll();
}

SecretBytes encodeBlock(const std::vector<ManifestBlockPiece>& pieces)
{
    bin::Writer w;
    // One allocation: the records hold the users' notes, and a buffer that
    // grew would leave its earlier copies unwiped.
    std::size_t size = 10;
    for (const ManifestBlockPiece& p : pieces)
        size += p.id->size() + 64 + p.record.size() + 10;
    w.buffer().reserve(size);
    w.varint(pieces.size());
    for (const ManifestBlockPiece& p : pieces)
        writeEntry(w, *p.id, *p.entry);
    const std::size_t entriesSize = w.buffer().size();
    for (const ManifestBlockPiece& p : pieces)
        w.vstr(p.record);
    const SecretBytes plain(std::move(w.buffer()));
    const SecretBytes packed = deflateRecords(plain.str());
    bin::Writer header;
    header.varint(entriesSize);
    header.varint(plain.size());
    SecretBytes body(std::move(header.buffer()));
    body.str().append(packed.str());
    return body;
}

ManifestBlock decodeBlock(std::string_view body, bool records, const std::string& what)
{
    ManifestBlock out;
    bin::Reader h(body, what);
    const std::uint64_t entriesSize = h.varint();
    const std::uint64_t plainSize = h.varint();
    if (entriesSize == 0 || entriesSize > plainSize || plainSize > kMaxBlockBytes)
        throw CoreError::corrupted<R::recordDamaged>(what);
    out.plain = inflateRecords(body.substr(body.size() - h.remaining()), plainSize,
                               records ? plainSize : entriesSize, what);
    bin::Reader r(out.plain.str(), what);
    const std::size_t n = r.length();
    if (n == 0)
        throw CoreError::corrupted<R::recordDamaged>(what);
    out.entries.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        ManifestBlockEntry& e = out.entries[i];
        e.entry = readEntry(r, e.id, what);
        if (i > 0 && !(out.entries[i - 1].id < e.id))
            throw CoreError::corrupted<R::recordDamaged>(what);
    }
    if (out.plain.size() - r.remaining() != entriesSize)
        throw CoreError::corrupted<R::recordDamaged>(what);
    if (records) {
        for (ManifestBlockEntry& e : out.entries) {
            e.recordSize = r.length();
            e.recordAt = out.plain.size() - r.remaining();
            r.view(e.recordSize);
        }
    }
    if (r.remaining() != 0)
        throw CoreError::corrupted<R::recordDamaged>(what);
    return out;
}

std::optional<FoundBlockEntry> findInBlock(std::string_view body, std::string_view id, const std::string& what)
{
    bin::Reader h(body, what);
    const std::uint64_t entriesSize = h.varint();
    const std::uint64_t plainSize = h.varint();
    if (entriesSize == 0 || entriesSize > plainSize || plainSize > kMaxBlockBytes)
        throw CoreError::corrupted<R::recordDamaged>(what);
    PartInflater in(body.substr(body.size() - h.remaining()), plainSize, what);
    // The entries up to the one wanted, their ids compared in place.
    bin::Reader r(in.upto(entriesSize), what);
    const std::size_t n = r.length();
    if (n == 0)
        throw CoreError::corrupted<R::recordDamaged>(what);
    std::optional<std::size_t> index;
    ManifestEntry entry;
    std::string_view last;
    for (std::size_t i = 0; i < n && !index; ++i) {
        const std::string_view at = readEntryId(r, what);
        if (i > 0 && !(last < at))
            throw CoreError::corrupted<R::recordDamaged>(what);
        if (id < at)
            return std::nullopt;
        last = at;
        entry = readEntryRest(r, what);
        if (at == id)
            index = i;
    }
    if (!index)
        return std::nullopt;
    // The records follow the entries, each a length and its bytes: skipped
    // up to the one wanted, inflating no further than its end.
    constexpr std::size_t kVarintMax = 10;
    std::size_t pos = entriesSize;
    for (std::size_t i = 0;; ++i) {
        const std::string_view head = in.upto(std::min<std::size_t>(plainSize, pos + kVarintMax)).substr(pos);
        bin::Reader l(head, what);
        const std::uint64_t size = l.varint();
        const std::size_t start = pos + (head.size() - l.remaining());
        if (size > plainSize - start)
            throw CoreError::corrupted<R::recordDamaged>(what);
        pos = start + static_cast<std::size_t>(size);
        if (i == *index)
            return FoundBlockEntry{entry, parseMeta(in.upto(pos).substr(start))};
    }
}

} // namespace vaultdb

VaultDb::OpenedBlock VaultDb::openBlock(const Block& block, std::string_view sealed, bool records) const
{
    const std::string what = "the manifest of vault " + vaultId_;
    const SecretBytes body = aead::open(key_, sealed, vaultdb::blockAd(vaultId_, block.key), what);
    return vaultdb::decodeBlock(body.str(), records, what);
}

VaultDb::OpenedBlock VaultDb::readBlockLocked(const Block& block) { return readBlockOn(db_, block); }

VaultDb::OpenedBlock VaultDb::readBlockOn(sql::Database& connection, const Block& block) const
{
    const std::string what = "the manifest of vault " + vaultId_;
    auto s = connection.prepareCached("SELECT body FROM manifest WHERE bucket = ?");
    s.bind(1, block.key);
    if (!s.step())
        throw CoreError::corrupted<R::recordIncomplete>(what);
    return openListedBlock(block, s.blob(0));
}

VaultDb::OpenedBlock VaultDb::openListedBlock(const Block& block, std::string_view sealed) const
{
    // Checked again: the file may have changed under the open vault.
    if (hashOf(sealed) != block.hash)
        throw CoreError::corrupted<R::manifestMismatch>(vaultId_);
    return openBlock(block, sealed, true);
}

std::optional<vaultdb::FoundBlockEntry> VaultDb::findListed(const Block& block, std::string_view sealed,
                                                            std::string_view id) const
{
    if (hashOf(sealed) != block.hash)
        throw CoreError::corrupted<R::manifestMismatch>(vaultId_);
    const std::string what = "the manifest of vault " + vaultId_;
    const SecretBytes body = aead::open(key_, sealed, vaultdb::blockAd(vaultId_, block.key), what);
    return vaultdb::findInBlock(body.str(), id, what);
}

void VaultDb::writeManifestLocked(const std::map<std::string, std::optional<SecretBytes>>& changed,
                                  std::uint64_t generation)
{
    if (!changed.empty()) {
        // The changed ids by block, each run in id order.
        std::map<std::size_t, std::vector<const std::pair<const std::string, std::optional<SecretBytes>>*>> byBlock;
        for (const auto& c : changed)
            byBlock[blockOf(c.first).value_or(0)].push_back(&c);
        auto put = db_.prepare("INSERT OR REPLACE INTO manifest(bucket, body) VALUES(?, ?)");
        auto drop = db_.prepare("DELETE FROM manifest WHERE bucket = ?");
        std::vector<Block> next;
        next.reserve(blocks_.size() + byBlock.size());
        const std::size_t count = std::max<std::size_t>(blocks_.size(), 1);
        for (std::size_t i = 0; i < count; ++i) {
            const auto hit = byBlock.find(i);
            if (hit == byBlock.end()) {
                next.push_back(std::move(blocks_[i]));
                continue;
            }
            const bool exists = i < blocks_.size();
            const std::int64_t key = exists ? blocks_[i].key : nextBlockKey_++;
            OpenedBlock opened = exists ? readBlockLocked(blocks_[i]) : OpenedBlock{};
            const std::string_view plain = opened.plain.str();
            // Merge the block's entries with the changes, both in id order.
            std::vector<BlockPiece> pieces;
            pieces.reserve(opened.entries.size() + hit->second.size());
            auto e = opened.entries.begin();
            for (const auto* c : hit->second) {
                for (; e != opened.entries.end() && e->id < c->first; ++e)
                    pieces.push_back({&e->id, &e->entry, plain.substr(e->recordAt, e->recordSize)});
                if (e != opened.entries.end() && e->id == c->first)
                    ++e;
                if (c->second) {
                    // Every change with a record set its entry first.
                    const ManifestEntry* entry = manifest_.find(c->first);
                    if (!entry)
                        throw CoreError::corrupted<R::manifestMismatch>(vaultId_);
                    pieces.push_back({&c->first, entry, c->second->str()});
                }
            }
            for (; e != opened.entries.end(); ++e)
                pieces.push_back({&e->id, &e->entry, plain.substr(e->recordAt, e->recordSize)});
            if (pieces.empty()) {
                if (exists) {
                    drop.reset();
                    drop.bind(1, key).run();
                }
                continue;
            }
            // Split in runs of about kBlockItems once past kBlockMaxItems.
            storeBlocksLocked(put, key, pieces, pieces.size() > kBlockMaxItems ? pieces.size() / kBlockItems : 1, next);
        }
        blocks_ = std::move(next);
    }
    writeTopLocked(generation);
}

void VaultDb::storeBlocksLocked(sql::Statement& put, std::int64_t key, const std::vector<BlockPiece>& pieces,
                                std::size_t runs, std::vector<Block>& out)
{
    for (std::size_t r = 0; r < runs; ++r) {
        const std::size_t from = pieces.size() * r / runs, to = pieces.size() * (r + 1) / runs;
        const std::vector<BlockPiece> run(pieces.begin() + std::ptrdiff_t(from), pieces.begin() + std::ptrdiff_t(to));
        Block b;
        b.key = r == 0 ? key : nextBlockKey_++;
        b.first = *run.front().id;
        const SecretBytes body = vaultdb::encodeBlock(run);
        const std::string sealed = aead::seal(key_, body.str(), vaultdb::blockAd(vaultId_, b.key));
        b.hash = hashOf(sealed);
        put.reset();
        put.bind(1, b.key).bindBlob(2, sealed).run();
        out.push_back(std::move(b));
    }
}

void VaultDb::writeAllBlocksLocked(const std::unordered_map<std::string, SecretBytes>& records,
                                   std::uint64_t generation)
{
    db_.exec("DELETE FROM manifest");
    std::vector<BlockPiece> all;
    all.reserve(manifest_.size());
    manifest_.forEach([&](const std::string& id, const ManifestEntry& entry) {
        // An item listed without a row keeps its entry, so it stays reported missing.
        const auto record = records.find(id);
        all.push_back({&id, &entry, record == records.end() ? std::string_view() : record->second.str()});
    });
    std::sort(all.begin(), all.end(), [](const BlockPiece& x, const BlockPiece& y) { return *x.id < *y.id; });
    blocks_.clear();
    nextBlockKey_ = 0;
    if (!all.empty()) {
        auto put = db_.prepare("INSERT INTO manifest(bucket, body) VALUES(?, ?)");
        storeBlocksLocked(put, nextBlockKey_++, all, std::max<std::size_t>(all.size() / kBlockItems, 1), blocks_);
    }
    writeTopLocked(generation);
}

void VaultDb::writeTopLocked(std::uint64_t generation)
{
    bin::Writer top;
    top.i64(static_cast<std::int64_t>(generation));
    top.varint(blocks_.size());
    for (const Block& b : blocks_) {
        top.varint(static_cast<std::uint64_t>(b.key));
        top.buffer().append(b.hash);
    }
    const std::string ad = countedByAccount_ ? vaultdb::countedTopAd(vaultId_) : vaultdb::blockTopAd(vaultId_);
    VaultMeta(db_).putBytes(metakey::manifest, aead::seal(key_, top.buffer(), ad));
    generation_ = generation;
}

std::vector<std::vector<ManifestBlockEntry>> VaultDb::loadManifestLocked()
{
    const std::string what = "the manifest of vault " + vaultId_;
    const std::optional<std::string> sealedTop = VaultMeta(db_).bytes(metakey::manifest);
    if (!sealedTop)
        throw CoreError::corrupted<R::recordMissing>(what);
    std::vector<Block> blocks;
    std::uint64_t generation = 0;
    {
        // Counted first: a vault the account record keeps the generation of.
        std::optional<SecretBytes> opened;
        try {
            opened = aead::open(key_, *sealedTop, vaultdb::countedTopAd(vaultId_), what);
            countedByAccount_ = true;
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
            opened = aead::open(key_, *sealedTop, vaultdb::blockTopAd(vaultId_), what);
        }
        SecretBytes& plain = *opened;
        bin::Reader r(plain.str(), what);
        generation = static_cast<std::uint64_t>(r.i64());
        const std::uint64_t n = r.varint();
        if (n > kMaxBlocks || n > r.remaining() / (1 + kHashSize))
            throw CoreError::corrupted<R::recordDamaged>(what);
        blocks.resize(n);
        std::unordered_set<std::int64_t> keys;
        for (Block& b : blocks) {
            const std::uint64_t key = r.varint();
            if (key > std::uint64_t(INT64_MAX) || !keys.insert(static_cast<std::int64_t>(key)).second)
                throw CoreError::corrupted<R::recordDamaged>(what);
            b.key = static_cast<std::int64_t>(key);
            b.hash = std::string(r.view(kHashSize));
        }
        if (r.remaining() != 0)
            throw CoreError::corrupted<R::recordDamaged>(what);
    }
    // The blocks are read on this thread and opened on several as they come;
    // what is wrong is answered block by block in the top record's order, as
    // one block after the other would have found it.
    std::vector<std::optional<std::string>> sealed(blocks.size());
    auto read = db_.prepare("SELECT body FROM manifest WHERE bucket = ?");
    const auto fetch = [&](std::size_t i) {
        read.reset();
        read.bind(1, blocks[i].key);
        if (read.step())
            sealed[i].emplace(read.blob(0));
    };
    struct Opened {
        std::vector<OpenedEntry> entries;
        std::exception_ptr failure;
    };
    std::vector<Opened> opened(blocks.size());
    vaultdb::inParallel(blocks.size(), kBlocksPerOpenThread, [&](std::size_t i) {
        if (!sealed[i])
            return;
        try {
            // A block put back from an older copy no longer matches the top record.
            if (hashOf(*sealed[i]) != blocks[i].hash)
                throw CoreError::corrupted<R::recordMismatch>(what);
            opened[i].entries = openBlock(blocks[i], *sealed[i], false).entries;
        } catch (...) {
            opened[i].failure = std::current_exception();
        }
    }, fetch);
    std::int64_t nextKey = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Block& b = blocks[i];
        if (!sealed[i])
            throw CoreError::corrupted<R::recordIncomplete>(what);
        if (opened[i].failure)
            std::rethrow_exception(opened[i].failure);
        const std::vector<OpenedEntry>& entries = opened[i].entries;
        // Ids ascend across blocks too: each is in exactly one place.
        if (i > 0 && !(opened[i - 1].entries.back().id < entries.front().id))
            throw CoreError::corrupted<R::recordDamaged>(what);
        b.first = entries.front().id;
        nextKey = std::max(nextKey, b.key + 1);
    }
    auto c = db_.prepare("SELECT count(*) FROM manifest");
    if (!c.step() || c.int64(0) != static_cast<std::int64_t>(blocks.size()))
        throw CoreError::corrupted<R::recordDamaged>(what);
    std::vector<std::vector<OpenedEntry>> listed;
    listed.reserve(opened.size());
    for (Opened& o : opened)
        listed.push_back(std::move(o.entries));
    blocks_ = std::move(blocks);
    nextBlockKey_ = nextKey;
    generation_ = generation;
    return listed;
}

void VaultDb::loadBucketsLocked()
{
    const std::string what = "the manifest of vault " + vaultId_;
    const std::optional<std::string> sealedTop = VaultMeta(db_).bytes(metakey::manifest);
    if (!sealedTop)
        throw CoreError::corrupted<R::recordMissing>(what);
    std::array<std::string, kManifestBuckets> hashes;
    std::uint64_t generation = 0;
    {
        SecretBytes plain = aead::open(key_, *sealedTop, topAd(vaultId_), what);
        bin::Reader r(plain.str(), what);
        generation = static_cast<std::uint64_t>(r.i64());
        for (auto& h : hashes)
            h = r.str();
    }
    ManifestMap entries;
    std::array<bool, kManifestBuckets> seen{};
    auto s = db_.prepare("SELECT bucket, body FROM manifest");
    while (s.step()) {
        const std::int64_t b = s.int64(0);
        if (b < 0 || b >= static_cast<std::int64_t>(kManifestBuckets) || seen[b])
            throw CoreError::corrupted<R::recordDamaged>(what);
        seen[b] = true;
        const std::string_view blob = s.blob(1);
        // A bucket put back from an older copy no longer matches the top record.
        if (hashOf(blob) != hashes[b])
            throw CoreError::corrupted<R::recordMismatch>(what);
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
                throw CoreError::corrupted<R::recordDamaged>(what);
            if (!entries.contains(id))
                entries.set(id, e);
        }
    }
    if (!std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }))
        throw CoreError::corrupted<R::recordIncomplete>(what);
    manifest_ = std::move(entries);
    generation_ = generation;
}

} // namespace pelmora::core
