/*
 * Creates a user's sharing identity, a box key pair and a signing key pair under one user id, and
 * turns it into stored and published records. The secret halves are sealed under a key derived
 * from the master password; the public half goes out as a record signed with its own signing key.
 * A rotation makes new key pairs and appends a statement signed by the old key. The owner picks
 * the statements a peer lacks with rotationsSince, and rotationsLead follows them from the keys a
 * peer knows to the new ones. Signatures cover a domain string as well, so one made for an
 * identity record does not pass for a rotation.
 */
#include "vault_core/shared_vault/identity.h"

#include "vault_core/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/storage/bin.h"
#include "vault_core/storage/files.h"

#include <sodium.h>

#include <cstdio>

namespace pelmora::core::shared {

namespace {

constexpr std::uint8_t kOwnFormat = 2; // 1: the same without rotations
constexpr std::uint8_t kRecordFormat = 1;
constexpr std::uint8_t kIdentityRotationFormat = 1;
constexpr char kRecordDomain[] = "pelmora/sharing-identity/v1";
constexpr char kIdentityRotationDomain[] = "pelmora/sharing-rotation/v1";


// Associated data that ties the sealed secrets to the user id and both public keys: with any of
// them changed, opening fails. The display name and creation time are left out, so changing those
// needs no resealing.
std::string secretsAd(const PublicIdentity& id)
{
    return aead::withNul({"pelmora/sharing-secrets/v1", id.userId, id.boxKey, id.signKey});
}

// openRecord reads these fields in this order, and the signature covers these exact bytes, so a
// change of layout needs a new format number.
std::string recordBody(const PublicIdentity& id)
{
    bin::Writer w;
    w.u8(kRecordFormat);
    w.str(id.userId);
    w.str(id.boxKey);
    w.str(id.signKey);
    w.optStr(id.displayName);
    w.i64(id.createdAt);
    return std::move(w.buffer());
}

// The NUL marks where the domain ends: "ab" with "c" and "a" with "bc" would otherwise both sign
// "abc". Domains must therefore hold no NUL themselves.
std::string signedMessage(std::string_view domain, std::string_view message)
{
    std::string m(domain);
    m.push_back('\0');
    m.append(message);
    return m;
}

} // namespace

// Trims spaces, tabs and line ends at both ends and keeps inner ones. The limit of 320 counts
// bytes, not characters, after trimming. Case is kept, so ids differing in case are different
// users to identityPath and fingerprintOf.
std::string checkUserId(std::string_view typed)
{
    const auto notSpace = [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; };
    std::size_t b = 0, e = typed.size();
    while (b < e && !notSpace(typed[b]))
        ++b;
    while (e > b && !notSpace(typed[e - 1]))
        --e;
    std::string id(typed.substr(b, e - b));
    if (id.empty())
        throw CoreError::invalidInput<R::userIdEmpty>();
    if (id.size() > 320)
        throw CoreError::invalidInput<R::userIdTooLong>();
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (const char c : id)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw CoreError::invalidInput<R::userIdHasControls>();
    return id;
}

std::string keyText(std::string_view raw)
{
    // The encoded length counts the terminating NUL: a 32-byte key takes 44 here and leaves 43
    // characters.
    std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), u8(raw), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::optional<std::string> keyFromText(std::string_view text, std::size_t size)
{
    // The spare byte lets a value one byte too long decode and then fail the length test. Without
    // an end pointer, libsodium also refuses text with characters left over.
    std::string out(size + 1, '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        len != size)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Covers the user id and both public keys, so a rotation changes the fingerprint while a new
// display name does not. The 60 hash bytes give 12 groups of five digits.
std::string fingerprintOf(const PublicIdentity& id)
{
    ensureSodium();
    bin::Writer w;
    w.str("pelmora/fingerprint/v1");
    w.str(id.userId);
    w.str(id.boxKey);
    w.str(id.signKey);
    unsigned char h[60];
    crypto_generichash(h, sizeof h, u8(w.buffer()), w.buffer().size(), nullptr, 0);
    // Five bytes give each group of five digits (the bias of 2^40 mod 10^5 is negligible).
    std::string out;
    for (int g = 0; g < 12; ++g) {
        std::uint64_t v = 0;
        for (int i = 0; i < 5; ++i)
            v = (v << 8) | h[g * 5 + i];
        char buf[8];
        // Padding keeps groups at five digits: bytes 00 00 01 86 a1 are 100001, which leaves 1 and
        // prints as "00001".
        std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(v % 100000));
        if (!out.empty())
            out.push_back(' ');
        out.append(buf);
    }
    return out;
}

// Hashes domain, NUL and data, the same layout signedMessage builds, but in pieces so the data is
// not copied.
std::string hashHex(std::string_view domain, std::string_view data)
{
    ensureSodium();
    unsigned char h[32];
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, sizeof h);
    crypto_generichash_update(&st, u8(domain), domain.size());
    const unsigned char nul = 0;
    crypto_generichash_update(&st, &nul, 1);
    crypto_generichash_update(&st, u8(data), data.size());
    crypto_generichash_final(&st, h, sizeof h);
    return files::toHex(std::string_view(reinterpret_cast<const char*>(h), sizeof h));
}

// Depends on the user id alone, so a rotated identity keeps its path. Hashing keeps characters
// such as slashes out of the file name. The id must have the form checkUserId returns, since one
// extra space gives another path.
std::string identityPath(const std::string& userId)
{
    return "pelmora-shared/identities/" + hashHex("pelmora/identity-path/v1", userId) + ".identity";
}

OwnIdentity makeIdentity(const std::string& userId, const std::optional<std::string>& displayName,
                         const std::string& masterPassword, const kdf::Params& params, std::int64_t now)
{
    ensureSodium();
    OwnIdentity own;
    own.pub.userId = userId;
    own.pub.displayName = displayName;
    own.pub.createdAt = now;
    own.pub.boxKey.resize(crypto_box_PUBLICKEYBYTES);
    own.pub.signKey.resize(crypto_sign_PUBLICKEYBYTES);
    IdentitySecrets s;
    s.boxSecret.str().resize(crypto_box_SECRETKEYBYTES);
    s.signSecret.str().resize(crypto_sign_SECRETKEYBYTES);
    crypto_box_keypair(reinterpret_cast<unsigned char*>(own.pub.boxKey.data()),
                       reinterpret_cast<unsigned char*>(s.boxSecret.str().data()));
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(own.pub.signKey.data()),
                        reinterpret_cast<unsigned char*>(s.signSecret.str().data()));
    own.kdf = params;
    own.salt = kdf::randomSalt();
    const SecureKey key = kdf::derive(masterPassword, own.salt, params);
    // openSecrets splits at the box key's length, so the box secret must come first. Both public
    // keys must be filled in by now, because secretsAd reads them.
    SecretBytes plain(s.boxSecret.str() + s.signSecret.str());
    own.sealedSecrets = aead::seal(key, plain.str(), secretsAd(own.pub));
    return own;
}

