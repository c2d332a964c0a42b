/*
 * Drives both directions of the hotkey channels against an in-process host. For configuration, a
 * service pushes the chosen hotkey, and the host's reply sets the registered label, a possible
 * fallback notice and one log line. For events, the host calls into the app, and
 * ChannelHotkeyService turns the calls into provider changes in the container. The fixture owns
 * the hub, endpoint, container and preferences that the services work on, so a test sets up its
 * handler and seed values first, then builds the service, and finally reads the providers and the
 * collected lines.
 */
#include "app_core/services/quick_access/hotkey_config_service.h"
#include "app_core/services/quick_access/hotkey_service.h"

#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// One main instance over a host whose configuration answer the test picks.
struct HotkeyFixture {
    // Members are initialised before this body runs, so the preferences store is open when the
    // value is written. Without an argument nothing is stored, which stands for a user who has not
    // seen a notice yet.
    explicit HotkeyFixture(std::optional<QString> noticeShownFor = {})
    {
        if (noticeShownFor)
            pelmora::testing::waitFor(preferences->setHotkeyNoticeShownFor(*noticeShownFor));
    }

    // Records the arguments before asking for the answer, so a push shows up in sent even when the
    // answer throws. The handler captures this, which holds because the hub is a member of the
    // same fixture.
    void serveConfig(std::function<QVariant(const QVariant&)> answer)
    {
        hub.setHostHandler(QString::fromLatin1(kHotkeyConfigChannel),
                           [this, answer](channels::MethodCall call) -> QCoro::Task<QVariant> {
                               sent << call.arguments;
                               co_return answer(call.arguments);
                           });
    }
    // Plays the host's side: calls a method on the app's main instance and waits for the result.
    // An error raised by the app's handler comes out here as an exception, which the openItem
    // check relies on.
    QVariant hostCalls(const QString& method, const QVariant& arguments = {})
    {
        return pelmora::testing::waitFor(hub.invokeApp(u"main"_s, QString::fromLatin1(kHotkeyChannel),
                                                       method, arguments));
    }
    log::Logger logger()
    {
        return log::Logger(u"[Pelmora] "_s, [this](const QString& l) { lines << l; });
    }

    // Members are initialised in declaration order: the directory must exist before preferences
    // opens its file in it, and the scheduler and preferences before the container that takes
    // them.
    QTemporaryDir dir;
    std::shared_ptr<PreferencesService> preferences = std::make_shared<PreferencesService>(
        PreferenceStore::openFile(dir.filePath(u"prefs.ini"_s)));
    platform::VirtualScheduler scheduler;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    rx::Container container{scheduler, preferenceSeedOverrides(preferences)};
    QVariantList sent;
    QStringList lines;
};

} // namespace

