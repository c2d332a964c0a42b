#include "vault_core/transfer/bundle_backup.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/random_id.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"
#include "vault_core/transfer/backup_files.h"
#include "vault_core/transfer/bundle_text.h"
#include "vault_core/transfer/import_batch.h"

#include "bridge_wire/utf8_repair.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <functional>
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

// Whoever wrote the backup chose its bytes: the vault holds only valid UTF-8,
// in the row facts as in the content.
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
    decodeRepairingContent(f.content, id); // refuse content that would not open later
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
        ItemContent content = decodeRepairingContent(b.item.content, h.id);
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

std::size_t bundleBytes(const ItemBundle& b)
{
    std::size_t n = b.item.content.size();
    for (const auto& entry : b.history)
        n += entry.second.content.size();
    for (const auto& entry : b.conflicts)
        n += entry.second.content.size();
    for (const auto& a : b.attachments)
        n += a.data.size();
    return n;
}

// Appends the base64 of bytes fed in any pieces, as if of them all at once.
class Base64Writer {
public:
    explicit Base64Writer(std::string& out) : out_(out) {}

    void write(std::string_view bytes)
    {
        // The bytes carried over make a group of three first.
        while (!bytes.empty() && carried_ > 0 && carried_ < 3) {
            carry_[carried_++] = bytes.front();
            bytes.remove_prefix(1);
        }
        if (carried_ == 3) {
            append(std::string_view(carry_, 3));
            carried_ = 0;
        }
        const std::size_t whole = bytes.size() / 3 * 3;
        append(bytes.substr(0, whole));
        for (const char c : bytes.substr(whole))
            carry_[carried_++] = c;
    }
    // The last bytes, padded.
    void finish()
    {
        append(std::string_view(carry_, carried_));
        carried_ = 0;
    }

private:
    void append(std::string_view bytes)
    {
        if (bytes.empty())
            return;
        const auto variant = sodium_base64_VARIANT_ORIGINAL;
        const std::size_t at = out_.size();
        const std::size_t room = sodium_base64_encoded_len(bytes.size(), variant);
        out_.resize(at + room);
        sodium_bin2base64(out_.data() + at, room, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          variant);
        out_.resize(at + room - 1); // the terminating NUL
    }

    std::string& out_;
    char carry_[3] = {};
    std::size_t carried_ = 0;
};

// The backup's base64 body decoded a piece at a time, from text that comes
// in chunks (the whole of it, or a file's a piece at a time): what is read
// stays valid until the next read, and no more than the piece asked for and
// one piece of text is held.
class Base64Reader {
public:
    // `more` gives the next chunk of the text, empty at its end; a chunk
    // stays valid until the next one is asked for.
    explicit Base64Reader(std::function<std::string_view()> more) : more_(std::move(more)) {}

    // The next n bytes, fewer when the body ends first; damaged text throws.
    std::string_view read(std::size_t n)
    {
        if (used_ > 0 && decoded_.size() - used_ < n) {
            decoded_.erase(0, used_);
            used_ = 0;
        }
        while (decoded_.size() - used_ < n && fill()) {
        }
        const std::size_t got = std::min(n, decoded_.size() - used_);
        const std::string_view out(decoded_.data() + used_, got);
        used_ += got;
        return out;
    }
    bool atEnd() { return decoded_.size() == used_ && !fill(); }

private:
    static constexpr std::size_t kPieceChars = std::size_t{1} << 20;

    bool fill()
    {
        std::string chars;
        chars.reserve(kPieceChars);
        // Line breaks are ignored, as in the whole text; a piece ends on a
        // whole group of four unless the text does.
        while (chars.size() < kPieceChars || chars.size() % 4 != 0) {
            if (pos_ == chunk_.size()) {
                chunk_ = more_();
                pos_ = 0;
                if (chunk_.empty())
                    break;
            }
            const char c = chunk_[pos_++];
            if (c != '\r' && c != '\n')
                chars.push_back(c);
        }
        if (chars.empty())
            return false;
        // Padding ends the text: none may come inside it.
        if (padded_)
            throw damaged();
        padded_ = chars.back() == '=';
        const auto bytes = bundle_text::fromBase64(chars);
        if (!bytes)
            throw damaged();
        decoded_ += *bytes;
        return true;
    }

