/*
 * Seals one vault item into a text envelope with a random share key, and opens such an envelope
 * again to show it as JSON or to import it. createShareEnvelope writes a clear header followed by
 * the encrypted payload; openEnvelope reverses that for both openShareEnvelope and
 * importShareEnvelope, so key, damage and expiry checks are the same for the two. The header
 * layout and the order of the payload fields are shared between writer and reader and must change
 * together. The appendJson overloads build the JSON by walking the wire types' field tables.
 */
#include "vault_core/transfer/bundle_share.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/secure_key.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/ops/item_mapping.h"
#include "vault_core/session/session.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"
#include "vault_core/transfer/bundle_text.h"
#include "vault_core/transfer/import_batch.h"

#include "bridge_wire/item_body.h"
#include "bridge_wire/wipe.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <type_traits>

namespace pelmora::core {

namespace {

constexpr std::string_view kEnvelopePrefix = "QZSHARE1:";
constexpr std::string_view kMagic = "QZSH";
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kPayloadFormat = 1;
constexpr std::size_t kKeyBytes = 25; // 200 bits: 40 base32 characters, 8 groups of five
constexpr std::size_t kCheckBytes = 16;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// The clear header is magic, version, key check, nonce: 4 + 1 + 16 + 24 = 45 bytes.
constexpr std::size_t kHeaderBytes = kMagic.size() + 1 + kCheckBytes + kNonceBytes;
// Seconds. createShareEnvelope accepts exactly these, and its error message spells them out, so
// the two must be changed together.
constexpr std::array<std::uint64_t, 4> kLifetimes{900, 3'600, 86'400, 604'800};

// The envelope's sealing key and the key check, both from the share key.
SecureKey sealingKey(const SecretBytes& raw)
{
    // The purpose text is the hashed message and the share key is the hash key. keyCheck uses
    // another text, so the check value, which travels in the clear, does not give away the sealing
    // key.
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
    std::string digits = bundle_text::toBase32(raw.str());
    std::string out = kShareKeyPrefix;
    // The 40 digits come out as eight groups joined by seven dashes, 47 characters after the
    // prefix. parseKey drops the dashes again.
    for (std::size_t i = 0; i < digits.size(); i += 5) {
        if (i > 0)
            out += '-';
        out.append(digits, i, 5);
    }
    wipe(digits);
    return out;
}

// Accepts a key as people paste it: surrounding space is trimmed, the prefix may be in either
// case, and dashes or spaces between the digits are ignored. What remains must decode to exactly
// kKeyBytes.
SecretBytes parseKey(const std::string& typed)
{
    const std::string_view prefix = kShareKeyPrefix;
    std::string_view text = typed;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // The length test has to come first, because std::equal is given no end for text and would
    // read past a shorter input.
    const bool prefixed = text.size() >= prefix.size()
                          && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
                                 return std::toupper(static_cast<unsigned char>(a))
                                        == std::toupper(static_cast<unsigned char>(b));
                             });
    if (!prefixed)
        throw CoreError::invalidInput(std::string("a share key begins with ") + kShareKeyPrefix);
    SecretBytes digits;
    for (const char c : text.substr(prefix.size()))
        if (c != '-' && !std::isspace(static_cast<unsigned char>(c)))
            digits.str().push_back(c);
    auto raw = bundle_text::fromBase32(digits.str());
    if (!raw || raw->size() != kKeyBytes)
        throw CoreError::invalidInput("this is not a complete share key");
    return std::move(*raw);
}

// The decrypted payload, in the order its fields are written. Both times are in the milliseconds
// of session.now().
struct SharedItem {
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;
    std::string kind;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<std::string> tags;
    SecretBytes content;
};

SharedItem openEnvelope(Session& session, const std::string& envelope, const std::string& shareKey)
{
    ensureSodium();
    session.vault(std::nullopt); // notUnlocked while the keys are away
    const SecretBytes raw = parseKey(shareKey);
    std::string_view text = envelope;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.substr(0, kEnvelopePrefix.size()) != kEnvelopePrefix)
        throw CoreError::corrupted("this is not a Pelmora share");
    const auto bytes = bundle_text::fromBase64(text.substr(kEnvelopePrefix.size()));
    // Ensures a whole header and an authentication tag, at least 45 + 16 = 61 bytes. The fixed
    // offsets below and the subtraction that sizes the plaintext rely on it.
    if (!bytes || bytes->size() < kHeaderBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES
        || std::string_view(*bytes).substr(0, kMagic.size()) != kMagic)
        throw CoreError::corrupted("the share is damaged");
    const auto version = static_cast<std::uint8_t>((*bytes)[kMagic.size()]);
    // Tested before anything after the version byte is interpreted, so another layout is reported
    // as unsupported and not as a wrong key.
    if (version != kVersion)
        throw CoreError::unsupportedSchema(version);
    const std::string_view header = std::string_view(*bytes).substr(0, kHeaderBytes);
    const std::string_view check = header.substr(kMagic.size() + 1, kCheckBytes);
    const std::string_view nonce = header.substr(kMagic.size() + 1 + kCheckBytes);
    const std::string expected = keyCheck(raw);
    // Tells a wrong key from a damaged share: a mismatch here means invalid credentials, while a
    // failure in the decryption below means corruption. sodium_memcmp takes the same time wherever
    // the bytes differ.
    if (sodium_memcmp(expected.data(), check.data(), kCheckBytes) != 0)
        throw CoreError::invalidCredentials();

