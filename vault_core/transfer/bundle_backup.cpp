#include "vault_core/transfer/bundle_backup.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"
#include "vault_core/transfer/bundle_text.h"
#include "vault_core/transfer/import_batch.h"

#include "bridge_wire/utf8_repair.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <vector>

namespace pelmora::core {

namespace {

constexpr std::string_view kMagic = "QZVAULT/";
constexpr int kFormat = 1;
constexpr std::string_view kAlgorithm = "argon2id13";
constexpr std::uint8_t kItemRecord = 1;
constexpr std::uint8_t kEndRecord = 2;
using Stream = crypto_secretstream_xchacha20poly1305_state;

CoreError damaged()
{
    return CoreError::corrupted<R::backupDamagedIncomplete>();
}

// A 32-byte subkey of the derived key for one purpose.
SecureKey subkey(const SecureKey& key, std::string_view purpose)
{
    SecureKey out = SecureKey::allocate();
    crypto_generichash(out.data(), SecureKey::kSize, reinterpret_cast<const unsigned char*>(purpose.data()),
                       purpose.size(), key.data(), key.size());
    return out;
}

void optI64(bin::Writer& w, const std::optional<std::int64_t>& v)
{
    w.boolean(v.has_value());
    if (v)
        w.i64(*v);
}

std::optional<std::int64_t> optI64(bin::Reader& r)
{
    if (!r.boolean())
        return std::nullopt;
    return r.i64();
}

void writeMeta(bin::Writer& w, const ItemMeta& meta)
{
    SecretBytes bytes(serializeMeta(meta));
    w.str(bytes.str());
}

SecretBytes itemRecord(const ItemBundle& b)
{
    bin::Writer w;
    const ItemHeader& h = b.item.header;
    w.u8(kItemRecord);
    w.str(h.id);
    w.u32(h.version);
    w.i64(h.createdAt);
    w.i64(h.updatedAt);
    optI64(w, h.lastUsedAt);
    optI64(w, h.archivedAt);
    optI64(w, h.deletedAt);
    writeMeta(w, h.meta);
    w.str(b.item.content.str());
    w.u32(static_cast<std::uint32_t>(b.history.size()));
    for (const auto& [info, full] : b.history) {
        w.u32(info.version);
        w.i64(info.savedAt);
        w.str(info.reason);
        w.i64(full.header.createdAt);
        w.i64(full.header.updatedAt);
        writeMeta(w, full.header.meta);
        w.str(full.content.str());
    }
    w.u32(static_cast<std::uint32_t>(b.conflicts.size()));
    for (const auto& [foundAt, full] : b.conflicts) {
        w.i64(foundAt);
        w.u32(full.header.version);
        w.i64(full.header.createdAt);
        w.i64(full.header.updatedAt);
        writeMeta(w, full.header.meta);
        w.str(full.content.str());
    }
    w.u32(static_cast<std::uint32_t>(b.attachments.size()));
    for (const auto& a : b.attachments) {
        w.str(a.info.id);
        w.str(a.info.fileName);
        w.str(a.info.mimeType);
        w.i64(a.info.createdAt);
        w.str(a.data.str());
    }
    return SecretBytes(std::move(w.buffer()));
}

// Whoever wrote the backup chose its bytes: the vault holds only valid UTF-8.
// (Content is refused unless its texts are valid: it decodes only then.)
ItemMeta readMeta(bin::Reader& r)
{
    SecretBytes bytes(r.str());
    ItemMeta meta = parseMeta(bytes.str());
    wire::repairUtf8(meta.kind);
    wire::repairUtf8(meta.title);
    wire::repairTexts(meta.subtitle);
    wire::repairTexts(meta.tags);
    wire::repairTexts(meta.host);
    return meta;
}

ItemFull readVersion(bin::Reader& r, const std::string& id, std::uint32_t version)
{
    ItemFull f;
    f.header.id = id;
    f.header.version = version;
    f.header.createdAt = r.i64();
    f.header.updatedAt = r.i64();
    f.header.meta = readMeta(r);
    f.content = SecretBytes(r.str());
    decodeContent(f.content.str(), id); // refuse content that would not open later
    return f;
}

ItemBundle readItem(bin::Reader& r)
{
    ItemBundle b;
    ItemHeader& h = b.item.header;
    h.id = r.str();
    h.version = r.u32();
    h.createdAt = r.i64();
    h.updatedAt = r.i64();
    h.lastUsedAt = optI64(r);
    h.archivedAt = optI64(r);
    h.deletedAt = optI64(r);
    h.meta = readMeta(r);
    b.item.content = SecretBytes(r.str());
    {
        // The search text is derived here, never taken from the file.
        ItemContent content = decodeContent(b.item.content.str(), h.id);
        std::string text = searchTextOf(h.meta, content);
        wipe(h.meta.searchText);
        h.meta.searchText = std::move(text);
    }
    for (std::uint32_t i = 0, n = r.u32(); i < n; ++i) {
        HistoryInfo info;
        info.version = r.u32();
        info.savedAt = r.i64();
        info.reason = r.str();
        wire::repairUtf8(info.reason);
        ItemFull f = readVersion(r, h.id, info.version);
        b.history.emplace_back(std::move(info), std::move(f));
    }
    for (std::uint32_t i = 0, n = r.u32(); i < n; ++i) {
        const std::int64_t foundAt = r.i64();
        const std::uint32_t version = r.u32();
        b.conflicts.emplace_back(foundAt, readVersion(r, h.id, version));
    }
    for (std::uint32_t i = 0, n = r.u32(); i < n; ++i) {
        AttachmentFull a;
        a.info.id = r.str();
        a.info.fileName = r.str();
        a.info.mimeType = r.str();
        wire::repairUtf8(a.info.fileName);
        wire::repairUtf8(a.info.mimeType);
        a.info.createdAt = r.i64();
        a.data = SecretBytes(r.str());
        a.info.size = static_cast<std::int64_t>(a.data.size());
        b.attachments.push_back(std::move(a));
    }
    return b;
}

void clearReserved(ItemMeta& meta)
{
    stripReservedTags(meta.tags);
    meta.security = {};
}

std::string attachmentHash(const SecretBytes& data)
{
    std::string out(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    return out;
}

// What makes two items the same for a restore: what the person wrote, not
// when or where it was stored, nor the tags only the person's own action gives.
std::string sameness(const ItemMeta& meta, const SecretBytes& content, const std::string& id)
{
    const ItemContent decoded = decodeContent(content.str(), id);
    SecretBytes canonical = encodeContent(decoded.body, decoded.customFields);
    bin::Writer w;
    w.str(meta.kind);
    w.str(meta.title);
    w.optStr(meta.subtitle);
    std::vector<std::string> tags = meta.tags;
    stripReservedTags(tags);
    w.strList(tags);
    w.str(canonical.str());
    SecretBytes bytes(std::move(w.buffer()));
    std::string out(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    return out;
}

struct Header {
    std::string line;
    kdf::Params params;
    std::string salt;
    std::string check;
    std::string streamHeader;
};

std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

std::optional<std::string> field(std::string_view token, std::string_view name)
{
    if (token.substr(0, name.size()) != name)
        return std::nullopt;
    return std::string(token.substr(name.size()));
}

Header parseHeader(std::string_view line)
{
    if (line.substr(0, kMagic.size()) != kMagic)
        throw CoreError::corrupted<R::notABackup>();
    std::vector<std::string_view> tokens;
    for (std::size_t pos = 0; pos <= line.size();) {
        const std::size_t space = std::min(line.find(' ', pos), line.size());
        tokens.push_back(line.substr(pos, space - pos));
        pos = space + 1;
    }
    const auto version = number(tokens[0].substr(kMagic.size()));
    if (!version)
        throw damaged();
    if (*version != kFormat)
        throw CoreError::unsupportedSchema(static_cast<std::uint16_t>(std::min<std::uint64_t>(*version, 0xffff)));
    if (tokens.size() != 7 || tokens[1] != kAlgorithm)
        throw damaged();
    Header h;
    h.line = std::string(line);
    const auto t = field(tokens[2], "t=");
    const auto m = field(tokens[3], "m=");
    const auto passes = t ? number(*t) : std::nullopt;
    const auto kib = m ? number(*m) : std::nullopt;
    const auto salt = field(tokens[4], "salt=");
    const auto check = field(tokens[5], "check=");
    const auto stream = field(tokens[6], "stream=");
    if (!passes || !kib || !salt || !check || !stream || *kib > (kdf::kCeiling.memLimit >> 10))
        throw damaged();
    h.params = {*passes, *kib << 10};
    // Read from the file: within the floor and the ceiling before anything is derived.
    if (!kdf::withinBounds(h.params, kdf::kProductionFloor))
        throw damaged();
    auto saltBytes = bundle_text::fromBase64(*salt);
    auto checkBytes = bundle_text::fromBase64(*check);
    auto streamBytes = bundle_text::fromBase64(*stream);
    if (!saltBytes || saltBytes->size() != kdf::kSaltSize || !checkBytes || checkBytes->size() != SecureKey::kSize
        || !streamBytes || streamBytes->size() != crypto_secretstream_xchacha20poly1305_HEADERBYTES)
        throw damaged();
    h.salt = std::move(*saltBytes);
    h.check = std::move(*checkBytes);
    h.streamHeader = std::move(*streamBytes);
    return h;
}

std::string headerLine(const kdf::Params& p, std::string_view salt, const SecureKey& check,
                       std::string_view streamHeader)
{
    std::string line(kMagic);
    line += std::to_string(kFormat);
    line += ' ';
    line += kAlgorithm;
    line += " t=" + std::to_string(p.opsLimit);
    line += " m=" + std::to_string(p.memLimit >> 10);
    line += " salt=" + bundle_text::toBase64(salt);
    line += " check="
            + bundle_text::toBase64(std::string_view(reinterpret_cast<const char*>(check.data()), check.size()));
    line += " stream=" + bundle_text::toBase64(streamHeader);
    return line;
}

void appendU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

class StreamState {
public:
    StreamState() = default;
    ~StreamState() { sodium_memzero(&state_, sizeof state_); }
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;
    Stream* get() { return &state_; }

private:
    Stream state_{};
};

} // namespace

std::string exportBackup(Session& session, const std::string& password, const kdf::Params& params,
                         std::size_t maxBytes)
{
    if (password.empty())
        throw CoreError::invalidInput<R::backupNeedsPassword>();
    ensureSodium();
    auto vault = session.vault(std::nullopt);
    const std::string salt = kdf::randomSalt();
    const SecureKey key = kdf::derive(password, salt, params);
    const SecureKey check = subkey(key, "pelmora backup check");
    const SecureKey streamKey = subkey(key, "pelmora backup stream");

    StreamState state;
    std::string streamHeader(crypto_secretstream_xchacha20poly1305_HEADERBYTES, '\0');
    crypto_secretstream_xchacha20poly1305_init_push(state.get(), reinterpret_cast<unsigned char*>(streamHeader.data()),
                                                    streamKey.data());
    const std::string line = headerLine(params, salt, check, streamHeader);

    std::string sealed;
    const auto push = [&](const SecretBytes& message, unsigned char tag) {
        std::string c(message.size() + crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
        crypto_secretstream_xchacha20poly1305_push(state.get(), reinterpret_cast<unsigned char*>(c.data()), nullptr,
                                                   reinterpret_cast<const unsigned char*>(message.data()),
                                                   message.size(),
                                                   reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                                                   tag);
        appendU32(sealed, static_cast<std::uint32_t>(c.size()));
        sealed += c;
    };

    // What the final text will measure: the header line, the base64 of what is
    // sealed so far plus the closing record, and two line ends.
    const auto projected = [&](std::size_t sealedBytes) {
        const std::size_t closing = 4 + crypto_secretstream_xchacha20poly1305_ABYTES + 5;
        return line.size() + 2 + (sealedBytes + closing + 2) / 3 * 4;
    };
    std::uint32_t count = 0;
    // An item that cannot be read costs only itself here too.
    const auto unreadable = vault->damagedItems();
    for (const std::string& id : vault->itemIds()) {
        if (unreadable.count(id))
            continue;
        std::optional<ItemBundle> bundle;
        try {
            bundle = vault->exportItem(id);
        } catch (const CoreError& e) {
            if (e.kind() == CoreError::Kind::NotFound)
                continue; // erased meanwhile
            throw;
        }
        push(itemRecord(*bundle), crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        ++count;
        if (projected(sealed.size()) > maxBytes)
            throw CoreError::invalidInput<R::backupWouldBeTooLarge>();
    }
    bin::Writer end;
    end.u8(kEndRecord);
    end.u32(count);
    push(SecretBytes(std::move(end.buffer())), crypto_secretstream_xchacha20poly1305_TAG_FINAL);
    // A lock that came during the pass wins.
    vault->requireOpen();
    return line + "\n" + bundle_text::toBase64(sealed) + "\n";
}

std::uint32_t restoreBackup(Session& session, const std::string& text, const std::string& password,
                            std::size_t maxBytes)
{
    ensureSodium();
    auto vault = session.vault(std::nullopt);
    if (text.size() > maxBytes)
        throw CoreError::invalidInput<R::backupTooLarge>();
    const std::size_t newline = text.find('\n');
    if (newline == std::string::npos)
        throw CoreError::corrupted<R::notABackup>();
    std::string_view firstLine(text.data(), newline);
    if (!firstLine.empty() && firstLine.back() == '\r')
        firstLine.remove_suffix(1);
    const Header header = parseHeader(firstLine);

    std::string_view rest = std::string_view(text).substr(newline + 1);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' '))
        rest.remove_suffix(1);
    const auto sealed = bundle_text::fromBase64(rest);
    if (!sealed)
        throw damaged();

    const SecureKey key = kdf::derive(password, header.salt, header.params);
    {
        const SecureKey check = subkey(key, "pelmora backup check");
        if (sodium_memcmp(check.data(), header.check.data(), SecureKey::kSize) != 0)
            throw CoreError::invalidCredentials();
    }
    const SecureKey streamKey = subkey(key, "pelmora backup stream");
    StreamState state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            state.get(), reinterpret_cast<const unsigned char*>(header.streamHeader.data()), streamKey.data())
        != 0)
        throw damaged();