    std::function<std::string_view()> more_;
    std::string_view chunk_;
    std::size_t pos_ = 0;
    bool padded_ = false;
    std::string decoded_;
    std::size_t used_ = 0;
};

// The first line of a backup, without its line end, and where the body
// starts; none when the text has no line end.
struct FirstLine {
    std::string_view line;
    std::size_t bodyAt = 0;
};
std::optional<FirstLine> firstLineOf(std::string_view text)
{
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos)
        return std::nullopt;
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return FirstLine{line, newline + 1};
}

bool isTrailingSpace(char c)
{
    return c == '\n' || c == '\r' || c == ' ';
}

// The key the backup's stream is sealed under; a wrong password is told
// from damage by the header's check.
SecureKey openStreamKey(const Header& header, const std::string& password)
{
    const SecureKey key = kdf::derive(password, header.salt, header.params);
    {
        const SecureKey check = subkey(key, "pelmora backup check");
        if (sodium_memcmp(check.data(), header.check.data(), SecureKey::kSize) != 0)
            throw CoreError::invalidCredentials();
    }
    return subkey(key, "pelmora backup stream");
}

// Where an export's text goes: `out` grows as the items are sealed; `start`
// runs once the header line is known and before it goes in, `drain` after
// each record, and may take what `out` holds so far.
struct BackupSink {
    std::string& out;
    std::function<void(std::size_t lineBytes)> start;
    std::function<void()> drain;
};

} // namespace

namespace {

// Answers how many items it left out: those whose rows did not read, and
// those the vault lists without a row.
std::uint32_t sealBackup(Session& session, const std::string& password, const kdf::Params& params,
                         std::size_t maxBytes, const BackupSink& sink)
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

