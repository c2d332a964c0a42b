#include "host/qa_panel_host.h"

#include "platform/testing/wait.h"

#include <QTest>

#include <gtest/gtest.h>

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

    const QVariantMap frontmost{{QStringLiteral("identity"), QStringLiteral("firefox")},
                                {QStringLiteral("name"), QStringLiteral("Firefox")}};
    channels::ChannelHub hub;
    channels::Endpoint mainEndpoint{hub, QString::fromLatin1(QaPanelHost::kMainInstance)};
    channels::Endpoint panelEndpoint{hub, QString::fromLatin1(QaPanelHost::kPanelInstance)};
    channels::MethodChannel panelChannel{panelEndpoint, QString::fromLatin1(QaPanelHost::kChannel)};
    QWidget mainWindow;
    QWidget panel{nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    QStringList lines;
    QaPanelHost host{hub, &panel, &mainWindow,
                     log::Logger(QStringLiteral("[Pelmora] "), [this](const QString& l) { lines << l; })};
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
    EXPECT_EQ(panelCalls, QStringList{QStringLiteral("shown")});
    EXPECT_EQ(panelArguments.value(0), QVariant(frontmost));

    EXPECT_EQ(call(QStringLiteral("close")), QVariant());
    EXPECT_FALSE(panel.isVisible());
    // The panel answers "hidden" by ending its dialog, which sends "close" again.
    call(QStringLiteral("close"));
    EXPECT_EQ(panelCalls, (QStringList{QStringLiteral("shown"), QStringLiteral("hidden")}));
    EXPECT_FALSE(host.shown());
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
            call(QStringLiteral("close"));
        else
            host.hidePanel();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !mainCalls.isEmpty(); }));
        pelmora::testing::drainEvents();
        EXPECT_EQ(mainCalls, QStringList{QStringLiteral("syncLockState")});
        // Hidden again while hidden: nothing more.
        host.hidePanel();
        pelmora::testing::drainEvents();
        EXPECT_EQ(mainCalls.size(), 1);
    }
}

TEST_F(QaPanelFixture, LosingTheFocusHidesThePanelUnlessPinned)
{
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        panelCalls.clear();
        showActive();
        call(QStringLiteral("setPinned"), QVariantMap{{QStringLiteral("pinned"), pinned}});
        EXPECT_EQ(host.pinned(), pinned);

        QWidget other;
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        pelmora::testing::drainEvents();

        EXPECT_EQ(panel.isVisible(), pinned);
        EXPECT_EQ(panelCalls.contains(QStringLiteral("hidden")), !pinned);
        // The pin ends with the showing.
        call(QStringLiteral("close"));
        EXPECT_FALSE(host.pinned());
    }
}

TEST_F(QaPanelFixture, OpenMainRaisesTheMainWindowAndAsksItToEditTheItem)
{
    mainWindow.showMinimized();
    pelmora::testing::drainEvents();
    showActive();

    call(QStringLiteral("openMain"), QVariantMap{{QStringLiteral("editItemId"), QStringLiteral("item-7")}});
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    EXPECT_FALSE(mainWindow.isMinimized());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainCalls.isEmpty(); }));
    EXPECT_EQ(mainCalls.value(0), QStringLiteral("openItem"));
    EXPECT_EQ(mainArguments.value(0), QVariant(QVariantMap{{QStringLiteral("editItemId"), QStringLiteral("item-7")}}));
    // The main window took the focus from the unpinned panel.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panel.isVisible(); }));
    pelmora::testing::drainEvents();

    // Without an id only the window comes up.
    mainCalls.clear();
    call(QStringLiteral("openMain"), QVariantMap{});
    EXPECT_TRUE(mainCalls.isEmpty());
}

TEST_F(QaPanelFixture, OpenMainStillRaisesTheWindowWhenTheMainInstanceCannotTakeTheItem)
{
    mainEndpoint.removeHandler(QString::fromLatin1(QaPanelHost::kHotkeyChannel));
    EXPECT_NO_THROW(call(QStringLiteral("openMain"), QVariantMap{{QStringLiteral("editItemId"), QStringLiteral("x")}}));
    EXPECT_TRUE(mainWindow.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !lines.isEmpty(); }));
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("[Pelmora] openItem to main failed: ")))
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
        {"pinned_not_bool", QStringLiteral("setPinned"), QVariantMap{{QStringLiteral("pinned"), QStringLiteral("yes")}}},
        {"pinned_missing", QStringLiteral("setPinned"), QVariant()},
        {"id_not_text", QStringLiteral("openMain"), QVariantMap{{QStringLiteral("editItemId"), 5}}},
        {"open_not_a_map", QStringLiteral("openMain"), QStringLiteral("item-7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            call(c.method, c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const channels::PlatformError& e) {
            EXPECT_EQ(e.code(), QStringLiteral("bad_args"));
        }
    }
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_FALSE(host.pinned());
    EXPECT_THROW(call(QStringLiteral("toggle")), channels::ChannelNotRegistered);
}

TEST_F(QaPanelFixture, TheShortcutTellsTheMainInstanceThenShowsThePanel)
{
    host.shortcutPressed(frontmost);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainCalls.isEmpty() && !panelCalls.isEmpty(); }));
    EXPECT_EQ(mainCalls, QStringList{QStringLiteral("hotkeyFired")});
    EXPECT_EQ(mainArguments.value(0), QVariant(QVariantMap{{QStringLiteral("frontmostApp"), QStringLiteral("Firefox")}}));
    EXPECT_EQ(panelCalls, QStringList{QStringLiteral("shown")});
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
