#include "host/qa_panel_host.h"

#include "app_core/services/quick_access/foreground_app.h"
#include "host/foreground_app_host.h"
#include "platform/testing/wait.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::QaPanelHost;

namespace {

// The panel and main windows as the executable makes them, with both UI
// instances' ends of the channels recorded.
struct QaPanelFixture : ::testing::Test {
    QaPanelFixture()
    {
        panel.resize(300, 200);
        mainWindow.resize(400, 300);
        panelEndpoint.setHandler(QString::fromLatin1(QaPanelHost::kChannel),
                                 [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                     panelCalls << call.method;
                                     panelArguments << call.arguments;
                                     co_return QVariant();
                                 });
        mainEndpoint.setHandler(QString::fromLatin1(QaPanelHost::kHotkeyChannel),
                                [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                    mainCalls << call.method;
                                    mainArguments << call.arguments;
                                    co_return QVariant();
                                });
        host.registerOn(hub);
    }
    ~QaPanelFixture() override
    {
        // Calls still travelling log into this fixture.
        pelmora::testing::drainEvents();
        host.unregisterFrom(hub);
    }

    QVariant call(const QString& method, const QVariant& arguments = {})
    {
        QVariant reply = pelmora::testing::waitFor(panelChannel.invokeMethod(method, arguments));
        pelmora::testing::drainEvents();
        return reply;
    }

    void showActive()
    {
        host.showPanel(frontmost);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        pelmora::testing::drainEvents();
    }

    const QVariantMap frontmost{{u"identity"_s, u"firefox"_s},
                                {u"name"_s, u"Firefox"_s}};
    channels::ChannelHub hub;
    channels::Endpoint mainEndpoint{hub, QString::fromLatin1(QaPanelHost::kMainInstance)};
    channels::Endpoint panelEndpoint{hub, QString::fromLatin1(QaPanelHost::kPanelInstance)};
    channels::MethodChannel panelChannel{panelEndpoint, QString::fromLatin1(QaPanelHost::kChannel)};
    QWidget mainWindow;
    QWidget panel{nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    QStringList lines;
    QaPanelHost host{hub, &panel, &mainWindow,
                     log::Logger(u"[Pelmora] "_s, [this](const QString& l) { lines << l; })};
    QStringList panelCalls;
    QVariantList panelArguments;
    QStringList mainCalls;
    QVariantList mainArguments;
};

} // namespace

TEST_F(QaPanelFixture, ShowingHandsTheFrontmostAppToThePanelAndCloseHidesItOnce)
{
    showActive();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panelCalls, QStringList{u"shown"_s});
    EXPECT_EQ(panelArguments.value(0), QVariant(frontmost));

    EXPECT_EQ(call(u"close"_s), QVariant());
    EXPECT_FALSE(panel.isVisible());
    // The panel answers "hidden" by ending its dialog, which sends "close" again.
    call(u"close"_s);
    EXPECT_EQ(panelCalls, (QStringList{u"shown"_s, u"hidden"_s}));
    EXPECT_FALSE(host.shown());
    // The panel may have unlocked or locked the vault: the main instance
    // re-reads the lock state, once per showing.
    EXPECT_EQ(mainCalls, QStringList{u"syncLockState"_s});
}

TEST_F(QaPanelFixture, HidingAsksTheMainInstanceToReReadTheLockStateOncePerShowing)
{
    // However the panel goes, the main window may have a vault unlocked in
    // the panel to catch up with.
    for (const char* how : {"close", "hidePanel"}) {
        SCOPED_TRACE(how);
        mainCalls.clear();
        showActive();
        EXPECT_TRUE(mainCalls.isEmpty()) << "not while shown";
        if (QLatin1String(how) == QLatin1String("close"))
            call(u"close"_s);
        else
            host.hidePanel();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !mainCalls.isEmpty(); }));
        pelmora::testing::drainEvents();
        EXPECT_EQ(mainCalls, QStringList{u"syncLockState"_s});
        // Hidden again while hidden: nothing more.
        host.hidePanel();
        pelmora::testing::drainEvents();
        EXPECT_EQ(mainCalls.size(), 1);
    }
}

TEST_F(QaPanelFixture, AnUnlockInThePanelHasTheMainInstanceReReadTheLockStateAtOnce)
{
    showActive();
    EXPECT_EQ(call(u"unlocked"_s), QVariant());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainCalls.isEmpty(); }));
    EXPECT_EQ(mainCalls, QStringList{u"syncLockState"_s});
    EXPECT_TRUE(panel.isVisible()) << "the panel stays up";
}

