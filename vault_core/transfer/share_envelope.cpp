/*
 * Seals a payload into pasteable text under a one-time key, and opens such text with the key as a
 * person typed it. An item passes through encodeSharedItem to bytes, then through sealSharePayload
 * to an envelope and a share key that must travel together to be of use. Opening runs the same
 * steps backwards, with the cheap checks on text, size and version ahead of the decryption. Both
 * directions derive the sealing key and the key check from the share key, so neither is stored by
 * this code.
 */
#include "vault_core/transfer/share_envelope.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/storage/bin.h"
#include "vault_core/transfer/bundle_text.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace pelmora::core {

namespace {

constexpr std::string_view kEnvelopePrefix = "QZSHARE1:";
constexpr std::string_view kShareEnvelopeMagic = "QZSH";
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kPayloadFormat = 1;
constexpr std::size_t kKeyBytes = 25; // 200 bits: 40 base32 characters, 8 groups of five
constexpr std::size_t kCheckBytes = 16;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// Layout: magic 4, version 1, key check 16, nonce 24, so 45 bytes ahead of the ciphertext. Sealing
// and opening both depend on this order.
constexpr std::size_t kHeaderBytes = kShareEnvelopeMagic.size() + 1 + kCheckBytes + kNonceBytes;

// The envelope's sealing key and the key check, both from the share key.
SecureKey sealingKey(const SecretBytes& raw)
{
    static constexpr std::string_view purpose = "pelmora share seal";
    SecureKey out = SecureKey::allocate();
    crypto_generichash(out.data(), SecureKey::kSize, reinterpret_cast<const unsigned char*>(purpose.data()),
                       purpose.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    return out;
}

std::string keyCheck(const SecretBytes& raw)
{
    static constexpr std::string_view purpose = "pelmora share check";
    std::string out(kCheckBytes, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                       reinterpret_cast<const unsigned char*>(purpose.data()), purpose.size(),
                       reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    return out;
}

std::string formatKey(const SecretBytes& raw)
{
    // Forty digits become eight groups joined by seven hyphens, which with the five-character
    // prefix makes 52 characters. The ungrouped digits are a second copy of the key, so they are
    // wiped once the text is built.
    std::string digits = bundle_text::toBase32(raw.str());
    std::string out = kShareKeyPrefix;
    for (std::size_t i = 0; i < digits.size(); i += 5) {
        if (i > 0)
            out += '-';
        out.append(digits, i, 5);
    }
    sodium_memzero(digits.data(), digits.size());
    return out;
}

std::string_view trimmedText(std::string_view text)
{
    // isspace is undefined for negative values, hence the cast to unsigned char. The result is a
    // view into the argument's memory, so that memory must outlive it; blank text gives an empty
    // view.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

SecretBytes parseKey(std::string_view typed)
{
    // The prefix is matched without regard to case and includes its hyphen, so "qzs1-" passes
    // while "qzs1 " does not. Spaces and hyphens are forgiven after the prefix, not inside it.
    const std::string_view prefix = kShareKeyPrefix;
    const std::string_view text = trimmedText(typed);
    const bool prefixed = text.size() >= prefix.size()
                          && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
                                 return std::toupper(static_cast<unsigned char>(a))
                                        == std::toupper(static_cast<unsigned char>(b));
                             });
    if (!prefixed)
        throw CoreError::invalidInput<R::shareKeyPrefix>(kShareKeyPrefix);
    SecretBytes digits;
    for (const char c : text.substr(prefix.size()))
        if (c != '-' && !std::isspace(static_cast<unsigned char>(c)))
            digits.str().push_back(c);
    // Forty digits give the 25 bytes required here. A key with a group left out decodes to fewer
    // bytes, or not at all, and is reported as incomplete instead of as a wrong key.
    auto raw = bundle_text::fromBase32(digits.str());
    if (!raw || raw->size() != kKeyBytes)
        throw CoreError::invalidInput<R::incompleteShareKey>();
    return std::move(*raw);
}

} // namespace

SecretBytes encodeSharedItem(const SharedItem& item)
{
    // The format byte and the field order are the contract with the reading half of
    // openSharePayload. A change to one side needs the same change on the other, and a new
    // kPayloadFormat.
    bin::Writer w;
    w.u8(kPayloadFormat);
    w.i64(item.createdAt);
    w.i64(item.expiresAt);
    w.str(item.kind);
    w.str(item.title);
    w.optStr(item.subtitle);
    w.strList(item.tags);
    w.str(item.content.str());
    return SecretBytes(std::move(w.buffer()));
}

SealedShare sealSharePayload(const SecretBytes& plain)
{
    // libsodium has to be initialised before the random bytes are drawn.
    ensureSodium();
    SecretBytes raw(std::string(kKeyBytes, '\0'));
    randombytes_buf(raw.str().data(), raw.size());
    std::string header(kShareEnvelopeMagic);
    header.push_back(static_cast<char>(kVersion));
    // The check lets the opener tell a wrong key from a damaged envelope, which a failed
    // decryption alone could not.
    header += keyCheck(raw);
    std::string nonce(kNonceBytes, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    header += nonce;

    const SecureKey key = sealingKey(raw);
    std::string sealed = header;
    // The ciphertext is written straight behind the header, so room is made for the payload plus
    // the 16-byte tag: a 100-byte payload gives 45 + 100 + 16 = 161 bytes before base64.
    sealed.resize(header.size() + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // The header goes in as associated data: it stays readable, but a change to its version, check
    // or nonce makes the decryption fail.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(sealed.data() + header.size()), nullptr,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(header.data()), header.size(), nullptr,
        reinterpret_cast<const unsigned char*>(nonce.data()), key.data());

    SealedShare out;
    out.envelope = std::string(kEnvelopePrefix) + bundle_text::toBase64(sealed);
    out.shareKey = formatKey(raw);
    return out;
}

SharedItem openSharePayload(std::string_view envelope, std::string_view shareKey, std::int64_t now)
{
    ensureSodium();
    // The key is parsed first, so a mistyped key is reported even when the envelope is bad too.
    const SecretBytes raw = parseKey(shareKey);
    const std::string_view text = trimmedText(envelope);
    if (text.substr(0, kEnvelopePrefix.size()) != kEnvelopePrefix)
        throw CoreError::corrupted<R::notAShare>();
    const auto bytes = bundle_text::fromBase64(text.substr(kEnvelopePrefix.size()));
    // At least 45 + 16 = 61 bytes must be there. The slices below and the subtraction that sizes
    // the plaintext rely on this.
    if (!bytes || bytes->size() < kHeaderBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES
        || std::string_view(*bytes).substr(0, kShareEnvelopeMagic.size()) != kShareEnvelopeMagic)
        throw CoreError::corrupted<R::shareDamaged>();
    // The version is judged before the check and nonce are used, so a newer envelope is reported
    // as unsupported and not as a wrong key.
    const auto version = static_cast<std::uint8_t>((*bytes)[kShareEnvelopeMagic.size()]);
    if (version != kVersion)
        throw CoreError::unsupportedSchema(version);
    const std::string_view header = std::string_view(*bytes).substr(0, kHeaderBytes);
    const std::string_view check = header.substr(kShareEnvelopeMagic.size() + 1, kCheckBytes);
    const std::string_view nonce = header.substr(kShareEnvelopeMagic.size() + 1 + kCheckBytes);
    const std::string expected = keyCheck(raw);
    // Compared in constant time, so the duration does not show how many leading bytes match.
    if (sodium_memcmp(expected.data(), check.data(), kCheckBytes) != 0)
        throw CoreError::invalidCredentials();

    const SecureKey key = sealingKey(raw);
    const std::string_view cipher = std::string_view(*bytes).substr(kHeaderBytes);
    SecretBytes plain(std::string(cipher.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0'));
    unsigned long long plainLength = 0;
    // The key check has already matched, so a failure here is reported as damage and not as a
    // wrong key.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.str().data()), &plainLength, nullptr,
            reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(),
            reinterpret_cast<const unsigned char*>(header.data()), header.size(),
            reinterpret_cast<const unsigned char*>(nonce.data()), key.data())
        != 0)
        throw CoreError::corrupted<R::shareDamaged>();

    SharedItem item;
    // A CoreError from the reader, or from the format test, leaves as the same shareDamaged error,
    // so callers need not know the reader's own failures.
    try {
        bin::Reader r(plain.str(), "share");
        if (r.u8() != kPayloadFormat)
            throw CoreError::corrupted<R::shareDamaged>();
        item.createdAt = r.i64();
        item.expiresAt = r.i64();
        item.kind = r.str();
        item.title = r.str();
        item.subtitle = r.optStr();
        item.tags = r.strList();
        item.content = SecretBytes(r.str());
    } catch (const CoreError&) {
        throw CoreError::corrupted<R::shareDamaged>();
    }
    // The expiry lies inside the sealed payload, so it can be tested only after decryption. The
    // limit itself counts as expired: with expiresAt 1000, 999 opens and 1000 does not. An
    // expiresAt of 0 does not mean "no expiry".
    if (now >= item.expiresAt)
        throw CoreError::invalidInput<R::shareExpired>();
    return item;
}

} // namespace pelmora::core
