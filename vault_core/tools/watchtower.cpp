/*
 * Turns a run of items into a scored list of password-health findings. Each item passed to add()
 * is reduced to a verdict, its password is tallied under a keyed digest, and the findings that
 * depend on that item alone are recorded at once. Reuse and breach findings need the whole set, so
 * items with a password wait in pending_ until finish() settles them, sorts everything and works
 * out score and counts. All items therefore have to be added before finish(), which runs once per
 * scanner. The two date helpers at the end turn a card month or a date text into the last
 * millisecond of its validity.
 */
#include "vault_core/tools/watchtower.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>

#include "vault_core/tools/breach_client.h"
#include "vault_core/crypto/sodium_init.h"
#include "vault_core/tools/password_strength.h"
#include "vault_core/tools/tool_error.h"

namespace pelmora::core::tools {
namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// Order of the kinds in the counts and, within one severity, in the findings.
constexpr std::array<std::string_view, 7> kKindOrder = {
    kPwnedPassword, kWeakPassword, kReusedPassword, kMissingTotp, kExpiringSoon, kInsecureWebsite, kOldPassword,
};

// Text other than the two named severities ranks lowest, together with "info". finish() puts
// higher ranks first.
int severityRank(std::string_view severity) {
    if (severity == "critical") return 3;
    if (severity == "warning") return 2;
    return 1;
}

// The share of one item that its worst finding costs in the score: 1.0 takes the whole item away,
// 0.5 half of it.
double severityPenalty(std::string_view severity) {
    if (severity == "critical") return 1.0;
    if (severity == "warning") return 0.5;
    return 0.15;
}

// A code that is not in kKindOrder gets the array's size, 7, and so sorts after every listed kind.
std::size_t kindRank(std::string_view code) {
    return static_cast<std::size_t>(std::find(kKindOrder.begin(), kKindOrder.end(), code) - kKindOrder.begin());
}

// Only ASCII letters change, whatever the locale, so bytes of UTF-8 text outside ASCII pass
// through untouched.
std::string watchtowerLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}

// A dotted-quad IPv4 address of four decimal parts, each 0 to 255, in 127.0.0.0/8.
// Anything else ("127.evil.example", "127.1", "127.0.0.1.example") is a name.
bool isLoopbackIpv4(std::string_view host) {
    int parts = 0;
    int first = -1;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < host.size() && host[digits] >= '0' && host[digits] <= '9') {
            value = value * 10 + (host[digits] - '0');
            // Giving up at the fourth digit keeps value below 1000, so a long run of digits cannot
            // overflow the int.
            if (++digits > 3) return false;
        }
        // No digits here means an empty host, a doubled or trailing dot ("127.0.0."), or a part
        // that starts with another character.
        if (digits == 0 || value > 255) return false;
        if (first < 0) first = value;
        ++parts;
        host.remove_prefix(digits);
        if (host.empty()) break;
        if (host.front() != '.' || parts == 4) return false;
        host.remove_prefix(1);
    }
    return parts == 4 && first == 127;
}

// The host of an address (lower case, brackets kept on IPv6) that names this
// machine itself: "localhost", "::1" in any spelling, or a literal address
// in 127.0.0.0/8.
bool isLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        // inet_pton() needs a terminated string, which a view into the address does not give. The
        // parsed bytes are compared, so "[0:0:0:0:0:0:0:1]" counts the same as "[::1]".
        const std::string literal(host.substr(1, host.size() - 2));
        in6_addr address{};
        return ::inet_pton(AF_INET6, literal.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
    }
    return isLoopbackIpv4(host);
}

// An http:// address that goes over the network (loopback is left alone).
bool isInsecureUrl(std::string_view url) {
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
    const std::string text = watchtowerLower(url.substr(0, std::min<std::size_t>(url.size(), 300)));
    if (text.rfind("http://", 0) != 0) return false;
    std::string_view rest = std::string_view(text).substr(7);
    // The authority is cut off before looking for '@', so one in the path or query is not taken
    // for the end of the user info.
    const auto at = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, at);
    if (const auto userinfo = authority.rfind('@'); userinfo != std::string_view::npos) {
        authority = authority.substr(userinfo + 1);
    }
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        // The brackets stay on, as isLoopbackHost() expects, and a port after them is dropped.
        // Without a closing bracket npos + 1 wraps to 0, the host becomes empty and the address is
        // not reported.
        host = host.substr(0, host.find(']') + 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    return !isLoopbackHost(host);
}

