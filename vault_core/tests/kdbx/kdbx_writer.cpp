/*
 * Builds complete KDBX 3.x and 4.x databases in memory from plain XML, attachments and options, so
 * that import tests have files with known content. writeKdbx hashes the credentials to a composite
 * key, transform stretches it with the chosen KDF, and a master seed turns the result into the
 * cipher key. prepareXml masks the protected values before the document is compressed and
 * encrypted. In 3.x the block framing lies inside the encryption, in 4.x around it. Seeds, IV and
 * stream key are random, so two files from the same input differ.
 */
#include "vault_core/tests/kdbx/kdbx_writer.h"

#include <argon2.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <pugixml.hpp>
#include <sodium.h>
#include <zlib.h>

#include <sstream>
#include <stdexcept>

namespace pelmora::core::testing {

namespace {

// Identifiers of 16 raw bytes by which a file names its cipher, in header field 2, and its KDF,
// under $UUID in the parameters. A reader picks the algorithm from them, so a changed byte makes
// the file unreadable.
const std::string kAesCipher("\x31\xc1\xf2\xe6\xbf\x71\x43\x50\xbe\x58\x05\x21\x6a\xfc\x5a\xff", 16);
const std::string kTwofishCipher("\xad\x68\xf2\x9f\x57\x6f\x4b\xb9\xa3\x6a\xd4\x7a\xf9\x65\x34\x6c", 16);
const std::string kChaChaCipher("\xd6\x03\x8a\x2b\x8b\x6f\x4c\xb5\xa5\x24\x33\x9a\x31\xdb\xb5\x9a", 16);
const std::string kAesKdf("\xc9\xd9\xf3\x9a\x62\x8a\x44\x60\xbf\x74\x0d\x08\xc1\x8a\x4f\xea", 16);
const std::string kArgon2d("\xef\x63\x6d\xdf\x8c\x29\x44\x4b\x91\xf7\xa9\xa4\x03\xe3\x0a\x0c", 16);
const std::string kArgon2id("\x9e\x29\x8b\x19\x56\xdb\x47\x73\xb2\x3d\xfc\x3e\xc6\xf0\xa1\xe6", 16);

// Throws instead of using a test assertion, so building stops at the failed call and no half-made
// file reaches an import.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("kdbx writer: ") + what);
}

// Writes the low n bytes, least significant first: le(0x13, 4) gives 13 00 00 00. Higher bytes are
// dropped without notice, and n must not exceed 8, the width of v.
std::string le(std::uint64_t v, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string randomBytes(std::size_t n)
{
    std::string out(n, '\0');
    randombytes_buf(out.data(), n);
    return out;
}

std::string hash(const EVP_MD* md, const std::string& data)
{
    std::string out(static_cast<std::size_t>(EVP_MD_get_size(md)), '\0');
    unsigned int len = 0;
    check(EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, md, nullptr) == 1,
          "digest");
    return out;
}
std::string sha256(const std::string& d) { return hash(EVP_sha256(), d); }
std::string sha512(const std::string& d) { return hash(EVP_sha512(), d); }

std::string hmac256(const std::string& key, const std::string& data)
{
    std::string out(32, '\0');
    unsigned int len = 0;
    check(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
               reinterpret_cast<unsigned char*>(out.data()), &len) != nullptr,
          "hmac");
    return out;
}

std::string base64(const std::string& data)
{
    std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // sodium's encoded length includes a terminating zero, which must not end up in the XML: 32
    // bytes of data give 45, of which 44 are kept.
    out.resize(out.size() - 1);
    return out;
}

// An empty iv is passed as null, as ECB takes none. Without padding the input must be a multiple
// of 16 bytes, or the final step fails.
std::string evpCrypt(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv, const std::string& in,
                     bool pad)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(in.size() + 32, '\0');
    int a = 0, b = 0;
    const bool ok =
        EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1 &&
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &a,
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + a, &b) == 1;
    // The context is freed before check can throw, so a failed step does not leak it.
    EVP_CIPHER_CTX_free(ctx);
    check(ok, "cipher");
    out.resize(static_cast<std::size_t>(a + b));
    return out;
}

