// The global shortcut through the desktop portal (Wayland), against a
// stand-in portal on a private session bus, and wired to the panel as the
// executable wires it.
#include "host/portal_global_shortcuts.h"

#include "host/qa_panel_host.h"
#include "platform/testing/wait.h"

#include "host/tests/dbus_test_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::PortalGlobalShortcuts;
using host::PortalShortcutEntries;
using host::PortalShortcutEntry;

namespace pelmora::host::portal_test {

// Stands in for xdg-desktop-portal: answers every request through a
// Response signal on the request path the caller's token names, as the
// real portal does, after the method's own reply.
class StandInShortcutPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit StandInShortcutPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint version() const { return 1; }

    // Set these before a bind: answer() takes the code when the call arrives. In the portal's
    // Request protocol 0 is success, 1 a cancel by the user and 2 any other end.
    uint createResponse = 0;
    uint bindResponse = 0;
    bool grantShortcut = true;
    // In order of arrival; a BindShortcuts entry carries its session path after a space, so a test
    // can tell which session was bound.
    QStringList calls;
    PortalShortcutEntries lastBound;
    // Overwritten by each CreateSession, so it names the newest session only, even when that
    // request is answered with a refusal.
    QString sessionPath;

    void activate(const QString& session, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(PortalGlobalShortcuts::kPath),
                                                         QString::fromLatin1(PortalGlobalShortcuts::kInterface),
                                                         u"Activated"_s);
        // The wrapped types fix the D-Bus signature as object path, string, unsigned 64-bit
        // timestamp and options map; a plain int would change it.
        signal.setArguments({QVariant::fromValue(QDBusObjectPath(session)), id, qulonglong(1234), QVariantMap()});
        bus_.send(signal);
    }