    std::string& out = sink.out;
    sink.start(line.size());
    out += line;
    out += '\n';
    Base64Writer body(out);
    std::size_t sealedBytes = 0;
    const auto push = [&](const SecretBytes& message, unsigned char tag) {
        std::string c(message.size() + crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
        crypto_secretstream_xchacha20poly1305_push(state.get(), reinterpret_cast<unsigned char*>(c.data()), nullptr,
                                                   reinterpret_cast<const unsigned char*>(message.data()),
                                                   message.size(),
                                                   reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                                                   tag);
        std::string length;
        appendU32(length, static_cast<std::uint32_t>(c.size()));
        body.write(length);
        body.write(c);
        sealedBytes += length.size() + c.size();
    };

    // What the final text will measure: the header line, the base64 of what is
    // sealed so far plus the closing record, and two line ends.
    const auto projected = [&](std::size_t sealed) {
        const std::size_t closing = 4 + crypto_secretstream_xchacha20poly1305_ABYTES + 5;
        return line.size() + 2 + (sealed + closing + 2) / 3 * 4;
    };
    std::uint32_t count = 0;
    // An item that cannot be read costs only itself here too: it is left
    // out, and the export says how many were.
    std::set<std::string> leftOut;
    for (const std::string& id : vault->itemIds()) {
        std::optional<ItemBundle> bundle;
        try {
            bundle = vault->exportItem(id);
        } catch (const CoreError& e) {
            if (e.kind() == CoreError::Kind::NotFound)
                continue; // erased meanwhile
            if (e.kind() != CoreError::Kind::Corrupted)
                throw;
            leftOut.insert(id);
            continue;
        }
        push(itemRecord(*bundle), crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        bundle.reset();
        ++count;
        if (projected(sealedBytes) > maxBytes)
            throw CoreError::invalidInput<R::backupWouldBeTooLarge>();
        sink.drain();
    }
    bin::Writer end;
    end.u8(kEndRecord);
    end.u32(count);
    push(SecretBytes(std::move(end.buffer())), crypto_secretstream_xchacha20poly1305_TAG_FINAL);
    body.finish();
    out += '\n';
    // A lock that came during the pass wins.
    vault->requireOpen();
    for (const auto& [id, why] : vault->damagedItems()) {
        if (why.id == R::itemMissingFromVault)
            leftOut.insert(id);
    }
    return static_cast<std::uint32_t>(leftOut.size());
}

} // namespace

std::string exportBackup(Session& session, const std::string& password, const kdf::Params& params,
                         std::size_t maxBytes)
{
    std::string out;
    // The text is written as the items are sealed, into room reserved for
    // it from what the vault stores: neither the sealed stream nor a second
    // copy of the text is ever held. The few bytes more let the reply's
    // framing go in front of the text where it lies.
    const auto reserve = [&](std::size_t lineBytes) {
        auto vault = session.vault(std::nullopt);
        constexpr std::size_t kFrameRoom = 8;
        const std::uint64_t estimate =
            vault->storedBytes() + std::uint64_t(vault->itemCount()) * 2048 + (std::uint64_t(1) << 16);
        out.reserve(std::min<std::uint64_t>(lineBytes + 2 + estimate / 3 * 4, maxBytes + lineBytes + 2) + kFrameRoom);
    };
    sealBackup(session, password, params, maxBytes, BackupSink{out, reserve, [] {}});
    return out;
}

std::uint32_t exportBackupToFile(Session& session, const std::string& path, const std::string& password,
                                 const kdf::Params& params, std::size_t maxBytes)
{
    if (password.empty())
        throw CoreError::invalidInput<R::backupNeedsPassword>();
    session.vault(std::nullopt); // locked: refused before any file is made
    BackupFileWriter file(path);
    // The text goes to the file a piece at a time: never more of it is held
    // than one item's record.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string out;
    const auto drain = [&] {
        if (out.size() < kPiece)
            return;
        file.write(out);
        out.clear();
    };
    const std::uint32_t leftOut =
        sealBackup(session, password, params, maxBytes, BackupSink{out, [](std::size_t) {}, drain});
    file.write(out);
    file.commit();
    return leftOut;
}

namespace {

// The stream's records, read with `take` (the next n bytes of the body,
// fewer when it ends first) and `atEnd`, go into the vault.
std::uint32_t restoreRecords(Session& session, const std::shared_ptr<VaultDb>& vault, const Header& header,
                             const SecureKey& streamKey, const std::function<std::string_view(std::size_t)>& take,
                             const std::function<bool()>& atEnd, std::size_t batchBytes)
{
    StreamState state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            state.get(), reinterpret_cast<const unsigned char*>(header.streamHeader.data()), streamKey.data())
        != 0)
        throw damaged();

