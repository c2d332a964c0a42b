/*
 * Tests how a shortcut choice becomes a key grab and what happens when another application holds
 * the key. Labels are first parsed into modifiers and a keysym; then GlobalShortcutHost is driven
 * over its channel with a fake grabber that refuses a given list of keys. Each case compares the
 * channel's reply, the host's registered label and the key the fake really holds, so the three
 * cannot drift apart.
 */
#include "host/global_shortcut.h"

#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

using namespace pelmora;
using host::GlobalShortcutHost;
using host::ShortcutKey;

namespace {

// Single bits that are combined with OR: Ctrl with Shift is 4 | 1 = 5.
constexpr quint16 kShift = 1, kCtrl = 4, kAlt = 8, kSuper = 64;

// Grabs whatever no other application is said to hold.
class FakeGrabber final : public host::KeyGrabber {
public:
    explicit FakeGrabber(std::vector<ShortcutKey> taken) : taken_(std::move(taken)) {}
    // The old key is let go before the new one is tried, so a refused grab leaves nothing held.
    bool grab(const ShortcutKey& key, Pressed pressed) override
    {
        held.reset();
        if (std::find(taken_.begin(), taken_.end(), key) != taken_.end())
            return false;
        held = key;
        pressed_ = std::move(pressed);
        return true;
    }
    void release() override { held.reset(); }
    // Valid only after a successful grab, which is what fills pressed_.
    void press() const { pressed_(); }

    std::optional<ShortcutKey> held;

private:
    std::vector<ShortcutKey> taken_;
    Pressed pressed_;
};

ShortcutKey key(quint16 modifiers, quint32 keysym)
{
    return ShortcutKey{modifiers, keysym};
}

} // namespace