public Q_SLOTS:
    // QtDBus fills in the trailing QDBusMessage, which is not part of the D-Bus signature; it
    // supplies the caller's bus name for the paths.
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message)
    {
        calls << u"CreateSession"_s;
        sessionPath = u"/org/freedesktop/portal/desktop/session/"_s + sender(message) + u'/' +
                      options.value(u"session_handle_token"_s).toString();
        return answer(message, options, createResponse, {{u"session_handle"_s, sessionPath}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const pelmora::host::PortalShortcutEntries& shortcuts,
                                  const QString&, const QVariantMap& options, const QDBusMessage& message)
    {
        calls << u"BindShortcuts "_s + session.path();
        lastBound = shortcuts;
        // With grantShortcut off this list stays empty while the response code can still be 0: a
        // success that leaves the shortcut out. The loop works on copies, so lastBound keeps the
        // entries as they were asked for.
        PortalShortcutEntries granted;
        if (grantShortcut) {
            for (PortalShortcutEntry entry : shortcuts) {
                entry.options.insert(u"trigger_description"_s, u"Ctrl+\\"_s);
                granted << entry;
            }
        }
        return answer(message, options, bindResponse, {{u"shortcuts"_s, QVariant::fromValue(granted)}});
    }

private:
    // Turns a unique bus name into a path element: ":1.42" loses its colon and becomes "1_42".
    static QString sender(const QDBusMessage& message)
    {
        QString name = message.service().mid(1);
        return name.replace(u'.', u'_');
    }

    QDBusObjectPath answer(const QDBusMessage& message, const QVariantMap& options, uint response, QVariantMap results)
    {
        const QString path = u"/org/freedesktop/portal/desktop/request/"_s + sender(message) + u'/' +
                             options.value(u"handle_token"_s).toString();
        QTimer::singleShot(0, this, [this, path, response, results] {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            signal.setArguments({response, results});
            bus_.send(signal);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection bus_;
};

class PortalShortcutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so no test meets the null client and
        // portal.
        if (!bus.ok())
            GTEST_SKIP() << bus.error().toStdString();
        // The stand-in takes the types the host registers.
        client = std::make_unique<PortalGlobalShortcuts>(bus.connect(), [this] { ++activations; });
        service = bus.connect();
        portal = std::make_unique<StandInShortcutPortal>(service);
        ASSERT_TRUE(service.registerService(QString::fromLatin1(PortalGlobalShortcuts::kService)));
        // The object appears under the interface named in the class info; exporting the properties
        // as well lets a client read the version.
        ASSERT_TRUE(service.registerObject(QString::fromLatin1(PortalGlobalShortcuts::kPath), portal.get(),
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    }

    // Declared first, so destroyed last: the bus outlives the connections made from it.
    host::testing::PrivateBus bus;
    QDBusConnection service{QString()};
    std::unique_ptr<StandInShortcutPortal> portal;
    // Tests that go through GlobalShortcutHost move this into it, which leaves the pointer null
    // here.
    std::unique_ptr<PortalGlobalShortcuts> client;
    int activations = 0;
};

} // namespace pelmora::host::portal_test

using pelmora::host::portal_test::PortalShortcutTest;
using pelmora::host::portal_test::StandInShortcutPortal;

TEST(PortalTriggerTest, SessionKindAndTriggerTexts)
{
    struct PortalEnvCase {
        const char* type;
        const char* display;
        bool wayland;
    };
    for (const PortalEnvCase& c : {PortalEnvCase{"wayland", "", true}, PortalEnvCase{"x11", "", false},
                                   PortalEnvCase{"", "wayland-0", true}, PortalEnvCase{"tty", "", false}}) {
        // Starts out with no variables, so the session the test itself runs in cannot influence
        // the result.
        QProcessEnvironment env;
        if (*c.type)
            env.insert(u"XDG_SESSION_TYPE"_s, QString::fromLatin1(c.type));
        if (*c.display)
            env.insert(u"WAYLAND_DISPLAY"_s, QString::fromLatin1(c.display));
        EXPECT_EQ(host::isWaylandSession(env), c.wayland) << c.type << "/" << c.display;
    }
    struct PortalTriggerCase {
        HotkeyChoice choice;
        const char* trigger;
    };
    for (const PortalTriggerCase& c : {PortalTriggerCase{HotkeyChoice::cmdBackslash, "CTRL+backslash"},
                                       PortalTriggerCase{HotkeyChoice::cmdShiftSpace, "CTRL+SHIFT+space"},
                                       PortalTriggerCase{HotkeyChoice::ctrlOptCmdO, "CTRL+ALT+LOGO+o"}}) {
        // Going by way of the label covers the parsed key as well as the trigger text. Cmd comes
        // out as CTRL, except in ctrlOptCmdO, where CTRL stands for the real ctrl and cmd becomes
        // LOGO.
        const QString label = hotkeyChoiceLabel(c.choice);
        EXPECT_EQ(host::portalTriggerOf(*host::shortcutKeyOfLabel(label)), QString::fromLatin1(c.trigger))
            << label.toStdString();
    }
}

// Through the host's configuration channel: a session, then the chosen
// shortcut bound in it with its key as the preferred trigger.
TEST_F(PortalShortcutTest, BindsTheChosenShortcutThroughTheConfigurationChannel)
{
    // No X11 grabber is given, so a registered label can only have come from the portal.
    host::GlobalShortcutHost shortcut(nullptr, [] {}, std::move(client));
    channels::ChannelHub hub;
    channels::Endpoint endpoint(hub, u"main"_s);
    shortcut.registerOn(hub);
    const channels::MethodChannel channel(endpoint, QString::fromLatin1(host::GlobalShortcutHost::kChannel));

    const QVariant reply = pelmora::testing::waitFor(
        channel.invokeMethod(u"setChoice"_s, QVariantMap{{u"code"_s, u"auto"_s}}),
        10000);
    EXPECT_EQ(reply, QVariant(QVariantMap{{u"registered"_s, u"⌘\\"_s},
                                          {u"degraded"_s, false}}));
    EXPECT_EQ(shortcut.registeredLabel(), u"⌘\\"_s);
    // Exactly one session and one bind; the assertion also guards the index below. The bind has to
    // name the path that the CreateSession response delivered.
    ASSERT_EQ(portal->calls.size(), 2);
    EXPECT_EQ(portal->calls.at(1), u"BindShortcuts "_s + portal->sessionPath);
    ASSERT_EQ(portal->lastBound.size(), 1);
    EXPECT_EQ(portal->lastBound.first().id, u"quick-access"_s);
    EXPECT_EQ(portal->lastBound.first().options.value(u"preferred_trigger"_s),
              u"CTRL+backslash"_s);
    EXPECT_FALSE(portal->lastBound.first().options.value(u"description"_s).toString().isEmpty());
    // Locals are destroyed in reverse order, the hub before the shortcut host, so the registration
    // is taken back while both are alive.
    shortcut.unregisterFrom(hub);
}

TEST_F(PortalShortcutTest, ARefusedBindIsTheCallsErrorAndNothingIsRegistered)
{
    struct PortalRefusalCase {
        const char* name;
        uint createResponse;
        uint bindResponse;
        bool grant;
    };
    // The first two rows open a session and fail at the bind. The third fails at CreateSession, so
    // its bind code plays no part. In the last both answers are 0 but the granted list is empty,
    // which must count as a refusal too.
    const PortalRefusalCase cases[] = {
        {"user_declined", 0, 1, true},
        {"portal_failed", 0, 2, true},
        {"session_refused", 2, 0, true},
        {"shortcut_left_out", 0, 0, false},
    };
    // One host serves all the rows, so a refusal must also leave it able to try again.
    host::GlobalShortcutHost shortcut(nullptr, [] {}, std::move(client));
    channels::ChannelHub hub;
    channels::Endpoint endpoint(hub, u"main"_s);
    shortcut.registerOn(hub);
    const channels::MethodChannel channel(endpoint, QString::fromLatin1(host::GlobalShortcutHost::kChannel));
    for (const PortalRefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        portal->createResponse = c.createResponse;
        portal->bindResponse = c.bindResponse;
        portal->grantShortcut = c.grant;
        try {
            pelmora::testing::waitFor(channel.invokeMethod(u"setChoice"_s,
                                                           QVariantMap{{u"code"_s, u"auto"_s}}),
                                      10000);
            ADD_FAILURE() << "a refused shortcut was reported as registered";
        } catch (const channels::PlatformError& error) {
            EXPECT_EQ(error.code(), u"refused"_s);
        }
        EXPECT_FALSE(shortcut.registeredLabel().has_value());
    }
    shortcut.unregisterFrom(hub);
}

// The user chose again while the desktop still answered the first choice:
// the earlier bind gives way (its session is never kept), the later one binds.
TEST_F(PortalShortcutTest, ALaterBindSupersedesOneStillInFlight)
{
    PortalGlobalShortcuts& shortcuts = *client;
    // A QCoro task starts running when it is called, so this bind is already under way when the
    // second begins.
    QCoro::Task<void> first = shortcuts.bind(u"⌘⇧Space"_s);
    QCoro::Task<void> second = shortcuts.bind(u"⌘\\"_s);
    // Waiting for the second also moves the first along; the first's exception stays in its task
    // until that is waited for below.
    pelmora::testing::waitFor(std::move(second), 10000);
    try {
        pelmora::testing::waitFor(std::move(first), 10000);
        ADD_FAILURE() << "the superseded bind was reported as bound";
    } catch (const channels::PlatformError& error) {
        EXPECT_EQ(error.code(), u"superseded"_s);
    }
    ASSERT_TRUE(shortcuts.bound());
    // Both binds got as far as asking for a session, but only one BindShortcuts followed. As
    // sessionPath holds the newest session, the comparison shows that it was the second one's.
    EXPECT_EQ(portal->calls.count(u"CreateSession"_s), 2);
    EXPECT_EQ(portal->calls.filter(u"BindShortcuts"_s),
              QStringList{u"BindShortcuts "_s + portal->sessionPath});
    EXPECT_EQ(portal->lastBound.value(0).options.value(u"preferred_trigger"_s),
              u"CTRL+backslash"_s);
}

// The executable's wiring: an activation tells the main instance and shows
// the panel, as an X11 key press does; another session's or shortcut's
// activation does nothing.
TEST_F(PortalShortcutTest, AnActivationOpensThePanel)
{
    channels::ChannelHub hub;
    channels::Endpoint mainEndpoint{hub, QString::fromLatin1(host::QaPanelHost::kMainInstance)};
    channels::Endpoint panelEndpoint{hub, QString::fromLatin1(host::QaPanelHost::kPanelInstance)};
    QStringList mainCalls;
    mainEndpoint.setHandler(QString::fromLatin1(host::QaPanelHost::kHotkeyChannel),
                            [&mainCalls](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                mainCalls << call.method;
                                co_return QVariant();
                            });
    // Gives the calls sent to the panel a receiver, so that they do not fail for want of a
    // handler.
    panelEndpoint.setHandler(QString::fromLatin1(host::QaPanelHost::kChannel),
                             [](channels::MethodCall) -> QCoro::Task<QVariant> { co_return QVariant(); });
    QWidget mainWindow;
    QWidget panel{nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint};
    panel.resize(300, 200);
    host::QaPanelHost panelHost(hub, &panel, &mainWindow);
    panelHost.registerOn(hub);

    // The fixture's client only counts activations, so this test makes its own. It is declared
    // after the panel host its callback refers to and is therefore destroyed first.
    PortalGlobalShortcuts wired(bus.connect(), [&panelHost] { panelHost.shortcutPressed({}); });
    pelmora::testing::waitFor(wired.bind(u"⌘⇧Space"_s), 10000);
    ASSERT_TRUE(wired.bound());
    EXPECT_EQ(portal->lastBound.value(0).options.value(u"preferred_trigger"_s),
              u"CTRL+SHIFT+space"_s);

    // First the right session with a foreign id, then the right id in a foreign session: both have
    // to match before the callback runs.
    portal->activate(portal->sessionPath, u"something-else"_s);
    portal->activate(u"/org/freedesktop/portal/desktop/session/other/s1"_s,
                     u"quick-access"_s);
    // There is no event to wait for when nothing should happen, so the signals get a fixed time to
    // arrive.
    QTest::qWait(150);
    EXPECT_TRUE(mainCalls.isEmpty());
    EXPECT_FALSE(panel.isVisible());

    portal->activate(portal->sessionPath, u"quick-access"_s);
    // The call to the main instance and the window's appearance are separate effects, so the wait
    // ends only when both are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mainCalls.isEmpty() && panel.isVisible(); }, 5000));
    EXPECT_EQ(mainCalls, QStringList{u"hotkeyFired"_s});

    // Binding again replaces the session: the old one no longer presses.
    const QString first = portal->sessionPath;
    panelHost.hidePanel();
    // Hiding the panel makes the main instance receive a syncLockState call. It has to arrive
    // before the list is cleared, or it would be taken for a press by the old session.
    pelmora::testing::drainEvents();
    mainCalls.clear();
    pelmora::testing::waitFor(wired.bind(u"⌘\\"_s), 10000);
    // Both sessions come from the same connection, so their paths can differ only in the token:
    // each bind must send a fresh one.
    EXPECT_NE(portal->sessionPath, first);
    portal->activate(first, u"quick-access"_s);
    QTest::qWait(150);
    EXPECT_TRUE(mainCalls.isEmpty());
    panelHost.unregisterFrom(hub);
}

namespace pelmora::host::portal_test {

// An X11 grab that always succeeds.
class PortalFallbackGrabber final : public host::KeyGrabber {
public:
    // The assignment is also the result, so it sets the flag and returns true. The callback is
    // dropped, so this grabber reports no presses.
    bool grab(const host::ShortcutKey&, Pressed) override { return grabbed = true; }
    void release() override { grabbed = false; }
    bool grabbed = false;
};

} // namespace pelmora::host::portal_test

// A Wayland session whose desktop has no portal: the X11 grab is the
// fallback; without one either, the call says so.
TEST(PortalFallbackTest, NoPortalFallsBackToX11OrReportsUnavailable)
{
    host::testing::PrivateBus emptyBus;
    if (!emptyBus.ok())
        GTEST_SKIP() << emptyBus.error().toStdString();
    {
        auto grabber = std::make_unique<host::portal_test::PortalFallbackGrabber>();
        // The host takes ownership of the grabber below; this pointer stays valid only as long as
        // the host, to the end of the block.
        host::portal_test::PortalFallbackGrabber* fake = grabber.get();
        host::GlobalShortcutHost shortcut(std::move(grabber), [] {},
                                          std::make_unique<PortalGlobalShortcuts>(emptyBus.connect(), [] {}));
        channels::ChannelHub hub;
        channels::Endpoint endpoint(hub, u"main"_s);
        shortcut.registerOn(hub);
        const QVariant reply = pelmora::testing::waitFor(
            channels::MethodChannel(endpoint, QString::fromLatin1(host::GlobalShortcutHost::kChannel))
                .invokeMethod(u"setChoice"_s, QVariantMap{{u"code"_s, u"auto"_s}}),
            10000);
        // The label is the same one a portal bind gives, so it is the grabber's flag that shows
        // the fallback was used.
        EXPECT_EQ(reply.toMap().value(u"registered"_s), u"⌘\\"_s);
        EXPECT_TRUE(fake->grabbed);
        shortcut.unregisterFrom(hub);
    }
    // A Wayland session whose desktop serves no portal at all.
    host::GlobalShortcutHost shortcut(nullptr, [] {},
                                      std::make_unique<PortalGlobalShortcuts>(emptyBus.connect(), [] {}));
    channels::ChannelHub hub;
    channels::Endpoint endpoint(hub, u"main"_s);
    shortcut.registerOn(hub);
    const channels::MethodChannel channel(endpoint, QString::fromLatin1(host::GlobalShortcutHost::kChannel));
    try {
        pelmora::testing::waitFor(
            channel.invokeMethod(u"setChoice"_s, QVariantMap{{u"code"_s, u"auto"_s}}),
            10000);
        ADD_FAILURE() << "no shortcut service, yet the call succeeded";
    } catch (const channels::PlatformError& error) {
        // Differs from the "refused" of a portal that answered and said no: here there was neither
        // a portal nor a grabber to ask.
        EXPECT_EQ(error.code(), u"unavailable"_s);
    }
    EXPECT_FALSE(shortcut.registeredLabel().has_value());
    shortcut.unregisterFrom(hub);
}

#include "portal_global_shortcuts_test.moc"