// The old key signs the statement because it is the one peers already hold. oldSecrets must belong
// to old; otherwise openRotation refuses the result. Statements stay in order, oldest first.
OwnIdentity rotateIdentity(const OwnIdentity& old, const IdentitySecrets& oldSecrets, const std::string& masterPassword,
                           const kdf::Params& params, std::int64_t now)
{
    OwnIdentity next = makeIdentity(old.pub.userId, old.pub.displayName, masterPassword, params, now);
    bin::Writer w;
    w.u8(kIdentityRotationFormat);
    w.str(old.pub.userId);
    w.str(old.pub.boxKey);
    w.str(old.pub.signKey);
    w.str(next.pub.boxKey);
    w.str(next.pub.signKey);
    w.i64(now);
    next.rotations = old.rotations;
    next.rotations.push_back(signRecord(oldSecrets, kIdentityRotationDomain, std::move(w.buffer())));
    return next;
}

IdentitySecrets openSecrets(const OwnIdentity& own, const std::string& masterPassword)
{
    // The settings come from the stored record, so they are checked before a derivation spends
    // time and memory on them.
    if (!kdf::plausible(own.kdf))
        throw CoreError::corrupted<R::identityKdfImplausible>();
    const SecureKey key = kdf::derive(masterPassword, own.salt, own.kdf);
    SecretBytes plain;
    try {
        plain = aead::open(key, own.sealedSecrets, secretsAd(own.pub), "sharing identity");
    } catch (const CoreError&) {
        // A wrong password and altered sealed data or public keys fail alike here, so all are
        // answered as wrong credentials.
        throw CoreError::invalidCredentials();
    }
    // Also keeps the substr calls below in range: 32 bytes of box secret, then 64 of signing
    // secret.
    if (plain.size() != crypto_box_SECRETKEYBYTES + crypto_sign_SECRETKEYBYTES)
        throw CoreError::corrupted<R::identitySecretsWrongSize>();
    IdentitySecrets s;
    s.boxSecret = SecretBytes(plain.str().substr(0, crypto_box_SECRETKEYBYTES));
    s.signSecret = SecretBytes(plain.str().substr(crypto_box_SECRETKEYBYTES));
    return s;
}

