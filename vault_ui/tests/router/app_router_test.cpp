/*
 * Drives AppRouter against a real rx container and a virtual scheduler, and checks which location
 * it settles on and which widgets it shows. Tests write flags into the container. A navigation
 * call reads them at once, while a flag change by itself reaches the router when the scheduler is
 * flushed. Pages live in a top-level RouteNavigator, and pages of the unlocked part sit one level
 * deeper, in a second navigator inside the shell page. Checks that a page is gone need the
 * deferred deletions sent first, after which a QPointer to it reads null.
 */
#include "vault_ui/router/app_router.h"
#include "vault_ui/router/placeholder_page.h"
#include "vault_ui/router/route_navigator.h"
#include "vault_ui/router/route_table.h"

#include "app_core/services/settings/settings_providers.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The defaults stand for a fresh install, so `{}` leads to the introduction. Later cases fill the
// struct by position in the order unlocked, vault, account, intro seen, so reordering the fields
// would silently change their meaning.
struct Flags {
    bool unlocked = false, hasVault = false, hasAccount = false, introSeen = false;
};

// Widgets released with deleteLater die when their DeferredDelete event is delivered, and the
// tests using this helper run no event loop that would do it. A null receiver delivers the event
// to each object that has one pending.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The shown page: the top of the top-level navigator, or inside the shell the
// top of its child navigator.
QWidget* shownPage(QWidget* view)
{
    // The cast gives null for a null view as well as for a widget of another type, so callers may
    // pass either.
    auto* top = qobject_cast<RouteNavigator*>(view);
    if (!top || !top->currentPage())
        return nullptr;
    QWidget* page = top->currentPage();
    // findChild searches the whole subtree, so the shell's navigator is found however deep the
    // shell nests it. Auth pages and the not-found page have none and are returned themselves.
    if (auto* inner = page->findChild<RouteNavigator*>())
        return inner->currentPage();
    return page;
}

// Placeholder pages carry their screen's name as text, which lets a test identify a page without
// knowing its widget class. The fallback string makes a mismatch readable in the failure output
// instead of dereferencing null.
QString shownText(QWidget* view)
{
    auto* page = qobject_cast<PlaceholderPage*>(shownPage(view));
    return page ? page->text() : u"<not a placeholder>"_s;
}

class AppRouterTest : public ::testing::Test {
protected:
    // May be called repeatedly within one test, as the table-driven tests do. The old view goes
    // first, then the router, and then its container is replaced, because the router was
    // constructed on a reference to that container.
    void start(Flags flags, RouteScreens screens = placeholderRouteScreens())
    {
        delete view;
        router.reset();
        container = std::make_unique<rx::Container>(scheduler);
        // The flags must be in place before the router is constructed, since it picks its first
        // location from them.
        setFlags(flags);
        router = std::make_unique<AppRouter>(*container, std::move(screens));
        // Without animations a page change is complete when the call returns, so the tests can
        // look at the shown page straight away.
        router->setAnimationsEnabled(false);
        view = router->createView(&window);
        window.resize(800, 600);
    }
    void setFlags(Flags flags)
    {
        container->set(isUnlockedProvider, flags.unlocked);
        container->set(hasVaultProvider, flags.hasVault);
        container->set(hasAccountProvider, flags.hasAccount);
        container->set(introSeenProvider, flags.introSeen);
    }
    // Null until start() has run. shellNavigator() dereferences the result, so it too may be
    // called only after start().
    RouteNavigator* top() const { return qobject_cast<RouteNavigator*>(view); }
    // Returns null when the top-level page holds no nested navigator. Tests use that to prove that
    // a page was placed outside the shell.
    RouteNavigator* shellNavigator() const
    {
        QWidget* page = top()->currentPage();
        return page ? page->findChild<RouteNavigator*>() : nullptr;
    }

    // Members are destroyed in reverse order: the router before the container it refers to, the
    // container before its scheduler. Keep that order when adding fields.
    platform::VirtualScheduler scheduler;
    QWidget window;
    std::unique_ptr<rx::Container> container;
    std::unique_ptr<AppRouter> router;
    // A QPointer because the view is parented to the window and can die with it. It also turns
    // null after the delete in start(), so a repeated start never deletes the same widget twice.
    QPointer<QWidget> view;
};

const Flags kUnlocked{true, true, true, true};
const Flags kLocked{false, true, true, true};

