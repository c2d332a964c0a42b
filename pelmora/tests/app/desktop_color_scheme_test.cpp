// Theme "system" follows the desktop portal's colour scheme: read at start,
// followed live, light without a portal. A stand-in portal answers on a
// private bus.
#include "pelmora/app/desktop_color_scheme.h"
#include "pelmora/app/entry_appearance.h"

#include "host/tests/dbus_test_bus.h"

#include "app_core/services/settings/settings_providers.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/container.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// The Settings interface as portals of both generations offer it: ReadOne
// (version 2) answers the value, Read the value wrapped once more.
class StandInSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit StandInSettingsPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Answered on reads only. Setting it sends no signal, and change() leaves it as it is, so a
    // test sets it before it creates the object that reads it.
    uint scheme = 0;
    // When false, ReadOne answers UnknownMethod, so a client gets the value only by going on to
    // Read.
    bool hasReadOne = true;
    // Each slot adds its name on entry, before it can fail, so a refused ReadOne is recorded too
    // and a fallback shows as ReadOne, Read.
    QStringList calls;

    void change(const QString& ns, const QString& key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(DesktopColorScheme::kPath),
                                                         QString::fromLatin1(DesktopColorScheme::kInterface),
                                                         u"SettingChanged"_s);
        // The value is wrapped in a QDBusVariant so that the third argument travels as a D-Bus
        // variant. A bare uint in the list would be sent as a plain uint and give the signal
        // another signature.
        signal.setArguments({ns, key, QVariant::fromValue(QDBusVariant(value))});
        bus_.send(signal);
    }

public Q_SLOTS:
    // Qt D-Bus fills the trailing QDBusMessage parameter with the incoming call. It is not part of
    // the exported signature, so callers pass just the two strings.
    QDBusVariant ReadOne(const QString& ns, const QString& key, const QDBusMessage& message)
    {
        calls << u"ReadOne"_s;
        if (!hasReadOne) {
            bus_.send(message.createErrorReply(u"org.freedesktop.DBus.Error.UnknownMethod"_s,
                                               u"No such method"_s));
            return {};
        }
        return answer(ns, key, message);
    }

    QDBusVariant Read(const QString& ns, const QString& key, const QDBusMessage& message)
    {
        calls << u"Read"_s;
        const QDBusVariant inner = answer(ns, key, message);
        // fromValue makes the inner variant the content of the outer one. QDBusVariant(inner)
        // would merely copy it and lose the extra layer. With scheme 1 the reply is a variant
        // holding a variant holding the uint 1.
        return QDBusVariant(QVariant::fromValue(inner));
    }

private:
    QDBusVariant answer(const QString& ns, const QString& key, const QDBusMessage& message)
    {
        // One namespace and key pair is known here. Any other request gets the NotFound error.
        if (ns != QLatin1String(DesktopColorScheme::kNamespace) || key != QLatin1String(DesktopColorScheme::kKey)) {
            bus_.send(message.createErrorReply(u"org.freedesktop.portal.Error.NotFound"_s,
                                               u"Requested setting not found"_s));
            return {};
        }
        return QDBusVariant(scheme);
    }

    // QDBusConnection is a handle to a shared connection, so signals and error replies leave from
    // the connection the portal is registered on.
    QDBusConnection bus_;
};

class DesktopColorSchemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test sees the null portal
        // or the unconnected placeholders.
        if (!bus.ok())
            GTEST_SKIP() << bus.error().toStdString();
        service = bus.connect();
        ASSERT_TRUE(service.isConnected());
        portal = std::make_unique<StandInSettingsPortal>(service);
        ASSERT_TRUE(service.registerService(QString::fromLatin1(DesktopColorScheme::kService)));
        // ExportAllSlots exposes ReadOne and Read under the interface named in Q_CLASSINFO. The
        // private answer() is no slot and stays local, and SettingChanged needs no declaration
        // because change() builds the message by hand.
        ASSERT_TRUE(service.registerObject(QString::fromLatin1(DesktopColorScheme::kPath), portal.get(),
                                           QDBusConnection::ExportAllSlots));
        client = bus.connect();
        ASSERT_TRUE(client.isConnected());
    }

    // Declared first and so destroyed last: the portal and both connections go before the bus they
    // use.
    host::testing::PrivateBus bus;
    // QDBusConnection has no default constructor, so both members start as placeholders that SetUp
    // replaces.
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
    std::unique_ptr<StandInSettingsPortal> portal;
};