    std::vector<ItemBundle> items;
    bool finished = false;
    std::size_t pos = 0;
    const std::string& in = *sealed;
    while (pos < in.size()) {
        if (finished || in.size() - pos < 4)
            throw damaged();
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
        pos += 4;
        if (length < crypto_secretstream_xchacha20poly1305_ABYTES || length > in.size() - pos)
            throw damaged();
        SecretBytes message(std::string(length - crypto_secretstream_xchacha20poly1305_ABYTES, '\0'));
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(
                state.get(), reinterpret_cast<unsigned char*>(message.str().data()), nullptr, &tag,
                reinterpret_cast<const unsigned char*>(in.data() + pos), length,
                reinterpret_cast<const unsigned char*>(header.line.data()), header.line.size())
            != 0)
            throw damaged();
        pos += length;
        try {
            bin::Reader r(message.str(), "backup record");
            const std::uint8_t type = r.u8();
            if (type == kItemRecord && tag == crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
                items.push_back(readItem(r));
            } else if (type == kEndRecord && tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
                if (r.u32() != items.size())
                    throw damaged();
                finished = true;
            } else {
                throw damaged();
            }
        } catch (const CoreError&) {
            throw damaged();
        }
    }
    if (!finished)
        throw damaged();

    // What comes from outside gets no reserved tag and no security flag, as
    // with any import.
    for (auto& b : items) {
        clearReserved(b.item.header.meta);
        for (auto& entry : b.history)
            clearReserved(entry.second.header.meta);
        for (auto& entry : b.conflicts)
            clearReserved(entry.second.header.meta);
    }

