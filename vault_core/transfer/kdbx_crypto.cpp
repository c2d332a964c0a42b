/*
 * Wraps OpenSSL, libgcrypt, libsodium, Argon2 and zlib behind small functions that take string
 * views and work on strings. An encrypted payload goes through decryptPayload in place and then,
 * for the two block ciphers, through cutPadding. InnerStream keeps state between calls: its
 * position moves on with each value, so values must be applied in the order in which they were
 * encrypted. gunzip unpacks under a size limit set by the caller. Failures are thrown, except that
 * the two text decoders return false and leave an empty output.
 */
#include "vault_core/transfer/kdbx_crypto.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/sodium_init.h"

#include <argon2.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace pelmora::core::kdbx {

namespace {

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Feeds the parts in order into one hash, so the result equals the hash of their concatenation and
// callers need not join them first. An allocation failure and a failed step both end in the single
// check below, because ok stops the later calls.
std::string digest(const EVP_MD* md, std::initializer_list<std::string_view> parts)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string out(static_cast<std::size_t>(EVP_MD_get_size(md)), '\0');
    unsigned int len = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
    for (const auto part : parts)
        ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), bytes(out), &len) == 1;
    if (!ok)
        throw CoreError::internal<R::digestFailed>();
    return out;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The context may be null when allocation fails, so callers test it before the first use.
CipherCtx cipherCtx() { return {EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free}; }

} // namespace

// The last byte gives the padding length n, and the last n bytes must all hold n. A 32-byte text
// ending in 04 04 04 04 is cut to 28 bytes, and 16 bytes of 0x10 are cut to nothing. Empty input
// is refused because PKCS#7 adds at least one byte.
void cutPadding(std::string& data)
{
    if (data.empty() || data.size() % 16 != 0)
        throw CoreError::corrupted<R::kdbxDatabasePayloadDamaged>();
    const auto pad = static_cast<unsigned char>(data.back());
    bool ok = pad >= 1 && pad <= 16;
    // The size is a multiple of 16 and not zero, and pad is at most 16, so the index cannot run
    // below the start.
    for (std::size_t i = 0; ok && i < pad; ++i)
        ok = static_cast<unsigned char>(data[data.size() - 1 - i]) == pad;
    if (!ok)
        throw CoreError::corrupted<R::kdbxDatabasePayloadDamaged>();
    data.resize(data.size() - pad);
}

namespace {

bool gcryptReady()
{
    // Thread-safe once: libgcrypt wants its version check before first use.
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        // Must come before initialization is declared finished; libgcrypt expects such settings
        // first.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

void twofishCbcDecrypt(std::string_view key, std::string_view iv, std::string& data)
{
    if (!gcryptReady())
        throw CoreError::internal<R::twofishUnavailable>();
    gcry_cipher_hd_t h = nullptr;
    if (gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0) != 0)
        throw CoreError::internal<R::twofishUnavailable>();
    const bool ok = gcry_cipher_setkey(h, key.data(), key.size()) == 0 &&
                    gcry_cipher_setiv(h, iv.data(), iv.size()) == 0 &&
                    gcry_cipher_decrypt(h, data.data(), data.size(), nullptr, 0) == 0;
    // Closed before the result is looked at, so the throw below does not leak the handle.
    gcry_cipher_close(h);
    if (!ok)
        throw CoreError::corrupted<R::kdbxDatabasePayloadDamaged>();
}

} // namespace

std::string sha256(std::initializer_list<std::string_view> parts) { return digest(EVP_sha256(), parts); }
std::string sha512(std::initializer_list<std::string_view> parts) { return digest(EVP_sha512(), parts); }

std::string hmacSha256(std::string_view key, std::initializer_list<std::string_view> parts)
{
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                                 &EVP_MAC_CTX_free);
    // OSSL_PARAM takes a non-const pointer and keeps it, so the name is a local array that
    // outlives the init call. The size 0 below makes OpenSSL measure the string itself.
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    std::string out(32, '\0');
    std::size_t len = 0;
    bool ok = ctx && EVP_MAC_init(ctx.get(), bytes(key), key.size(), params) == 1;
    for (const auto part : parts)
        ok = ok && EVP_MAC_update(ctx.get(), bytes(part), part.size()) == 1;
    ok = ok && EVP_MAC_final(ctx.get(), bytes(out), &len, out.size()) == 1;
    if (!ok)
        throw CoreError::internal<R::hmacFailed>();
    return out;
}

