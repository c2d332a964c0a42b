// Item records: how an item's meta is written, packed and sealed, and how a
// row is read back and checked against the manifest.
#include "vault_core/storage/vault_db.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/content_codec.h"
#include "vault_core/storage/vault_db_internal.h"

#include <sodium.h>
#include <zlib.h>

#include <cstdlib>

namespace pelmora::core {

namespace {

constexpr std::uint8_t kMetaFormat = 1;
// The store's own record (format 4 on): lengths and counts as varints, the
// flags and which optional texts are there in one number. Synced items and
// backups keep the record above, which every build reads.
constexpr std::uint8_t kCompactMetaFormat = 2;
constexpr std::uint64_t kFavorite = 1, kIgnored = 2, kTwoFactor = 4, kFirstSecurity = 8, kHasSubtitle = 128,
                        kHasHost = 256, kKnownFlags = 511;

ItemMeta parseCompactMeta(bin::Reader& r, bool searchText)
{
    ItemMeta m;
    const std::uint64_t flags = r.varint();
    if (flags & ~kKnownFlags)
        throw CoreError::corrupted<R::itemRecordMalformed>();
    m.favorite = flags & kFavorite;
    m.watchtowerIgnored = flags & kIgnored;
    m.twoFactorAvailable = flags & kTwoFactor;
    for (std::size_t i = 0; i < m.security.size(); ++i)
        m.security[i] = flags & (kFirstSecurity << i);
    m.kind = r.vstr();
    m.title = r.vstr();
    if (flags & kHasSubtitle)
        m.subtitle = r.vstr();
    const std::size_t tags = r.length();
    for (std::size_t i = 0; i < tags; ++i)
        m.tags.push_back(r.vstr());
    if (flags & kHasHost)
        m.host = r.vstr();
    // Checked either way; a list leaves it where it is.
    if (searchText)
        m.searchText = r.vstr();
    else
        r.view(r.length());
    if (r.remaining() != 0)
        throw CoreError::corrupted<R::itemRecordMalformed>();
    return m;
}

} // namespace

using namespace vaultdb;

std::string serializeMeta(const ItemMeta& m)
{
    bin::Writer w;
    w.u8(kMetaFormat);
    w.str(m.kind);
    w.str(m.title);
    w.optStr(m.subtitle);
    w.boolean(m.favorite);
    w.boolean(m.watchtowerIgnored);
    w.strList(m.tags);
    w.optStr(m.host);
    w.boolean(m.twoFactorAvailable);
    for (const bool f : m.security)
        w.boolean(f);
    w.str(m.searchText);
    return std::move(w.buffer());
}

ItemMeta parseMeta(std::string_view bytes)
{
    return vaultdb::parseMetaWith(bytes, true);
}

ItemMeta vaultdb::parseMetaWith(std::string_view bytes, bool searchText)
{
    bin::Reader r(bytes, "item record");
    const auto format = r.u8();
    if (format == kCompactMetaFormat)
        return parseCompactMeta(r, searchText);
    if (format != kMetaFormat)
        throw CoreError::unsupportedSchema(format);
    ItemMeta m;
    m.kind = r.str();
    m.title = r.str();
    m.subtitle = r.optStr();
    m.favorite = r.boolean();
    m.watchtowerIgnored = r.boolean();
    m.tags = r.strList();
    m.host = r.optStr();
    m.twoFactorAvailable = r.boolean();
    for (bool& f : m.security)
        f = r.boolean();
    m.searchText = r.str();
    if (!searchText)
        wipe(m.searchText);
    return m;
}

namespace {

// Stored item records: the record as serializeMeta writes it, or, where that
// saves bytes, kMetaDeflated, the record's length and the record deflated
// (the length a varint from format 4 on, four bytes before). Either form is
// sealed whole, so the flag is authenticated with it.
// The search text repeats the title, subtitle, tags and user name, so a
// login's record shrinks by about a third. Only the record is packed, never
// the content: the record holds no password, so no secret's length shows
// through the packed size.
constexpr std::uint8_t kMetaDeflated = 0x80;
constexpr std::uint8_t kMetaDeflatedVarint = 0x81;
// No record comes near this; a larger length is damage.
constexpr std::uint32_t kMaxPackedMeta = 64u << 20;

// zlib's buffers held the record in clear: wiped before they go back.
voidpf wipingAlloc(voidpf, uInt items, uInt size)
{
    const std::size_t bytes = std::size_t(items) * size;
    auto* block = static_cast<std::size_t*>(std::malloc(bytes + sizeof(std::max_align_t)));
    if (!block)
        return Z_NULL;
    *block = bytes;
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void wipingFree(voidpf, voidpf address)
{
    if (!address)
        return;
    char* block = static_cast<char*>(address) - sizeof(std::max_align_t);
    sodium_memzero(address, *reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

} // namespace

namespace vaultdb {

SecretBytes compactMeta(const ItemMeta& m)
{
    bin::Writer w;
    // One allocation: the search text holds the user's notes.
    w.buffer().reserve(32 + m.kind.size() + m.title.size() + m.subtitle.value_or("").size()
                       + m.host.value_or("").size() + m.searchText.size() + 8 * m.tags.size()
                       + [&] {
                             std::size_t n = 0;
                             for (const auto& t : m.tags)
                                 n += t.size();
                             return n;
                         }());
    std::uint64_t flags = (m.favorite ? kFavorite : 0) | (m.watchtowerIgnored ? kIgnored : 0)
        | (m.twoFactorAvailable ? kTwoFactor : 0) | (m.subtitle ? kHasSubtitle : 0) | (m.host ? kHasHost : 0);
    for (std::size_t i = 0; i < m.security.size(); ++i)
        if (m.security[i])
            flags |= kFirstSecurity << i;
    w.u8(kCompactMetaFormat);
    w.varint(flags);
    w.vstr(m.kind);
    w.vstr(m.title);
    if (m.subtitle)
        w.vstr(*m.subtitle);
    w.varint(m.tags.size());
    for (const auto& t : m.tags)
        w.vstr(t);
    if (m.host)
        w.vstr(*m.host);
    w.vstr(m.searchText);
    return SecretBytes(std::move(w.buffer()));
}

SecretBytes packMeta(const ItemMeta& m)
{
    SecretBytes plain = compactMeta(m);
    z_stream z{};
    z.zalloc = wipingAlloc;
    z.zfree = wipingFree;
    // A small window: a record is a few hundred bytes.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -12, 6, Z_DEFAULT_STRATEGY) != Z_OK)
        return plain;
    bin::Writer header;
    header.u8(kMetaDeflatedVarint);
    header.varint(plain.size());
    const std::size_t start = header.buffer().size();
    SecretBytes packed(std::string(start + deflateBound(&z, uLong(plain.size())), '\0'));
    header.buffer().copy(packed.str().data(), start);
    z.next_in = reinterpret_cast<Bytef*>(plain.str().data());
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.str().data() + start);
    z.avail_out = uInt(packed.size() - start);
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t used = start + z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END || used >= plain.size())
        return plain;
    packed.str().resize(used);
    return packed;
}

ItemMeta unpackMeta(std::string_view stored)
{
    const std::uint8_t form = stored.empty() ? 0 : static_cast<std::uint8_t>(stored[0]);
    if (form != kMetaDeflated && form != kMetaDeflatedVarint)
        return parseMeta(stored);
    bin::Reader header(stored.substr(1), "item record");
    const std::uint64_t n = form == kMetaDeflated ? header.u32() : header.varint();
    const std::size_t start = stored.size() - header.remaining();
    if (n == 0 || n > kMaxPackedMeta)
        throw CoreError::corrupted<R::itemRecordDamaged>();
    SecretBytes plain(std::string(n, '\0'));
    z_stream z{};
    z.zalloc = wipingAlloc;
    z.zfree = wipingFree;
    if (inflateInit2(&z, -15) != Z_OK)
        throw CoreError::internal<R::cannotUnpackItemRecord>();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data() + start));
    z.avail_in = uInt(stored.size() - start);
    z.next_out = reinterpret_cast<Bytef*>(plain.str().data());
    z.avail_out = uInt(n);
    // The whole record in one call into a buffer of its size: zlib needs no window.
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.total_out == n && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole)
        throw CoreError::corrupted<R::itemRecordDamaged>();
    return parseMeta(plain.str());
}