TEST_F(QaPanelFixture, LosingTheFocusHidesThePanelUnlessPinned)
{
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        panelCalls.clear();
        showActive();
        call(u"setPinned"_s, QVariantMap{{u"pinned"_s, pinned}});
        EXPECT_EQ(host.pinned(), pinned);

        QWidget other;
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        pelmora::testing::drainEvents();

        EXPECT_EQ(panel.isVisible(), pinned);
        EXPECT_EQ(panelCalls.contains(u"hidden"_s), !pinned);
        // The pin ends with the showing.
        call(u"close"_s);
        EXPECT_FALSE(host.pinned());
    }
}

TEST_F(QaPanelFixture, OpenMainRaisesTheMainWindowAndAsksItToEditTheItem)
{
    mainWindow.showMinimized();
    pelmora::testing::drainEvents();
    showActive();

    call(u"openMain"_s, QVariantMap{{u"editItemId"_s, u"item-7"_s}});
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    EXPECT_FALSE(mainWindow.isMinimized());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainCalls.isEmpty(); }));
    EXPECT_EQ(mainCalls.value(0), u"openItem"_s);
    EXPECT_EQ(mainArguments.value(0), QVariant(QVariantMap{{u"editItemId"_s, u"item-7"_s}}));
    // The main window took the focus from the unpinned panel, which hid.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panel.isVisible(); }));
    pelmora::testing::drainEvents();

    // Without an id only the window comes up.
    mainCalls.clear();
    call(u"openMain"_s, QVariantMap{});
    EXPECT_TRUE(mainCalls.isEmpty());
}

TEST_F(QaPanelFixture, OpenMainStillRaisesTheWindowWhenTheMainInstanceCannotTakeTheItem)
{
    mainEndpoint.removeHandler(QString::fromLatin1(QaPanelHost::kHotkeyChannel));
    EXPECT_NO_THROW(call(u"openMain"_s, QVariantMap{{u"editItemId"_s, u"x"_s}}));
    EXPECT_TRUE(mainWindow.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !lines.isEmpty(); }));
    EXPECT_TRUE(lines.first().startsWith(u"[Pelmora] openItem to main failed: "_s))
        << lines.join('\n').toStdString();
}

TEST_F(QaPanelFixture, RejectsMalformedCalls)
{
    struct Case {
        const char* name;
        QString method;
        QVariant arguments;
    };
    const std::vector<Case> cases = {
        {"pinned_not_bool", u"setPinned"_s, QVariantMap{{u"pinned"_s, u"yes"_s}}},
        {"pinned_missing", u"setPinned"_s, QVariant()},
        {"id_not_text", u"openMain"_s, QVariantMap{{u"editItemId"_s, 5}}},
        {"open_not_a_map", u"openMain"_s, u"item-7"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            call(c.method, c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const channels::PlatformError& e) {
            EXPECT_EQ(e.code(), u"bad_args"_s);
        }
    }
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_FALSE(host.pinned());
    EXPECT_THROW(call(u"toggle"_s), channels::ChannelNotRegistered);
}

TEST_F(QaPanelFixture, TheShortcutTellsTheMainInstanceThenShowsThePanel)
{
    host.shortcutPressed(frontmost);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainCalls.isEmpty() && !panelCalls.isEmpty(); }));
    EXPECT_EQ(mainCalls, QStringList{u"hotkeyFired"_s});
    EXPECT_EQ(mainArguments.value(0), QVariant(QVariantMap{{u"frontmostApp"_s, u"Firefox"_s}}));
    EXPECT_EQ(panelCalls, QStringList{u"shown"_s});
    EXPECT_TRUE(panel.isVisible());

    // Nothing in front: the press carries no application.
    host.hidePanel();
    pelmora::testing::drainEvents();
    mainCalls.clear();
    mainArguments.clear();
    host.shortcutPressed({});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainCalls.isEmpty(); }));
    EXPECT_EQ(mainArguments.value(0), QVariant(QVariantMap{}));
}

