// The quick-access instance on the process's hub: the panel channel, the
// dialog it opens and closes, and the callbacks it hands the dialog.
#include "pelmora/tests/app/entry_fixture.h"

#include "app_core/services/quick_access/quick_access_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "pelmora/app/qa_panel_app.h"
#include "vault_ui/quick_access/quick_access_dialog.h"

#include "design_system/components/overlay_host.h"
#include "pelmora/tests/fake_core.h"

#include <QVariantMap>

#include <future>

using namespace Qt::StringLiterals;

using namespace pelmora;
using namespace pelmora::testing;

namespace {

const QString kChannel = QString::fromLatin1(kQaPanelChannel);

// The argument map a "shown" call carries; the panel turns it into the ForegroundApp that
// qaFrontmostAppProvider holds.
QVariantMap firefox()
{
    return {{u"identity"_s, u"org.mozilla.firefox"_s},
            {u"name"_s, u"Firefox"_s}};
}

// Runs the panel with the test standing in for its host: hostSends() delivers calls to the panel,
// and hostCalls collects what the panel sends back. Call startPanel() before dialogOpen(), since
// host is null until then.
class QaPanelEntry : public EntryFixture {
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        recordHostCalls(kChannel);
        window->show();
    }

    // Returns null when the start fails, and host then stays null, so each test asserts on the
    // result before going on.
    UiInstance* startPanel()
    {
        UiInstance* qa = start(qaMain(context()));
        // The cast is unchecked: it relies on qaMain() making a QaPanelApp the instance's view.
        if (qa)
            host = static_cast<QaPanelApp*>(qa->view())->host();
        return qa;
    }

    // Waits for the call to be answered, not for its effect. "shown" is answered while the dialog
    // may still be opening, so tests poll for the dialog afterwards.
    void hostSends(const QString& method, QVariant arguments = {})
    {
        pelmora::testing::waitFor(hub.invokeApp(u"qa"_s, kChannel, method, std::move(arguments)));
    }
    // Asks whether the dialog itself is up. host->dialogOpen() is a separate state that is already
    // true while the panel is still reading the lock state.
    bool dialogOpen() const { return ui::QuickAccessDialog::isOpen(host); }
    // The count is a running total of recorded "close" calls, not the number of new ones, so a
    // test's second close is waitForClose(2). A surplus call breaks the equality and fails the
    // wait.
    void waitForClose(int count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return countHostCalls(u"close"_s) == count; }, 10000))
            << "close sent " << countHostCalls(u"close"_s) << " times";
    }

    QaHost* host = nullptr;
};

} // namespace

TEST_F(QaPanelEntry, ShownOpensTheDialogAndHiddenClosesItAndThePanel)
{
    UiInstance* qa = startPanel();
    ASSERT_TRUE(qa);
    EXPECT_EQ(qa->window()->windowTitle(), u"Quick Access"_s);

    hostSends(u"shown"_s, firefox());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogOpen(); }, 10000));
    EXPECT_TRUE(host->dialogOpen());
    const std::optional<ForegroundApp> front = qa->container().read(qaFrontmostAppProvider);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->name, u"Firefox"_s);
    EXPECT_FALSE(qa->container().read(isUnlockedProvider));

    // A second "shown" while open updates the front-most app only.
    hostSends(u"shown"_s, QVariantMap{});
    EXPECT_FALSE(qa->container().read(qaFrontmostAppProvider)) << "an empty map names no application";
    // Gives a second dialog the chance to appear before the layers are counted; without it the
    // check could pass too early.
    pelmora::testing::drainEvents();
    EXPECT_EQ(OverlayHost::of(host)->layers().size(), 1) << "no second dialog";

    hostSends(u"hidden"_s);
    waitForClose(1);
    EXPECT_FALSE(dialogOpen());
    EXPECT_FALSE(host->dialogOpen());
    EXPECT_EQ(hostCalls.back().instance, u"qa"_s);

    // Hidden again with nothing open: nothing happens.
    hostSends(u"hidden"_s);
    pelmora::testing::drainEvents();
    EXPECT_EQ(countHostCalls(u"close"_s), 1);

    // And it opens again on the next "shown".
    hostSends(u"shown"_s, QVariantMap{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogOpen(); }, 10000));
    // Closed from the dialog's side this time, with no "hidden" from the host; the panel must
    // still send "close".
    EXPECT_TRUE(ui::QuickAccessDialog::close(host));
    waitForClose(2);
}