SecretBytes deflateRecords(std::string_view plain)
{
    z_stream z{};
    z.zalloc = wipingAlloc;
    z.zfree = wipingFree;
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw CoreError::internal<R::cannotPackItemRecords>();
    SecretBytes packed(std::string(deflateBound(&z, uLong(plain.size())), '\0'));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.str().data());
    z.avail_out = uInt(packed.size());
    const int rc = deflate(&z, Z_FINISH);
    const std::size_t used = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw CoreError::internal<R::cannotPackItemRecords>();
    packed.str().resize(used);
    return packed;
}

SecretBytes inflateRecords(std::string_view packed, std::size_t size, std::size_t want, const std::string& what)
{
    if (want > size)
        throw CoreError::corrupted<R::recordDamaged>(what);
    SecretBytes plain(std::string(want, '\0'));
    z_stream z{};
    z.zalloc = wipingAlloc;
    z.zfree = wipingFree;
    if (inflateInit2(&z, -15) != Z_OK)
        throw CoreError::internal<R::cannotUnpackItemRecords>();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(plain.str().data());
    z.avail_out = uInt(want);
    const int rc = inflate(&z, Z_FINISH);
    // All of it: the stream ends exactly there. A leading part: that many
    // bytes came out (the rest is sealed with it, and read when asked for).
    const bool whole = want == size ? rc == Z_STREAM_END && z.total_out == size && z.avail_in == 0
                                    : (rc == Z_OK || rc == Z_BUF_ERROR || rc == Z_STREAM_END) && z.total_out == want
            && (rc != Z_STREAM_END || want == size);
    inflateEnd(&z);
    if (!whole)
        throw CoreError::corrupted<R::recordDamaged>(what);
    return plain;
}