// The vault outranks the account, and the account outranks the intro flag: kLocked has all three
// and starts at /unlock, while account and intro without a vault give /restore. A single starting
// page also means there is nothing to pop.
TEST_F(AppRouterTest, StartsWhereTheFlagsSay)
{
    const struct {
        Flags flags;
        const char* location;
        const char* page;
    } cases[] = {
        {{}, "/intro", "intro"},
        {{false, false, false, true}, "/welcome", "welcome"},
        {{false, false, true, true}, "/restore", "restore"},
        {kLocked, "/unlock", "unlock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        start(c.flags);
        EXPECT_EQ(router->location(), QString::fromLatin1(c.location));
        EXPECT_EQ(shownText(view), QString::fromLatin1(c.page));
        EXPECT_FALSE(router->canPop());
    }
}

// Routed pages are built without a parent: their texts come from the
// application's language, and a switch builds the kept ones anew unless they
// follow it themselves.
TEST_F(AppRouterTest, ALanguageSwitchBuildsKeptPagesAnewExceptThoseThatFollowIt)
{
    // The hold decides which text pick() returns and localeProvider is the container's side of the
    // language. The test always changes the two together so that they agree.
    AppLanguageHold language(false);
    RouteScreens screens = placeholderRouteScreens();
    int homeBuilds = 0;
    screens.vaultHome = [&homeBuilds](const RouteMatch&, rx::Container&) -> QWidget* {
        ++homeBuilds;
        auto* page = new QWidget;
        // The name is fixed at the moment of building, so it can change only if the page is built
        // again. That makes it a probe for the language in force during the build.
        page->setObjectName(pick(page, u"Home", u"首页"));
        return page;
    };
    int settingsBuilds = 0;
    screens.settings = [&settingsBuilds](const RouteMatch&, rx::Container&) -> QWidget* {
        ++settingsBuilds;
        auto* page = new PlaceholderPage(u"settings"_s);
        // The mark exempts this page from the rebuild: its build count must stay at 1 and the same
        // widget must remain on show.
        markFollowsLanguage(page);
        return page;
    };
    start(kUnlocked, screens);
    // Leaves home built but covered, with settings on top. The switch below therefore has one kept
    // page to rebuild and one to leave alone.
    router->go(u"/settings"_s);
    scheduler.flush();
    flushDeletes();
    const QPointer<QWidget> settings = shownPage(view);
    ASSERT_EQ(homeBuilds, 1);
    ASSERT_EQ(shellNavigator()->pages().size(), 2);
    EXPECT_EQ(shellNavigator()->pages().first()->objectName(), u"Home"_s);

    // Two changes in one turn: one rebuild, in the last language.
    language.set(true);
    container->set(localeProvider, AppLocale::zh);
    language.set(false);
    container->set(localeProvider, AppLocale::en);
    language.set(true);
    container->set(localeProvider, AppLocale::zh);
    scheduler.flush();
    flushDeletes();
    // One build at the start plus one for the whole turn. A rebuild for each locale change would
    // push the count higher.
    EXPECT_EQ(homeBuilds, 2);
    EXPECT_EQ(settingsBuilds, 1);
    // The rebuild underneath must not disturb the top page, the location or the stack depth.
    EXPECT_EQ(shownPage(view), settings.data());
    EXPECT_EQ(router->location(), u"/settings"_s);
    ASSERT_EQ(shellNavigator()->pages().size(), 2);
    EXPECT_EQ(shellNavigator()->pages().first()->objectName(), u"首页"_s);
}

// go() replaces the stack with the full parent chain of its target, so /settings/sync yields three
// pages although the view started on home alone. Two pops then walk back to home, and a third has
// no effect.
TEST_F(AppRouterTest, GoBuildsTheParentChainInsideTheShell)
{
    start(kUnlocked);
    router->go(u"/settings/sync"_s);
    EXPECT_EQ(router->location(), u"/settings/sync"_s);
    EXPECT_EQ(router->pageLocations(), (QStringList{"/", "/settings", "/settings/sync"}));
    // The top-level navigator holds only the shell; the shell's pages are in its child navigator.
    ASSERT_EQ(top()->pages().size(), 1);
    ASSERT_NE(shellNavigator(), nullptr);
    ASSERT_EQ(shellNavigator()->pages().size(), 3);
    EXPECT_EQ(shownText(view), u"syncSettings"_s);
    EXPECT_TRUE(router->canPop());

    // Covered pages stay alive and hidden; popping shows the same widget again.
    QPointer<QWidget> settings = shellNavigator()->pages().at(1);
    // The fixture never shows its window, so isVisible() would be false for covered and uncovered
    // pages alike. isVisibleTo() tells whether the page would appear if the window were shown.
    EXPECT_FALSE(settings->isVisibleTo(&window));
    router->pop();
    flushDeletes();
    EXPECT_EQ(router->location(), u"/settings"_s);
    EXPECT_EQ(shownPage(view), settings.data());
    EXPECT_TRUE(settings->isVisibleTo(&window));
    router->pop();
    EXPECT_EQ(shownText(view), u"vaultHome"_s);
    EXPECT_FALSE(router->canPop());
    router->pop(); // the last page stays
    EXPECT_EQ(router->location(), u"/"_s);
    EXPECT_EQ(shownText(view), u"vaultHome"_s);
}

// Locations under /welcome get a parent chain too, but their pages go straight into the top-level
// navigator, hence two pages there and no shell.
TEST_F(AppRouterTest, AuthPagesStackInTheTopLevelNavigator)
{
    start({false, false, false, true});
    router->go(u"/welcome/create"_s);
    EXPECT_EQ(router->pageLocations(), (QStringList{"/welcome", "/welcome/create"}));
    ASSERT_EQ(top()->pages().size(), 2);
    EXPECT_EQ(shellNavigator(), nullptr);
    EXPECT_EQ(shownText(view), u"createMasterPassword"_s);
}

// From /settings/mcp to /watchtower the two chains share only "/". The home page and the shell
// around it survive as the same widgets, while the settings pages make way for the new one.
TEST_F(AppRouterTest, GoKeepsThePagesItSharesWithTheCurrentStack)
{
    start(kUnlocked);
    router->go(u"/"_s);
    QPointer<QWidget> home = shownPage(view);
    QPointer<QWidget> shell = top()->currentPage();
    router->go(u"/settings/mcp"_s);
    router->go(u"/watchtower"_s);
    // Sent before the null checks on purpose: a page merely scheduled for deletion would still
    // look alive through its QPointer.
    flushDeletes();
    EXPECT_EQ(router->pageLocations(), (QStringList{"/", "/watchtower"}));
    EXPECT_FALSE(home.isNull());
    EXPECT_FALSE(shell.isNull());
    EXPECT_EQ(shellNavigator()->pages().at(0), home.data());
    EXPECT_EQ(shownText(view), u"watchtower"_s);
}

// A push adds one entry, not the parent chain of its target: two pushes on top of "/" give exactly
// three locations. Popping them destroys the pushed pages and brings back the original home
// widget.
TEST_F(AppRouterTest, PushStacksOneLocationAndPopReturns)
{
    start(kUnlocked);
    router->go(u"/"_s);
    QPointer<QWidget> home = shownPage(view);
    router->push(u"/item/abc"_s);
    router->push(u"/item/abc/edit"_s);
    EXPECT_EQ(router->pageLocations(), (QStringList{"/", "/item/abc", "/item/abc/edit"}));
    EXPECT_EQ(shownText(view), u"editItem"_s);
    EXPECT_FALSE(home->isVisibleTo(&window));

    QPointer<QWidget> edit = shownPage(view);
    router->pop();
    router->pop();
    flushDeletes();
    EXPECT_TRUE(edit.isNull());
    EXPECT_EQ(router->location(), u"/"_s);
    EXPECT_EQ(shownPage(view), home.data());
}

// With the vault locked, a pushed shell location never reaches the stack's top; the redirect
// answers with /unlock just as it does for go().
TEST_F(AppRouterTest, PushIsRedirectedLikeGo)
{
    start(kLocked);
    router->push(u"/settings"_s);
    EXPECT_EQ(router->location(), u"/unlock"_s);
    EXPECT_EQ(shownText(view), u"unlock"_s);
}

TEST_F(AppRouterTest, LockingInsideTheShellSendsTheViewToUnlock)
{
    start(kUnlocked);
    router->go(u"/settings/sync"_s);
    router->push(u"/item/abc"_s);
    QPointer<QWidget> shell = top()->currentPage();
    // Created after the navigation above, so it counts only the move caused by locking.
    QSignalSpy moved(router.get(), &AppRouter::locationChanged);

    container->set(isUnlockedProvider, false);
    EXPECT_EQ(router->location(), u"/item/abc"_s); // applied at the end of the turn
    // The flag change only marks the router for a refresh. The redirect runs here, which is why
    // the location still read /item/abc one line earlier.
    scheduler.flush();
    flushDeletes();
    EXPECT_EQ(router->location(), u"/unlock"_s);
    EXPECT_EQ(router->pageLocations(), QStringList{"/unlock"});
    EXPECT_EQ(shownText(view), u"unlock"_s);
    EXPECT_TRUE(shell.isNull()); // nothing of the unlocked screens is left
    // One signal for the whole move, carrying the final location as its argument, even though
    // three shell pages and a pushed one were dropped.
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toString(), u"/unlock"_s);
}