TEST_F(QaPanelEntry, UnlockedInTheMainWindowReloadsAndHiddenEmptiesTheList)
{
    createVault();  // leaves the core unlocked, as the main window would
    wire::ItemInput input;
    input.title = "Mail";
    // Locked again before the panel starts, so that its first reading of the lock state is
    // "locked".
    pelmora::testing::waitFor(bridge::lockVault(setup));

    UiInstance* qa = startPanel();
    ASSERT_TRUE(qa);
    EXPECT_FALSE(qa->container().read(isUnlockedProvider));

    // Locked when shown: opens locked, nothing loaded.
    hostSends(u"shown"_s, firefox());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogOpen(); }, 10000));
    EXPECT_TRUE(qa->container().notifier(vaultServiceProvider).items().isEmpty());
    hostSends(u"hidden"_s);
    waitForClose(1);

    // Unlocked since, with an item added there.
    pelmora::testing::waitFor(bridge::unlock(setup, kMaster));
    // Created through the setup bridge, not the panel's own vault service, so the panel can learn
    // of the item only by reloading.
    pelmora::testing::waitFor(bridge::createItem(setup, input, std::nullopt));

    hostSends(u"shown"_s, firefox());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogOpen(); }, 10000));
    EXPECT_TRUE(qa->container().read(isUnlockedProvider));
    const auto items = qa->container().notifier(vaultServiceProvider).items();
    ASSERT_EQ(items.size(), 1) << "the list is reloaded before the dialog opens";
    EXPECT_EQ(items[0].title(), u"Mail"_s);

    // Nothing decrypted stays in a hidden panel.
    hostSends(u"hidden"_s);
    waitForClose(2);
    // Read without polling: the list must already be empty by the time "close" reaches the host.
    EXPECT_TRUE(qa->container().notifier(vaultServiceProvider).items().isEmpty());
}

TEST_F(QaPanelEntry, OpenMainAndPinReachTheHost)
{
    UiInstance* qa = startPanel();
    ASSERT_TRUE(qa);
    const OpenMainApp openMain = qa->container().read(qaOpenMainAppProvider);
    const SetPinned setPinned = qa->container().read(qaSetPinnedProvider);
    ASSERT_TRUE(openMain);
    ASSERT_TRUE(setPinned);

    // One openMain call and the exact map the host should receive. Without an id the key is left
    // out altogether, not sent with an empty value.
    struct Case {
        const char* name;
        std::optional<QString> id;
        QVariantMap sent;
    };
    const std::vector<Case> cases = {
        {"item", u"item-1"_s, {{u"editItemId"_s, u"item-1"_s}}},
        {"no_item", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a size of 1 and index 0 refer to this case's call alone.
        hostCalls.clear();
        pelmora::testing::waitFor(openMain(c.id));
        ASSERT_EQ(hostCalls.size(), 1u);
        EXPECT_EQ(hostCalls[0].method, u"openMain"_s);
        EXPECT_EQ(hostCalls[0].arguments.toMap(), c.sent);
        EXPECT_EQ(hostCalls[0].arguments.toMap().contains(u"editItemId"_s), c.id.has_value());
    }

    hostCalls.clear();
    setPinned(true);
    // Unlike openMain, setPinned is not awaited here, so its call to the host is polled for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hostCalls.empty(); }, 5000));
    EXPECT_EQ(hostCalls[0].method, u"setPinned"_s);
    EXPECT_EQ(hostCalls[0].arguments.toMap().value(u"pinned"_s), QVariant(true));

    // A host that reports an error: logged, not thrown.
    hub.setHostHandler(kChannel, [](channels::MethodCall) -> QCoro::Task<QVariant> {
        throw channels::PlatformError(u"busy"_s, u"no main window"_s);
        // Not reached, but the co_return makes the lambda a coroutine, so the error is carried by
        // the returned task instead of leaving the handler call directly.
        co_return QVariant();
    });
    EXPECT_NO_THROW(pelmora::testing::waitFor(openMain(std::nullopt)));
    EXPECT_EQ(countLog(u"[Pelmora][qa] openMain failed: PlatformException(busy, no main window"_s), 1)
        << logLines.join(u'\n').toStdString();
    setPinned(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return countLog(u"[Pelmora][qa] setPinned failed: "_s) == 1; },
                                5000));
}