    // Compared with what the vault held before: two equal items in the backup
    // are both the person's and both come back.
    std::map<std::string, std::vector<std::string>> present; // sameness -> ids
    std::set<std::string> ids;
    vault->forEachItem([&](ItemFull& f) {
        present[sameness(f.header.meta, f.content, f.header.id)].push_back(f.header.id);
        ids.insert(f.header.id);
    });
    std::set<std::string> attachmentIds;
    for (const auto& [item, held] : vault->attachmentIds())
        attachmentIds.insert(held.begin(), held.end());
    const auto freshAttachmentId = [&](const std::string& wanted) {
        std::string id = files::isValidId(wanted) && !attachmentIds.contains(wanted) ? wanted : randomId("a", 25);
        while (attachmentIds.contains(id))
            id = randomId("a", 25);
        attachmentIds.insert(id);
        return id;
    };

    const std::int64_t now = session.now();
    std::vector<ItemBundle> added;
    std::vector<ItemAdditions> merged;
    // Attachments already given back to an item, by its id: twins in the
    // backup do not add the same file twice.
    std::map<std::string, std::set<std::string>> givenBack;
    for (auto& b : items) {
        const auto same = present.find(sameness(b.item.header.meta, b.item.content, b.item.header.id));
        if (same != present.end()) {
            // Already here: what the backup has and this item lacks comes back.
            const std::vector<std::string>& candidates = same->second;
            const auto own = std::find(candidates.begin(), candidates.end(), b.item.header.id);
            ItemAdditions more;
            more.id = own != candidates.end() ? *own : candidates.front();
            std::set<std::string> heldIds;
            std::set<std::string>& heldHashes = givenBack[more.id];
            for (const AttachmentInfo& a :
                 b.attachments.empty() ? std::vector<AttachmentInfo>() : vault->listAttachments(more.id)) {
                heldIds.insert(a.id);
                heldHashes.insert(attachmentHash(vault->readAttachment(more.id, a.id)));
            }
            for (auto& a : b.attachments) {
                const std::string hash = attachmentHash(a.data);
                if (heldIds.contains(a.info.id) || heldHashes.contains(hash))
                    continue;
                heldHashes.insert(hash);
                a.info.id = freshAttachmentId(a.info.id);
                more.attachments.push_back(std::move(a));
            }
            // Saved versions are numbered per item: only the same item's count.
            if (own != candidates.end()) {
                std::set<std::uint32_t> kept;
                for (const HistoryInfo& h : vault->listHistory(more.id))
                    kept.insert(h.version);
                for (auto& entry : b.history)
                    if (!kept.contains(entry.first.version))
                        more.history.push_back(std::move(entry));
            }
            if (!more.attachments.empty() || !more.history.empty())
                merged.push_back(std::move(more));
            continue;
        }
        std::string& id = b.item.header.id;
        if (!files::isValidId(id) || ids.contains(id)) {
            id = randomId("", 26);
            for (auto& entry : b.history)
                entry.second.header.id = id;
            for (auto& entry : b.conflicts)
                entry.second.header.id = id;
        }
        ids.insert(id);
        for (auto& a : b.attachments)
            a.info.id = freshAttachmentId(a.info.id);
        added.push_back(std::move(b));
    }
    vault->importItems(added, now, merged);
    // Items added and items that got something back.
    return static_cast<std::uint32_t>(added.size() + merged.size());
}

} // namespace pelmora::core