// The 32-byte key is two AES blocks, and each round encrypts the output of the round before. With
// zero rounds the result is simply the SHA-256 of the key.
SecretBytes aesKdf(std::string_view key, std::string_view seed, std::uint64_t rounds)
{
    if (key.size() != 32 || seed.size() != 32)
        throw CoreError::corrupted<R::kdbxKdfParametersDamaged>();
    SecretBytes block{std::string(key)};
    auto ctx = cipherCtx();
    int outl = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, bytes(seed), nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    // ECB carries nothing over from one call to the next, so one context with one key schedule
    // serves every round.
    for (std::uint64_t i = 0; ok && i < rounds; ++i)
        ok = EVP_EncryptUpdate(ctx.get(), bytes(block.str()), &outl, bytes(block.str()), 32) == 1;
    if (!ok)
        throw CoreError::internal<R::aesKeyDerivationFailed>();
    return SecretBytes(sha256({block.str()}));
}

SecretBytes argon2(std::string_view key, const Argon2Params& p)
{
    SecretBytes out(std::string(32, '\0'));
    // The Argon2 context wants non-const pointers, so these are copies. The key is passed through
    // const_cast instead; the default flags do not ask the library to clear it.
    std::string salt = p.salt, secret = p.secret, ad = p.associated;
    argon2_context ctx{};
    ctx.out = bytes(out.str());
    ctx.outlen = 32;
    ctx.pwd = const_cast<unsigned char*>(bytes(key));
    ctx.pwdlen = static_cast<std::uint32_t>(key.size());
    ctx.salt = bytes(salt);
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.secret = secret.empty() ? nullptr : bytes(secret);
    ctx.secretlen = static_cast<std::uint32_t>(secret.size());
    ctx.ad = ad.empty() ? nullptr : bytes(ad);
    ctx.adlen = static_cast<std::uint32_t>(ad.size());
    ctx.t_cost = static_cast<std::uint32_t>(p.iterations);
    // Argon2 counts memory in KiB: 67108864 bytes become 65536.
    ctx.m_cost = static_cast<std::uint32_t>(p.memoryBytes / 1024);
    ctx.lanes = p.parallelism;
    // Lanes are part of the result, threads are not, so the thread count can be capped at 4
    // without changing the derived key.
    ctx.threads = std::min<std::uint32_t>(p.parallelism, 4);
    ctx.version = p.version;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&ctx, p.type == Argon2Type::d ? Argon2_d : Argon2_id);
    // Wiped before rc is examined, so the copy is cleared on the throwing paths too.
    wipe(secret);
    // Running out of memory says nothing about the database, so it is kept apart from the bad
    // parameters reported below.
    if (rc == ARGON2_MEMORY_ALLOCATION_ERROR)
        throw CoreError::internal<R::kdbxKdfOutOfMemory>();
    if (rc != ARGON2_OK)
        throw CoreError::corrupted<R::kdbxArgon2Invalid>(argon2_error_message(rc));
    return out;
}

void decryptPayload(Cipher cipher, std::string_view key, std::string_view iv, std::string& data)
{
    if (key.size() != 32)
        throw CoreError::internal<R::cipherKeyWrongSize>();
    switch (cipher) {
    // A stream cipher: any length is accepted and there is no padding to cut afterwards.
    case Cipher::chacha20: {
        if (iv.size() != crypto_stream_chacha20_ietf_NONCEBYTES)
            throw CoreError::corrupted<R::kdbxChachaNonceSize>();
        ensureSodium();
        crypto_stream_chacha20_ietf_xor(bytes(data), bytes(data), data.size(), bytes(iv), bytes(key));
        return;
    }
    case Cipher::aes256: {
        if (iv.size() != 16 || data.size() % 16 != 0)
            throw CoreError::corrupted<R::kdbxDatabasePayloadDamaged>();
        auto ctx = cipherCtx();
        int outl = 0;
        // With padding off, the update call writes out every full block, so no final call is
        // needed. With padding on, OpenSSL would hold back the last block.
        const bool ok = ctx &&
                        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv)) == 1 &&
                        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                        EVP_DecryptUpdate(ctx.get(), bytes(data), &outl, bytes(data), static_cast<int>(data.size())) ==
                            1;
        if (!ok)
            throw CoreError::internal<R::aesDecryptionFailed>();
        break;
    }
    case Cipher::twofish:
        if (iv.size() != 16 || data.size() % 16 != 0)
            throw CoreError::corrupted<R::kdbxDatabasePayloadDamaged>();
        twofishCbcDecrypt(key, iv, data);
        break;
    }
}

