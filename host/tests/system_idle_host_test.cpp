/*
 * Checks how the idle host picks an answer from an ordered list of sources, how that answer
 * crosses a method channel, and how the D-Bus source turns milliseconds into seconds. The chain
 * tests use fake sources that count their calls, which shows both the chosen value and who was
 * asked. The D-Bus tests run the real source against a fake monitor on a private bus or against a
 * connection that could not open. An empty optional stands for an idle time that cannot be told.
 */
#include "host/system_idle_host.h"

#include "host/tests/dbus_test_bus.h"
#include "platform/async/completer.h"
#include "platform/testing/wait.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// Answers without suspending. The host takes ownership of its sources, so the count lives outside,
// behind a borrowed pointer that must outlive the source.
class FixedSource final : public host::IdleSource {
public:
    FixedSource(std::optional<double> answer, int* calls) : answer_(answer), calls_(calls) {}
    QCoro::Task<std::optional<double>> idleSeconds() override
    {
        ++*calls_;
        co_return answer_;
    }

private:
    std::optional<double> answer_;
    int* calls_;
};

// Cannot tell, and says so only in a later turn.
class LaterSource final : public host::IdleSource {
public:
    QCoro::Task<std::optional<double>> idleSeconds() override
    {
        // Suspending here gives a test the chance to destroy the host while its query is still
        // waiting.
        co_await async::nextTurn();
        co_return std::nullopt;
    }
};

// Stands in for the session's idle monitor.
class FakeIdleMonitor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    quint64 idleMs = 0;
public Q_SLOTS:
    quint64 GetIdletime() { return idleMs; }
};

struct ChainCase {
    const char* name;
    std::vector<std::optional<double>> answers;
    std::optional<double> expected;
    // One entry per source: 1 if it was asked, 0 if an earlier source had already answered.
    std::vector<int> expectedCalls;
};

class SystemIdleChainTest : public ::testing::TestWithParam<ChainCase> {};

} // namespace

TEST_P(SystemIdleChainTest, FirstUsableAnswerWins)
{
    const ChainCase& c = GetParam();
    // Sized once and never grown, so the pointers to its elements handed to the sources stay
    // valid.
    std::vector<int> calls(c.answers.size(), 0);
    std::vector<std::unique_ptr<host::IdleSource>> sources;
    for (std::size_t i = 0; i < c.answers.size(); ++i)
        sources.push_back(std::make_unique<FixedSource>(c.answers[i], &calls[i]));
    host::SystemIdleHost idle(std::move(sources));

    const std::optional<double> seconds = pelmora::testing::waitFor(idle.idleSeconds());
    EXPECT_EQ(seconds, c.expected);
    EXPECT_EQ(calls, c.expectedCalls);
}

TEST(SystemIdleHostTest, HostGoneWhileASourceAnswersAsksNoFurtherSource)
{
    int calls = 0;
    std::vector<std::unique_ptr<host::IdleSource>> sources;
    sources.push_back(std::make_unique<LaterSource>());
    // Would answer 5.0 if the query went on after the host is gone; both the result and the count
    // would show it.
    sources.push_back(std::make_unique<FixedSource>(5.0, &calls));
    auto idle = std::make_unique<host::SystemIdleHost>(std::move(sources));

    // A QCoro task starts running at once, so the query is already suspended in the first source
    // when the host is destroyed on the next line.
    QCoro::Task<std::optional<double>> query = idle->idleSeconds();
    idle.reset();

    EXPECT_EQ(pelmora::testing::waitFor(std::move(query)), std::nullopt);
    EXPECT_EQ(calls, 0);
}