TEST(ShortcutKeyTest, ReadsEveryLabelOfTheSettings)
{
    struct Case {
        HotkeyChoice choice;
        ShortcutKey key;
    };
    // The names follow another keyboard: cmd is read as Ctrl, ctrl as Super and opt as Alt. So
    // ctrlOptCmdO becomes 64 | 8 | 4 = 76 with the keysym of a small o.
    const std::vector<Case> cases = {
        {HotkeyChoice::cmdBackslash, key(kCtrl, '\\')},
        {HotkeyChoice::cmdShiftBackslash, key(kCtrl | kShift, '\\')},
        {HotkeyChoice::ctrlOptBackslash, key(kSuper | kAlt, '\\')},
        {HotkeyChoice::ctrlOptCmdO, key(kSuper | kAlt | kCtrl, 'o')},
        {HotkeyChoice::cmdShiftSpace, key(kCtrl | kShift, ' ')},
        {HotkeyChoice::optShiftSpace, key(kAlt | kShift, ' ')},
        {HotkeyChoice::ctrlOptSpace, key(kSuper | kAlt, ' ')},
        {HotkeyChoice::ctrlOptCmdBackslash, key(kSuper | kAlt | kCtrl, '\\')},
    };
    for (const Case& c : cases) {
        const QString label = hotkeyChoiceLabel(c.choice);
        SCOPED_TRACE(label.toStdString());
        const std::optional<ShortcutKey> parsed = host::shortcutKeyOfLabel(label);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->modifiers, c.key.modifiers);
        EXPECT_EQ(parsed->keysym, c.key.keysym);
    }
    // In turn: a key without a modifier, a modifier without a key, an unsupported key name, a
    // letter outside ASCII and nothing at all.
    for (const char* bad : {"\\", "⌘", "⌘Tab", "⌘é", ""})
        EXPECT_FALSE(host::shortcutKeyOfLabel(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(GlobalShortcutHostTest, ATakenShortcutFallsBackToTheNextFreeOne)
{
    const ShortcutKey cmdBackslash = key(kCtrl, '\\');
    const ShortcutKey cmdShiftBackslash = key(kCtrl | kShift, '\\');
    const ShortcutKey cmdShiftSpace = key(kCtrl | kShift, ' ');
    struct Case {
        const char* name;
        QString code;
        std::vector<ShortcutKey> taken;
        QVariantMap reply;
    };
    const auto registered = [](const char* label, bool degraded) {
        return QVariantMap{{u"registered"_s, QString::fromUtf8(label)},
                           {u"degraded"_s, degraded}};
    };
    // The automatic choice is left out because it stands for a search through the others, not for
    // a key that could be taken.
    std::vector<ShortcutKey> everything;
    for (const HotkeyChoice c : kAllHotkeyChoices) {
        if (c != HotkeyChoice::automatic)
            everything.push_back(*host::shortcutKeyOfLabel(hotkeyChoiceLabel(c)));
    }
    // Automatic tries ⌘\, then ⌘⇧\, then ⌃⌥\, so with two taken the third is registered.
    // "degraded" is true when the result is not the first wish; an unknown code counts as
    // automatic and is not degraded by itself. With everything taken the reply has no "registered"
    // entry.
    const std::vector<Case> cases = {
        {"auto_free", u"auto"_s, {}, registered("⌘\\", false)},
        {"auto_first_taken", u"auto"_s, {cmdBackslash}, registered("⌘⇧\\", true)},
        {"auto_two_taken", u"auto"_s, {cmdBackslash, cmdShiftBackslash}, registered("⌃⌥\\", true)},
        {"unknown_code_is_auto", u"cmd-f13"_s, {}, registered("⌘\\", false)},
        {"chosen_free", u"cmd-shift-space"_s, {}, registered("⌘⇧Space", false)},
        {"chosen_taken", u"cmd-shift-space"_s, {cmdShiftSpace}, registered("⌘\\", true)},
        {"all_taken", u"auto"_s, everything, QVariantMap{{u"degraded"_s, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grabber = std::make_unique<FakeGrabber>(c.taken);
        // The host takes ownership of the grabber; this plain pointer is good only while the host
        // lives.
        FakeGrabber* fake = grabber.get();
        int presses = 0;
        GlobalShortcutHost host(std::move(grabber), [&presses] { ++presses; });
        channels::ChannelHub hub;
        channels::Endpoint endpoint(hub, u"main"_s);
        host.registerOn(hub);
        const QVariant reply = pelmora::testing::waitFor(
            channels::MethodChannel(endpoint, QString::fromLatin1(GlobalShortcutHost::kChannel))
                .invokeMethod(u"setChoice"_s, QVariantMap{{u"code"_s, c.code}}));
        EXPECT_EQ(reply, QVariant(c.reply));
        // A missing entry gives an invalid QVariant, so isValid() tells whether a shortcut was
        // expected at all.
        const QVariant label = c.reply.value(u"registered"_s);
        EXPECT_EQ(host.registeredLabel().has_value(), label.isValid());
        EXPECT_EQ(fake->held.has_value(), label.isValid());
        if (fake->held) {
            EXPECT_EQ(*fake->held, *host::shortcutKeyOfLabel(label.toString()));
            // Shows that the callback given to the host is the one the grabber received, and that
            // one press calls it once.
            fake->press();
            EXPECT_EQ(presses, 1);
        }
        host.unregisterFrom(hub);
    }
}

TEST(GlobalShortcutHostTest, WithoutAGrabberNothingIsRegistered)
{
    GlobalShortcutHost host(nullptr, [] {});
    const GlobalShortcutHost::Registration r = host.setChoice(HotkeyChoice::cmdBackslash);
    EXPECT_FALSE(r.label.has_value());
    // Not degraded: without a grabber there is no fallback, which differs from every key being
    // taken.
    EXPECT_FALSE(r.degraded);

    channels::ChannelHub hub;
    channels::Endpoint endpoint(hub, u"main"_s);
    host.registerOn(hub);
    const channels::MethodChannel channel(endpoint, QString::fromLatin1(GlobalShortcutHost::kChannel));
    // A code that is not a string is an error in the call, while a method the host does not serve
    // is reported as not registered.
    EXPECT_THROW(pelmora::testing::waitFor(channel.invokeMethod(u"setChoice"_s,
                                                                QVariantMap{{u"code"_s, 3}})),
                 channels::PlatformError);
    EXPECT_THROW(pelmora::testing::waitFor(channel.invokeMethod(u"unregister"_s)),
                 channels::ChannelNotRegistered);
    host.unregisterFrom(hub);
}
