/*
 * Checks that launchAtLoginProvider follows what the host reports about starting the app at login.
 * Both refresh() and setEnabled() send a method call over the channel and write the host's reply,
 * not the requested value, into the provider. When a set fails, the service asks again with get,
 * so a toggle that was switched early falls back to the real state. The fixture records each
 * method and its arguments before answering, which lets the tests check the order of calls as well
 * as the outcome.
 */
#include "app_core/services/settings/launch_at_login_service.h"

#include "app_core/services/settings/settings_providers.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// A host whose answers the test chooses per method; null: the channel is not served.
struct LaunchFixture {
    // With a null function no handler is installed, so the hub behaves as if the host did not know
    // the channel. Calls are recorded before host runs, so one that throws is still listed.
    explicit LaunchFixture(std::function<QVariant(const channels::MethodCall&)> host)
    {
        if (!host)
            return;
        hub.setHostHandler(QString::fromLatin1(kLaunchAtLoginChannel),
                           [this, host](channels::MethodCall call) -> QCoro::Task<QVariant> {
                               calls << call.method;
                               arguments << call.arguments;
                               co_return host(call);
                           });
    }

    platform::VirtualScheduler scheduler;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    rx::Container container{scheduler};
    QStringList calls;
    QVariantList arguments;
    QStringList lines;
    // Declared last because its initialiser uses the endpoint and container, and its logger writes
    // to lines. It is also destroyed first, while those still exist.
    ChannelLaunchAtLoginService service{endpoint, container,
                                        log::Logger(u"[Pelmora] "_s,
                                                    [this](const QString& l) { lines << l; })};
};

// An empty optional leaves its key out of the reply, which is a different case from sending false.
QVariantMap reply(std::optional<bool> supported, std::optional<bool> enabled)
{
    QVariantMap out;
    if (supported)
        out.insert(u"supported"_s, *supported);
    if (enabled)
        out.insert(u"enabled"_s, *enabled);
    return out;
}

} // namespace

TEST(LaunchAtLoginServiceTest, RefreshMirrorsTheHostAnswer)
{
    struct Case {
        const char* name;
        std::function<QVariant(const channels::MethodCall&)> host;
        std::optional<bool> expected;
        QStringList lines;
    };
    const std::optional<bool> unchanged = true; // the seed below
    // The provider has three states: true, false, and nullopt for unsupported. A reply without
    // enabled counts as false, while supported=false wins over enabled=true. No reply at all reads
    // as unsupported and overwrites the seed, whereas an error or an absent channel leaves the
    // seed alone and logs a line.
    const std::vector<Case> cases = {
        {"enabled", [](const auto&) { return QVariant(reply(true, true)); }, true, {}},
        {"not_enabled", [](const auto&) { return QVariant(reply(true, false)); }, false, {}},
        {"enabled_missing_means_false", [](const auto&) { return QVariant(reply(true, {})); }, false, {}},
        {"unsupported_hides_enabled", [](const auto&) { return QVariant(reply(false, true)); }, std::nullopt, {}},
        {"no_reply", [](const auto&) { return QVariant(); }, std::nullopt, {}},
        {"host_error",
         [](const auto&) -> QVariant { throw channels::PlatformError(u"io"_s, u"broken"_s); },
         unchanged,
         {u"[Pelmora] launch-at-login get failed: PlatformException(io, broken, null)"_s}},
        {"no_channel", nullptr, unchanged, {u"[Pelmora] launch-at-login channel not registered"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture f(c.host);
        // Seeding true lets the cases that expect false or nullopt prove a write, and the failing
        // cases prove that no write took place.
        f.container.set(launchAtLoginProvider, std::optional<bool>(true));
        pelmora::testing::waitFor(f.service.refresh());
        EXPECT_EQ(f.container.read(launchAtLoginProvider), c.expected);
        EXPECT_EQ(f.lines, c.lines);
        // Without a host there is no handler to record the call, so calls can be checked just for
        // served cases.
        if (c.host) {
            EXPECT_EQ(f.calls, QStringList{u"get"_s});
        }
    }
}

TEST(LaunchAtLoginServiceTest, SetSendsTheFlagAndAppliesTheReply)
{
    LaunchFixture f([](const channels::MethodCall& call) {
        // Echoes the flag it received, so the provider can turn true only if the flag was sent
        // under the right key.
        return QVariant(reply(true, call.arguments.toMap().value(u"enabled"_s).toBool()));
    });
    f.container.set(launchAtLoginProvider, std::optional<bool>(false));
    pelmora::testing::waitFor(f.service.setEnabled(true));
    EXPECT_EQ(f.calls, QStringList{u"set"_s});
    EXPECT_EQ(f.arguments.value(0), QVariant(QVariantMap{{u"enabled"_s, true}}));
    EXPECT_EQ(f.container.read(launchAtLoginProvider), std::optional<bool>(true));
    EXPECT_TRUE(f.lines.isEmpty()) << f.lines.join('\n').toStdString();
}

TEST(LaunchAtLoginServiceTest, AFailedSetRefreshesToTheHostsRealState)
{
    // The host refuses set but answers get with enabled=false, the state that must win in the end.
    LaunchFixture f([](const channels::MethodCall& call) -> QVariant {
        if (call.method == QLatin1String("set"))
            throw channels::PlatformError(u"write_failed"_s, u"read-only"_s);
        return reply(true, false);
    });
    // The toggle already shows the wished-for value.
    f.container.set(launchAtLoginProvider, std::optional<bool>(true));
    pelmora::testing::waitFor(f.service.setEnabled(true));
    // The order matters: the refresh has to follow the failed set. The provider then goes from the
    // seeded true to the false reported by get.
    EXPECT_EQ(f.calls, (QStringList{u"set"_s, u"get"_s}));
    EXPECT_EQ(f.container.read(launchAtLoginProvider), std::optional<bool>(false));
    EXPECT_EQ(f.lines, QStringList{u"[Pelmora] launch-at-login set failed: PlatformException(write_failed, read-only, null)"_s});
}

TEST(LaunchAtLoginServiceTest, AReplyAfterTheServiceIsGoneIsDropped)
{
    platform::VirtualScheduler scheduler;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    rx::Container container{scheduler};
    // The handler gives a usable reply of true, so an empty provider at the end cannot be blamed
    // on a missing answer.
    hub.setHostHandler(QString::fromLatin1(kLaunchAtLoginChannel),
                       [](channels::MethodCall) -> QCoro::Task<QVariant> { co_return reply(true, true); });
    // LaunchFixture holds its service by value and could not drop it early. Here the service sits
    // in a unique_ptr, while the hub, endpoint and container outlive it.
    auto service = std::make_unique<ChannelLaunchAtLoginService>(endpoint, container, log::Logger());
    QCoro::Task<void> refreshing = service->refresh();
    // The service goes away between the call and the wait. The pending task must still finish
    // without touching the destroyed object, and must not write to the container, which is still
    // alive.
    service.reset();
    pelmora::testing::waitFor(std::move(refreshing));
    EXPECT_EQ(container.read(launchAtLoginProvider), std::nullopt);
}
