// The password-health scan over the decrypted items the core hands it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmora::core::tools {

// What the scan needs to know of one item.
struct ScanItem {
    std::string id;
    std::string kind;  // snake-case kind name, "login", "email_account", …
    std::string title;
    bool trashed = false;
    bool watchtowerIgnored = false;
    bool twoFactorAvailable = false;
    std::optional<std::string> password;
    bool hasTotp = false;
    std::vector<std::string> urls;
    std::optional<std::int64_t> expiresAtMs;
    std::optional<std::int64_t> passwordChangedAtMs;
};

inline constexpr std::string_view kWeakPassword = "weak_password";
inline constexpr std::string_view kReusedPassword = "reused_password";
inline constexpr std::string_view kPwnedPassword = "pwned_password";
inline constexpr std::string_view kInsecureWebsite = "insecure_website";
inline constexpr std::string_view kMissingTotp = "missing_totp";
inline constexpr std::string_view kExpiringSoon = "expiring_soon";
inline constexpr std::string_view kOldPassword = "old_password";

struct Finding {
    std::string itemId;
    std::string kindCode;
    std::string severity;  // "critical", "warning" or "info"
    std::string title;
    std::optional<std::string> detail;
};

struct HealthReport {
    std::int64_t scannedAt = 0;
    std::uint32_t score = 100;
    std::uint32_t issueCount = 0;
    std::vector<std::pair<std::string, std::uint32_t>> counts;
    std::vector<Finding> findings;
};

// Full upper-case SHA-1 digests → times seen. Throws when the check fails.
using BreachLookup = std::function<std::unordered_map<std::string, std::uint64_t>(const std::vector<std::string>&)>;

// A keyed digest of a password, for finding reuse without keeping it.
using PasswordDigest = std::array<unsigned char, 16>;
// A key for those digests.
using DigestKey = std::array<unsigned char, 32>;

// What the scan needs of an item's content, judged once per version and kept
// between scans: the item is judged again from it without its password.
struct ContentVerdict {
    bool hasPassword = false;
    std::uint8_t strength = 0;        // zxcvbn's score, with a password
    std::uint32_t passwordLength = 0; // in UTF-16 units
    PasswordDigest digest{};          // keyed, with a password
    bool hasTotp = false;
    bool insecureUrl = false;
    std::optional<std::int64_t> expiresAtMs;
};

struct ScanOptions {
    std::int64_t nowMs = 0;
    // Set to check passwords against the breach service; a failing lookup
    // fails the whole scan so a missing answer never reads as "not breached".
    BreachLookup breachLookup;
    std::int64_t expiringWithinMs = 60LL * 24 * 3600 * 1000;
    std::int64_t oldAfterMs = 365LL * 24 * 3600 * 1000;
    // zxcvbn scores up to this count as weak.
    std::uint8_t weakAtOrBelow = 2;
};

// The scan taken one item at a time, so no more than the item in hand has
// its password in memory: of each password only a keyed digest (for reuse)
// and, with the breach check, its SHA-1 are kept until the report, and wiped
// with the scanner.
class WatchtowerScanner {
public:
    // Reuse is found by digests under `digestKey` (a key of the scan's own without one).
    explicit WatchtowerScanner(ScanOptions options, const DigestKey* digestKey = nullptr);
    ~WatchtowerScanner();
    WatchtowerScanner(const WatchtowerScanner&) = delete;
    WatchtowerScanner& operator=(const WatchtowerScanner&) = delete;

    void add(const ScanItem& item);
    // The verdict on an item's content, its digest under this scanner's key.
    ContentVerdict judge(const ScanItem& item) const;
    // An item judged before: its password, if any, is not read. Not with
    // the breach check, which needs the passwords.
    void add(const ScanItem& item, const ContentVerdict& verdict);
    // The report of every item added; once only. Throws BreachCheckFailed
    // when the breach check fails.
    HealthReport finish();

private:
    using PasswordKey = PasswordDigest;
    void addJudged(const ScanItem& item, const ContentVerdict& verdict, const std::string* password);
    struct PasswordKeyHash {
        std::size_t operator()(const PasswordKey& k) const;
    };
    // An active item with a password, waiting for the reuse count and the
    // breach answer.
    struct Pending {
        std::string id;
        std::string title;
        PasswordKey key{};
        std::string digest;  // upper-case SHA-1 hex; empty without the breach check
    };

    ScanOptions options_;
    DigestKey hashKey_{};
    std::unordered_map<PasswordKey, std::uint32_t, PasswordKeyHash> uses_;
    std::vector<Pending> pending_;
    std::vector<Finding> findings_;
    std::size_t active_ = 0;
};

HealthReport watchtowerScan(const std::vector<ScanItem>& items, const ScanOptions& options);

// The last millisecond (UTC) of a card's expiry month; nothing unless the
// month is 1 to 12.
std::optional<std::int64_t> cardExpiryMs(std::optional<std::uint8_t> month, std::optional<std::uint16_t> year);

// The last millisecond (UTC) of a "year-month-day" date written with "-",
// "/" or "."; nothing for anything else.
std::optional<std::int64_t> dateTextExpiryMs(std::string_view text);

}  // namespace pelmora::core::tools