// Replaces just the salt and the sealed secrets. Keys, rotations and derivation settings stay, so
// published records remain valid after a password change.
OwnIdentity resealIdentity(const OwnIdentity& own, const std::string& current, const std::string& next)
{
    const IdentitySecrets s = openSecrets(own, current);
    OwnIdentity out = own;
    out.salt = kdf::randomSalt();
    const SecureKey key = kdf::derive(next, out.salt, own.kdf);
    SecretBytes plain(s.boxSecret.str() + s.signSecret.str());
    out.sealedSecrets = aead::seal(key, plain.str(), secretsAd(out.pub));
    return out;
}

std::string encodeOwn(const OwnIdentity& own)
{
    bin::Writer w;
    w.u8(kOwnFormat);
    w.str(own.pub.userId);
    w.str(own.pub.boxKey);
    w.str(own.pub.signKey);
    w.optStr(own.pub.displayName);
    w.i64(own.pub.createdAt);
    w.i64(static_cast<std::int64_t>(own.kdf.opsLimit));
    w.i64(static_cast<std::int64_t>(own.kdf.memLimit));
    w.str(own.salt);
    w.str(own.sealedSecrets);
    w.strList(own.rotations);
    return files::toHex(w.buffer());
}

OwnIdentity decodeOwn(std::string_view hex)
{
    // An odd number of digits rounds down here and is then refused by sodium_hex2bin.
    std::string bytes(hex.size() / 2, '\0');
    std::size_t len = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(), hex.size(), nullptr,
                       &len, nullptr) != 0)
        throw CoreError::corrupted<R::identityRecordDamaged>();
    bytes.resize(len);
    bin::Reader r(bytes, "sharing identity");
    const std::uint8_t format = r.u8();
    if (format != kOwnFormat && format != 1)
        throw CoreError::corrupted<R::identityUnknownFormat>();
    OwnIdentity own;
    own.pub.userId = r.str();
    own.pub.boxKey = r.str();
    own.pub.signKey = r.str();
    own.pub.displayName = r.optStr();
    own.pub.createdAt = r.i64();
    own.kdf.opsLimit = static_cast<std::uint64_t>(r.i64());
    own.kdf.memLimit = static_cast<std::uint64_t>(r.i64());
    own.salt = r.str();
    own.sealedSecrets = r.str();
    // Format 1 ends before the list, so its rotations stay empty; encodeOwn writes such an
    // identity back as format 2.
    if (format >= 2)
        own.rotations = r.strList();
    return own;
}

std::string sign(const IdentitySecrets& secrets, std::string_view domain, std::string_view message)
{
    const std::string m = signedMessage(domain, message);
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr, u8(m), m.size(),
                         u8(secrets.signSecret.str()));
    return sig;
}

bool verify(const std::string& signKey, std::string_view domain, std::string_view message, std::string_view sig)
{
    // libsodium reads fixed lengths from both pointers, so the sizes must be tested first. A wrong
    // size counts as a failed signature.
    if (signKey.size() != crypto_sign_PUBLICKEYBYTES || sig.size() != crypto_sign_BYTES)
        return false;
    const std::string m = signedMessage(domain, message);
    return crypto_sign_verify_detached(u8(sig), u8(m), m.size(), u8(signKey)) == 0;
}

std::string signRecord(const IdentitySecrets& secrets, std::string_view domain, std::string body)
{
    const std::string sig = sign(secrets, domain, body);
    bin::Writer w;
    w.str(body);
    w.str(sig);
    return std::move(w.buffer());
}