// The panel over a scripted core whose lock-state answer can fail.
class QaPanelOverFakeCore : public EntryFixture {
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        recordHostCalls(kChannel);
        // Answers "locked" to the first failFrom queries and throws from then on. With failFrom 1,
        // the start-up query sees 0 >= 1 and gets false; the query made on "shown" sees 1 >= 1 and
        // throws.
        core.answers.on<wire::ops::IsUnlocked>([this]() -> bool {
            if (holdLockQuery)
                lockQueryReleased.wait();
            if (lockQueries.fetch_add(1) >= failFrom)
                throw std::runtime_error("core gone");
            return false;
        });
        window->show();
    }

    EntryContext fakeContext()
    {
        EntryContext c = context();
        c.library = core.library();
        return c;
    }

    // The release comes first: a worker still blocked in the lock query could otherwise never
    // finish while the base fixture tears down.
    void TearDown() override
    {
        releaseLockQuery();
        EntryFixture::TearDown();
    }
    // May be called repeatedly: a second set_value() on one promise would throw, so the flag lets
    // only the first call through.
    void releaseLockQuery()
    {
        if (!lockQueryReleasedSet) {
            lockQueryReleasedSet = true;
            lockQueryRelease.set_value();
        }
    }

    FakeCore core;
    // Atomic because the query handler runs on a worker.
    std::atomic<int> lockQueries{0};
    int failFrom = 1;
    // While set, the lock query waits for releaseLockQuery() on its worker.
    std::atomic<bool> holdLockQuery{false};
    std::promise<void> lockQueryRelease;
    // Shared so that more than one query can wait on the same release; once it is set, later waits
    // return at once.
    std::shared_future<void> lockQueryReleased = lockQueryRelease.get_future().share();
    bool lockQueryReleasedSet = false;
};

TEST_F(QaPanelOverFakeCore, AFailingLockQueryStillClosesThePanel)
{
    UiInstance* qa = start(qaMain(fakeContext()));
    ASSERT_TRUE(qa);
    QaHost* host = static_cast<QaPanelApp*>(qa->view())->host();

    pelmora::testing::waitFor(hub.invokeApp(u"qa"_s, kChannel, u"shown"_s, firefox()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return countHostCalls(u"close"_s) == 1; }, 10000));
    EXPECT_FALSE(ui::QuickAccessDialog::isOpen(host));
    EXPECT_FALSE(host->dialogOpen()) << "a later \"shown\" may try again";
    EXPECT_EQ(countLog(u"[Pelmora][qa] quick access failed to open: "_s), 1)
        << logLines.join(u'\n').toStdString();
}

TEST_F(QaPanelOverFakeCore, NoLockStateAtStartUpShowsNothing)
{
    // Set before the start, so that the very first query, the one made at start-up, already fails.
    failFrom = 0;
    EXPECT_EQ(start(qaMain(fakeContext())), nullptr);
    EXPECT_TRUE(window->findChildren<QaPanelApp*>().isEmpty());
    EXPECT_EQ(countLog(u"[Pelmora][qa] start-up failed: "_s), 1) << logLines.join(u'\n').toStdString();
}

// "hidden" can come while the panel still reads the lock state: the dialog
// must not open in the hidden window, and the host still hears "close" (it
// holds the next showing back until then). A "shown" after it opens again.
TEST_F(QaPanelOverFakeCore, HiddenWhileOpeningOpensNoDialogAndStillCloses)
{
    // High enough that no query in this test fails; only the timing of the answers matters.
    failFrom = 1000;
    UiInstance* qa = start(qaMain(fakeContext()));
    ASSERT_TRUE(qa);
    QaHost* host = static_cast<QaPanelApp*>(qa->view())->host();
    const auto send = [&](const QString& method, QVariant arguments = {}) {
        pelmora::testing::waitFor(hub.invokeApp(u"qa"_s, kChannel, method, std::move(arguments)));
    };

    // Set only after the start, because the start-up query would otherwise block as well.
    holdLockQuery = true;
    send(u"shown"_s, firefox());
    ASSERT_TRUE(host->dialogOpen());
    send(u"hidden"_s);
    releaseLockQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return countHostCalls(u"close"_s) == 1; }, 10000));
    pelmora::testing::drainEvents();
    EXPECT_FALSE(ui::QuickAccessDialog::isOpen(host)) << "a dialog in a hidden panel";
    EXPECT_FALSE(host->dialogOpen());

    // Shown again before the answer came: the dialog opens for that showing.
    lockQueryRelease = std::promise<void>();
    // A promise can be fulfilled once, so the second round needs a new pair. The "close" awaited
    // above shows the first query has ended, so no worker still waits on the old future.
    // holdLockQuery is still true, so the next query blocks again.
    lockQueryReleased = lockQueryRelease.get_future().share();
    lockQueryReleasedSet = false;
    send(u"shown"_s, firefox());
    send(u"hidden"_s);
    send(u"shown"_s, QVariantMap{});
    releaseLockQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui::QuickAccessDialog::isOpen(host); }, 10000));
    // Still the first round's "close": the "hidden" between the two "shown" calls was overtaken
    // and sent none of its own.
    EXPECT_EQ(countHostCalls(u"close"_s), 1);
    EXPECT_TRUE(ui::QuickAccessDialog::close(host));
    EXPECT_TRUE(QTest::qWaitFor([&] { return countHostCalls(u"close"_s) == 2; }, 10000));
}
