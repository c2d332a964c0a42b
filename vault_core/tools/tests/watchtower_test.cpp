/*
 * Runs the vault health scan over small invented vaults and checks which findings, counts and
 * score come out. Most tests build items with login, which is free of findings by default, change
 * one property, and read the report through kindsOf and countOf. The time is passed in through at,
 * and breach answers come from lambdas, so no test needs the clock or the network. The last test
 * covers the helpers that turn card months and date texts into expiry times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "vault_core/tools/breach_client.h"
#include "vault_core/tools/watchtower.h"

namespace pelmora::core::tools {
namespace {

// Milliseconds, the unit of all the times given to the scan.
constexpr std::int64_t kDay = 24LL * 3600 * 1000;
constexpr std::int64_t kNow = 1'750'000'000'000;  // June 2025
const std::string kStrong = "Vq8#mZ2!rL6@tW4$";

// Each login gets a strong password of its own unless one is given.
ScanItem login(std::string id, std::optional<std::string> password = std::string()) {
    ScanItem item;
    item.id = std::move(id);
    item.kind = "login";
    item.title = "Site " + item.id;
    // An empty string asks for the default, kStrong followed by the id, which stays unique as long
    // as the ids are. nullopt passes through and makes an item without a password.
    item.password = password && password->empty() ? kStrong + item.id : std::move(password);
    item.urls = {"https://example.com/login"};
    return item;
}

// Sorted, so callers can compare against a fixed list whatever order the scan reports in. A kind
// reported twice for one item would appear twice.
std::vector<std::string> kindsOf(const HealthReport& r, const std::string& itemId) {
    std::vector<std::string> out;
    for (const auto& f : r.findings) {
        if (f.itemId == itemId) out.push_back(f.kindCode);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::uint32_t countOf(const HealthReport& r, std::string_view kind) {
    for (const auto& [code, n] : r.counts) {
        if (code == kind) return n;
    }
    // A kind missing from the counts and a kind counted as zero both give 0 here, so a test that
    // cares about the difference has to look at the counts itself.
    return 0;
}

ScanOptions at(std::int64_t now) {
    ScanOptions o;
    o.nowMs = now;
    return o;
}

TEST(Watchtower, EachRuleFindsItsKind) {
    std::vector<ScanItem> items;
    items.push_back(login("clean"));
    items.push_back(login("weak", "password"));
    items.push_back(login("reuseA", "Kx7$pQ9!wZ3#mR5&"));
    items.push_back(login("reuseB", "Kx7$pQ9!wZ3#mR5&"));
    auto insecure = login("insecure");
    // One plain-http address among several is enough for the finding, and the scheme is matched in
    // any letter case.
    insecure.urls = {"https://ok.example", "HTTP://plain.example/login"};
    items.push_back(insecure);
    auto loopback = login("loopback");
    loopback.urls = {"http://localhost:8080", "http://127.0.0.1/admin", "http://[::1]:3000"};
    items.push_back(loopback);
    auto twoFactor = login("no2fa");
    twoFactor.twoFactorAvailable = true;
    items.push_back(twoFactor);
    auto hasTotp = login("has2fa");
    hasTotp.twoFactorAvailable = true;
    hasTotp.hasTotp = true;
    items.push_back(hasTotp);
    // The same object is pushed three times with a new id and expiry. push_back copies it, so
    // later changes leave the earlier entries alone.
    ScanItem card;
    card.id = "cardSoon";
    card.kind = "credit_card";
    // The warning limit lies somewhere between 10 and 90 days. A card that has already expired is
    // reported under the same kind as one about to.
    card.expiresAtMs = kNow + 10 * kDay;
    items.push_back(card);
    card.id = "cardExpired";
    card.expiresAtMs = kNow - kDay;
    items.push_back(card);
    card.id = "cardLater";
    card.expiresAtMs = kNow + 90 * kDay;
    items.push_back(card);
    auto old = login("old");
    // Together with the item below, this places the age limit for passwords between 100 and 400
    // days. Logins with no change date get no such finding.
    old.passwordChangedAtMs = kNow - 400 * kDay;
    items.push_back(old);
    auto recent = login("recent");
    recent.passwordChangedAtMs = kNow - 100 * kDay;
    items.push_back(recent);

    const auto report = watchtowerScan(items, at(kNow));
    using V = std::vector<std::string>;
    // Whole lists are compared, so an extra finding on an item fails the test just as a missing
    // one does.
    const std::map<std::string, V> expected = {
        {"clean", {}},
        {"weak", {"weak_password"}},
        {"reuseA", {"reused_password"}},
        {"reuseB", {"reused_password"}},
        {"insecure", {"insecure_website"}},
        {"loopback", {}},
        {"no2fa", {"missing_totp"}},
        {"has2fa", {}},
        {"cardSoon", {"expiring_soon"}},
        {"cardExpired", {"expiring_soon"}},
        {"cardLater", {}},
        {"old", {"old_password"}},
        {"recent", {}},
    };
    for (const auto& [id, kinds] : expected) EXPECT_EQ(kindsOf(report, id), kinds) << id;

    // Counted per finding: eight here, one each for weak, reuseA, reuseB, insecure, no2fa,
    // cardSoon, cardExpired and old.
    EXPECT_EQ(report.issueCount, report.findings.size());
    EXPECT_EQ(report.scannedAt, kNow);
    // Reuse is counted per item, so one password shared by two logins counts as 2.
    EXPECT_EQ(countOf(report, kReusedPassword), 2u);
    EXPECT_EQ(countOf(report, kExpiringSoon), 2u);
    // Without the breach check there is no breach count at all, not a zero.
    EXPECT_TRUE(std::none_of(report.counts.begin(), report.counts.end(),
                             [](const auto& c) { return c.first == kPwnedPassword; }));
    for (const auto& f : report.findings) {
        EXPECT_TRUE(f.severity == "critical" || f.severity == "warning" || f.severity == "info") << f.severity;
        EXPECT_FALSE(f.title.empty());
    }
}

// Only an address that names this machine itself is spared the plain-http
// finding; a name that merely starts like a loopback address is not.
TEST(Watchtower, PlainHttpIsInsecureUnlessTheHostIsLoopback) {
    const struct {
        const char* url;
        bool insecure;
    } cases[] = {
        {"http://localhost:8080/", false},
        {"http://LOCALHOST", false},
        {"http://127.0.0.1/admin", false},
        {"http://127.255.3.9:81", false},
        {"http://user:pw@127.0.0.1", false},
        {"http://[::1]:3000", false},
        {"http://[0:0:0:0:0:0:0:1]/", false},
        {"https://127.example", false},
        {"http://127.example/", true},
        {"http://127.0.0.1.example/", true},
        {"http://127.attacker.example", true},
        {"http://127.0.0.1@evil.example/", true},
        {"http://127.1/", true},
        {"http://127.0.0.256/", true},
        {"http://127.0.0.1.1/", true},
        {"http://128.0.0.1/", true},
        {"http://localhost.evil.example/", true},
        {"http://notlocalhost/", true},
        {"http://[::2]/", true},
        {"http://[::ffff:8.8.8.8]/", true},
        {"http://10.0.0.1/", true},
    };
    for (const auto& c : cases) {
        // The login is otherwise free of findings and has a single address, so the count can only
        // be 0 or 1.
        auto item = login("site");
        item.urls = {c.url};
        const auto report = watchtowerScan({item}, at(kNow));
        EXPECT_EQ(countOf(report, kInsecureWebsite), c.insecure ? 1u : 0u) << c.url;
    }
}

TEST(Watchtower, TrashIsSkippedAndIgnoredItemsStillCountForReuse) {
    auto trashed = login("trashed", "Kx7$pQ9!wZ3#mR5&");
    // Trash is left out before reuse is judged, so the surviving login counts as the sole user of
    // its password.
    trashed.trashed = true;
    auto lone = login("lone", "Kx7$pQ9!wZ3#mR5&");
    auto r1 = watchtowerScan({trashed, lone}, at(kNow));
    EXPECT_TRUE(r1.findings.empty()) << "a trashed twin is no reuse";

    auto ignored = login("ignored", "password");
    ignored.watchtowerIgnored = true;
    // Gives the ignored item a second reason to be reported, besides its weak and shared password,
    // so the empty result below covers several rules.
    ignored.urls = {"http://plain.example"};
    auto twin = login("twin", "password");
    twin.password = ignored.password;
    const auto r2 = watchtowerScan({ignored, twin}, at(kNow));
    EXPECT_TRUE(kindsOf(r2, "ignored").empty());
    // The twin is reported as reused although the only other holder is ignored: ignoring silences
    // an item's own findings but keeps its password in the comparison.
    EXPECT_EQ(kindsOf(r2, "twin"), (std::vector<std::string>{"reused_password", "weak_password"}));
}

TEST(Watchtower, ScoreFallsWithTheWorstFindingPerItem) {
    // An empty vault scores full marks, the same as one without findings.
    EXPECT_EQ(watchtowerScan({}, at(kNow)).score, 100u);
    EXPECT_EQ(watchtowerScan({login("a"), login("b")}, at(kNow)).score, 100u);

    const auto half = watchtowerScan({login("a"), login("b", "password")}, at(kNow));
    // Only the bounds and the ordering are pinned, so the weights behind the score can change
    // without breaking this test.
    EXPECT_LT(half.score, 100u);
    EXPECT_GT(half.score, 0u);

    // Both logins hold the same password, so each is weak and reused, yet the vault must still
    // score below the one with a single bad login.
    const auto allBad = watchtowerScan({login("a", "password"), login("b", "password")}, at(kNow));
    EXPECT_LT(allBad.score, half.score);
}

TEST(Watchtower, BreachedPasswordsAreCriticalAndFirst) {
    std::vector<std::string> asked;
    ScanOptions o = at(kNow);
    o.breachLookup = [&](const std::vector<std::string>& digests) {
        asked = digests;
        std::unordered_map<std::string, std::uint64_t> out;
        // Every digest asked about gets an entry, with 0 for not breached. Leaving one out would
        // fail the scan instead of counting as clean.
        for (const auto& d : digests) out[d] = d == sha1Hex("password") ? 42 : 0;
        return out;
    };
    auto ignored = login("ignored", "password");
    ignored.watchtowerIgnored = true;
    auto empty = login("empty", std::nullopt);
    const auto report = watchtowerScan({login("safe"), login("leaked", "password"), ignored, empty}, o);

    // The two are safe and leaked. The ignored login and the one without a password must not reach
    // the lookup at all.
    EXPECT_EQ(asked.size(), 2u) << "only checked items with a password are looked up";
    ASSERT_FALSE(report.findings.empty());
    // "password" is weak as well, and leaked comes second in the vault, so being first shows that
    // breaches are placed ahead of other findings and of item order.
    EXPECT_EQ(report.findings.front().kindCode, kPwnedPassword);
    EXPECT_EQ(report.findings.front().severity, "critical");
    EXPECT_EQ(report.findings.front().itemId, "leaked");
    EXPECT_EQ(countOf(report, kPwnedPassword), 1u);
    EXPECT_TRUE(kindsOf(report, "safe").empty());
}

// Items taken one at a time, each password wiped by the caller as soon as it
// was added: reuse and breaches are still found across the whole vault, and
// the findings keep the order of the items.
TEST(Watchtower, TheScannerKeepsNoPasswordItWasHanded) {
    ScanOptions o = at(kNow);
    std::vector<std::string> asked;
    o.breachLookup = [&](const std::vector<std::string>& digests) {
        asked = digests;
        std::unordered_map<std::string, std::uint64_t> out;
        for (const auto& d : digests) out[d] = d == sha1Hex("Kx7$pQ9!wZ3#mR5&") ? 3 : 0;
        return out;
    };
    WatchtowerScanner scanner(o);
    for (const char* id : {"c", "a", "lone", "b"}) {
        // An empty string makes login choose its own strong password, so lone shares nothing with
        // the other three.
        auto item = login(id, std::string(id) == "lone" ? std::string() : std::string("Kx7$pQ9!wZ3#mR5&"));
        scanner.add(item);
        // Overwrites the password right after add returns. A scanner that read it later would hash
        // zero bytes, and the lookup above would answer 0 for all the items.
        item.password->assign(item.password->size(), '\0');
    }
    const auto report = scanner.finish();

    // One digest per item, though three of the four passwords are the same: repeats are not merged
    // before the lookup.
    EXPECT_EQ(asked.size(), 4u);
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& f : report.findings) found.emplace_back(f.kindCode, f.itemId);
    // Grouped by kind, breaches first, and within a kind in the order the items were added (c, a,
    // b), not by id.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"pwned_password", "c"},  {"pwned_password", "a"},  {"pwned_password", "b"},
        {"reused_password", "c"}, {"reused_password", "a"}, {"reused_password", "b"},
    };
    EXPECT_EQ(found, expected);
    for (const auto& f : report.findings) {
        if (f.kindCode == kReusedPassword) {
            // Three items share the password, and each is told of the other two.
            EXPECT_EQ(f.detail, "Same password as 2 other items") << f.itemId;
        }
    }
}

TEST(Watchtower, AFailedBreachCheckFailsTheScan) {
    ScanOptions o = at(kNow);
    o.breachLookup = [](const std::vector<std::string>&) -> std::unordered_map<std::string, std::uint64_t> {
        throw BreachCheckFailed("offline");
    };
    // The login is also weak, but no partial report comes back: the exception from the lookup
    // leaves the scan.
    EXPECT_THROW(watchtowerScan({login("a", "password")}, o), BreachCheckFailed);

    // An answer that leaves a password out is no "not breached" either.
    o.breachLookup = [](const std::vector<std::string>&) { return std::unordered_map<std::string, std::uint64_t>{}; };
    EXPECT_THROW(watchtowerScan({login("a", "password")}, o), BreachCheckFailed);
}

TEST(ExpiryDates, CardMonthsAndDateTexts) {
    // 2025-12-31T23:59:59.999Z and 2024-02-29T23:59:59.999Z
    EXPECT_EQ(cardExpiryMs(12, 2025), 1767225599999);
    EXPECT_EQ(cardExpiryMs(2, 2024), 1709251199999);
    EXPECT_EQ(cardExpiryMs(13, 2025), std::nullopt);
    EXPECT_EQ(cardExpiryMs(0, 2025), std::nullopt);
    // A month without a year gives no date, the same result as a month outside 1 to 12.
    EXPECT_EQ(cardExpiryMs(5, std::nullopt), std::nullopt);

    const std::int64_t march5 = 1772755199999;  // 2026-03-05T23:59:59.999Z
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    // Accepted texts run year, month, day with '-', '/' or '.' between them, and leading zeros and
    // outer spaces are optional. A day past the end of its month rolls over: February 2026 has 28
    // days, so the 30th becomes 2 March. A month of 13 is refused instead.
    const Case cases[] = {
        {"2026-03-05", march5},
        {"2026/3/5", march5},
        {" 2026.03.05 ", march5},
        {"2026-02-30", 1772495999999},  // rolls to 2026-03-02
        {"05.03.2026", std::nullopt},
        {"2026-03", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"", std::nullopt},
        {"2026-0x-05", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dateTextExpiryMs(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace pelmora::core::tools