// Salsa20 uses the SHA-256 of the key with a fixed 8-byte nonce; the last four bytes of nonce_
// stay zero and unread. ChaCha20 splits the SHA-512 of the key: bytes 0 to 31 are the cipher key,
// 32 to 43 the nonce, and the last 20 are dropped.
InnerStream::InnerStream(Kind kind, std::string_view key) : kind_(kind)
{
    ensureSodium();
    if (kind == Kind::salsa20) {
        const std::string k = sha256({key});
        std::copy(k.begin(), k.end(), key_.begin());
        constexpr std::array<unsigned char, 8> iv{0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
        std::copy(iv.begin(), iv.end(), nonce_.begin());
    } else {
        std::string k = sha512({key});
        std::copy(k.begin(), k.begin() + 32, key_.begin());
        std::copy(k.begin() + 32, k.begin() + 44, nonce_.begin());
        wipe(k);
    }
}

// sodium_memzero is not optimized away, as a plain memset before destruction could be.
InnerStream::~InnerStream() { sodium_memzero(key_.data(), key_.size()); }

// Values share 64-byte keystream blocks. After a first value of 10 bytes, one of 100 bytes starts
// at block 0 with offset 10; the position is then 110, so the next starts at block 1 with offset
// 46. Skipping or repeating a value would garble all that follow.
void InnerStream::apply(std::string& data)
{
    if (data.empty())
        return;
    // Starts at the block holding the current position; the bytes before it
    // are a throwaway prefix.
    const std::size_t offset = position_ % 64;
    const std::uint64_t block = position_ / 64;
    std::string buf(offset + data.size(), '\0');
    std::copy(data.begin(), data.end(), buf.begin() + static_cast<std::ptrdiff_t>(offset));
    if (kind_ == Kind::salsa20)
        crypto_stream_salsa20_xor_ic(bytes(buf), bytes(buf), buf.size(), nonce_.data(), block, key_.data());
    else
        crypto_stream_chacha20_ietf_xor_ic(bytes(buf), bytes(buf), buf.size(), nonce_.data(),
                                           static_cast<std::uint32_t>(block), key_.data());
    std::copy(buf.begin() + static_cast<std::ptrdiff_t>(offset), buf.end(), data.begin());
    wipe(buf);
    // Counts the bytes of the value alone, not the prefix, which belongs to earlier values.
    position_ += data.size();
}

std::string gunzip(std::string_view data, std::size_t limit)
{
    z_stream z{};
    // Adding 16 makes zlib expect a gzip header and trailer rather than its own format.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        throw CoreError::internal<R::zlibUnavailable>();
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, &inflateEnd);
    z.next_in = const_cast<Bytef*>(bytes(data));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Tested only while the end of the stream has not been seen, so output that fills the
        // limit passes if the same call also reports the end.
        if (out.size() >= limit)
            throw CoreError::invalidInput<R::kdbxUnpackedTooLarge>(std::to_string(limit >> 20));
        const std::size_t have = out.size();
        // Grows by at most 1 MiB a turn, so memory follows what was really unpacked and not a size
        // the data claims.
        const std::size_t room = std::min<std::size_t>(limit - have, std::size_t{1} << 20);
        out.resize(have + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(have + room - z.avail_out);
        // No progress and no input left means the stream stops before its end. Empty input ends
        // here as well.
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            throw CoreError::corrupted<R::kdbxCompressedTruncated>();
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw CoreError::corrupted<R::kdbxCompressedDamaged>();
    }
    return out;
}

bool decodeBase64(std::string_view text, std::string& out)
{
    ensureSodium();
    while (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    // Four characters give three bytes; the extra three leave room when the length is not a
    // multiple of four.
    out.assign(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // libsodium stops at the first character it cannot use and reports where through end. Without
    // the comparison, valid base64 followed by garbage would pass. Empty text succeeds with an
    // empty result.
    if (sodium_base642bin(bytes(out), out.size(), text.data(), text.size(), " \t\r\n", &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        out.clear();
        return false;
    }
    out.resize(len);
    return true;
}

bool decodeHex(std::string_view text, std::string& out)
{
    ensureSodium();
    out.assign(text.size() / 2 + 1, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // An odd number of digits fails. As in decodeBase64, end must reach the end of the text.
    if (sodium_hex2bin(bytes(out), out.size(), text.data(), text.size(), " \t\r\n", &len, &end) != 0 ||
        end != text.data() + text.size()) {
        out.clear();
        return false;
    }
    out.resize(len);
    return true;
}

} // namespace pelmora::core::kdbx