PartInflater::PartInflater(std::string_view packed, std::size_t size, const std::string& what)
    : plain_(std::string(size, '\0')), what_(what)
{
    z_.zalloc = wipingAlloc;
    z_.zfree = wipingFree;
    if (inflateInit2(&z_, -15) != Z_OK)
        throw CoreError::internal<R::cannotUnpackItemRecords>();
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z_.avail_in = uInt(packed.size());
}

PartInflater::~PartInflater() { inflateEnd(&z_); }

std::string_view PartInflater::upto(std::size_t n)
{
    if (n > plain_.size())
        throw CoreError::corrupted<R::recordDamaged>(what_);
    if (n > have_) {
        z_.next_out = reinterpret_cast<Bytef*>(plain_.str().data() + have_);
        z_.avail_out = uInt(n - have_);
        const int rc = inflate(&z_, Z_SYNC_FLUSH);
        if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || z_.total_out != n)
            throw CoreError::corrupted<R::recordDamaged>(what_);
        have_ = n;
    }
    return std::string_view(plain_.str()).substr(0, n);
}

} // namespace vaultdb

std::string VaultDb::sealMetaRecord(const ItemMeta& meta, const std::string& ad)
{
    const SecretBytes plain = packMeta(meta);
    return aead::seal(key_, plain.str(), ad);
}

ItemMeta VaultDb::openMetaRecord(std::string_view blob, const std::string& ad, const std::string& what,
                                 const std::string& id)
{
    SecretBytes plain = aead::open(key_, blob, ad, what, id);
    return unpackMeta(plain.str());
}

std::string VaultDb::rowRecord(const ItemHeader& h)
{
    return format_ >= 6 ? std::string() : sealMetaRecord(h.meta, metaAd(vaultId_, h));
}

std::string VaultDb::sealContent(const ItemHeader& h, std::string_view content)
{
    return sealContentAs(content, h.meta, contentAd(vaultId_, h.id, h.version));
}

