/*
 * Calls the quick-access list's logic directly, with no window or container. `rankItems` sets the
 * base order from use and recency, and `applySuggestions` then moves the items that fit the app or
 * tab in front to the top of such an order. The tests for host matching and browser identities pin
 * down the rules such suggestions rest on, while the last ones cover the extension banner's
 * candidates and the slash commands. Cases sit in tables, with a trace naming the one that failed.
 * The ranking test alone needs state: a temporary preference file and a virtual clock that it
 * moves between recorded uses.
 */
#include "vault_ui/quick_access/qa_commands.h"
#include "vault_ui/quick_access/qa_suggestions.h"

#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/vault/usage_stats_service.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora::ui::qa {
namespace {

// Returns the fields and not a finished item, so a test can still change times before wrapping
// them. An empty title falls back to the id, which matters where items are matched by the words of
// their title.
VaultItemFields fieldsOf(const QString& id, QStringList urls = {}, std::optional<QString> host = {},
                         QString title = {})
{
    VaultItemFields v;
    v.id = id;
    v.title = title.isEmpty() ? id : title;
    v.urls = std::move(urls);
    v.host = std::move(host);
    // The same fixed time for every item, so recency cannot tell two of them apart unless a test
    // sets it.
    v.createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);
    v.updatedAt = v.createdAt;
    return v;
}

VaultItem item(const QString& id, QStringList urls = {}, std::optional<QString> host = {}, QString title = {})
{
    return VaultItem(fieldsOf(id, std::move(urls), std::move(host), std::move(title)));
}

// Reduces items to their ids, so an order can be compared in one step and a failure prints
// readable names.
QStringList idsOf(const std::vector<VaultItem>& items)
{
    QStringList ids;
    for (const VaultItem& v : items)
        ids.append(v.id());
    return ids;
}

ForegroundApp app(const char* identity, const char* name)
{
    return ForegroundApp{QString::fromUtf8(identity), QString::fromUtf8(name), {}};
}

struct HostCase {
    const char* tab;
    const char* item;
    bool match;
};

// Two hosts match when they are equal apart from case, or when one is the other with whole labels
// in front; which side is longer does not matter. "gist.github.com" ends in ".github.com" and
// matches, while "notgithub.com" has a letter where the dot should be. A top-level name counts
// like any other label, so "example.org" matches "org". A leading dot with no label before it does
// not match, nor does an empty host on either side.
TEST(QaHostMatch, TabAndItemHostsMatchOnlyAtALabelBoundary)
{
    const HostCase cases[] = {
        {"github.com", "github.com", true},
        {"GitHub.COM", "github.com", true},
        {"gist.github.com", "github.com", true},  // tab on a sub-domain of the item's site
        {"github.com", "gist.github.com", true},  // item stored with a sub-domain
        {"notgithub.com", "github.com", false},   // contains it, but not at a dot
        {"github.com.evil.io", "github.com", false},
        {"ithub.com", "github.com", false},
        {"a.b.example.org", "b.example.org", true},
        {"example.org", "org", true},
        {".github.com", "github.com", false},
        {"", "github.com", false},
        {"github.com", "", false},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " vs " + c.item);
        EXPECT_EQ(hostsMatchAtLabel(QString::fromUtf8(c.tab), QString::fromUtf8(c.item)), c.match);
    }
}

TEST(QaHostMatch, ItemHostsComeFromItsUrlsWithOrWithoutSchemeAndItsHost)
{
    // Covers each source in one item: a full url loses its scheme, path and query, a bare host is
    // taken as it is, and a blank entry is dropped rather than giving an empty host. The separate
    // host field comes last, and all of them are lower-cased.
    const VaultItem v = item(u"a"_s,
                             {u"https://Login.Example.com/path?q=1"_s, u"shop.example.net"_s,
                              u"  "_s},
                             u"Example.org"_s);
    EXPECT_EQ(itemHosts(v), (QStringList{u"login.example.com"_s, u"shop.example.net"_s,
                                         u"example.org"_s}));
}