// Returns the 32-byte transformed key and hands back what a reader needs to repeat the work:
// kdfParams for the 4.x header, v3Seed for the 3.x one. v3Seed stays untouched under Argon2.
std::string transform(const KdbxOptions& o, const std::string& composite, std::string& kdfParams,
                      std::string& v3Seed)
{
    if (o.kdf == KdbxKdf::aes) {
        const std::string seed = randomBytes(32);
        std::string block = composite;
        // Each round encrypts the 32-byte result of the one before. Padding must stay off, or the
        // block would grow with every round.
        for (std::uint64_t i = 0; i < o.aesRounds; ++i)
            block = evpCrypt(EVP_aes_256_ecb(), seed, "", block, false);
        v3Seed = seed;
        // Variant map: version, then typed entries, then a zero byte.
        const auto entry = [](char type, const std::string& name, const std::string& value) {
            return std::string(1, type) + le(name.size(), 4) + name + le(value.size(), 4) + value;
        };
        // An entry is type, name length, name, value length, value: R becomes 05, 01 00 00 00, the
        // letter, 08 00 00 00 and eight bytes of rounds. The explicit length 2 is needed because
        // the version starts with a zero byte, which would otherwise end the string at once.
        kdfParams = std::string("\x00\x01", 2) + entry(0x42, "$UUID", kAesKdf) + entry(0x05, "R", le(o.aesRounds, 8)) +
                    entry(0x42, "S", seed) + std::string(1, '\0');
        return sha256(block);
    }
    const std::string salt = randomBytes(32);
    std::string out(32, '\0');
    // The library counts memory in KiB while the option and the M parameter below are in bytes:
    // 1048576 is passed as 1024 but written undivided.
    check(argon2_hash(static_cast<std::uint32_t>(o.argonIterations), static_cast<std::uint32_t>(o.argonMemory / 1024),
                      o.argonParallelism, composite.data(), composite.size(), salt.data(), salt.size(), out.data(),
                      out.size(), nullptr, 0, o.kdf == KdbxKdf::argon2d ? Argon2_d : Argon2_id,
                      ARGON2_VERSION_13) == ARGON2_OK,
          "argon2");
    const auto entry = [](char type, const std::string& name, const std::string& value) {
        return std::string(1, type) + le(name.size(), 4) + name + le(value.size(), 4) + value;
    };
    // These must repeat exactly what the hash above used, down to V, which is ARGON2_VERSION_13;
    // otherwise a reader derives another key.
    kdfParams = std::string("\x00\x01", 2) + entry(0x42, "$UUID", o.kdf == KdbxKdf::argon2d ? kArgon2d : kArgon2id) +
                entry(0x42, "S", salt) + entry(0x04, "P", le(o.argonParallelism, 4)) +
                entry(0x05, "M", le(o.argonMemory, 8)) + entry(0x05, "I", le(o.argonIterations, 8)) +
                entry(0x04, "V", le(0x13, 4)) + std::string(1, '\0');
    return out;
}

std::string encrypt(KdbxCipher cipher, const std::string& key, const std::string& iv, const std::string& plain)
{
    if (cipher == KdbxCipher::aes)
        return evpCrypt(EVP_aes_256_cbc(), key, iv, plain, true);
    if (cipher == KdbxCipher::chacha20) {
        std::string out(plain.size(), '\0');
        // A stream cipher, so the output is as long as the input and no padding is added.
        crypto_stream_chacha20_ietf_xor(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                        reinterpret_cast<const unsigned char*>(iv.data()),
                                        reinterpret_cast<const unsigned char*>(key.data()));
        return out;
    }
    // libgcrypt initialises itself in this call, which has to come before its other functions.
    check(gcry_check_version(GCRYPT_VERSION) != nullptr, "gcrypt");
    std::string padded = plain;
    // gcrypt does not pad by itself. The pad is 1 to 16 bytes that each hold its length: 30 bytes
    // get 2, and 32 bytes get a whole block of 16, so a reader can always strip it.
    const std::size_t pad = 16 - padded.size() % 16;
    padded.append(pad, static_cast<char>(pad));
    gcry_cipher_hd_t h = nullptr;
    check(gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0) == 0, "twofish");
    const bool ok = gcry_cipher_setkey(h, key.data(), key.size()) == 0 &&
                    gcry_cipher_setiv(h, iv.data(), iv.size()) == 0 &&
                    gcry_cipher_encrypt(h, padded.data(), padded.size(), nullptr, 0) == 0;
    gcry_cipher_close(h);
    check(ok, "twofish");
    return padded;
}