// A source is passed over when it has no value, a negative one or NaN. With {-1.0, 4.0} both are
// asked and 4.0 wins, giving calls {1, 1}; with {0.0, 4.0} zero counts as an answer, so the second
// is not asked and calls are {1, 0}. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, SystemIdleChainTest,
    ::testing::Values(
        ChainCase{"first_answers", {12.5, 99.0}, 12.5, {1, 0}},
        ChainCase{"first_cannot_tell", {std::nullopt, 3.0}, 3.0, {1, 1}},
        ChainCase{"none_can_tell", {std::nullopt, std::nullopt}, std::nullopt, {1, 1}},
        ChainCase{"negative_is_skipped", {-1.0, 4.0}, 4.0, {1, 1}},
        ChainCase{"nan_is_skipped", {std::numeric_limits<double>::quiet_NaN(), 4.0}, 4.0, {1, 1}},
        ChainCase{"zero_is_an_answer", {0.0, 4.0}, 0.0, {1, 0}},
        ChainCase{"no_sources", {}, std::nullopt, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SystemIdleHostTest, AnswersOverTheChannelAsSecondsOrNull)
{
    channels::ChannelHub hub;
    channels::Endpoint app(hub, u"main"_s);
    channels::MethodChannel channel(app, u"cn.lumotek.pelmora.system_idle"_s);
    int calls = 0;

    {
        // Each host lives in its own block, so the first is unregistered and destroyed before the
        // second takes over the same channel.
        std::vector<std::unique_ptr<host::IdleSource>> sources;
        sources.push_back(std::make_unique<FixedSource>(42.25, &calls));
        host::SystemIdleHost idle(std::move(sources));
        idle.registerOn(hub);
        const QVariant answer = pelmora::testing::waitFor(channel.invokeMethod(u"idleSeconds"_s));
        EXPECT_EQ(answer.typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(answer.toDouble(), 42.25);
        // A method the host does not serve raises the same exception as a channel without a host,
        // as the last line of this test shows.
        EXPECT_THROW(pelmora::testing::waitFor(channel.invokeMethod(u"somethingElse"_s)), channels::ChannelNotRegistered);
        idle.unregisterFrom(hub);
    }
    {
        std::vector<std::unique_ptr<host::IdleSource>> sources;
        sources.push_back(std::make_unique<FixedSource>(std::nullopt, &calls));
        host::SystemIdleHost idle(std::move(sources));
        idle.registerOn(hub);
        // An empty optional crosses the channel as a null value, not as 0 or an error.
        EXPECT_TRUE(pelmora::testing::waitFor(channel.invokeMethod(u"idleSeconds"_s)).isNull());
        idle.unregisterFrom(hub);
    }
    EXPECT_THROW(pelmora::testing::waitFor(channel.invokeMethod(u"idleSeconds"_s)), channels::ChannelNotRegistered);
}

TEST(DBusIdleSourceTest, ReadsTheSessionIdleMonitorInSeconds)
{
    host::testing::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << bus.error().toStdString();

    QDBusConnection service = bus.connect();
    FakeIdleMonitor monitor;
    monitor.idleMs = 61'500;
    ASSERT_TRUE(service.registerService(u"org.gnome.Mutter.IdleMonitor"_s));
    ASSERT_TRUE(service.registerObject(u"/org/gnome/Mutter/IdleMonitor/Core"_s, &monitor,
                                       QDBusConnection::ExportAllSlots));

    auto source = host::makeDBusIdleSource(bus.connect(), 2000);
    // 61'500 ms divided by 1000 is 61.5, which a double holds exactly, so comparing for equality
    // works.
    EXPECT_EQ(pelmora::testing::waitFor(source->idleSeconds()), std::optional<double>(61.5));

    // The monitor leaves the bus: the source cannot tell instead of failing.
    service.unregisterObject(u"/org/gnome/Mutter/IdleMonitor/Core"_s);
    service.unregisterService(u"org.gnome.Mutter.IdleMonitor"_s);
    EXPECT_EQ(pelmora::testing::waitFor(source->idleSeconds()), std::nullopt);
}

TEST(DBusIdleSourceTest, DisconnectedBusCannotTell)
{
    // No socket exists at this path. connectToBus still returns a connection object, merely one
    // that is not connected.
    auto source = host::makeDBusIdleSource(QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s,
                                                                         u"pelmora-test-dead-bus"_s));
    EXPECT_EQ(pelmora::testing::waitFor(source->idleSeconds()), std::nullopt);
    // Qt keeps named connections in a global table until they are disconnected, so the name is
    // released here.
    QDBusConnection::disconnectFromBus(u"pelmora-test-dead-bus"_s);
}

#include "system_idle_host_test.moc"
