/*
 * Encrypts and authenticates byte strings and keys with libsodium, keeping everything needed for
 * opening, apart from the key and associated data, in one string. Both ends must pass identical
 * associated data or the tag check fails. The two ways back differ on failure: open() throws,
 * while unwrapKey() returns an empty key that its caller must test for.
 */
#include "vault_core/crypto/aead.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/sodium_init.h"

#include <sodium.h>

namespace pelmora::core::aead {

namespace {
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

} // namespace

std::string withNul(std::initializer_list<std::string_view> parts)
{
    std::string out;
    // A flag, not a test for empty output, so an empty first part still gets its separator.
    // Separators keep {"ab", "c"} and {"a", "bc"} distinct.
    bool first = true;
    for (const auto p : parts) {
        if (!first)
            out.push_back('\0');
        out += p;
        first = false;
    }
    return out;
}

std::string seal(const SecureKey& key, std::string_view plaintext, std::string_view ad)
{
    ensureSodium();
    // Sized for all three pieces at once: 5 bytes of plaintext make 24 + 5 + 16 = 45.
    std::string out(kNonce + plaintext.size() + kTag, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // The nonce must be fresh for each message, since repeating one under the same key breaks the
    // encryption.
    randombytes_buf(nonce, kNonce);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonce, &clen, u8(plaintext), plaintext.size(), u8(ad),
                                               ad.size(), nullptr, nonce, key.data());
    // clen counts the ciphertext and its tag, but not the nonce.
    out.resize(kNonce + clen);
    return out;
}

SecretBytes open(const SecureKey& key, std::string_view blob, std::string_view ad, std::string_view what,
                 std::string_view id)
{
    const auto name = [&] {
        std::string n(what);
        if (!id.empty())
            n.append(" ").append(id);
        return n;
    };
    // Must come before the subtraction below, which would wrap around for a shorter blob. Exactly
    // 40 bytes is valid and opens to an empty plaintext.
    if (blob.size() < kNonce + kTag)
        throw CoreError::corrupted<R::recordDamaged>(name());
    SecretBytes out(std::string(blob.size() - kNonce - kTag, '\0'));
    unsigned long long mlen = 0;
    const auto* nonce = u8(blob);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.str().data()), &mlen,
                                                   nullptr, nonce + kNonce, blob.size() - kNonce, u8(ad), ad.size(),
                                                   nonce, key.data())
        != 0)
        throw CoreError::corrupted<R::sealedIntegrity>(name());
    out.str().resize(mlen);
    return out;
}

std::string wrapKey(const SecureKey& kek, const SecureKey& key, std::string_view ad)
{
    return seal(kek, std::string_view(reinterpret_cast<const char*>(key.data()), SecureKey::kSize), ad);
}

SecureKey unwrapKey(const SecureKey& kek, std::string_view blob, std::string_view ad)
{
    if (blob.size() != kNonce + SecureKey::kSize + kTag)
        return {};
    // The key is decrypted straight into its own SecureKey, with no ordinary string holding it on
    // the way.
    SecureKey out = SecureKey::allocate();
    unsigned long long mlen = 0;
    const auto* nonce = u8(blob);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &mlen, nullptr, nonce + kNonce, blob.size() - kNonce,
                                                   u8(ad), ad.size(), nonce, kek.data())
            != 0
        || mlen != SecureKey::kSize)
        return {};
    return out;
}

} // namespace pelmora::core::aead