// The main instance's foreground-app service over the host's channel: while
// the panel is up it hears the application the panel was shown over, not
// the panel; otherwise the one in front now.
TEST_F(QaPanelFixture, ForegroundAppCaptureAnswersTheApplicationThePanelIsShownOver)
{
    QVariantMap inFront{{u"identity"_s, u"kitty"_s},
                        {u"name"_s, u"kitty"_s},
                        {u"iconPng"_s, QByteArray("\x89PNG", 4)}};
    int liveCaptures = 0;
    host::ForegroundAppHost foreground(
        [&] {
            ++liveCaptures;
            return inFront;
        },
        [this] { return host.shownOver(); });
    foreground.registerOn(hub);
    ForegroundAppService service(mainEndpoint, log::Logger(u"[Pelmora] "_s,
                                                           [this](const QString& l) { lines << l; }));

    showActive();
    std::optional<ForegroundApp> app = pelmora::testing::waitFor(service.capture());
    ASSERT_TRUE(app);
    EXPECT_EQ(*app, (ForegroundApp{u"firefox"_s, u"Firefox"_s, {}}));
    EXPECT_EQ(liveCaptures, 0);

    host.hidePanel();
    app = pelmora::testing::waitFor(service.capture());
    ASSERT_TRUE(app);
    EXPECT_EQ(*app, (ForegroundApp{u"kitty"_s, u"kitty"_s, QByteArray("\x89PNG", 4)}));

    // Nothing in front (no X server, or no active window): nothing, quietly.
    inFront.clear();
    EXPECT_EQ(pelmora::testing::waitFor(service.capture()), std::nullopt);
    EXPECT_EQ(liveCaptures, 2);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();

    // Another method is not served; without the channel the service gives nothing.
    channels::MethodChannel raw(mainEndpoint, QString::fromLatin1(host::ForegroundAppHost::kChannel));
    EXPECT_THROW(pelmora::testing::waitFor(raw.invokeMethod(u"icon"_s)), channels::ChannelNotRegistered);
    foreground.unregisterFrom(hub);
    EXPECT_EQ(pelmora::testing::waitFor(service.capture()), std::nullopt);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

// The panel's dialog ends a moment after the window hid and only then says
// "close". A showing begun meanwhile must survive that late "close": the
// panel hears "shown" for it only once the previous showing has ended.
TEST_F(QaPanelFixture, AShowingBegunBeforeThePreviousCloseArrivesStaysUp)
{
    showActive();
    host.hidePanel();  // the focus went elsewhere
    pelmora::testing::drainEvents();
    ASSERT_EQ(panelCalls, (QStringList{u"shown"_s, u"hidden"_s}));

    const QVariantMap kitty{{u"identity"_s, u"kitty"_s},
                            {u"name"_s, u"kitty"_s}};
    host.showPanel(kitty);
    pelmora::testing::drainEvents();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(host.shown());
    EXPECT_EQ(panelCalls.size(), 2) << "no \"shown\" while the previous dialog is still ending";

    call(u"close"_s);  // the previous showing's
    EXPECT_TRUE(panel.isVisible()) << "the late close hid the new showing";
    EXPECT_TRUE(host.shown());
    EXPECT_EQ(panelCalls,
              (QStringList{u"shown"_s, u"hidden"_s, u"shown"_s}));
    EXPECT_EQ(panelArguments.value(2), QVariant(kitty));
    EXPECT_EQ(host.shownOver(), std::optional<QVariantMap>(kitty));

    // The new showing's own close ends it as usual.
    call(u"close"_s);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panelCalls.last(), u"hidden"_s);

    // Shown and hidden again before the old close came: nothing is told for
    // the showing that never reached the panel.
    panelCalls.clear();
    mainCalls.clear();
    showActive();
    host.hidePanel();
    host.showPanel(frontmost);
    host.hidePanel();
    pelmora::testing::drainEvents();
    call(u"close"_s);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panelCalls, (QStringList{u"shown"_s, u"hidden"_s}));
    EXPECT_EQ(mainCalls, QStringList{u"syncLockState"_s});
    // The next showing is told at once.
    showActive();
    EXPECT_EQ(panelCalls.last(), u"shown"_s);
    EXPECT_EQ(panelCalls.size(), 3);
}

TEST_F(QaPanelFixture, APanelThatNeverHeardShownHoldsNoLaterShowingBack)
{
    // No panel instance yet: the "shown" goes nowhere, and no "close" will
    // ever answer it.
    panelEndpoint.removeHandler(QString::fromLatin1(QaPanelHost::kChannel));
    host.showPanel(frontmost);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !lines.isEmpty(); }));
    host.hidePanel();
    pelmora::testing::drainEvents();

    panelEndpoint.setHandler(QString::fromLatin1(QaPanelHost::kChannel),
                             [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                 panelCalls << call.method;
                                 co_return QVariant();
                             });
    showActive();
    EXPECT_EQ(panelCalls, QStringList{u"shown"_s});
}