std::string displayTitle(const ScanItem& item) {
    return item.title.empty() ? std::string("Untitled item") : item.title;
}

// Rounds up for ms of zero or more: 0 gives 0, 1 ms and exactly one day both give 1, one day and 1
// ms gives 2. The caller has already dealt with negative values.
std::int64_t wholeDaysUp(std::int64_t ms) {
    return (ms + kDayMs - 1) / kDayMs;
}

}  // namespace

// The digest's bytes are already evenly spread, so its first eight (on a 64-bit platform) serve as
// the hash. Two digests sharing them only share a bucket, as the map still compares all 16 bytes.
std::size_t WatchtowerScanner::PasswordKeyHash::operator()(const PasswordKey& k) const {
    std::size_t h;
    std::memcpy(&h, k.data(), sizeof h);
    return h;
}

WatchtowerScanner::WatchtowerScanner(ScanOptions options, const DigestKey* digestKey) : options_(std::move(options)) {
    // libsodium has to be initialised before the random key is drawn below and before judge()
    // hashes anything.
    ensureSodium();
    static_assert(std::tuple_size_v<decltype(hashKey_)> == crypto_generichash_KEYBYTES);
    // Digests compare only under one key. Verdicts kept from an earlier scan need the same
    // digestKey passed in again; under a fresh random key equal passwords would get different
    // digests and their reuse would go unnoticed.
    if (digestKey) {
        hashKey_ = *digestKey;
    } else {
        randombytes_buf(hashKey_.data(), hashKey_.size());
    }
}

WatchtowerScanner::~WatchtowerScanner() {
    // sodium_memzero() rather than memset(), which the compiler may drop for memory that is about
    // to be released.
    sodium_memzero(hashKey_.data(), hashKey_.size());
    // A password's SHA-1 finds it in any breach list; the keyed digests are
    // wiped too, though they tell nothing without the key.
    for (auto& p : pending_) {
        sodium_memzero(p.digest.data(), p.digest.size());
        sodium_memzero(p.key.data(), p.key.size());
    }
}

// Nothing here depends on the clock or the options: strength is kept as a score and expiry as a
// time, and addJudged() applies the limits. That is what lets a kept verdict serve a later scan
// with another nowMs or other thresholds.
ContentVerdict WatchtowerScanner::judge(const ScanItem& item) const {
    ContentVerdict v;
    // An empty password counts as none, so two items with empty passwords are not reported as weak
    // or reused.
    v.hasPassword = item.password && !item.password->empty();
    if (v.hasPassword) {
        crypto_generichash(v.digest.data(), v.digest.size(), reinterpret_cast<const unsigned char*>(item.password->data()),
                           item.password->size(), hashKey_.data(), hashKey_.size());
        v.strength = evaluatePassword(*item.password).score;
        v.passwordLength = static_cast<std::uint32_t>(utf16Length(*item.password));
    }
    v.hasTotp = item.hasTotp;
    v.insecureUrl =
        std::any_of(item.urls.begin(), item.urls.end(), [](const std::string& u) { return isInsecureUrl(u); });
    v.expiresAtMs = item.expiresAtMs;
    return v;
}

void WatchtowerScanner::add(const ScanItem& item) {
    // Left out before the tally, so a twin in the trash does not make a password count as reused.
    if (item.trashed) return;
    addJudged(item, judge(item), item.password ? &*item.password : nullptr);
}

void WatchtowerScanner::add(const ScanItem& item, const ContentVerdict& verdict) {
    if (item.trashed) return;
    // With no password to pass on, addJudged() throws for an item that has one if a breach lookup
    // is set.
    addJudged(item, verdict, nullptr);
}