    // The stream is opened one record at a time, and the items go into the
    // vault a batch at a time inside the one transaction: the backup is never
    // held whole opened, and a damaged end still writes nothing.
    std::uint32_t read = 0;
    bool finished = false;
    const auto nextItem = [&]() -> std::optional<ItemBundle> {
        if (finished)
            return std::nullopt;
        const std::string_view lengthBytes = take(4);
        if (lengthBytes.size() < 4)
            throw damaged();
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(lengthBytes[std::size_t(i)])) << (8 * i);
        if (length < crypto_secretstream_xchacha20poly1305_ABYTES)
            throw damaged();
        const std::string_view sealed = take(length);
        if (sealed.size() < length)
            throw damaged();
        SecretBytes message(std::string(length - crypto_secretstream_xchacha20poly1305_ABYTES, '\0'));
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(
                state.get(), reinterpret_cast<unsigned char*>(message.str().data()), nullptr, &tag,
                reinterpret_cast<const unsigned char*>(sealed.data()), length,
                reinterpret_cast<const unsigned char*>(header.line.data()), header.line.size())
            != 0)
            throw damaged();
        try {
            bin::Reader r(message.str(), "backup record");
            const std::uint8_t type = r.u8();
            if (type == kItemRecord && tag == crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
                ItemBundle b = readItem(r);
                ++read;
                // What comes from outside gets no reserved tag and no
                // security flag, as with any import.
                clearReserved(b.item.header.meta);
                for (auto& entry : b.history)
                    clearReserved(entry.second.header.meta);
                for (auto& entry : b.conflicts)
                    clearReserved(entry.second.header.meta);
                return b;
            }
            if (type == kEndRecord && tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
                if (r.u32() != read)
                    throw damaged();
                finished = true;
            } else {
                throw damaged();
            }
        } catch (const CoreError&) {
            throw damaged();
        }
        if (!atEnd()) // nothing may follow the final record
            throw damaged();
        return std::nullopt;
    };

    // Compared with what the vault held before: two equal items in the backup
    // are both the person's and both come back. What a merge needs of the
    // items here is read now, as the vault is not read during the import.
    std::map<std::string, std::vector<std::string>> present; // sameness -> ids
    std::set<std::string> ids;
    vault->forEachItem([&](ItemFull& f) {
        present[sameness(f.header.meta, f.content, f.header.id)].push_back(f.header.id);
        ids.insert(f.header.id);
    });
    std::set<std::string> attachmentIds;
    // Attachments an item here holds or was given back, by its id: twins in
    // the backup do not add the same file twice.
    std::map<std::string, std::set<std::string>> heldAttachmentIds;
    std::map<std::string, std::set<std::string>> givenBack;
    for (const auto& [item, held] : vault->attachmentIds()) {
        attachmentIds.insert(held.begin(), held.end());
        heldAttachmentIds[item] = held;
        for (const std::string& a : held)
            givenBack[item].insert(attachmentHash(vault->readAttachment(item, a)));
    }
    std::map<std::string, std::set<std::uint32_t>> keptVersions;
    for (const auto& entry : present) {
        for (const std::string& id : entry.second)
            for (const HistoryInfo& h : vault->listHistory(id))
                keptVersions[id].insert(h.version);
    }
    const auto freshAttachmentId = [&](const std::string& wanted) {
        std::string id = files::isValidId(wanted) && !attachmentIds.contains(wanted) ? wanted : randomId("a", 25);
        while (attachmentIds.contains(id))
            id = randomId("a", 25);
        attachmentIds.insert(id);
        return id;
    };

    const std::int64_t now = session.now();
    std::uint32_t restored = 0;
    vault->importItemsInBatches(
        [&](std::vector<ItemBundle>& added, std::vector<ItemAdditions>& merged) {
            // About batchBytes of the items at once (an item larger is held whole).
            std::size_t held = 0;
            while (held < batchBytes) {
                // The vault stays held for the whole restore: a lock stops it
                // at the next record, and nothing of it is written.
                vault->requireOpen();
                std::optional<ItemBundle> next = nextItem();
                if (!next)
                    return false;
                ItemBundle& b = *next;
                held += bundleBytes(b);
                const auto same = present.find(sameness(b.item.header.meta, b.item.content, b.item.header.id));
                if (same != present.end()) {
                    // Already here: what the backup has and this item lacks comes back.
                    const std::vector<std::string>& candidates = same->second;
                    const auto own = std::find(candidates.begin(), candidates.end(), b.item.header.id);
                    ItemAdditions more;
                    more.id = own != candidates.end() ? *own : candidates.front();
                    const std::set<std::string>& heldIds = heldAttachmentIds[more.id];
                    std::set<std::string>& heldHashes = givenBack[more.id];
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
                        const std::set<std::uint32_t>& kept = keptVersions[more.id];
                        for (auto& entry : b.history)
                            if (!kept.contains(entry.first.version))
                                more.history.push_back(std::move(entry));
                    }
                    if (!more.attachments.empty() || !more.history.empty()) {
                        merged.push_back(std::move(more));
                        ++restored;
                    }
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
                ++restored;
            }
            return true;
        },
        now);
    // Items added and items that got something back.
    return restored;
}

} // namespace

