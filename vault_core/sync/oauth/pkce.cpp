/*
 * Makes and compares the random texts of a sign-in, using libsodium. The verifier and the state
 * are random bytes in unpadded base64url, and the challenge is the SHA-256 of the verifier in the
 * same encoding.
 */
#include "vault_core/sync/oauth/pkce.h"

#include <sodium.h>

namespace pelmora::core::sync::oauth {

namespace {

std::string randomText(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string out = base64Url(raw);
    wipe(raw);
    return out;
}

} // namespace

std::string base64Url(std::string_view bytes)
{
    if (sodium_init() < 0)
        return {};
    const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length includes a NUL: 3 bytes give a length of 5 and 4 characters of text.
    out.resize(len - 1); // drop the terminator
    return out;
}

std::optional<std::string> fromBase64Url(std::string_view text)
{
    if (sodium_init() < 0)
        return std::nullopt;
    // Decoding shrinks the text, so its own length is room enough: 43 characters give 32 bytes.
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    // No characters are ignored and no end pointer is passed, so a stray newline or trailing text
    // makes the whole input fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// 32 bytes become 43 characters, the shortest verifier PKCE allows.
SecretBytes makeVerifier() { return SecretBytes(randomText(32)); }

std::string s256Challenge(std::string_view verifier)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string makeState() { return randomText(24); }

// Takes the same time wherever equal-length texts differ. Two empty texts are equal, so callers
// must refuse an empty state themselves.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace pelmora::core::sync::oauth
