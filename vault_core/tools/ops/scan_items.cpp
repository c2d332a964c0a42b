/*
 * Reduces an item's summary or full detail to the few fields a scan looks at, and packs a
 * ContentVerdict into a fixed 39-byte record and back. Each record carries a check value derived
 * from the digest key, so decodeVerdict returns nothing for a record written under a different
 * key. The encoder and decoder share one set of byte offsets and must change together. A ScanItem
 * built from a detail may hold a plain password, which wipeScanItem clears.
 */
#include "vault_core/tools/ops/scan_items.h"

#include <sodium.h>

#include <algorithm>

namespace pelmora::core::tools {
namespace {

bool blank(const std::optional<std::string>& s) {
    if (!s) return true;
    return s->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

ScanItem scanItemFrom(const wire::ItemSummary& summary) {
    ScanItem item;
    item.id = summary.id;
    item.kind = summary.kind;
    item.title = summary.title;
    item.trashed = summary.deletedAt.has_value();
    item.watchtowerIgnored = summary.watchtowerIgnored;
    item.twoFactorAvailable = summary.twoFactorAvailable;
    // This is the update time of the whole item. Zero or less counts as unknown and leaves the
    // field empty instead of giving a date in 1970.
    item.passwordChangedAtMs = summary.updatedAt > 0 ? std::optional(summary.updatedAt) : std::nullopt;
    return item;
}

// Starts from the summary overload, then adds what the body's kind offers. A kind without a branch
// here keeps its password and expiry unset.
ScanItem scanItemFrom(const wire::ItemDetail& detail) {
    using Body = wire::ItemBodyDto;
    ScanItem item = scanItemFrom(detail.summary);

    const auto& body = detail.body;
    if (const auto* login = body.as<Body::Login>()) {
        item.password = login->password;
        // A secret made only of spaces, tabs or line breaks counts as none.
        item.hasTotp = !blank(login->totp);
        for (const auto& url : login->urls) item.urls.push_back(url.url);
    } else if (const auto* p = body.as<Body::Password>()) {
        item.password = p->password;
    } else if (const auto* wifi = body.as<Body::Wifi>()) {
        item.password = wifi->password;
    } else if (const auto* db = body.as<Body::Database>()) {
        item.password = db->password;
    } else if (const auto* server = body.as<Body::Server>()) {
        item.password = server->password;
    } else if (const auto* email = body.as<Body::EmailAccount>()) {
        item.password = email->password;
    } else if (const auto* bank = body.as<Body::BankAccount>()) {
        item.password = bank->onlinePassword;
    } else if (const auto* card = body.as<Body::CreditCard>()) {
        item.expiresAtMs = cardExpiryMs(card->expiryMonth, card->expiryYear);
    } else if (const auto* passport = body.as<Body::Passport>()) {
        if (passport->expiresAt) item.expiresAtMs = dateTextExpiryMs(*passport->expiresAt);
    } else if (const auto* licence = body.as<Body::DriverLicense>()) {
        if (licence->expiresAt) item.expiresAtMs = dateTextExpiryMs(*licence->expiresAt);
    } else if (const auto* membership = body.as<Body::Membership>()) {
        if (membership->expiresAt) item.expiresAtMs = dateTextExpiryMs(*membership->expiresAt);
    }
    return item;
}

namespace {

// Layout 1: key check, flags, strength, password length, digest, expiry.
constexpr unsigned char kVerdictLayout = 1;
constexpr std::size_t kVerdictSize = 1 + 8 + 1 + 1 + 4 + 16 + 8;
// Each flag is its own bit, so a password with an expiry gives 1 | 8 = 9. The values are written
// into records, so renumbering them would misread existing ones.
enum VerdictFlag : unsigned char { hasPassword = 1, hasTotp = 2, insecureUrl = 4, hasExpiry = 8 };

// Low byte first whatever the host's order: 300 in 4 bytes becomes 2C 01 00 00.
void putLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does no bounds check; the caller must know that at + bytes fits. The unsigned char cast keeps
// bytes from 0x80 up from sign-extending over the higher ones.
std::uint64_t getLe(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

}  // namespace

DigestKeyCheck digestKeyCheck(const DigestKey& key) {
    static constexpr std::string_view label = "pelmora reuse digest key check";
    DigestKeyCheck check{};
    crypto_generichash(check.data(), check.size(), reinterpret_cast<const unsigned char*>(label.data()), label.size(),
                       key.data(), key.size());
    return check;
}

std::string encodeVerdict(const ContentVerdict& v, const DigestKeyCheck& check) {
    std::string out;
    out.reserve(kVerdictSize);
    out.push_back(static_cast<char>(kVerdictLayout));
    out.append(reinterpret_cast<const char*>(check.data()), check.size());
    out.push_back(static_cast<char>((v.hasPassword ? hasPassword : 0) | (v.hasTotp ? hasTotp : 0) |
                                    (v.insecureUrl ? insecureUrl : 0) | (v.expiresAtMs ? hasExpiry : 0)));
    out.push_back(static_cast<char>(v.strength));
    putLe(out, v.passwordLength, 4);
    out.append(reinterpret_cast<const char*>(v.digest.data()), v.digest.size());
    // Written even when there is no expiry, to keep the size fixed; the hasExpiry flag tells a
    // missing expiry from a stored 0.
    putLe(out, static_cast<std::uint64_t>(v.expiresAtMs.value_or(0)), 8);
    return out;
}

std::optional<ContentVerdict> decodeVerdict(std::string_view in, const DigestKeyCheck& check) {
    // The exact size test comes first and keeps every fixed offset below in bounds.
    if (in.size() != kVerdictSize || static_cast<unsigned char>(in[0]) != kVerdictLayout) return std::nullopt;
    if (sodium_memcmp(in.data() + 1, check.data(), check.size()) != 0) return std::nullopt;
    ContentVerdict v;
    const auto flags = static_cast<unsigned char>(in[9]);
    v.hasPassword = flags & hasPassword;
    v.hasTotp = flags & hasTotp;
    v.insecureUrl = flags & insecureUrl;
    v.strength = static_cast<std::uint8_t>(in[10]);
    v.passwordLength = static_cast<std::uint32_t>(getLe(in, 11, 4));
    std::copy_n(in.begin() + 15, v.digest.size(), v.digest.begin());
    if (flags & hasExpiry) v.expiresAtMs = static_cast<std::int64_t>(getLe(in, 31, 8));
    return v;
}

void wipeScanItem(ScanItem& item) {
    if (!item.password) return;
    // The whole buffer: a short password sits in the string itself.
    item.password->resize(item.password->capacity());
    // Growing to the capacity does not reallocate, so this clears the original buffer, and
    // sodium_memzero is not optimised away as a plain memset could be.
    sodium_memzero(item.password->data(), item.password->size());
    item.password->clear();
}

}  // namespace pelmora::core::tools
