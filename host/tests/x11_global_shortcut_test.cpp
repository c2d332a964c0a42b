/*
 * Checks the global shortcut against a live X server: xdotool sends key presses and a counter in
 * the host's callback records each one that arrives. One test covers the plain grab, also with
 * Caps Lock on, and a near miss with another modifier. The other lets a second X connection take
 * the first-choice key beforehand, so registration has to fall back. Each test skips itself when
 * the display or xdotool is not available.
 */
#include "host/global_shortcut.h"

#include "host/tests/x11_process.h"

#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::testing::runTool;

namespace {

bool xdotoolKey(const char* keys)
{
    // A run that failed to start or timed out keeps finished false and exit code -1, so both
    // fields must agree before the key counts as sent.
    const auto r = runTool(u"xdotool"_s, {u"key"_s, QString::fromLatin1(keys)});
    return r.finished && r.exitCode == 0;
}

// Another X client holding Ctrl+backslash (a grab of every key with Ctrl
// would also catch Ctrl+Shift on its way down).
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        // Both keycode bounds are inclusive, hence the + 1: a range of 8 to 255 gives 248 codes.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        if (!mapping)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t backslash = 0;
        for (int k = 0; k < count && !backslash; ++k) {
            // The first keysym of each row is the unshifted one, and Latin-1 keysyms equal their
            // character codes, so 0x5c matches the key that types a backslash with no modifier.
            if (syms[k * mapping->keysyms_per_keycode] == 0x5c)
                backslash = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        }
        std::free(mapping);
        // The checked request waits for the server's verdict, so the grab is already in force, or
        // known to have failed, when the constructor returns.
        xcb_generic_error_t* error = xcb_request_check(
            c_, xcb_grab_key_checked(c_, 1, root, XCB_MOD_MASK_CONTROL, backslash, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC));
        // Keycode 0 means "any key" to the server, so a layout without a backslash key must not
        // count as holding the shortcut.
        grabbed_ = backslash != 0 && error == nullptr;
        std::free(error);
    }
    // Closing the connection makes the server drop the grab, which frees the key for later tests.
    ~OtherClient() { xcb_disconnect(c_); }
    bool grabbed() const { return grabbed_; }

private:
    xcb_connection_t* c_;
    bool grabbed_ = false;
};

} // namespace

TEST(X11GlobalShortcutTest, ThePressedShortcutReachesTheHostAlsoWithCapsLock)
{
    const QString why = host::testing::x11Unavailable({u"xdotool"_s});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    int presses = 0;
    host::GlobalShortcutHost host(host::makeX11KeyGrabber(), [&presses] { ++presses; });
    const auto registration = host.setChoice(HotkeyChoice::cmdBackslash);
    ASSERT_EQ(registration.label, std::optional<QString>(u"⌘\\"_s));
    EXPECT_FALSE(registration.degraded);

    ASSERT_TRUE(xdotoolKey("ctrl+backslash"));
    EXPECT_TRUE(QTest::qWaitFor([&presses] { return presses == 1; }));

    // X matches a grab's modifiers exactly and Caps Lock adds the Lock bit, so this press arrives
    // only if that combination is grabbed too. The second Caps_Lock press switches the lock off
    // again for whatever runs next.
    ASSERT_TRUE(xdotoolKey("Caps_Lock"));
    ASSERT_TRUE(xdotoolKey("ctrl+backslash"));
    ASSERT_TRUE(xdotoolKey("Caps_Lock"));
    EXPECT_TRUE(QTest::qWaitFor([&presses] { return presses == 2; }));

    // Another modifier set is not the shortcut.
    ASSERT_TRUE(xdotoolKey("ctrl+shift+backslash"));
    pelmora::testing::drainEvents();
    // There is no event to wait for when nothing should happen, so a stray press gets 200 ms to
    // show up before the count is compared.
    QTest::qWait(200);
    EXPECT_EQ(presses, 2);
}

TEST(X11GlobalShortcutTest, AShortcutHeldByAnotherClientFallsBack)
{
    const QString why = host::testing::x11Unavailable({u"xdotool"_s});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Must exist before the host registers: the server refuses a second client the same key and
    // modifiers, and that refusal is what triggers the fallback.
    OtherClient other;
    ASSERT_TRUE(other.grabbed());
    int presses = 0;
    host::GlobalShortcutHost host(host::makeX11KeyGrabber(), [&presses] { ++presses; });
    const auto registration = host.setChoice(HotkeyChoice::automatic);
    EXPECT_EQ(registration.label, std::optional<QString>(u"⌘⇧\\"_s));
    EXPECT_TRUE(registration.degraded);

    ASSERT_TRUE(xdotoolKey("ctrl+shift+backslash"));
    EXPECT_TRUE(QTest::qWaitFor([&presses] { return presses == 1; }));
}