TEST_F(DesktopColorSchemeTest, ReadsThePreferenceAtStartOfEitherPortalGeneration)
{
    struct Case {
        const char* name;
        uint scheme;
        bool hasReadOne;
        bool dark;
        QStringList calls;
    };
    // Members left out are false. The last case therefore has no ReadOne, and its expected calls
    // show the fallback to Read.
    const Case cases[] = {
        {.name = "dark", .scheme = 1, .hasReadOne = true, .dark = true, .calls = {u"ReadOne"_s}},
        {.name = "light", .scheme = 2, .hasReadOne = true, .calls = {u"ReadOne"_s}},
        {.name = "no preference", .scheme = 0, .hasReadOne = true, .calls = {u"ReadOne"_s}},
        {.name = "an older portal, dark", .scheme = 1, .dark = true, .calls = {u"ReadOne"_s, u"Read"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal->scheme = c.scheme;
        portal->hasReadOne = c.hasReadOne;
        portal->calls.clear();
        DesktopColorScheme scheme(client);
        // No event has been processed since construction, so the answer cannot have arrived. Until
        // it does, the object must report light, even in the cases that end dark.
        EXPECT_FALSE(scheme.prefersDark());
        // The portal lives in this same thread, so its slots run only while qWaitFor processes
        // events.
        ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.known(); }, 10000)) << "waited for the stand-in portal's answer";
        EXPECT_EQ(portal->calls, c.calls);
        EXPECT_EQ(scheme.prefersDark(), c.dark);
    }
}

TEST_F(DesktopColorSchemeTest, FollowsAChangeAndIgnoresOtherSettings)
{
    DesktopColorScheme scheme(client);
    // The first read must be over before the changes are sent, so that its answer does not mix
    // with the signals counted below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.known(); }, 10000)) << "waited for the portal's answer";
    QList<bool> told;
    QObject::connect(&scheme, &DesktopColorScheme::changed, [&](bool dark) { told << dark; });
    // The first signal has the right namespace but another key, the second the right key in
    // another namespace. The third matches both.
    portal->change(u"org.freedesktop.appearance"_s, u"accent-color"_s, 1);
    portal->change(u"org.gnome.desktop.interface"_s, u"color-scheme"_s, 1);
    portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000)) << "waited for SettingChanged";
    portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 10000)) << "waited for SettingChanged";
    EXPECT_EQ(told, (QList<bool>{true, false}));
    EXPECT_FALSE(scheme.prefersDark());
}

TEST_F(DesktopColorSchemeTest, TheSystemThemeOfAWindowFollowsTheDesktopAndAChosenOneDoesNot)
{
    // Set before LiveAppearance exists, so its first read already finds dark.
    portal->scheme = 1;
    platform::VirtualScheduler scheduler(0);
    rx::Container container(scheduler, {rx::overrideWithValue(themeModeProvider, ThemeMode::system)});
    QWidget window;
    // Declared after the scheduler, container and window it works with, so it is destroyed before
    // them.
    LiveAppearance appearance(container, &window, client);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.theme()->brightness() == ZavixBrightness::dark; }, 10000))
        << "waited for the portal's dark answer to reach the theme";
    portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.theme()->brightness() == ZavixBrightness::light; }, 10000))
        << "waited for the change to reach the theme";
    // The desktop now stands at light, so dark can come only from the chosen mode. The theme is
    // read without a wait, so the choice must take effect at once.
    container.set(themeModeProvider, ThemeMode::dark);
    EXPECT_EQ(appearance.theme()->brightness(), ZavixBrightness::dark);
    portal->change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2);
    // An unchanged theme gives no event to wait for. The loop runs for a fixed time so that the
    // signal, which asks for light, can arrive.
    QTest::qWait(50);
    EXPECT_EQ(appearance.theme()->brightness(), ZavixBrightness::dark);
}

TEST(DesktopColorSchemeFallbackTest, WithoutAPortalTheDesktopReadsLight)
{
    host::testing::PrivateBus empty;
    if (!empty.ok())
        GTEST_SKIP() << empty.error().toStdString();
    // Nothing registers the portal's name on this bus, so the read has no one to answer it.
    DesktopColorScheme onEmptyBus(empty.connect());
    DesktopColorScheme withoutBus{QDBusConnection(QString())};
    QTest::qWait(200);
    EXPECT_FALSE(onEmptyBus.prefersDark());
    EXPECT_FALSE(withoutBus.prefersDark());
    // The second argument is the desktop's preference for dark. It decides under
    // ThemeMode::system, and an explicit light overrides it.
    EXPECT_EQ(brightnessFor(ThemeMode::system, false), ZavixBrightness::light);
    EXPECT_EQ(brightnessFor(ThemeMode::system, true), ZavixBrightness::dark);
    EXPECT_EQ(brightnessFor(ThemeMode::light, true), ZavixBrightness::light);
}

} // namespace

#include "desktop_color_scheme_test.moc"