// The whole keystream at once: the reader produces it piece by piece.
std::string keystream(std::uint32_t kind, const std::string& streamKey, std::size_t n)
{
    std::string out(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    if (kind == 2) {
        const std::string key = sha256(streamKey);
        const unsigned char nonce[8] = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
        crypto_stream_salsa20(p, n, nonce, reinterpret_cast<const unsigned char*>(key.data()));
    } else {
        // A kind other than 2 comes here. The first 32 bytes of the hash are the key and the next
        // 12 the nonce; the last 20 stay unused.
        const std::string k = sha512(streamKey);
        crypto_stream_chacha20_ietf(p, n, reinterpret_cast<const unsigned char*>(k.data() + 32),
                                    reinterpret_cast<const unsigned char*>(k.data()));
    }
    return out;
}

// Collects the protected elements in document order, which matters because their values share one
// running keystream. The match is exact, so an element marked true in lower case stays plain.
// Nodes are handles: changing one later changes the document.
struct Walker : pugi::xml_tree_walker {
    std::vector<pugi::xml_node> nodes;
    bool for_each(pugi::xml_node& node) override
    {
        if (node.type() == pugi::node_element && std::string(node.attribute("Protected").value()) == "True")
            nodes.push_back(node);
        return true;
    }
};

// Turns the readable fixture into the document a file holds. For 3.x it first adds the header hash
// and the attachment pool to Meta; 4.x keeps both outside the XML.
std::string prepareXml(const std::string& xml, std::uint32_t stream, const std::string& streamKey,
                       const std::vector<std::string>& attachments, bool v3, const std::string& headerHash)
{
    pugi::xml_document doc;
    check(doc.load_string(xml.c_str()), "fixture XML");
    auto meta = doc.child("KeePassFile").child("Meta");
    if (v3) {
        if (!meta)
            meta = doc.child("KeePassFile").prepend_child("Meta");
        meta.append_child("HeaderHash").text().set(base64(headerHash).c_str());
        auto pool = meta.append_child("Binaries");
        for (std::size_t i = 0; i < attachments.size(); ++i) {
            auto b = pool.append_child("Binary");
            // The position in the list becomes the ID, which is what a Ref in an entry names.
            b.append_attribute("ID").set_value(std::to_string(i).c_str());
            b.append_attribute("Compressed").set_value("True");
            b.text().set(base64(gzipped(attachments[i])).c_str());
        }
    }
    Walker walker;
    doc.traverse(walker);
    std::string plain;
    for (auto& n : walker.nodes)
        plain += n.child_value();
    const std::string ks = keystream(stream, streamKey, plain.size());
    // The offset runs on across values and is not reset. With b4nk, old and x protected, they use
    // keystream bytes 0 to 3, 4 to 6 and 7.
    std::size_t at = 0;
    for (auto& n : walker.nodes) {
        std::string v = n.child_value();
        for (auto& ch : v)
            ch = static_cast<char>(ch ^ ks[at++]);
        n.text().set(base64(v).c_str());
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

} // namespace

std::string gzipped(const std::string& data)
{
    z_stream z{};
    // Adding 16 to the window bits asks zlib for a gzip wrapper instead of its own.
    check(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflate");
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The buffer is sized by deflateBound, so one call has to finish the stream; another result
    // counts as failure.
    check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Moves Unix seconds to the format's own starting point, so 0 is stored as 62135596800. Eight
// bytes always give 12 base64 characters.
std::string kdbxTime(std::int64_t unixSeconds) { return base64(le(static_cast<std::uint64_t>(unixSeconds + 62135596800), 8)); }

// Returns the whole file. blockSize must be above zero, because the block loops advance by it.
std::string writeKdbx(const std::string& xml, const std::vector<std::string>& attachments, const KdbxOptions& o)
{
    // sodium_init returns 1 when it has already run, so only a negative result is an error.
    check(sodium_init() >= 0, "sodium");
    // The major version is in the upper 16 bits: 0x00030001 gives 3.
    const bool v3 = (o.version >> 16) == 3;
    std::string composite;
    if (o.password)
        composite += sha256(*o.password);
    if (o.keyFileKey)
        composite += *o.keyFileKey;
    // The outer hash is taken even when both credentials are absent; the key then comes from the
    // hash of no data.
    composite = sha256(composite);

    std::string kdfParams, transformSeed;
    const std::string transformed = transform(o, composite, kdfParams, transformSeed);
    const std::string masterSeed = randomBytes(32);
    const std::string iv = randomBytes(o.cipher == KdbxCipher::chacha20 ? 12 : 16);
    const std::string& cipherId =
        o.cipher == KdbxCipher::aes ? kAesCipher : o.cipher == KdbxCipher::twofish ? kTwofishCipher : kChaChaCipher;
    // An innerStream of 0 selects the usual one, 2 (Salsa20) for 3.x and 3 (ChaCha20) for 4.x.
    const std::uint32_t stream = o.innerStream ? o.innerStream : (v3 ? 2 : 3);
    const std::string streamKey = randomBytes(v3 ? 32 : 64);
    const std::string key = sha256(masterSeed + transformed);

    // Kept as one string because its exact bytes are hashed later; a field added after that would
    // make the hash wrong.
    std::string header = le(0x9AA2D903, 4) + le(0xB54BFB67, 4) + le(o.version, 4);
    const auto field = [&](int id, const std::string& value) {
        header += static_cast<char>(id);
        header += le(value.size(), v3 ? 2 : 4);
        header += value;
    };
    field(2, cipherId);
    field(3, le(o.gzip ? 1 : 0, 4));
    field(4, masterSeed);
    if (v3) {
        check(o.kdf == KdbxKdf::aes, "3.x has only the AES key derivation");
        // Stored openly in field 9 and again at the front of the encrypted data, so a reader can
        // tell a wrong key by comparing the two.
        const std::string startBytes = randomBytes(32);
        field(5, transformSeed);
        field(6, le(o.aesRounds, 8));
        field(7, iv);
        field(8, streamKey);
        field(9, startBytes);
        field(10, le(stream, 4));
        field(0, "\r\n\r\n");
        std::string body = prepareXml(xml, stream, streamKey, attachments, true, sha256(header));
        if (o.gzip)
            body = gzipped(body);
        std::string blocks;
        std::uint32_t index = 0;
        // With a blockSize of 1024, a body of 2500 bytes gives blocks of 1024, 1024 and 452 with
        // indexes 0 to 2; the empty end block then has index 3.
        for (std::size_t at = 0; at < body.size(); at += o.blockSize) {
            const std::string block = body.substr(at, o.blockSize);
            blocks += le(index++, 4) + sha256(block) + le(block.size(), 4) + block;
        }
        blocks += le(index, 4) + std::string(32, '\0') + le(0, 4);
        return header + encrypt(o.cipher, key, iv, startBytes + blocks);
    }

    field(7, iv);
    field(11, kdfParams);
    field(0, "\r\n\r\n");
    // The extra byte 1 keeps the HMAC keys apart from the cipher key, which is hashed from the
    // same two parts.
    const std::string hmacBase = sha512(masterSeed + transformed + std::string(1, '\x01'));
    const auto blockKey = [&](std::uint64_t i) { return sha512(le(i, 8) + hmacBase); };

    std::string inner;
    const auto innerField = [&](int id, const std::string& value) {
        inner += static_cast<char>(id);
        inner += le(value.size(), 4);
        inner += value;
    };
    // The inner header is compressed and encrypted together with the XML, so the stream key is not
    // readable from outside as it is in 3.x.
    innerField(1, le(stream, 4));
    innerField(2, streamKey);
    // List order matters, since a Ref counts these fields from 0. One flag byte precedes the data.
    for (const auto& a : attachments)
        innerField(3, std::string(1, '\x01') + a);
    innerField(0, "");
    std::string plain = inner + prepareXml(xml, stream, streamKey, {}, false, "");
    if (o.gzip)
        plain = gzipped(plain);
    const std::string encrypted = encrypt(o.cipher, key, iv, plain);

    // The plain hash shows damage without credentials; the HMAC matches only with the right ones.
    // Its all-ones index is one no data block reaches.
    std::string out = header + sha256(header) + hmac256(blockKey(~std::uint64_t{0}), header);
    std::uint64_t index = 0;
    // Ends after writing an empty block, which marks the end of the data. The test against size is
    // needed because at can pass the end, 3072 for 2500 bytes, where substr would throw.
    for (std::size_t at = 0;; at += o.blockSize) {
        const std::string block = at < encrypted.size() ? encrypted.substr(at, o.blockSize) : std::string();
        // The HMAC covers the index, but the index is not written: a reader counts for itself, so
        // swapped or missing blocks fail.
        out += hmac256(blockKey(index), le(index, 8) + le(block.size(), 4) + block) + le(block.size(), 4) + block;
        ++index;
        if (block.empty())
            break;
    }
    return out;
}

} // namespace pelmora::core::testing