TEST(HotkeyConfigServiceTest, AppliesTheRegisteredLabelAndRaisesANewFallbackOnce)
{
    struct Case {
        const char* name;
        QVariant reply;
        std::optional<QString> noticeShownFor;
        std::optional<QString> label;
        std::optional<QString> notice;
        QString logged; // the label as this platform names keys
    };
    const QString fallback = u"⌘⇧Space"_s;
    // The blanks around the label are deliberate: the expected label has none, so the service has
    // to trim the reply.
    const QVariantMap degradedReply{{u"registered"_s, u" ⌘⇧Space "_s},
                                    {u"degraded"_s, true}};
    const std::vector<Case> cases = {
        {"fallback_first_time", degradedReply, std::nullopt, fallback, fallback, u"Ctrl+Shift+Space"_s},
        {"fallback_already_noticed", degradedReply, fallback, fallback, std::nullopt, u"Ctrl+Shift+Space"_s},
        {"another_fallback_noticed_before", degradedReply, u"⌘⇧\\"_s, fallback, fallback, u"Ctrl+Shift+Space"_s},
        {"not_degraded", QVariantMap{{u"registered"_s, u"⌘\\"_s}}, std::nullopt,
         u"⌘\\"_s, std::nullopt, u"Ctrl+\\"_s},
        // The hotkey's ⌃ is grabbed as Super.
        {"super_held", QVariantMap{{u"registered"_s, u"⌃⌥⌘O"_s}}, std::nullopt, u"⌃⌥⌘O"_s, std::nullopt,
         u"Ctrl+Alt+Super+O"_s},
        {"empty_label_is_none", QVariantMap{{u"registered"_s, QString()}, {u"degraded"_s, true}},
         std::nullopt, std::nullopt, std::nullopt, u"(none)"_s},
        {"no_reply", QVariant(), std::nullopt, std::nullopt, std::nullopt, u"(none)"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotkeyFixture f(c.noticeShownFor);
        f.serveConfig([&c](const QVariant&) { return c.reply; });
        // Seeded so that the cases expecting no label prove that the service cleared the old one,
        // rather than finding the provider empty from the start.
        f.container.set(registeredHotkeyLabelProvider, std::optional<QString>(u"stale"_s));
        f.container.set(hotkeyChoiceProvider, HotkeyChoice::cmdShiftSpace);
        ChannelHotkeyConfigService service(f.endpoint, f.container, f.logger());
        pelmora::testing::waitFor(service.pushInitial());

        // Comparing whole lists also pins the number of pushes: pushInitial sends the current
        // choice exactly once.
        const QVariantList expectedSent{QVariantMap{{u"code"_s, u"cmd-shift-space"_s}}};
        EXPECT_EQ(f.sent, expectedSent);
        EXPECT_EQ(f.container.read(registeredHotkeyLabelProvider), c.label);
        EXPECT_EQ(f.container.read(hotkeyFallbackNoticeProvider), c.notice);
        EXPECT_EQ(f.lines, QStringList{u"[Pelmora] hotkey choice pushed: cmd-shift-space → registered="_s + c.logged});
    }
}

TEST(HotkeyConfigServiceTest, HostFailuresAreLoggedAndAForeignReplyIsRaised)
{
    {
        HotkeyFixture f;
        // The return type must be spelled out: a body that just throws would deduce void, which
        // does not convert to the expected std::function.
        f.serveConfig([](const QVariant&) -> QVariant { throw channels::PlatformError(u"grab"_s, u"busy"_s); });
        f.container.set(registeredHotkeyLabelProvider, std::optional<QString>(u"⌘\\"_s));
        ChannelHotkeyConfigService service(f.endpoint, f.container, f.logger());
        pelmora::testing::waitFor(service.setChoice(HotkeyChoice::automatic));
        // A failed push says nothing about what is registered, so the previous label stays.
        EXPECT_EQ(f.container.read(registeredHotkeyLabelProvider), std::optional<QString>(u"⌘\\"_s));
        EXPECT_EQ(f.lines, QStringList{u"[Pelmora] hotkey config setChoice failed: PlatformException(grab, busy, null)"_s});
    }
    {
        HotkeyFixture f; // the host has not registered the channel yet
        ChannelHotkeyConfigService service(f.endpoint, f.container, f.logger());
        pelmora::testing::waitFor(service.setChoice(HotkeyChoice::automatic));
        // An unregistered channel is also caught and logged once; the wording is left open here.
        EXPECT_EQ(f.lines.size(), 1);
        EXPECT_EQ(f.container.read(registeredHotkeyLabelProvider), std::nullopt);
    }
    {
        HotkeyFixture f;
        f.serveConfig([](const QVariant&) { return QVariant(u"⌘\\"_s); });
        ChannelHotkeyConfigService service(f.endpoint, f.container, f.logger());
        // A bare string in place of the map is not treated like a host failure: it is raised to
        // the caller as a runtime_error.
        EXPECT_THROW(pelmora::testing::waitFor(service.setChoice(HotkeyChoice::automatic)), std::runtime_error);
    }
}

TEST(HotkeyServiceTest, ServesTheHostsShortcutCalls)
{
    HotkeyFixture f;
    bool coreUnlocked = true;
    bool coreFails = false;
    // The callback answers whether the core is unlocked. It reads two locals by reference, so the
    // test can change the core's behaviour after the service is built.
    ChannelHotkeyService service(
        f.endpoint, f.container,
        [&]() -> QCoro::Task<bool> {
            // Thrown inside a coroutine, so the service meets the error when it awaits the
            // callback's task, not when it calls it.
            if (coreFails)
                throw std::runtime_error("core gone");
            co_return coreUnlocked;
        },
        f.logger());

    // Two identical presses are two events.
    const QVariantMap fired{{u"frontmostApp"_s, u"Firefox"_s}};
    f.hostCalls(u"hotkeyFired"_s, fired);
    const std::optional<HotkeyEvent> first = f.container.read(hotkeyFiredProvider);
    f.hostCalls(u"hotkeyFired"_s, fired);
    const std::optional<HotkeyEvent> second = f.container.read(hotkeyFiredProvider);
    ASSERT_TRUE(first && second);
    // Both events carry the same app name, so equality must rest on something more than
    // frontmostApp. Otherwise a second press with the same app in front would look like no change.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(second->frontmostApp, u"Firefox"_s);
    // Arguments that are not a map are dropped: the last event stays, and the log check below
    // still finds just the two earlier lines.
    f.hostCalls(u"hotkeyFired"_s, u"not a map"_s);
    EXPECT_EQ(f.container.read(hotkeyFiredProvider), second);
    EXPECT_EQ(f.lines, (QStringList{u"[Pelmora] global hotkey fired (frontmost=Firefox)"_s,
                                    u"[Pelmora] global hotkey fired (frontmost=Firefox)"_s}));

    // The lock state as the core tells it; a failing core changes nothing.
    f.lines.clear();
    f.hostCalls(u"syncLockState"_s);
    EXPECT_TRUE(f.container.read(isUnlockedProvider));
    coreFails = true;
    // The second sync fails in the callback. The error is logged and swallowed, so hostCalls does
    // not throw and the provider keeps true from the first sync.
    f.hostCalls(u"syncLockState"_s);
    EXPECT_TRUE(f.container.read(isUnlockedProvider));
    EXPECT_EQ(f.lines, (QStringList{u"[Pelmora] lock state synced from QA: unlocked=true"_s,
                                    u"[Pelmora] syncLockState failed: core gone"_s}));

    // openItem opens the editor of the given item; without an id nothing moves.
    f.hostCalls(u"openItem"_s, QVariantMap{});
    EXPECT_EQ(f.container.read(editingItemIdProvider), std::nullopt);
    f.hostCalls(u"openItem"_s, QVariantMap{{u"editItemId"_s, u"item-7"_s}});
    EXPECT_EQ(f.container.read(selectedItemIdProvider), std::optional<QString>(u"item-7"_s));
    EXPECT_EQ(f.container.read(editingItemIdProvider), std::optional<QString>(u"item-7"_s));
    // A missing id is ignored, but an id of the wrong type, here the number 7, is answered to the
    // host as an error.
    EXPECT_THROW(f.hostCalls(u"openItem"_s, QVariantMap{{u"editItemId"_s, 7}}),
                 channels::PlatformError);
}