// The same browser is reported differently per platform: a bundle identifier, an executable name
// or a window class. Relatives share one identity, so Chromium counts as Chrome and LibreWolf as
// Firefox. Anything unknown, the empty string included, gives no browser instead of a default.
TEST(QaBrowsers, MacWindowsAndLinuxIdentitiesNameTheirBrowser)
{
    const std::pair<const char*, std::optional<BrowserIdentity>> cases[] = {
        {"com.google.Chrome", BrowserIdentity::chrome},
        {"com.apple.Safari", BrowserIdentity::safari},
        {"org.mozilla.firefox", BrowserIdentity::firefox},
        {"msedge.exe", BrowserIdentity::edge},
        {"google-chrome", BrowserIdentity::chrome},
        {"Chromium", BrowserIdentity::chrome},
        {"Navigator", BrowserIdentity::firefox},
        {"firefox-esr", BrowserIdentity::firefox},
        {"microsoft-edge", BrowserIdentity::edge},
        {"brave-browser", BrowserIdentity::brave},
        // Executable names, as the Linux host reports a process it knows.
        {"chrome", BrowserIdentity::chrome},
        {"chromium", BrowserIdentity::chrome},
        {"brave", BrowserIdentity::brave},
        {"msedge", BrowserIdentity::edge},
        {"firefox", BrowserIdentity::firefox},
        {"librewolf", BrowserIdentity::firefox},
        {"gnome-terminal-server", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [identity, browser] : cases) {
        SCOPED_TRACE(identity);
        EXPECT_EQ(browserFor(QString::fromUtf8(identity)), browser);
    }
}

class QaSuggestionsTest : public ::testing::Test {
protected:
    // Ranked order: github, gist, notgithub, slack, mail.
    std::vector<VaultItem> ranked{
        item(u"github"_s, {u"https://github.com/login"_s}),
        item(u"gist"_s, {}, u"gist.github.com"_s),
        item(u"notgithub"_s, {u"https://notgithub.com"_s}),
        item(u"slack"_s, {u"https://acme.slack.com"_s}),
        item(u"mail"_s, {}, {}, u"Work Mail Server"_s),
    };
};

// `order` is the complete expected list and `count` says how many items at its top are
// suggestions. Both are needed, since a suggested item that already stood first leaves the order
// unchanged.
struct SuggestCase {
    const char* label;
    std::optional<ForegroundApp> app;
    std::optional<QString> tabHost;
    QString query;
    QStringList order;
    int count;
};

TEST_F(QaSuggestionsTest, TheFrontMostAppsItemsComeFirstInRankingOrder)
{
    const QStringList plain{u"github"_s, u"gist"_s, u"notgithub"_s,
                            u"slack"_s, u"mail"_s};
    // In the first case "github" matches exactly and "gist" as a sub-domain; both already lead the
    // ranking, so the count of 2 is the only visible effect. On api.github.com the parent "github"
    // matches but "gist" does not, being a sibling. A known app is matched by its domains alone:
    // "Github Zoom" does not pull up the github item by name. For other apps "Mail Server Console"
    // finds "Work Mail Server" by shared words, and "XY Go" has no word long enough to use.
    const SuggestCase cases[] = {
        {"browser tab on the bare domain takes the sub-domain item, not the look-alike",
         app("google-chrome", "Google Chrome"), u"github.com"_s, {}, plain, 2},
        {"browser tab on a sub-domain skips items stored with another sub-domain",
         app("firefox", "Firefox"), u"api.github.com"_s, {},
         {u"github"_s, u"gist"_s, u"notgithub"_s, u"slack"_s,
          u"mail"_s},
         1},
        {"a look-alike host matches only itself", app("firefox", "Firefox"), u"notgithub.com"_s, {},
         {u"notgithub"_s, u"github"_s, u"gist"_s, u"slack"_s,
          u"mail"_s},
         1},
        {"browser without a tab host", app("com.google.chrome", "Chrome"), std::nullopt, {}, plain, 0},
        {"a typed query drops the suggestions", app("firefox", "Firefox"), u"slack.com"_s,
         u"s"_s, plain, 0},
        {"known app domains", app("slack", "Slack"), std::nullopt, {},
         {u"slack"_s, u"github"_s, u"gist"_s, u"notgithub"_s,
          u"mail"_s},
         1},
        {"known app without an item on its domains does not fall back to its name", app("zoom", "Github Zoom"),
         std::nullopt, {}, plain, 0},
        {"other apps by the words of their name", app("evolution", "Mail Server Console"), std::nullopt, {},
         {u"mail"_s, u"github"_s, u"gist"_s, u"notgithub"_s,
          u"slack"_s},
         1},
        {"a name without a word longer than two letters", app("xy", "XY Go"), std::nullopt, {}, plain, 0},
        {"no app", std::nullopt, u"github.com"_s, {}, plain, 0},
    };
    for (const SuggestCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts again from the same `ranked` list, so no case depends on the one
        // before. Items that are not suggested must keep their ranked order behind the suggested
        // ones.
        const Suggested s = applySuggestions(ranked, c.query, c.app, c.tabHost);
        EXPECT_EQ(idsOf(s.items), c.order);
        EXPECT_EQ(s.count, c.count);
    }
}

TEST(QaExtensionBanner, OnlyInstalledBrowsersWithoutTheHostAndOnlyTheOneInFront)
{
    // Chrome and Firefox lack the manifest; Edge has it; Brave is not there;
    // Safari never takes the extension.
    const std::vector<BrowserStatus> statuses = {
        {BrowserKind::chrome, true, false}, {BrowserKind::safari, true, false}, {BrowserKind::firefox, true, false},
        {BrowserKind::edge, true, true},    {BrowserKind::brave, false, false},
    };
    // Hides the helper of the same name above, because only the identity matters here; the display
    // name is a fixed "App".
    const auto app = [](const char* identity) {
        return std::optional<ForegroundApp>(ForegroundApp{QString::fromLatin1(identity), u"App"_s, {}});
    };
    struct Case {
        const char* label;
        std::optional<ForegroundApp> front;
        std::vector<BrowserKind> expected;
    };
    // An app that is not a browser narrows nothing, so Finder gives the same result as no app. A
    // browser in front narrows the list to itself, and if it is no candidate the list is empty; it
    // does not fall back to the others.
    const Case cases[] = {
        {"no app", std::nullopt, {BrowserKind::chrome, BrowserKind::firefox}},
        {"Finder in front", app("com.apple.finder"), {BrowserKind::chrome, BrowserKind::firefox}},
        {"Firefox in front", app("org.mozilla.firefox"), {BrowserKind::firefox}},
        {"Chrome on Windows in front", app("chrome.exe"), {BrowserKind::chrome}},
        {"Safari in front", app("com.apple.Safari"), {}},
        {"Edge in front, already set up", app("msedge.exe"), {}},
        {"Brave in front, not installed", app("com.brave.Browser"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<BrowserKind> got;
        for (const BrowserStatus& status : extensionCandidates(statuses, c.front))
            got.push_back(status.kind);
        EXPECT_EQ(got, c.expected);
    }
    // No known browsers must give an empty list, not a failure.
    EXPECT_TRUE(extensionCandidates({}, std::nullopt).empty());
}

// Checks three rules in one list: decayed use comes first, then recency, then the cut to
// `kMaxResults`. The expected scores are 3 for "fresh", 4 halved once to 2 for "old", and 1 for
// "future".
TEST(QaRanking, UseDecaysOverTwoWeeksThenRecencyDecidesAndFiftyAreKept)
{
    QTemporaryDir dir;
    platform::VirtualScheduler clock;
    auto usage = std::make_shared<UsageStatsService>(PreferenceStore::openFile(dir.filePath("p.ini")), clock);
    const qint64 t0 = clock.nowMs();
    // Fourteen days in milliseconds, 14 * 86'400'000. After this span a use counts half.
    constexpr qint64 kTwoWeeks = 1'209'600'000;
    // "old": 4 uses two weeks before now (counts 2); "fresh": 3 uses now;
    // "future": 1 use after now (counts 1, undecayed).
    for (int i = 0; i < 4; ++i)
        pelmora::testing::waitFor(usage->recordUse(u"old"_s));
    clock.setNow(t0 + kTwoWeeks);
    for (int i = 0; i < 3; ++i)
        pelmora::testing::waitFor(usage->recordUse(u"fresh"_s));
    clock.setNow(t0 + 2 * kTwoWeeks);
    pelmora::testing::waitFor(usage->recordUse(u"future"_s));
    // Not the clock's current time, which is already two weeks further on. `rankItems` takes its
    // now as an argument, and this earlier value is what puts the use of "future" after now. Such
    // a use must count 1 and not grow beyond that through a negative age.
    const qint64 now = t0 + kTwoWeeks;

    std::vector<VaultItem> items;
    // Eighty items that were never used, each one second older than the one before, so recency
    // alone must order them n0, n1, n2 and so on.
    for (int i = 0; i < 80; ++i) {
        VaultItemFields v = fieldsOf(u"n%1"_s.arg(i));
        v.updatedAt = QDateTime::fromMSecsSinceEpoch(t0 - i * 1000);
        items.push_back(VaultItem(v));
    }
    VaultItemFields usedLately = fieldsOf(u"usedLately"_s);
    // Ten milliseconds newer than the update of n0. No use is recorded for it in `usage`, so it
    // ranks below the three used items, and its last use time puts it just ahead of n0.
    usedLately.lastUsedAt = QDateTime::fromMSecsSinceEpoch(t0 + 10);
    items.push_back(VaultItem(usedLately));
    items.push_back(item(u"future"_s));
    items.push_back(item(u"old"_s));
    items.push_back(item(u"fresh"_s));

    const std::vector<VaultItem> ranked = rankItems(items, usage.get(), now);
    // 84 items go in and 50 come out, so the size check proves the cut.
    ASSERT_EQ(ranked.size(), size_t(kMaxResults));
    EXPECT_EQ(idsOf(ranked).mid(0, 6),
              (QStringList{u"fresh"_s, u"old"_s, u"future"_s,
                           u"usedLately"_s, u"n0"_s, u"n1"_s}));
    // Four items stand ahead of the numbered ones, which leaves 46 places, n0 to n45. The oldest
    // 34 fall away, so the cut is made after sorting.
    EXPECT_EQ(ranked.back().id(), u"n45"_s);
}

struct CommandCase {
    const char* text;
    bool zh;
    std::vector<QaCmd> shown;
};

// What follows the slash is trimmed and lower-cased, then looked up in the slug and in the label
// of the current language. A lone "/" leaves an empty filter and shows all eight commands.
// "/trash" finds `remove`, although its enum name has no such word. The Chinese label is found
// with `zh` set and gives nothing without it, and text that fits no command gives an empty list.
TEST(QaCommands, TheSlashQueryFiltersBySlugOrLabelTrimmedAndLowerCased)
{
    const CommandCase cases[] = {
        {"/", false, {QaCmd::copyUser, QaCmd::copyPass, QaCmd::copyTotp, QaCmd::copyUrl, QaCmd::edit,
                      QaCmd::favorite, QaCmd::remove, QaCmd::share}},
        {"/copy", false, {QaCmd::copyUser, QaCmd::copyPass, QaCmd::copyTotp, QaCmd::copyUrl}},
        {"/  SHARE  ", false, {QaCmd::share}},
        {"/trash", false, {QaCmd::remove}},
        {"/收藏", true, {QaCmd::favorite}},
        {"/收藏", false, {}},
        {"/qqq", false, {}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Whole lists are compared, so the order in which the commands are shown is checked as
        // well.
        EXPECT_EQ(filteredCommands(QString::fromUtf8(c.text), c.zh), c.shown);
    }
}

} // namespace
} // namespace pelmora::ui::qa
