/*
 * Pins down how typed addresses become hosts, which hosts count as offering two-factor login, and
 * how folded text is matched against a query.
 */
#include "vault_core/ops/item_text.h"

#include <gtest/gtest.h>

using namespace pelmora::core;

TEST(HostOfUrlTest, TakesTheHostOfWhatUsersType)
{
    struct Case {
        const char* url;
        std::optional<std::string> host;
    };
    // The scheme is optional; user info, port, path and a trailing dot fall away, and an IPv6 host
    // keeps its brackets. Inner spaces or a missing host give nothing.
    const Case cases[] = {
        {"https://Example.COM/login?x=1", "example.com"},
        {"example.com/path", "example.com"},
        {"  http://user:pw@mail.example.org:8443/#a ", "mail.example.org"},
        {"https://[::1]:8080/x", "[::1]"},
        {"ftp://files.example.net.", "files.example.net"},
        {"//cdn.example.com/a", "cdn.example.com"},
        {"", std::nullopt},
        {"https:///nohost", std::nullopt},
        {"   ", std::nullopt},
        {"has space.com", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostOfUrl(c.url), c.host) << c.url;
}

TEST(TwoFactorSitesTest, MatchesAtLabelBoundariesOnly)
{
    EXPECT_TRUE(offersTwoFactor("github.com"));
    EXPECT_TRUE(offersTwoFactor("accounts.google.com"));
    // Ends in a listed name but without a dot before it, so it is a different domain.
    EXPECT_FALSE(offersTwoFactor("notgithub.com"));
    EXPECT_FALSE(offersTwoFactor("github.com.evil.example"));
    EXPECT_FALSE(offersTwoFactor(""));
}

TEST(SearchTermsTest, EveryWordMustOccurIgnoringAsciiCase)
{
    const std::string text = foldForSearch("Alice  Smith\nGitHub.com 银行");
    EXPECT_EQ(text, "alice smith github.com 银行");
    EXPECT_TRUE(matchesTerms(text, searchTerms("  GITHUB alice ")));
    EXPECT_TRUE(matchesTerms(text, searchTerms("银行")));
    EXPECT_FALSE(matchesTerms(text, searchTerms("alice bob")));
    // A blank query has no terms and matches nothing, although "all terms occur" would hold
    // trivially.
    EXPECT_FALSE(matchesTerms(text, searchTerms("   ")));
    // SQL or pattern syntax in a query is plain text here.
    EXPECT_FALSE(matchesTerms(text, searchTerms("%' OR 1=1 --")));
    EXPECT_FALSE(matchesTerms(text, searchTerms("a*")));
}