    const SecureKey key = sealingKey(raw);
    const std::string_view cipher = std::string_view(*bytes).substr(kHeaderBytes);
    SecretBytes plain(std::string(cipher.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0'));
    unsigned long long plainLength = 0;
    // The header goes in as associated data, so a change to any of its bytes makes decryption fail
    // even though it is not encrypted.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.str().data()), &plainLength, nullptr,
            reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(),
            reinterpret_cast<const unsigned char*>(header.data()), header.size(),
            reinterpret_cast<const unsigned char*>(nonce.data()), key.data())
        != 0)
        throw CoreError::corrupted("the share is damaged");

    SharedItem item;
    try {
        bin::Reader r(plain.str(), "share");
        if (r.u8() != kPayloadFormat)
            throw CoreError::corrupted("the share is damaged");
        item.createdAt = r.i64();
        item.expiresAt = r.i64();
        item.kind = r.str();
        item.title = r.str();
        item.subtitle = r.optStr();
        item.tags = r.strList();
        item.content = SecretBytes(r.str());
    } catch (const CoreError&) {
        // Whatever the reader objects to, the caller gets the same error as for a failed
        // decryption.
        throw CoreError::corrupted("the share is damaged");
    }
    // The limit comes from inside the sealed payload, so it cannot be altered without the key. It
    // is measured against this device's clock, and the share is already refused at the exact
    // millisecond of expiresAt.
    if (session.now() >= item.expiresAt)
        throw CoreError::invalidInput("this share has expired — ask the sender for a new one");
    // createShareEnvelope strips these too, but the payload may have been written elsewhere, so
    // reserved tags are kept out on arrival as well.
    stripReservedTags(item.tags);
    return item;
}

// JSON of the body's fields, by their wire names.
void appendJson(std::string& out, const std::string& s)
{
    bundle_text::appendJsonString(out, s);
}
void appendJson(std::string& out, wire::UrlMatchModeDto mode)
{
    const auto i = static_cast<std::size_t>(mode);
    const auto& names = wire::EnumTraits<wire::UrlMatchModeDto>::names;
    // A value beyond the name table is written as "baseDomain" instead of reading outside the
    // array.
    bundle_text::appendJsonString(out, i < std::size(names) ? names[i] : std::string_view("baseDomain"));
}
template<class T>
    requires std::is_integral_v<T>
void appendJson(std::string& out, T v)
{
    // Booleans take this overload too and appear as 1 or 0, not as true or false.
    out += std::to_string(static_cast<std::uint64_t>(v));
}
// Declared ahead because the record overload below calls these for its fields. For standard
// library types, argument-dependent lookup does not search this namespace, so later definitions
// would not be found.
template<class T>
void appendJson(std::string& out, const std::optional<T>& v);
template<class T>
void appendJson(std::string& out, const std::vector<T>& list);
template<class T>
    requires requires { wire::RecordTraits<T>::fields; }
void appendJson(std::string& out, const T& record)
{
    out += '{';
    bool first = true;
    // The fold visits the fields in table order and writes comma, name, colon and value for each.
    // The flag suppresses the comma before the first, so fields a and b give {"a":…,"b":…}.
    std::apply(
        [&](const auto&... f) {
            ((out += first ? "" : ",", first = false, bundle_text::appendJsonString(out, f.name), out += ':',
              appendJson(out, record.*(f.member))),
             ...);
        },
        wire::RecordTraits<T>::fields);
    out += '}';
}
template<class T>
void appendJson(std::string& out, const std::optional<T>& v)
{
    // An absent value is written as null, so the key is still present in the object.
    if (v)
        appendJson(out, *v);
    else
        out += "null";
}
template<class T>
void appendJson(std::string& out, const std::vector<T>& list)
{
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        appendJson(out, list[i]);
    }
    out += ']';
}

std::optional<ItemFull> findItem(Session& session, const std::string& itemId)
{
    const auto active = session.vault(std::nullopt);
    // The active vault is searched first and so wins if an id exists in several; the test below
    // keeps it from being searched twice.
    std::vector<std::shared_ptr<VaultDb>> vaults{active};
    for (auto& v : session.allVaults())
        if (v != active)
            vaults.push_back(std::move(v));
    for (const auto& v : vaults) {
        try {
            return v->get(itemId);
        } catch (const CoreError& e) {
            // Only "not found" moves on to the next vault. Any other error is passed up, so a
            // vault that cannot be read is not mistaken for a missing item.
            if (e.kind() != CoreError::Kind::NotFound)
                throw;
        }
    }
    return std::nullopt;
}

} // namespace