// An unlocked vault makes /unlock redirect to "/", so no explicit navigation is needed. The same
// refresh works in the other direction when the flag drops again.
TEST_F(AppRouterTest, UnlockingElsewhereMovesTheUnlockPageToTheVault)
{
    // The quick-access panel unlocks the same core; the window follows.
    start(kLocked);
    QSignalSpy moved(router.get(), &AppRouter::locationChanged);
    container->set(isUnlockedProvider, true);
    scheduler.flush();
    EXPECT_EQ(router->location(), u"/"_s);
    EXPECT_EQ(shownText(view), u"vaultHome"_s);
    ASSERT_EQ(moved.count(), 1);

    // And back: locked again, the unlock page returns.
    container->set(isUnlockedProvider, false);
    scheduler.flush();
    EXPECT_EQ(router->location(), u"/unlock"_s);
}

// Judged after the first flag alone, /welcome/create with a locked vault would go to /unlock;
// judged after all three it would go to "/". By the time of the flush the location is
// /welcome/kit, which an open vault leaves in place.
TEST_F(AppRouterTest, FlagsSetTogetherAreJudgedTogether)
{
    // Creating a vault sets the vault, account and lock flags in a row and
    // goes on to the kit in the same turn; the creation page is not
    // redirected half way.
    start({false, false, false, true});
    router->go(u"/welcome/create"_s);
    container->set(hasVaultProvider, true);
    container->set(hasAccountProvider, true);
    container->set(isUnlockedProvider, true);
    router->go(u"/welcome/kit"_s);
    scheduler.flush();
    EXPECT_EQ(router->location(), u"/welcome/kit"_s);
}