SecretBytes VaultDb::openContent(const ItemHeader& h, std::string_view blob)
{
    return openContentAs(blob, h.meta, contentAd(vaultId_, h.id, h.version), "item", h.id);
}

namespace {

// From format 5 on content names words of its record's search text, so it is
// bound to that text too: a record put back to an earlier one of the same
// version and state leaves the content unopenable instead of reading
// other words.
std::string boundToSearchText(const std::string& ad, std::string_view searchText)
{
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(searchText.data()),
                       searchText.size(), nullptr, 0);
    return ad + '\0' + std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

} // namespace

std::string VaultDb::sealContentAs(std::string_view content, const ItemMeta& meta, const std::string& ad)
{
    if (format_ < 4)
        return aead::seal(key_, content, ad);
    // Only the current format is written: older files are moved over before any write.
    const SecretBytes packed = content_codec::pack(content, meta.searchText);
    return aead::seal(key_, packed.str(), boundToSearchText(ad, meta.searchText));
}

SecretBytes VaultDb::openContentAs(std::string_view blob, const ItemMeta& meta, const std::string& ad,
                                   const std::string& what, const std::string& id)
{
    return openContentIn(format_, blob, meta, ad, what, id);
}

SecretBytes VaultDb::openContentIn(int format, std::string_view blob, const ItemMeta& meta, const std::string& ad,
                                   const std::string& what, const std::string& id)
{
    if (format < 4)
        return aead::open(key_, blob, ad, what, id);
    if (format < 5) // packed on its own, bound as before
        return content_codec::unpack(aead::open(key_, blob, ad, what, id).str(), {}, what + " " + id);
    SecretBytes plain = aead::open(key_, blob, boundToSearchText(ad, meta.searchText), what, id);
    return content_codec::unpack(plain.str(), meta.searchText, what + " " + id);
}

ItemHeader VaultDb::readClearColumns(sql::Statement& s) const
{
    ItemHeader h;
    h.id = s.text(0);
    const auto version = s.int64(1);
    if (version < 1 || version > UINT32_MAX)
        throw CoreError::corrupted<R::itemVersionDamaged>(h.id);
    h.version = static_cast<std::uint32_t>(version);
    h.createdAt = s.int64(2);
    h.updatedAt = s.int64(3);
    h.lastUsedAt = s.optInt64(4);
    h.archivedAt = s.optInt64(5);
    h.deletedAt = s.optInt64(6);
    if (const auto bad = suspect_.find(h.id); bad != suspect_.end())
        throw CoreError::corrupted(bad->second);
    return h;
}

void VaultDb::requireNoRowRecord(const std::string& id, std::string_view stored)
{
    // Nothing else is ever written there: anything is damage.
    if (!stored.empty())
        throw CoreError::corrupted<R::itemDamaged>(id);
}

void VaultDb::requireListed(const ItemHeader& h, const ManifestEntry* listed)
{
    // Whatever was written since the check is in the manifest too.
    if (!listed || !(*listed == entryOf(h)))
        throw CoreError::corrupted<R::itemNotInManifest>(h.id);
}

ItemHeader VaultDb::readHeader(sql::Statement& s, BlockCursor& blocks)
{
    ItemHeader h = readClearColumns(s);
    requireNoRowRecord(h.id, s.blob(7));
    requireListed(h, manifest_.find(h.id));
    const OpenedEntry* entry = blocks.find(h.id);
    requireListed(h, entry ? &entry->entry : nullptr);
    h.meta = parseMeta(blocks.record(*entry));
    return h;
}

std::optional<ItemHeader> VaultDb::readHeaderInPass(sql::Statement& s, BlockCursor& blocks)
{
    return readHeaderInPass(s, blocks, unreadable_);
}