// Checks no signature; openRecord and openRotation verify the body exactly as it was stored,
// without encoding it again.
SignedRecord splitRecord(std::string_view record, const char* what)
{
    bin::Reader r(record, what);
    SignedRecord out;
    out.body = r.str();
    out.signature = r.str();
    return out;
}

std::string signedRecord(const PublicIdentity& id, const IdentitySecrets& secrets)
{
    return signRecord(secrets, kRecordDomain, recordBody(id));
}

PublicIdentity openRecord(std::string_view bytes)
{
    const auto [body, sig] = splitRecord(bytes, "identity record");
    bin::Reader r(body, "identity record");
    if (r.u8() != kRecordFormat)
        throw CoreError::corrupted<R::publishedIdentityUnknownFormat>();
    PublicIdentity id;
    id.userId = r.str();
    id.boxKey = r.str();
    id.signKey = r.str();
    id.displayName = r.optStr();
    id.createdAt = r.i64();
    if (id.boxKey.size() != kBoxKeySize || id.signKey.size() != kSignKeySize)
        throw CoreError::corrupted<R::publishedIdentityKeysWrongSize>();
    // The key that verifies the record is inside it, so parsing comes first and nothing is
    // returned until this passes. It proves that the holder of signKey made the record, not that
    // the key belongs to userId.
    if (!verify(id.signKey, kRecordDomain, body, sig))
        throw CoreError::corrupted<R::publishedIdentityUnsigned>();
    return id;
}

// Verified with the old key the statement itself names, so it carries weight only once that key
// matches a known one, as rotationsLead requires.
Rotation openRotation(std::string_view record)
{
    const auto [body, sig] = splitRecord(record, "identity rotation");
    bin::Reader r(body, "identity rotation");
    if (r.u8() != kIdentityRotationFormat)
        throw CoreError::corrupted<R::identityRotationUnknownFormat>();
    Rotation rot;
    rot.userId = r.str();
    rot.oldBoxKey = r.str();
    rot.oldSignKey = r.str();
    rot.newBoxKey = r.str();
    rot.newSignKey = r.str();
    rot.at = r.i64();
    if (rot.newBoxKey.size() != kBoxKeySize || rot.newSignKey.size() != kSignKeySize)
        throw CoreError::corrupted<R::identityRotationKeysWrongSize>();
    if (!verify(rot.oldSignKey, kIdentityRotationDomain, body, sig))
        throw CoreError::corrupted<R::identityRotationUnsigned>();
    return rot;
}

// With keys A, B and C, the statements A to B and B to C lead from A to C. B to C alone does not,
// nor does a list starting before A. An empty list is false even when both identities have the
// same keys.
bool rotationsLead(const std::vector<std::string>& rotations, const std::string& userId, const PublicIdentity& from,
                   const PublicIdentity& to)
{
    std::string box = from.boxKey, signKey = from.signKey;
    for (const std::string& record : rotations) {
        Rotation rot;
        try {
            rot = openRotation(record);
        } catch (const CoreError&) {
            return false;
        }
        if (rot.userId != userId || rot.oldBoxKey != box || rot.oldSignKey != signKey)
            return false;
        box = rot.newBoxKey;
        signKey = rot.newSignKey;
    }
    return !rotations.empty() && box == to.boxKey && signKey == to.signKey;
}

// Returns the statement that replaced the given keys and all later ones, the list rotationsLead
// expects. Keys that no readable statement replaced, such as the current ones, give nullopt.
std::optional<std::vector<std::string>> rotationsSince(const OwnIdentity& own, const std::string& boxKey,
                                                       const std::string& signKey)
{
    for (std::size_t i = 0; i < own.rotations.size(); ++i) {
        try {
            const Rotation rot = openRotation(own.rotations[i]);
            if (rot.oldBoxKey == boxKey && rot.oldSignKey == signKey)
                return std::vector<std::string>(own.rotations.begin() + static_cast<std::ptrdiff_t>(i),
                                                own.rotations.end());
        } catch (const CoreError&) {
            // An unreadable statement cannot be the start, but one after the match is still
            // returned, and rotationsLead then refuses the list.
            continue;
        }
    }
    return std::nullopt;
}

} // namespace pelmora::core::shared