// Two pages are stacked, yet popping is refused: beneath the kit lies /welcome, a location the
// redirect does not let stand once a vault is open. After the push the page beneath is the kit
// itself, which may stand, so going back is allowed again.
TEST_F(AppRouterTest, NoBackLeadsBeforeAVaultThatExists)
{
    start({false, false, false, true});
    router->go(u"/welcome/create"_s);
    EXPECT_TRUE(router->canPop());
    EXPECT_TRUE(router->canPopFrom(u"/welcome/create"_s));
    container->set(hasVaultProvider, true);
    container->set(hasAccountProvider, true);
    container->set(isUnlockedProvider, true);
    router->go(u"/welcome/kit"_s);
    scheduler.flush();
    ASSERT_EQ(router->pageLocations(), (QStringList{"/welcome", "/welcome/kit"}));
    EXPECT_FALSE(router->canPop());
    EXPECT_FALSE(router->canPopFrom(u"/welcome/kit"_s));
    // pop() must honour the same rule as canPop(); otherwise a caller that skips the check could
    // still reach /welcome.
    router->pop();
    EXPECT_EQ(router->location(), u"/welcome/kit"_s);
    // Past the kit the offers may still step back to it.
    router->push(u"/welcome/biometric"_s);
    EXPECT_TRUE(router->canPopFrom(u"/welcome/biometric"_s));
}

// With the intro seen, /intro would redirect to /welcome, but this flag does not trigger a
// refresh. The view therefore stays put until something else causes the redirect to run.
TEST_F(AppRouterTest, IntroSeenAloneDoesNotMoveTheView)
{
    start({});
    ASSERT_EQ(router->location(), u"/intro"_s);
    container->set(introSeenProvider, true);
    scheduler.flush();
    EXPECT_EQ(router->location(), u"/intro"_s);
    EXPECT_EQ(shownText(view), u"intro"_s);

    // The onboarded flag is a refresh input, and the redirect then reads introSeen fresh.
    container->set(hasOnboardedProvider, true);
    scheduler.flush();
    EXPECT_EQ(router->location(), u"/welcome"_s);
}

