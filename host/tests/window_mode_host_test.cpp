/*
 * Switches a window between the auth and vault modes over the host's channel and checks that each
 * mode gets back the geometry, or the maximised state, it was left with. The host works directly
 * on the fixture's window, so tests move it as a user would, change mode and compare. Malformed
 * requests must fail without changing the mode.
 */
#include "host/window_mode_host.h"

#include "platform/testing/wait.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// Below this width the shell shows the phone layout.
constexpr int kPhoneWidth = 600;

// The window is declared before the host, which holds a pointer to it, and is therefore destroyed
// after it.
struct WindowModeFixture : ::testing::Test {
    WindowModeFixture()
    {
        window.resize(1180, 760);
        window.show();
        host.registerOn(hub);
    }
    ~WindowModeFixture() override { host.unregisterFrom(hub); }

    void setMode(const QVariant& arguments, const QString& method = u"setMode"_s)
    {
        // A rejected call throws here, so the exception reaches the test and the drain below is
        // skipped.
        pelmora::testing::waitFor(channel.invokeMethod(method, arguments));
        pelmora::testing::drainEvents();
    }
    void setMode(const char* mode) { setMode(QVariantMap{{u"mode"_s, QString::fromLatin1(mode)}}); }

    QWidget window;
    host::WindowModeHost host{&window};
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    channels::MethodChannel channel{endpoint, QString::fromLatin1(host::WindowModeHost::kChannel)};
};

} // namespace

TEST_F(WindowModeFixture, EachModeGetsBackTheGeometryItWasLeftWith)
{
    setMode("auth");
    EXPECT_EQ(window.size(), QSize(1180, 760)); // nothing remembered yet: left as it is
    // Changed while auth is active, so this is what auth is remembered by once the mode changes.
    window.setGeometry(100, 80, 420, 640);
    setMode("vault");
    // The vault has no geometry of its own yet and takes over the window as auth left it.
    EXPECT_EQ(window.geometry(), QRect(100, 80, 420, 640));
    window.setGeometry(40, 30, 1000, 700);

    setMode("auth");
    EXPECT_EQ(window.geometry(), QRect(100, 80, 420, 640));
    setMode("vault");
    EXPECT_EQ(window.geometry(), QRect(40, 30, 1000, 700));

    // The same mode again keeps what the user did within it.
    window.resize(900, 650);
    // Restoring on a repeated call would bring back 1000 x 700 and undo the resize.
    setMode("vault");
    EXPECT_EQ(window.size(), QSize(900, 650));
    EXPECT_EQ(host.mode(), u"vault"_s);
}

TEST_F(WindowModeFixture, NoModeKeepsTheWindowFromThePhoneLayout)
{
    // Going round twice covers both the first entry into a mode and the return to it.
    for (const char* mode : {"auth", "vault", "auth", "vault"}) {
        SCOPED_TRACE(mode);
        setMode(mode);
        EXPECT_LT(window.minimumWidth(), kPhoneWidth);
        // Qt clamps resize() to the minimum size, so a minimum above 360 would show up in the
        // width.
        window.resize(360, 640);
        EXPECT_EQ(window.width(), 360);
    }
}

TEST_F(WindowModeFixture, AMaximisedVaultIsMaximisedAgainAfterTheLockScreen)
{
    setMode("auth");
    window.setGeometry(100, 80, 420, 640);
    setMode("vault");
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window.isMaximized(); }));

    setMode("auth");
    EXPECT_FALSE(window.isMaximized());
    // The geometry from before the vault was maximised, so the maximised size has not leaked into
    // auth.
    EXPECT_EQ(window.geometry(), QRect(100, 80, 420, 640));
    setMode("vault");
    EXPECT_TRUE(window.isMaximized());
}

TEST_F(WindowModeFixture, RejectsWhatIsNotAMode)
{
    // Starts from a known mode, so a wrongly accepted request could show in host.mode().
    setMode("vault");
    struct Case {
        const char* name;
        QVariant arguments;
    };
    const std::vector<Case> cases = {
        {"unknown_mode", QVariantMap{{u"mode"_s, u"desktop"_s}}},
        {"mode_not_text", QVariantMap{{u"mode"_s, 1}}},
        {"no_mode", QVariantMap{}},
        {"not_a_map", u"auth"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            setMode(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const channels::PlatformError& e) {
            EXPECT_EQ(e.code(), u"bad_args"_s);
        }
        EXPECT_EQ(host.mode(), u"vault"_s);
    }
    // The arguments are valid, which leaves the method name as the only reason to fail.
    EXPECT_THROW(setMode(QVariantMap{{u"mode"_s, u"auth"_s}}, u"setSize"_s),
                 channels::ChannelNotRegistered);
}