std::uint32_t restoreBackup(Session& session, std::string text, const std::string& password, std::size_t maxBytes,
                            std::size_t batchBytes)
{
    ensureSodium();
    auto vault = session.vault(std::nullopt);
    if (text.size() > maxBytes)
        throw CoreError::invalidInput<R::backupTooLarge>();
    const std::optional<FirstLine> first = firstLineOf(text);
    if (!first)
        throw CoreError::corrupted<R::notABackup>();
    const Header header = parseHeader(first->line);

    std::string_view rest = std::string_view(text).substr(first->bodyAt);
    while (!rest.empty() && isTrailingSpace(rest.back()))
        rest.remove_suffix(1);
    // The body decoded and the text let go before the key is derived: the
    // text, three quarters again as large, and the derivation's memory are
    // never held together.
    std::string body;
    {
        body.reserve(rest.size() / 4 * 3);
        Base64Reader reader([rest, given = false]() mutable {
            return std::exchange(given, true) ? std::string_view() : rest;
        });
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        for (std::string_view piece = reader.read(kPiece); !piece.empty(); piece = reader.read(kPiece))
            body.append(piece);
        std::string().swap(text);
    }
    std::size_t at = 0;
    const auto take = [&](std::size_t n) {
        const std::string_view out = std::string_view(body).substr(at, n);
        at += out.size();
        return out;
    };
    const SecureKey streamKey = openStreamKey(header, password);
    return restoreRecords(session, vault, header, streamKey, take, [&] { return at == body.size(); }, batchBytes);
}

std::uint32_t restoreBackupFromFile(Session& session, const std::string& path, const std::string& password,
                                    std::size_t maxBytes, std::size_t batchBytes)
{
    ensureSodium();
    auto vault = session.vault(std::nullopt);
    const BackupFileReader file(path);
    if (file.size() > maxBytes)
        throw CoreError::invalidInput<R::backupTooLarge>();
    // The header line is short: one that does not end early is no backup's.
    constexpr std::size_t kHeaderRoom = std::size_t{1} << 16;
    const std::string start = file.readAt(0, kHeaderRoom);
    const std::optional<FirstLine> first = firstLineOf(start);
    if (!first) {
        if (start.size() < file.size() && std::string_view(start).starts_with(kMagic))
            throw damaged();
        throw CoreError::corrupted<R::notABackup>();
    }
    const Header header = parseHeader(first->line);
    // The key first, while nothing of the backup is held; the body is then
    // decoded from the file as the records are read, so at no time is more
    // of it held than one record.
    const SecureKey streamKey = openStreamKey(header, password);

    std::uint64_t end = file.size();
    for (std::string tail; end > first->bodyAt;) {
        const std::uint64_t from = std::max<std::uint64_t>(first->bodyAt, end > 4096 ? end - 4096 : 0);
        tail = file.readAt(from, std::size_t(end - from));
        if (tail.size() != end - from)
            throw damaged();
        std::size_t kept = tail.size();
        while (kept > 0 && isTrailingSpace(tail[kept - 1]))
            --kept;
        end = from + kept;
        if (kept > 0)
            break;
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::uint64_t at = first->bodyAt;
    std::string chunk;
    Base64Reader reader([&]() -> std::string_view {
        vault->requireOpen(); // a large record is read a piece at a time: a lock stops it there too
        chunk = at < end ? file.readAt(at, std::size_t(std::min<std::uint64_t>(kChunk, end - at))) : std::string();
        at += chunk.size();
        return chunk;
    });
    return restoreRecords(
        session, vault, header, streamKey, [&](std::size_t n) { return reader.read(n); },
        [&] { return reader.atEnd(); }, batchBytes);
}

} // namespace pelmora::core