// No flush happens here: go() reads the flags as they are at the call. Asking for the location
// already shown still runs the redirect, so /intro becomes /welcome.
TEST_F(AppRouterTest, TheNextNavigationAppliesAChangedIntroFlag)
{
    start({});
    container->set(introSeenProvider, true);
    router->go(u"/intro"_s);
    EXPECT_EQ(router->location(), u"/welcome"_s);
}

// For hasOnboarded, for instance, the lock flag is first cleared silently and the view stays on
// /settings. Setting hasOnboarded to true then triggers the refresh, which finds the vault locked
// and moves to /unlock.
TEST_F(AppRouterTest, EachRefreshInputReRunsTheRedirect)
{
    // Besides the lock flag itself, the vault is locked behind the router's
    // back, so only a refresh moves the view off the shell; each of the four
    // inputs must cause one.
    const struct {
        const char* name;
        const rx::StateProvider<bool>* provider;
        bool value;
    } cases[] = {
        {"isUnlocked", &isUnlockedProvider, false},
        {"hasVault", &hasVaultProvider, false},
        {"hasAccount", &hasAccountProvider, false},
        {"hasOnboarded", &hasOnboardedProvider, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(kUnlocked);
        router->go(u"/settings"_s);
        // setSilently changes the value without waking the router. The isUnlocked row skips it
        // because there the lock flag itself is the input under test.
        if (c.provider != &isUnlockedProvider)
            container->setSilently(isUnlockedProvider, false);
        scheduler.flush();
        // Proves that the silent change alone moved nothing, so the move below can be credited to
        // the one provider being set.
        ASSERT_EQ(router->location(), u"/settings"_s);
        container->set(*c.provider, c.value);
        scheduler.flush();
        EXPECT_EQ(router->location(), u"/unlock"_s);
    }
}

// The location keeps its query while the page shows the path alone. The page sits in the top-level
// navigator even when unlocked, so there is no shell around it.
TEST_F(AppRouterTest, AnUnknownLocationShowsTheNotFoundPage)
{
    start(kUnlocked);
    router->go(u"/no/such/page?x=1"_s);
    EXPECT_EQ(router->location(), u"/no/such/page?x=1"_s);
    EXPECT_EQ(shownText(view), u"/no/such/page"_s);
    EXPECT_EQ(shellNavigator(), nullptr);

    // Locked, an unknown location is held on the unlock page like any other.
    start(kLocked);
    router->go(u"/no/such/page"_s);
    EXPECT_EQ(router->location(), u"/unlock"_s);
}

TEST_F(AppRouterTest, BuildersReceiveTheMatchedParameters)
{
    QList<RouteMatch> built;
    RouteScreens screens = placeholderRouteScreens();
    // Each returned builder copies its screen name but appends to the shared list, so the list
    // holds the matches of these four screens in build order, parents first.
    auto record = [&built](const char* name) {
        return [&built, name](const RouteMatch& match, rx::Container&) -> QWidget* {
            built.append(match);
            return new PlaceholderPage(QString::fromLatin1(name));
        };
    };
    screens.itemDetail = record("itemDetail");
    screens.editItem = record("editItem");
    screens.newItem = record("newItem");
    screens.sharedVaultMembers = record("sharedVaultMembers");
    start(kUnlocked, screens);

    router->go(u"/item/it-42/edit?from=list"_s);
    // The chain has three pages, but home uses its plain placeholder builder and is not recorded.
    // What remains is the detail page, then the edit page.
    ASSERT_EQ(built.size(), 2);
    EXPECT_EQ(built[0].pattern, u"/item/:id"_s);
    EXPECT_EQ(built[0].location, u"/item/it-42"_s);
    EXPECT_EQ(built[1].pattern, u"/item/:id/edit"_s);
    EXPECT_EQ(built[1].params.value(u"id"_s), u"it-42"_s);

    router->push(u"/settings/shared-vaults/sv_7"_s);
    EXPECT_EQ(built.last().params.value(u"id"_s), u"sv_7"_s);
    router->go(u"/item/new/secure_note"_s);
    // secure_note is accepted by the route, since :kind takes any segment, but it is not an enum
    // name and so falls back to login.
    EXPECT_EQ(itemKindFromRouteName(built.last().params.value(u"kind"_s)), ItemKind::login);
    router->go(u"/item/new/secureNote"_s);
    EXPECT_EQ(itemKindFromRouteName(built.last().params.value(u"kind"_s)), ItemKind::secureNote);
}

// The fallback page shows the path with its slash, whereas the normal placeholder says
// "watchtower" without one. That difference proves the fallback was used for both the throwing and
// the empty builder.
TEST_F(AppRouterTest, AFailingOrMissingBuilderStillShowsAPage)
{
    RouteScreens screens = placeholderRouteScreens();
    screens.generator = [](const RouteMatch&, rx::Container&) -> QWidget* { throw std::runtime_error("boom"); };
    screens.watchtower = nullptr;
    start(kUnlocked, screens);
    router->go(u"/generator"_s);
    EXPECT_EQ(shownText(view), u"/generator"_s);
    router->go(u"/watchtower"_s);
    EXPECT_EQ(shownText(view), u"/watchtower"_s);
}

// The router tracks its location without a view. createView() then builds the pages for the
// current location once, and asking again returns the same widget without building.
TEST_F(AppRouterTest, PagesAreBuiltOnlyOnceTheViewExists)
{
    int builds = 0;
    RouteScreens screens = placeholderRouteScreens();
    screens.vaultHome = [&builds](const RouteMatch&, rx::Container&) -> QWidget* {
        ++builds;
        return new PlaceholderPage(u"vaultHome"_s);
    };
    container = std::make_unique<rx::Container>(scheduler);
    setFlags(kUnlocked);
    AppRouter lone(*container, screens);
    lone.go(u"/"_s);
    EXPECT_EQ(lone.navigatorContext(), nullptr);
    EXPECT_EQ(builds, 0);

    auto* host = new QWidget;
    QWidget* created = lone.createView(host);
    EXPECT_EQ(lone.navigatorContext(), created);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(lone.createView(host), created); // one view per router
    EXPECT_EQ(builds, 1);
    // The view dies with its host, and the router must notice: its context turns null and later
    // navigation updates the location alone.
    delete host;
    EXPECT_EQ(lone.navigatorContext(), nullptr);
    lone.go(u"/settings"_s); // no view: nothing is built, nothing breaks
    EXPECT_EQ(lone.location(), u"/settings"_s);
}

// The override supplies the vault flag before the router exists, so the first location is /unlock.
// Reading the provider twice must give the same instance, because its location and stack are
// shared state.
TEST(AppRouterProviderTest, OneRouterPerContainerStartingFromTheFlags)
{
    platform::VirtualScheduler scheduler;
    rx::Container container(scheduler, {rx::overrideWithValue(hasVaultProvider, true)});
    const std::shared_ptr<AppRouter> router = container.read(appRouterProvider);
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(container.read(appRouterProvider), router);
    EXPECT_EQ(router->location(), u"/unlock"_s);

    // It follows the container's flags after being built.
    container.set(isUnlockedProvider, true);
    // Goes through without a flush because go() reads the new lock flag directly.
    router->go(u"/"_s);
    container.set(isUnlockedProvider, false);
    scheduler.flush();
    EXPECT_EQ(router->location(), u"/unlock"_s);
}

TEST(AppRouterProviderTest, CanBeOverriddenWithOtherScreens)
{
    platform::VirtualScheduler scheduler;
    RouteScreens screens = placeholderRouteScreens();
    screens.intro = [](const RouteMatch&, rx::Container&) -> QWidget* {
        return new PlaceholderPage(u"custom intro"_s);
    };
    // The factory keeps its own copy of the screens and builds the router on the container that is
    // being read, so the router follows that container's flags.
    rx::Container container(scheduler, {rx::overrideWith(appRouterProvider, [screens](rx::Ref& ref) {
                                            return std::make_shared<AppRouter>(ref.container(), screens);
                                        })});
    // Makes /intro the first location, which is the one screen replaced here.
    container.set(introSeenProvider, false);
    const std::shared_ptr<AppRouter> router = container.read(appRouterProvider);
    router->setAnimationsEnabled(false);
    QWidget window;
    QWidget* view = router->createView(&window);
    EXPECT_EQ(shownText(view), u"custom intro"_s);
}

} // namespace
} // namespace pelmora::ui