void WatchtowerScanner::addJudged(const ScanItem& item, const ContentVerdict& verdict, const std::string* password) {
    // Reuse is tallied over every item outside the trash, ignored ones too,
    // by a keyed digest so no password is copied into the tally.
    if (verdict.hasPassword) ++uses_[verdict.digest];
    // An ignored item gets no findings and does not count in the score, but it stays in the tally
    // above: an active item sharing its password is still reported as reused.
    if (item.watchtowerIgnored) return;
    ++active_;
    auto add = [&](std::string_view kind, const char* severity, std::string detail) {
        findings_.push_back({item.id, std::string(kind), severity, displayTitle(item), std::move(detail)});
    };

    if (verdict.hasPassword) {
        // With the default limit of 2, scores 0, 1 and 2 are weak while 3 and 4 pass.
        if (verdict.strength <= options_.weakAtOrBelow) {
            add(kWeakPassword, "warning", "Weak password (strength " + std::to_string(verdict.strength) + " of 4)");
        }
        // Reuse is known only once every item was seen: its findings are
        // added by finish(), in the order of the items.
        pending_.push_back({item.id, displayTitle(item), verdict.digest, {}});
        if (options_.breachLookup) {
            // The lookup in finish() must not be handed an empty digest, so the scan stops here.
            // The item is already in uses_ and pending_ by now, so a scanner that threw is not to
            // be used further.
            if (!password) throw BreachCheckFailed("a password to check was not read");
            pending_.back().digest = sha1Hex(*password);
        }
        // An item without a known change time is never reported as old. The limit itself counts,
        // and the days are rounded down: 400.9 days reads as "400 days".
        if (item.passwordChangedAtMs && options_.nowMs - *item.passwordChangedAtMs >= options_.oldAfterMs) {
            add(kOldPassword, "info",
                "Password unchanged for " + std::to_string((options_.nowMs - *item.passwordChangedAtMs) / kDayMs) +
                    " days");
        }
    }
    if (verdict.insecureUrl) {
        add(kInsecureWebsite, "warning", "Uses an unencrypted http:// address");
    }
    if (item.twoFactorAvailable && !verdict.hasTotp && (item.kind == "login" || item.kind == "email_account")) {
        add(kMissingTotp, "info", "This site offers two-factor authentication");
    }
    if (verdict.expiresAtMs) {
        // Zero is the last valid millisecond, so only a negative value is expired. With 36 hours
        // left wholeDaysUp() gives 2 and the text says "Expires in 2 days"; zero reads as "Expires
        // within a day".
        const std::int64_t left = *verdict.expiresAtMs - options_.nowMs;
        if (left < 0) {
            add(kExpiringSoon, "warning", "Expired");
        } else if (left <= options_.expiringWithinMs) {
            const auto days = wholeDaysUp(left);
            add(kExpiringSoon, "info",
                days <= 1 ? std::string("Expires within a day") : "Expires in " + std::to_string(days) + " days");
        }
    }
}

HealthReport WatchtowerScanner::finish() {
    HealthReport report;
    report.scannedAt = options_.nowMs;
    // Moved out of the scanner, so a second call would not find them again.
    auto findings = std::move(findings_);

    for (const auto& p : pending_) {
        // The tally includes the item itself, hence the minus one: three items sharing a password
        // each read "Same password as 2 other items". at() finds its key because addJudged()
        // tallies an item before putting it in pending_.
        const auto others = uses_.at(p.key) - 1;
        if (others > 0) {
            findings.push_back({p.id, std::string(kReusedPassword), "warning", p.title,
                                "Same password as " + std::to_string(others) +
                                    (others == 1 ? " other item" : " other items")});
        }
    }

    if (options_.breachLookup && !pending_.empty()) {
        std::vector<std::string> digests;
        digests.reserve(pending_.size());
        // Declared after digests, so it is destroyed first, while the strings still exist, and it
        // also runs when the lookup throws.
        struct WipeDigests {
            std::vector<std::string>& all;
            ~WipeDigests() {
                for (auto& d : all) sodium_memzero(d.data(), d.size());
            }
        } wipeDigests{digests};
        for (const auto& p : pending_) digests.push_back(p.digest);
        auto seen = options_.breachLookup(digests);
        // Keyed by the passwords' digests: wiped once read (nothing looks up after that).
        struct WipeKeys {
            std::unordered_map<std::string, std::uint64_t>& map;
            ~WipeKeys() {
                for (auto& entry : map) sodium_memzero(const_cast<char*>(entry.first.data()), entry.first.size());
            }
        } wipeKeys{seen};
        for (const auto& p : pending_) {
            const auto it = seen.find(p.digest);
            // An answer of 0 means not found in a breach; no entry at all means the password was
            // not checked, and that fails the scan.
            if (it == seen.end()) {
                throw BreachCheckFailed("the service gave no answer for a password");
            }
            if (it->second > 0) {
                findings.push_back({p.id, std::string(kPwnedPassword), "critical", p.title,
                                    "Found " + std::to_string(it->second) + " times in known data breaches"});
            }
        }
    }

    // Within one severity and kind, findings keep the order of the items.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        // Severity decides before kind: an "Expired" warning comes above a missing_totp "info",
        // although expiring_soon stands later in kKindOrder.
        const int ra = severityRank(a.severity), rb = severityRank(b.severity);
        if (ra != rb) return ra > rb;
        return kindRank(a.kindCode) < kindRank(b.kindCode);
    });

    std::map<std::string, double> penalty;  // item id → worst penalty
    for (const auto& f : findings) {
        // A new entry starts at 0 and keeps the maximum, so a weak, reused and old password costs
        // its item 0.5 once, not the sum.
        auto& p = penalty[f.itemId];
        p = std::max(p, severityPenalty(f.severity));
    }
    double total = 0;
    for (const auto& [id, p] : penalty) total += p;
    // With no active items the score keeps its default of 100, and the division by zero is
    // avoided. For four active items, one with a critical finding and one with only an info, total
    // is 1.15 and 100 × (1 − 0.2875) = 71.25 is rounded to 71.
    if (active_ > 0) {
        const double score = 100.0 * (1.0 - total / static_cast<double>(active_));
        report.score = static_cast<std::uint32_t>(std::clamp(std::lround(score), 0L, 100L));
    }

    for (const auto kind : kKindOrder) {
        // Without a breach check this row is left out, since a 0 would read as "checked and not
        // found". Other kinds get a row even at zero.
        if (kind == kPwnedPassword && !options_.breachLookup) continue;
        const auto n = std::count_if(findings.begin(), findings.end(),
                                     [&](const Finding& f) { return f.kindCode == kind; });
        report.counts.emplace_back(std::string(kind), static_cast<std::uint32_t>(n));
    }
    report.issueCount = static_cast<std::uint32_t>(findings.size());
    report.findings = std::move(findings);
    return report;
}

