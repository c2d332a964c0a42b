/*
 * Checks the routing rules as plain functions, with no widgets or container. One group covers
 * where to start and when a location must give way under given flags; the other covers how a
 * location is matched to its chain of pages and parameters. A redirect answers a single step, so a
 * router repeats it until it returns nothing, and one test confirms that this ends.
 */
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/route_table.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// Flags written as a word: u = unlocked, v = vault, a = account, i = intro seen.
RouterFlags flagsOf(const char* word)
{
    // Each letter is looked up on its own, so order does not matter: "uva" and "vau" mean the
    // same. An empty word leaves each flag false.
    const QString w = QString::fromLatin1(word);
    return RouterFlags{w.contains('u'), w.contains('v'), w.contains('a'), w.contains('i')};
}

// A vault gives /unlock whatever the other letters say, even with "u" set. The step from there to
// "/" is left to redirect().
TEST(FirstLocationTest, VaultThenAccountThenIntroDecide)
{
    const struct {
        const char* flags;
        const char* expected;
    } cases[] = {
        {"", "/intro"},        {"i", "/welcome"},       {"a", "/restore"},      {"ai", "/restore"},
        {"v", "/unlock"},      {"va", "/unlock"},       {"vai", "/unlock"},     {"uva", "/unlock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(firstLocation(flagsOf(c.flags)), QString::fromLatin1(c.expected));
    }
}

// Each row checks one step, not the final destination: /restore under "uva" gives /unlock, and a
// further call would give "/". Order matters too, as /welcome under "a" moves to /restore while
// its subpages bootstrap and create stay.
TEST(RedirectTest, AppliesTheFirstRuleThatMatches)
{
    // expected nullptr: stay.
    const struct {
        const char* location;
        const char* flags;
        const char* expected;
    } cases[] = {
        // 1: the introduction only before anything is known.
        {"/intro", "", nullptr},
        {"/intro", "i", "/welcome"},
        {"/intro", "a", "/restore"},
        {"/intro", "va", "/unlock"},
        {"/intro/more", "i", "/welcome"},
        // 2: a vault that is locked holds onboarding back.
        {"/welcome", "v", "/unlock"},
        {"/welcome/kit", "va", "/unlock"},
        // Once the vault is open, nothing before it: the kit and the offers stay.
        {"/welcome/create", "uva", "/"},
        {"/welcome", "uv", "/"},
        {"/welcome/bootstrap", "uva", "/"},
        {"/welcome/kit", "uva", nullptr},
        {"/welcome/biometric", "uva", nullptr},
        {"/welcome/autofill", "uva", nullptr},
        // 3: an account without a vault restores, but may still set up.
        {"/welcome", "a", "/restore"},
        {"/welcome", "ai", "/restore"},
        {"/welcome/bootstrap", "a", nullptr},
        {"/welcome/create", "a", nullptr},
        {"/welcome", "i", nullptr},
        {"/welcome", "", nullptr},
        // 4: restore only for an account without a local vault.
        {"/restore", "a", nullptr},
        {"/restore", "va", "/unlock"},
        {"/restore", "uva", "/unlock"},
        {"/restore", "", "/welcome"},
        {"/restore", "i", "/welcome"},
        // 5: nothing to unlock.
        {"/unlock", "", "/welcome"},
        {"/unlock", "i", "/welcome"},
        {"/unlock", "a", nullptr},
        {"/unlock", "v", nullptr},
        // Opened elsewhere: the window follows to the vault.
        {"/unlock", "uva", "/"},
        {"/unlock", "uv", "/"},
        // 6 and 7: the shell only while unlocked.
        {"/", "v", "/unlock"},
        {"/settings", "va", "/unlock"},
        {"/item/abc", "", "/unlock"},
        {"/", "uva", nullptr},
        {"/settings/sync", "uva", nullptr},
        {"/no/such/place", "v", "/unlock"},
        {"/no/such/place", "uv", nullptr},
        // The auth test is a plain prefix test.
        {"/welcomeback", "", nullptr},
        {"/unlocked", "a", nullptr},
    };
    for (const auto& c : cases) {
        const QString location = QString::fromLatin1(c.location);
        SCOPED_TRACE(std::string(c.location) + " [" + c.flags + "]");
        const std::optional<QString> got = redirect(location, flagsOf(c.flags));
        if (c.expected) {
            // Comparing whole optionals makes a missing redirect fail as an ordinary mismatch,
            // with no empty value to dereference.
            EXPECT_EQ(got, std::optional<QString>(QString::fromLatin1(c.expected)));
        } else {
            EXPECT_EQ(got, std::nullopt);
        }
    }
}

// The rules look at the path alone, and the target does not inherit the query: /welcome?from=kit
// becomes plain /restore.
TEST(RedirectTest, IgnoresTheQuery)
{
    EXPECT_EQ(redirect(u"/welcome?from=kit"_s, flagsOf("a")), u"/restore"_s);
    EXPECT_EQ(redirect(u"/settings?tab=1"_s, flagsOf("v")), u"/unlock"_s);
    EXPECT_EQ(redirect(u"/settings?tab=1"_s, flagsOf("uv")), std::nullopt);
}

TEST(RedirectTest, FollowingRedirectsSettlesOnAnAuthRouteOrStays)
{
    // A router follows redirects until one stays; under any flags that takes
    // at most two steps and never ends inside the shell while locked.
    const char* locations[] = {"/intro", "/welcome", "/welcome/kit", "/unlock", "/restore", "/", "/settings"};
    // Includes words such as "u" without a vault, so the loop must also end for flag combinations
    // that make little sense together.
    const char* flagWords[] = {"", "i", "a", "ai", "v", "va", "vai", "u", "uv", "uva", "uvai"};
    for (const char* l : locations) {
        for (const char* f : flagWords) {
            SCOPED_TRACE(std::string(l) + " [" + f + "]");
            QString current = QString::fromLatin1(l);
            int steps = 0;
            // The loop ends at the first empty answer. Under no flags /settings takes both
            // permitted steps: first /unlock, then /welcome because there is nothing to unlock.
            while (const std::optional<QString> next = redirect(current, flagsOf(f))) {
                current = *next;
                // Also the guard against two rules that send the view back and forth: the third
                // step fails the test and leaves it.
                ASSERT_LE(++steps, 2);
            }
            // While unlocked, the end point may lie in the shell or on an auth page, so it is
            // constrained only for the locked words.
            if (!flagsOf(f).unlocked) {
                const bool auth = current.startsWith(QLatin1String("/intro")) ||
                                  current.startsWith(QLatin1String("/welcome")) ||
                                  current.startsWith(QLatin1String("/unlock")) ||
                                  current.startsWith(QLatin1String("/restore"));
                EXPECT_TRUE(auth) << current.toStdString();
            }
        }
    }
}

// The patterns run from the outermost parent to the page itself. The parameters are those expected
// on the last page, already percent-decoded.
struct MatchCase {
    const char* location;
    std::vector<const char*> patterns; // the parent chain; empty: no route
    std::vector<std::pair<const char*, const char*>> params;
};

// The query is dropped, a trailing slash is tolerated and %20 becomes a space, so /item/a%20b?x=1
// yields the id "a b". Matching is case-sensitive, needs the leading slash and must consume the
// whole path: /welcome/nowhere gives no chain at all, not its parent.
TEST(RouteTableTest, MatchesTheParentChainAndParameters)
{
    const MatchCase cases[] = {
        {"/intro", {"/intro"}, {}},
        {"/welcome/create", {"/welcome", "/welcome/create"}, {}},
        {"/welcome/bootstrap", {"/welcome", "/welcome/bootstrap"}, {}},
        {"/", {"/"}, {}},
        {"/settings/sync", {"/", "/settings", "/settings/sync"}, {}},
        {"/settings/import-export", {"/", "/settings", "/settings/import-export"}, {}},
        {"/item/abc", {"/", "/item/:id"}, {{"id", "abc"}}},
        {"/item/abc/edit", {"/", "/item/:id", "/item/:id/edit"}, {{"id", "abc"}}},
        {"/item/new/creditCard", {"/", "/item/new/:kind"}, {{"kind", "creditCard"}}},
        // Declaration order: a lone "new" is an item id.
        {"/item/new", {"/", "/item/:id"}, {{"id", "new"}}},
        {"/settings/shared-vaults/sv_1", {"/", "/settings", "/settings/shared-vaults", "/settings/shared-vaults/:id"},
         {{"id", "sv_1"}}},
        {"/item/a%20b?x=1", {"/", "/item/:id"}, {{"id", "a b"}}},
        {"/settings/?x=1", {"/", "/settings"}, {}},
        {"/nowhere", {}, {}},
        {"/welcome/nowhere", {}, {}},
        {"/item/abc/edit/more", {}, {}},
        {"/Settings", {}, {}},
        {"settings", {}, {}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.location);
        const auto chain = matchLocation(QString::fromLatin1(c.location));
        if (c.patterns.empty()) {
            EXPECT_FALSE(chain.has_value());
            continue;
        }
        ASSERT_TRUE(chain.has_value());
        // Must be fatal, since the loop below indexes the chain by the expected patterns and would
        // run past a shorter one.
        ASSERT_EQ(chain->size(), c.patterns.size());
        for (std::size_t i = 0; i < c.patterns.size(); ++i)
            EXPECT_EQ((*chain)[i].match.pattern, QString::fromLatin1(c.patterns[i]));
        // The whole map is compared, so an unexpected extra parameter fails just like a missing
        // one.
        QHash<QString, QString> expected;
        for (const auto& [k, v] : c.params)
            expected.insert(QString::fromLatin1(k), QString::fromUtf8(v));
        EXPECT_EQ(chain->back().match.params, expected);
    }
}

// Each page's location is cut to its own pattern with the parameters filled in: for
// /item/xyz/edit?tab=2 the middle page gets /item/xyz, and the query appears on none of them. The
// parent also receives the id, so it can be built without looking at its child.
TEST(RouteTableTest, ParentPagesCarryTheirOwnLocationAndAreaOfTheWindow)
{
    const auto shellChain = matchLocation(u"/item/xyz/edit?tab=2"_s);
    ASSERT_TRUE(shellChain.has_value());
    ASSERT_EQ(shellChain->size(), 3u);
    EXPECT_EQ((*shellChain)[0].match.location, u"/"_s);
    EXPECT_EQ((*shellChain)[1].match.location, u"/item/xyz"_s);
    EXPECT_EQ((*shellChain)[1].match.params.value(u"id"_s), u"xyz"_s);
    EXPECT_EQ((*shellChain)[2].match.location, u"/item/xyz/edit"_s);
    for (const RoutePage& page : *shellChain) {
        EXPECT_TRUE(page.inShell);
        // Shell routes have no fade name, in line with their changing at once, while the kit route
        // below carries one.
        EXPECT_EQ(page.route->fadeName, nullptr);
    }

    const auto authChain = matchLocation(u"/welcome/kit"_s);
    ASSERT_TRUE(authChain.has_value());
    for (const RoutePage& page : *authChain)
        EXPECT_FALSE(page.inShell);
    EXPECT_STREQ(authChain->back().route->fadeName, "kit");
}

// Names are compared exactly, including case, so SecureNote and secure_note both miss. Falling
// back to login means that a mistyped or empty kind still yields a usable value.
TEST(RouteTableTest, NewItemKindMatchesEnumNamesOnlyElseLogin)
{
    const struct {
        const char* name;
        ItemKind expected;
    } cases[] = {
        {"login", ItemKind::login},           {"secureNote", ItemKind::secureNote},
        {"creditCard", ItemKind::creditCard}, {"customItem", ItemKind::customItem},
        {"secure_note", ItemKind::login},     {"SecureNote", ItemKind::login},
        {"", ItemKind::login},                {"nonsense", ItemKind::login},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemKindFromRouteName(QString::fromLatin1(c.name)), c.expected);
    }
}

} // namespace
} // namespace pelmora::ui
