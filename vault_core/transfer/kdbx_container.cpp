// The container of a KeePass database: header, composite key, key
// derivation, payload decryption and its integrity framing.
#include "vault_core/core_error.h"
#include "vault_core/transfer/kdbx_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <map>

namespace pelmora::core::kdbx {

namespace {

// The first two words of the file, read as little-endian. The second one tells KeePass 1 files
// (kSignatureKdb) from the ones read here, so that open can refuse them with a message of their
// own.
constexpr std::uint32_t kSignature1 = 0x9AA2D903;
constexpr std::uint32_t kSignature2 = 0xB54BFB67;
constexpr std::uint32_t kSignatureKdb = 0xB54BFB65;

// Cipher and key-derivation ids as their UUID bytes.
const std::string kAesCipher("\x31\xc1\xf2\xe6\xbf\x71\x43\x50\xbe\x58\x05\x21\x6a\xfc\x5a\xff", 16);
const std::string kTwofishCipher("\xad\x68\xf2\x9f\x57\x6f\x4b\xb9\xa3\x6a\xd4\x7a\xf9\x65\x34\x6c", 16);
const std::string kChaChaCipher("\xd6\x03\x8a\x2b\x8b\x6f\x4c\xb5\xa5\x24\x33\x9a\x31\xdb\xb5\x9a", 16);
const std::string kAesKdf("\xc9\xd9\xf3\x9a\x62\x8a\x44\x60\xbf\x74\x0d\x08\xc1\x8a\x4f\xea", 16);
const std::string kArgon2d("\xef\x63\x6d\xdf\x8c\x29\x44\x4b\x91\xf7\xa9\xa4\x03\xe3\x0a\x0c", 16);
const std::string kArgon2id("\x9e\x29\x8b\x19\x56\xdb\x47\x73\xb2\x3d\xfc\x3e\xc6\xf0\xa1\xe6", 16);

[[noreturn]] void truncated() { throw CoreError::corrupted<R::kdbxTruncated>(); }

// Reads forward through a buffer it does not own, so the buffer must outlive the cursor and the
// views it returns. Reading past the end throws corrupted, which lets the callers take sizes from
// the file without checking them first.
class Cursor {
public:
    explicit Cursor(std::string_view data) : data_(data) {}
    std::string_view take(std::size_t n)
    {
        // Written as a subtraction because pos_ + n could overflow; pos_ does not pass the size,
        // so the difference cannot wrap.
        if (n > data_.size() - pos_)
            truncated();
        const auto out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    template<class T>
    T num()
    {
        const auto b = take(sizeof(T));
        T v = 0;
        // The lowest byte comes first, whatever the machine's order: the bytes 03 D9 A2 9A give
        // 0x9AA2D903.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<T>(static_cast<T>(static_cast<unsigned char>(b[i])) << (8 * i));
        return v;
    }
    std::size_t pos() const { return pos_; }
    std::string_view rest() const { return data_.substr(pos_); }
    bool atEnd() const { return pos_ == data_.size(); }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

// A number that must fill its field exactly. Shorter and longer fields are both damage, reported
// with the name in what.
template<class T>
T kdbxContainerNumberOf(std::string_view field, const char* what)
{
    if (field.size() != sizeof(T))
        throw CoreError::corrupted<R::kdbxHeaderFieldSize>(what);
    Cursor c(field);
    return c.num<T>();
}

// The byte order in which block indexes go into the HMAC keys and messages of the 4.x format: 1
// becomes 01 followed by seven zero bytes.
std::string le64(std::uint64_t v)
{
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string le32(std::uint32_t v)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differences of all bytes instead of stopping at the first, so the time taken
    // does not tell how much of a digest matched. Only a difference in length ends it early.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Cipher cipherOf(std::string_view id)
{
    if (id == kAesCipher)
        return Cipher::aes256;
    if (id == kChaChaCipher)
        return Cipher::chacha20;
    if (id == kTwofishCipher)
        return Cipher::twofish;
    throw CoreError::invalidInput<R::kdbxCipherUnsupported>();
}

struct KdbxContainerHeader {
    std::map<std::uint8_t, std::string> fields;
    std::string bytes; // the header as stored, for its checks

    // For fields the database cannot be opened without: a missing one is damage. The reference is
    // valid as long as the header is.
    const std::string& need(std::uint8_t id, const char* what) const
    {
        const auto it = fields.find(id);
        if (it == fields.end())
            throw CoreError::corrupted<R::kdbxHeaderMissing>(what);
        return it->second;
    }
};

// The transform seed and rounds, the stream start bytes, the protected stream key and the inner
// stream id are read from here for 3.x only; 4.x has its derivation settings in kKdfParameters and
// its stream settings in the inner header.
enum Field : std::uint8_t {
    kEnd = 0,
    kCipherId = 2,
    kCompression = 3,
    kMasterSeed = 4,
    kTransformSeed = 5,
    kTransformRounds = 6,
    kEncryptionIv = 7,
    kProtectedStreamKey = 8,
    kStreamStartBytes = 9,
    kInnerStreamId = 10,
    kKdfParameters = 11,
};

// Reads fields up to the end marker, with c standing just behind the version. start is where the
// stored header begins, so that h.bytes also holds the signatures and the version already read:
// the integrity checks cover them too.
KdbxContainerHeader readHeader(Cursor& c, std::size_t start, std::string_view file, bool wideSizes)
{
    KdbxContainerHeader h;
    for (;;) {
        const auto id = c.num<std::uint8_t>();
        // 3.x stores field sizes in two bytes, 4.x in four.
        const std::uint32_t size = wideSizes ? c.num<std::uint32_t>() : c.num<std::uint16_t>();
        const auto value = c.take(size);
        // Tested only after the end field's own value was taken; those bytes belong to the header
        // and must be in h.bytes for the hashes to match.
        if (id == kEnd)
            break;
        // A repeated field replaces the earlier one.
        h.fields[id] = std::string(value);
    }
    h.bytes = std::string(file.substr(start, c.pos() - start));
    return h;
}

// KeePass's typed key/value map (the 4.x key derivation parameters).
std::map<std::string, std::string> readVariantMap(std::string_view data)
{
    Cursor c(data);
    const auto version = c.num<std::uint16_t>();
    // Only the high byte, the major version, has to match; a different low byte is accepted.
    if ((version & 0xFF00) != 0x0100)
        throw CoreError::corrupted<R::kdbxKdfLayoutUnknown>();
    std::map<std::string, std::string> out;
    for (;;) {
        // The type serves only to find the end. Values are kept as raw bytes, and deriveV4 checks
        // the width when it reads a number.
        const auto type = c.num<std::uint8_t>();
        if (type == 0)
            break;
        const auto nameSize = c.num<std::uint32_t>();
        const std::string name(c.take(nameSize));
        const auto valueSize = c.num<std::uint32_t>();
        out[name] = std::string(c.take(valueSize));
    }
    return out;
}

// Hashes the parts that are present, password first and then key file, and hashes the result once
// more. With a password alone this is SHA-256 of its SHA-256; with both it is SHA-256 over the two
// 32-byte parts, so their order matters.
SecretBytes compositeKey(const Credentials& credentials)
{
    // No part at all is a key too: some tools write such databases.
    std::string parts;
    // Tests whether a password was given, not whether it is empty: an empty one still adds its
    // hash and so leads to another key than none.
    if (credentials.password)
        parts += sha256({*credentials.password});
    if (credentials.keyFile) {
        SecretBytes k = keyFileKey(*credentials.keyFile);
        parts += k.str();
    }
    SecretBytes out(sha256({parts}));
    wipe(parts);
    return out;
}

// Picks the key derivation by the id in the header and runs it on the composite key. The costs
// come from the file, and nothing has been checked against the password yet, so each cost is held
// to the limits before the work starts.
SecretBytes deriveV4(const KdbxContainerHeader& h, const SecretBytes& composite, const Limits& limits)
{
    const auto params = readVariantMap(h.need(kKdfParameters, "key derivation parameters"));
    const auto get = [&](const char* name) -> const std::string& {
        const auto it = params.find(name);
        if (it == params.end())
            throw CoreError::corrupted<R::kdbxKdfParameterMissing>(name);
        return it->second;
    };
    // K and A may be absent and are then empty, whereas a name read through get must be there.
    const auto opt = [&](const char* name) {
        const auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    };
    const std::string& uuid = get("$UUID");
    if (uuid == kAesKdf) {
        const auto rounds = kdbxContainerNumberOf<std::uint64_t>(get("R"), "R");
        if (rounds > limits.maxAesRounds)
            throw CoreError::invalidInput<R::kdbxAesRoundsTooMany>(std::to_string(rounds), std::to_string(limits.maxAesRounds));
        return aesKdf(composite.str(), get("S"), rounds);
    }
    if (uuid != kArgon2d && uuid != kArgon2id)
        throw CoreError::invalidInput<R::kdbxKdfUnsupported>();
    Argon2Params p;
    p.type = uuid == kArgon2d ? Argon2Type::d : Argon2Type::id;
    p.salt = get("S");
    p.secret = opt("K");
    p.associated = opt("A");
    p.memoryBytes = kdbxContainerNumberOf<std::uint64_t>(get("M"), "M");
    p.iterations = kdbxContainerNumberOf<std::uint64_t>(get("I"), "I");
    p.parallelism = kdbxContainerNumberOf<std::uint32_t>(get("P"), "P");
    p.version = kdbxContainerNumberOf<std::uint32_t>(get("V"), "V");
    // Counted in bytes; the shift by 20 only turns the figures in the message into MiB, so
    // 67108864 is shown as 64.
    if (p.memoryBytes > limits.maxArgon2MemoryBytes)
        throw CoreError::invalidInput<R::kdbxArgon2MemoryTooLarge>(std::to_string(p.memoryBytes >> 20), std::to_string(limits.maxArgon2MemoryBytes >> 20));
    if (p.iterations > limits.maxArgon2Iterations)
        throw CoreError::invalidInput<R::kdbxArgon2IterationsTooMany>(std::to_string(p.iterations), std::to_string(limits.maxArgon2Iterations));
    if (p.parallelism > limits.maxArgon2Parallelism)
        throw CoreError::invalidInput<R::kdbxArgon2ParallelismTooHigh>(std::to_string(p.parallelism), std::to_string(limits.maxArgon2Parallelism));
    // The two published versions of Argon2, 1.0 and 1.3.
    if (p.version != 0x10 && p.version != 0x13)
        throw CoreError::corrupted<R::kdbxUnknownArgon2Version>();
    return argon2(composite.str(), p);
}

// The stream that covers protected values inside the XML. Id 0 means there is none and gives a
// null pointer, which users of Content::stream have to expect.
std::unique_ptr<InnerStream> innerStream(std::uint32_t id, std::string_view key)
{
    switch (id) {
    case 0: return nullptr;
    case 2: return std::make_unique<InnerStream>(InnerStream::Kind::salsa20, key);
    case 3: return std::make_unique<InnerStream>(InnerStream::Kind::chacha20, key);
    case 1:
        throw CoreError::invalidInput<R::kdbxArcFour>();
    default:
        throw CoreError::invalidInput<R::kdbxStreamUnsupported>();
    }
}

// Undoes the compression named in the header; without that field the payload counts as
// uncompressed. Both ways are held to maxXmlBytes, and gunzip gets the limit itself because a
// small payload can expand enormously.
SecretBytes decompressed(const KdbxContainerHeader& h, SecretBytes payload, const Limits& limits)
{
    const auto it = h.fields.find(kCompression);
    const std::uint32_t flag = it == h.fields.end() ? 0 : kdbxContainerNumberOf<std::uint32_t>(it->second, "compression");
    if (flag == 0) {
        if (payload.size() > limits.maxXmlBytes)
            throw CoreError::invalidInput<R::kdbxContentTooLarge>();
        return payload;
    }
    if (flag != 1)
        throw CoreError::corrupted<R::kdbxUnknownCompression>();
    return SecretBytes(gunzip(payload.str(), limits.maxXmlBytes));
}

// Opens a 3.x file: header, key, decryption, password check, hashed blocks, decompression, in that
// order. The password can be checked only after decrypting, since the proof lies at the start of
// the encrypted data.
Content openV3(Cursor& c, std::string_view file, const Credentials& credentials, const Limits& limits)
{
    const KdbxContainerHeader h = readHeader(c, 0, file, false);
    const Cipher cipher = cipherOf(h.need(kCipherId, "cipher"));
    const std::string& masterSeed = h.need(kMasterSeed, "master seed");
    const auto rounds = kdbxContainerNumberOf<std::uint64_t>(h.need(kTransformRounds, "key derivation rounds"), "rounds");
    // Checked before aesKdf runs, as the file alone decides how long that takes.
    if (rounds > limits.maxAesRounds)
        throw CoreError::invalidInput<R::kdbxAesRoundsTooMany>(std::to_string(rounds), std::to_string(limits.maxAesRounds));
    const std::string& startBytes = h.need(kStreamStartBytes, "stream start bytes");
    const std::string& iv = h.need(kEncryptionIv, "encryption IV");
    if (masterSeed.size() != 32 || startBytes.size() != 32)
        throw CoreError::corrupted<R::kdbxHeaderDamaged>();

    const SecretBytes composite = compositeKey(credentials);
    const SecretBytes transformed = aesKdf(composite.str(), h.need(kTransformSeed, "transform seed"), rounds);
    const SecretBytes key(sha256({masterSeed, transformed.str()}));

    // A copy of the encrypted rest, because decryption works in place and the file is only a view.
    SecretBytes data(std::string(c.rest()));
    // AES and Twofish work on 16-byte blocks, so any other length is damage; ChaCha20 is a stream
    // cipher and takes any length.
    if (cipher != Cipher::chacha20 && (data.empty() || data.size() % 16 != 0))
        throw CoreError::corrupted<R::kdbxPayloadDamaged>();
    decryptPayload(cipher, key.str(), iv, data.str());
    // The header holds the 32 bytes that the plaintext must begin with. A wrong key yields noise
    // here, so this has to come before the padding and the blocks are looked at; otherwise a
    // mistyped password would be reported as a damaged file.
    if (data.size() < 32 || !equalConstantTime(std::string_view(data.str()).substr(0, 32), startBytes))
        throw CoreError::invalidCredentials();
    if (cipher != Cipher::chacha20)
        cutPadding(data.str());

    // Hashed blocks: index, SHA-256, size, data; an empty block ends.
    Cursor blocks(std::string_view(data.str()).substr(32));
    SecretBytes payload;
    for (std::uint32_t index = 0;; ++index) {
        // Blocks are numbered from 0 without gaps, and the empty last block carries the next
        // number too.
        if (blocks.num<std::uint32_t>() != index)
            throw CoreError::corrupted<R::kdbxBlocksOutOfOrder>();
        const auto hash = blocks.take(32);
        const auto size = blocks.num<std::uint32_t>();
        const auto block = blocks.take(size);
        // The end marker has no data to hash and must carry a hash of zero bytes instead. Running
        // out of data before it throws truncated.
        if (size == 0) {
            if (hash.find_first_not_of('\0') != std::string_view::npos)
                throw CoreError::corrupted<R::kdbxLastBlockDamaged>();
            break;
        }
        if (sha256({block}) != hash)
            throw CoreError::corrupted<R::kdbxBlockIntegrity>();
        payload.str().append(block);
    }

    Content out;
    out.majorVersion = 3;
    out.headerHash = sha256({h.bytes});
    out.xml = decompressed(h, std::move(payload), limits);
    const auto streamId = h.fields.count(kInnerStreamId)
                              ? kdbxContainerNumberOf<std::uint32_t>(h.fields.at(kInnerStreamId), "inner stream")
                              : 0;
    // The stream key is demanded only when a stream is in use.
    out.stream = innerStream(streamId, streamId ? h.need(kProtectedStreamKey, "protected stream key") : "");
    return out;
}

// Opens a 4.x file. Unlike 3.x, everything is authenticated before it is decrypted: first the
// header, then each block, and only the joined blocks go to the cipher. The decompressed result
// starts with an inner header, and the XML is what follows it.
Content openV4(Cursor& c, std::string_view file, const Credentials& credentials, const Limits& limits)
{
    const KdbxContainerHeader h = readHeader(c, 0, file, true);
    const auto storedHash = c.take(32);
    const auto storedHmac = c.take(32);
    // Needs no key, so a damaged header is reported as damage before the slow derivation, and not
    // as a wrong password further down.
    if (sha256({h.bytes}) != storedHash)
        throw CoreError::corrupted<R::kdbxHeaderIntegrity>();
    const Cipher cipher = cipherOf(h.need(kCipherId, "cipher"));
    const std::string& masterSeed = h.need(kMasterSeed, "master seed");
    const std::string& iv = h.need(kEncryptionIv, "encryption IV");
    if (masterSeed.size() != 32)
        throw CoreError::corrupted<R::kdbxHeaderDamaged>();

    const SecretBytes composite = compositeKey(credentials);
    const SecretBytes transformed = deriveV4(h, composite, limits);
    // The trailing byte 1 and the use of SHA-512 keep this base apart from the encryption key,
    // which is made from the same seed and derived key.
    const SecretBytes hmacBase(sha512({masterSeed, transformed.str(), std::string_view("\x01", 1)}));
    // Each block has its own HMAC key, made from its index.
    const auto blockKey = [&](std::uint64_t index) { return SecretBytes(sha512({le64(index), hmacBase.str()})); };
    {
        // The header uses the largest index, 2^64 - 1, which the data blocks, counting up from 0,
        // do not reach. The plain hash has already matched, so a mismatch here points to the
        // credentials.
        const SecretBytes headerKey = blockKey(~std::uint64_t{0});
        if (!equalConstantTime(hmacSha256(headerKey.str(), {h.bytes}), storedHmac))
            throw CoreError::invalidCredentials();
    }

    // HMAC blocks: HMAC, size, data; an empty block ends.
    SecretBytes data;
    for (std::uint64_t index = 0;; ++index) {
        const auto hmac = c.take(32);
        const auto size = c.num<std::uint32_t>();
        // Sizes above 2^31 - 1 are refused as damage.
        if (size > 0x7FFFFFFF)
            throw CoreError::corrupted<R::kdbxBlockSize>();
        const auto block = c.take(size);
        const SecretBytes key = blockKey(index);
        // The index and the size are covered along with the data, so blocks that were swapped or
        // resized fail. The empty last block is checked before the loop ends, so a file cut off at
        // a block boundary is not taken for complete.
        if (!equalConstantTime(hmacSha256(key.str(), {le64(index), le32(size), block}), hmac))
            throw CoreError::corrupted<R::kdbxBlockIntegrity>();
        if (size == 0)
            break;
        data.str().append(block);
    }

    const SecretBytes key(sha256({masterSeed, transformed.str()}));
    if (cipher != Cipher::chacha20 && (data.empty() || data.size() % 16 != 0))
        throw CoreError::corrupted<R::kdbxPayloadDamaged>();
    decryptPayload(cipher, key.str(), iv, data.str());
    if (cipher != Cipher::chacha20)
        cutPadding(data.str());
    // The inner header is compressed together with the XML, so it can be read only from here on.
    const SecretBytes plain = decompressed(h, std::move(data), limits);

    // Inner header: the protected stream and the attachment pool.
    Content out;
    out.majorVersion = 4;
    out.headerHash = sha256({h.bytes});
    Cursor inner(plain.str());
    std::uint32_t streamId = 0;
    std::string streamKey;
    for (;;) {
        const auto id = inner.num<std::uint8_t>();
        const auto size = inner.num<std::uint32_t>();
        const auto value = inner.take(size);
        // Ids other than 0 to 3 fall through below and are skipped.
        if (id == 0)
            break;
        if (id == 1)
            streamId = kdbxContainerNumberOf<std::uint32_t>(value, "inner stream");
        else if (id == 2)
            streamKey = std::string(value);
        else if (id == 3) {
            // The first byte is not part of the attachment and is dropped. A value of that one
            // byte is an empty attachment; a value without it is damage.
            if (value.empty())
                throw CoreError::corrupted<R::kdbxAttachmentDamaged>();
            // Kept in file order.
            out.binaries.emplace_back(std::string(value.substr(1)));
        }
    }
    out.stream = innerStream(streamId, streamKey);
    wipe(streamKey);
    // Whatever follows the end marker of the inner header is the XML.
    out.xml = SecretBytes(std::string(inner.rest()));
    return out;
}

// A KeePass XML key file, or nothing when the file is not one.
std::optional<SecretBytes> xmlKeyFile(std::string_view file)
{
    // A cheap look at the beginning, a '<' or a UTF-8 byte order mark, spares other files the XML
    // parser.
    const auto start = trimmedView(file);
    if (start.empty() || (start.front() != '<' && !start.starts_with("\xEF\xBB\xBF")))
        return std::nullopt;
    pugi::xml_document doc;
    if (!doc.load_buffer(file.data(), file.size(), pugi::parse_default))
        return std::nullopt;
    const auto root = doc.child("KeyFile");
    if (!root)
        return std::nullopt;
    const std::string_view version = trimmedView(root.child("Meta").child_value("Version"));
    const auto data = root.child("Key").child("Data");
    // With a KeyFile root found, faults throw instead of giving nullopt; otherwise keyFileKey
    // would hash the damaged file as an arbitrary one and the user would see only a wrong
    // password.
    if (!data)
        throw CoreError::corrupted<R::keyFileHasNoKey>();
    std::string key;
    if (version == "1.0" || version == "1.00") {
        if (!decodeBase64(data.child_value(), key))
            throw CoreError::corrupted<R::keyFileKeyDamaged>();
        // A key of another length is hashed, so that the result has 32 bytes either way.
        if (key.size() != 32) {
            SecretBytes hashed(sha256({key}));
            wipe(key);
            return hashed;
        }
        return SecretBytes(std::move(key));
    }
    if (version == "2.0") {
        if (!decodeHex(trimmedView(data.child_value()), key) || key.size() != 32)
            throw CoreError::corrupted<R::keyFileKeyDamaged>();
        std::string check;
        const std::string_view hash = trimmedView(data.attribute("Hash").value());
        // The attribute is the first four bytes of the key's SHA-256, as 8 hex digits. It may be
        // absent, but one that is there must decode to exactly four bytes and match.
        if (!hash.empty() && (!decodeHex(hash, check) || sha256({key}).substr(0, check.size()) != check ||
                              check.size() != 4)) {
            wipe(key);
            throw CoreError::corrupted<R::keyFileChecksumMismatch>();
        }
        return SecretBytes(std::move(key));
    }
    throw CoreError::invalidInput<R::keyFileVersionUnsupported>();
}

} // namespace

// A view into s without a copy, so it lives only as long as the text behind it. For "  ab " first
// is 2 and last is 3, giving 2 characters.
std::string_view trimmedView(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Turns any key file into 32 bytes. The forms are tried in a fixed order, raw bytes, hex, XML and
// then the hash of the whole file, and the order decides which key results: a file of exactly 32
// bytes is the key itself even if it looks like text.
SecretBytes keyFileKey(std::string_view file)
{
    if (file.size() == 32)
        return SecretBytes(std::string(file));
    if (file.size() == 64) {
        std::string key;
        // 64 bytes that are not all hex digits go on to the tests below.
        if (file.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos && decodeHex(file, key))
            return SecretBytes(std::move(key));
    }
    if (auto key = xmlKeyFile(file))
        return std::move(*key);
    return SecretBytes(sha256({file}));
}

// The entry point: checks size, signatures and version, then leaves the rest to the reader of that
// major version, passing the cursor just behind the first 12 bytes.
Content open(std::string_view file, const Credentials& credentials, const Limits& limits)
{
    if (file.size() > limits.maxFileBytes)
        throw CoreError::invalidInput<R::kdbxTooLarge>(std::to_string(limits.maxFileBytes >> 20));
    Cursor c(file);
    // Two signature words and the version, four bytes each.
    if (file.size() < 12)
        throw CoreError::corrupted<R::notAKdbxFile>();
    const auto sig1 = c.num<std::uint32_t>();
    const auto sig2 = c.num<std::uint32_t>();
    // Comes before the general signature test, which would call such a file no KeePass database at
    // all.
    if (sig1 == kSignature1 && sig2 == kSignatureKdb)
        throw CoreError::invalidInput<R::keepass1NotSupported>();
    if (sig1 != kSignature1 || sig2 != kSignature2)
        throw CoreError::corrupted<R::notAKdbxFile>();
    const auto version = c.num<std::uint32_t>();
    // The major version is in the upper 16 bits, the minor in the lower: 0x00040001 is 4.1. The
    // minor version does not affect the choice and appears only in the error.
    const auto major = static_cast<std::uint16_t>(version >> 16);
    if (major == 3)
        return openV3(c, file, credentials, limits);
    if (major == 4)
        return openV4(c, file, credentials, limits);
    throw CoreError::invalidInput<R::kdbxVersionUnsupported>(std::to_string(major), std::to_string(version & 0xFFFF));
}

} // namespace pelmora::core::kdbx