std::optional<ItemHeader> VaultDb::readHeaderInPass(sql::Statement& s, BlockCursor& blocks,
                                                    std::map<std::string, wire::Reason>& noted, bool searchText) const
{
    // The row's own checks cost only its item; a block that does not open
    // is the vault's damage and fails the pass.
    const auto damaged = [&](const std::string& id, wire::Reason why) {
        noted.insert_or_assign(id, std::move(why));
        return std::nullopt;
    };
    // The block in hand lists exactly what the manifest in memory does (both
    // follow every write and its hash is checked on each change), so a row
    // it answers for is looked up in the manifest only when it differs, for
    // the reason; before a block is read, as before, it is looked up first.
    const auto unlisted = [&](const ItemHeader& h) {
        const ManifestEntry* listed = manifest_.find(h.id);
        return !listed || !(*listed == vaultdb::entryOf(h));
    };
    const auto read = [&](const std::string& id) {
        if (missing_.empty() || !missing_.count(id))
            ++blocks.listedRead;
    };
    ItemHeader h;
    try {
        h = readClearColumns(s);
        requireNoRowRecord(h.id, s.blob(7));
        if (!blocks.holds(h.id) && unlisted(h))
            throw CoreError::corrupted<R::itemNotInManifest>(h.id);
    } catch (const CoreError& e) {
        if (e.kind() != CoreError::Kind::Corrupted)
            throw;
        const std::string id = s.text(0);
        if (manifest_.contains(id))
            read(id);
        return damaged(id, wire::reason<R::itemDamaged>(id));
    }
    // The block in hand lists exactly what the manifest lists.
    const OpenedEntry* entry = blocks.find(h.id);
    if (entry)
        read(h.id);
    if (!entry || !(entry->entry == vaultdb::entryOf(h))) {
        if (unlisted(h))
            return damaged(h.id, wire::reason<R::itemDamaged>(h.id));
        return damaged(h.id, wire::reason<R::itemNotInManifest>(h.id));
    }
    try {
        h.meta = vaultdb::parseMetaWith(blocks.record(*entry), searchText);
    } catch (const CoreError& e) {
        if (e.kind() != CoreError::Kind::Corrupted)
            throw;
        return damaged(h.id, wire::reason<R::itemDamaged>(h.id));
    }
    return h;
}

ItemHeader VaultDb::readHeader(const std::string& id)
{
    auto s = db_.prepare((std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?").c_str());
    s.bind(1, std::string_view(id));
    if (!s.step())
        itemNotFound(id);
    BlockCursor blocks(*this);
    return readHeader(s, blocks);
}

void VaultDb::requireNotMissing(const std::string& id) const
{
    if (missing_.count(id))
        throw CoreError::corrupted<R::itemMissingFromVault>(id, vaultId_);
}

void VaultDb::itemNotFound(const std::string& id) const
{
    requireNotMissing(id);
    // Every write keeps the manifest and the rows together: a listed item
    // without a row was removed behind the core's back.
    if (manifest_.contains(id))
        throw CoreError::corrupted<R::itemMissingFromVault>(id, vaultId_);
    throw CoreError::notFound<R::itemNotFound>();
}

bool VaultDb::hasRow(sql::Database& connection, const std::string& id)
{
    auto s = connection.prepareCached("SELECT 1 FROM items WHERE id = ?");
    s.bind(1, std::string_view(id));
    return s.step();
}

std::vector<std::string> VaultDb::absentRows(sql::Database& connection, std::size_t listedRead) const
{
    std::vector<std::string> out;
    if (listedRead + missing_.size() >= manifest_.size())
        return out;
    manifest_.forEach([&](const std::string& id, const ManifestEntry&) {
        if (!missing_.count(id) && !hasRow(connection, id))
            out.push_back(id);
    });
    return out;
}

void VaultDb::noteUnreadable(const std::string& id, const wire::Reason& why)
{
    std::lock_guard lock(mutex_);
    noteUnreadableLocked(id, why);
}

void VaultDb::noteUnreadableLocked(const std::string& id, const wire::Reason& why)
{
    if (key_.empty() || closing())
        return; // a lock came meanwhile: nothing read is kept
    if (why.id == R::itemMissingFromVault) {
        if (manifest_.contains(id) && !hasRow(db_, id))
            missing_.insert(id);
        return;
    }
    if (!suspect_.count(id) && !missing_.count(id))
        unreadable_.insert_or_assign(id, wire::reason<R::itemDamaged>(id));
}

} // namespace pelmora::core