// Passes no digestKey, so each call finds reuse under a random key of its own.
HealthReport watchtowerScan(const std::vector<ScanItem>& items, const ScanOptions& options) {
    WatchtowerScanner scanner(options);
    for (const auto& item : items) scanner.add(item);
    return scanner.finish();
}

std::optional<std::int64_t> cardExpiryMs(std::optional<std::uint8_t> month, std::optional<std::uint16_t> year) {
    using namespace std::chrono;
    if (!month || !year || *month < 1 || *month > 12) return std::nullopt;
    const year_month_day first{std::chrono::year(*year), std::chrono::month(*month), day(1)};
    // Goes to the month's last day, one day on to the next midnight, then back 1 ms. For month 2
    // of 2024 that is 29 February 23:59:59.999.
    const sys_days next = sys_days(year_month_day(first.year() / first.month() / last)) + days(1);
    return duration_cast<milliseconds>(next.time_since_epoch()).count() - 1;
}

std::optional<std::int64_t> dateTextExpiryMs(std::string_view text) {
    using namespace std::chrono;
    auto trim = [](std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    };
    text = trim(text);
    if (text.empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed as well. Parts are trimmed, so
    // "2027 - 03 - 15" is accepted, while a leading separator adds an empty part and fails the
    // count of three.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-' || text[i] == '/' || text[i] == '.') {
            parts.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (parts.size() != 3) return std::nullopt;
    int values[3];
    for (int i = 0; i < 3; ++i) {
        const auto p = parts[i];
        const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), values[i]);
        // The number has to fill its whole part: "12a" stops early and is refused.
        if (p.empty() || ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
    }
    // The year has to come first: "15/03/2027" fails here because 15 is below 1900.
    if (values[0] < 1900 || values[0] > 9999 || values[1] < 1 || values[1] > 12 || values[2] < 1 || values[2] > 31) {
        return std::nullopt;
    }
    // A day past the month's end rolls into the next month, as a calendar does.
    const sys_days first = sys_days(year_month_day(std::chrono::year(values[0]) / std::chrono::month(values[1]) / 1));
    // Adding the day number to the 1st gives the midnight after that day. "2027-02-30" gives 3
    // March 00:00, and less 1 ms the end of 2 March.
    const sys_days next = first + days(values[2]);
    return duration_cast<milliseconds>(next.time_since_epoch()).count() - 1;
}

}  // namespace pelmora::core::tools