wire::ShareEnvelopeDto createShareEnvelope(Session& session, const std::string& itemId, std::uint64_t lifetimeSeconds)
{
    ensureSodium();
    if (std::find(kLifetimes.begin(), kLifetimes.end(), lifetimeSeconds) == kLifetimes.end())
        throw CoreError::invalidInput("a share lasts 15 minutes, 1 hour, 1 day or 7 days");
    if (!files::isValidId(itemId))
        throw CoreError::invalidInput("invalid item id");
    std::optional<ItemFull> item = findItem(session, itemId);
    if (!item)
        throw CoreError::notFound("item " + itemId);

    const std::int64_t now = session.now();
    // Seconds to milliseconds: a lifetime of 900 puts the end 900,000 after now.
    const std::int64_t expiresAt = now + static_cast<std::int64_t>(lifetimeSeconds) * 1000;
    std::vector<std::string> tags = item->header.meta.tags;
    stripReservedTags(tags);
    bin::Writer w;
    // openEnvelope reads these fields back in this same order. A change to the sequence needs a
    // new kPayloadFormat, or older shares would be misread.
    w.u8(kPayloadFormat);
    w.i64(now);
    w.i64(expiresAt);
    w.str(item->header.meta.kind);
    w.str(item->header.meta.title);
    w.optStr(item->header.meta.subtitle);
    w.strList(tags);
    w.str(item->content.str());
    const SecretBytes plain(std::move(w.buffer()));

    // Every share gets its own random key. It leaves this function only as text in shareKey, apart
    // from the envelope, which carries just the key check.
    SecretBytes raw(std::string(kKeyBytes, '\0'));
    randombytes_buf(raw.str().data(), raw.size());
    std::string header(kMagic);
    header.push_back(static_cast<char>(kVersion));
    header += keyCheck(raw);
    std::string nonce(kNonceBytes, '\0');
    randombytes_buf(nonce.data(), nonce.size());
    header += nonce;

    const SecureKey key = sealingKey(raw);
    std::string sealed = header;
    // Room for header, ciphertext and the 16-byte tag, so encryption writes straight in behind the
    // header: 100 bytes of payload make 45 + 100 + 16 = 161.
    sealed.resize(header.size() + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(sealed.data() + header.size()), nullptr,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(header.data()), header.size(), nullptr,
        reinterpret_cast<const unsigned char*>(nonce.data()), key.data());

    wire::ShareEnvelopeDto out;
    out.envelope = std::string(kEnvelopePrefix) + bundle_text::toBase64(sealed);
    out.shareKey = formatKey(raw);
    // The expiry in milliseconds, the same value that was sealed into the payload.
    out.auxValue = static_cast<std::uint64_t>(expiresAt);
    return out;
}

std::string openShareEnvelope(Session& session, const std::string& envelope, const std::string& shareKey)
{
    SharedItem item = openEnvelope(session, envelope, shareKey);
    const ItemContent content = decodeContent(item.content.str(), "shared item");
    std::string out;
    out.reserve(2 * item.content.size() + item.title.size() + 1024); // fewer copies of the secrets left behind
    out += "{\"title\":";
    bundle_text::appendJsonString(out, item.title);
    out += ",\"kind\":";
    bundle_text::appendJsonString(out, item.kind);
    out += ",\"subtitle\":";
    appendJson(out, item.subtitle);
    out += ",\"tags\":";
    appendJson(out, item.tags);
    out += ",\"body\":{";
    // The body becomes an object with a single key, the name of its type, so the reader of the
    // JSON can tell which fields to expect.
    content.body.visit([&](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        bundle_text::appendJsonString(out, wire::RecordTraits<V>::name);
        out += ':';
        appendJson(out, variant);
    });
    out += "},\"customFields\":";
    appendJson(out, content.customFields);
    out += ",\"expiresAt\":";
    out += std::to_string(item.expiresAt);
    out += '}';
    return out;
}

std::string importShareEnvelope(Session& session, const std::string& envelope, const std::string& shareKey)
{
    SharedItem item = openEnvelope(session, envelope, shareKey);
    ItemContent content = decodeContent(item.content.str(), "shared item");
    wire::ItemInput input;
    input.title = std::move(item.title);
    input.subtitle = std::move(item.subtitle);
    input.tags = std::move(item.tags);
    input.body = std::move(content.body);
    input.customFields = std::move(content.customFields);
    // The item goes into the active vault as a new one, with the current time and not the share's
    // createdAt. Its metadata is rebuilt from input; the kind sent in the envelope is not used.
    auto vault = session.vault(std::nullopt);
    const SecretBytes sealed = encodeContent(input.body, input.customFields);
    const ItemHeader h = vault->create(metaFromInput(input), sealed.str(), session.now());
    // Must come last: both the metadata and the encoded content are made from input, which now
    // holds the secrets moved out of content.
    wire::wipe(input);
    return h.id;
}

} // namespace pelmora::core
