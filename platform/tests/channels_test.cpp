/*
 * Tests method calls between a host and named app instances that share one hub. Calls go both
 * ways: a MethodChannel on an endpoint reaches a handler set on the hub, and invokeApp reaches a
 * handler set for one instance. A typical test registers coroutine handlers, makes a call and
 * blocks in wait(), which runs the event loop until the task ends.
 */
#include "platform/channels/method_channel.h"

#include "platform/testing/wait.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora::channels;

namespace {

template<typename T>
T wait(QCoro::Task<T> task)
{
    // Rethrows the task's failure here, which the try blocks and EXPECT_THROW rely on; a task that
    // hangs ends in std::runtime_error after the default 30000 ms.
    return pelmora::testing::waitFor(std::move(task));
}

class ChannelsTest : public ::testing::Test {
protected:
    // Declared before the endpoints that refer to it, so it is built first and destroyed last.
    ChannelHub hub;
    Endpoint main{hub, u"main"_s};
    Endpoint qa{hub, u"qa"_s};
};

} // namespace

TEST_F(ChannelsTest, UnregisteredChannelAndPlatformErrorAreDistinct)
{
    hub.setHostHandler(u"x.fails"_s, [](MethodCall) -> QCoro::Task<QVariant> {
        throw PlatformError(u"denied"_s, u"no access"_s, 42);
        // Unreachable, but it makes the lambda a coroutine, so the exception is stored in the task
        // instead of leaving the handler call directly.
        co_return {};
    });

    MethodChannel missing(main, u"x.missing"_s);
    try {
        wait(missing.invokeMethod(u"get"_s));
        FAIL() << "expected ChannelNotRegistered";
    } catch (const ChannelNotRegistered& e) {
        EXPECT_EQ(e.channel(), u"x.missing"_s);
        EXPECT_EQ(e.method(), u"get"_s);
    }

    MethodChannel failing(main, u"x.fails"_s);
    try {
        wait(failing.invokeMethod(u"get"_s));
        FAIL() << "expected PlatformError";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), u"denied"_s);
        EXPECT_EQ(e.message(), u"no access"_s);
        EXPECT_EQ(e.details().toInt(), 42);
        EXPECT_EQ(e.toString(), u"PlatformException(denied, no access, 42)"_s);
    }
}

TEST_F(ChannelsTest, CallsCompleteInALaterTurnAndCarryTheCaller)
{
    QString seenCaller;
    hub.setHostHandler(u"x.echo"_s, [&](MethodCall call) -> QCoro::Task<QVariant> {
        seenCaller = call.instance;
        co_return QVariantList{call.method, call.arguments};
    });
    MethodChannel echo(qa, u"x.echo"_s);
    auto task = echo.invokeMethod(u"ping"_s, u"hi"_s);
    EXPECT_FALSE(task.isReady()) << "a channel call must not complete in the caller's turn";
    // Shows that the handler itself has not started, not just that its answer is outstanding.
    EXPECT_TRUE(seenCaller.isEmpty());
    const QVariantList answer = wait(std::move(task)).toList();
    EXPECT_EQ(seenCaller, u"qa"_s);
    EXPECT_EQ(answer, (QVariantList{u"ping"_s, u"hi"_s}));
}

TEST_F(ChannelsTest, HostCallsReachTheRightInstance)
{
    QStringList received;
    // The channel object is a temporary, so the handler has to stay registered after it is
    // destroyed.
    MethodChannel(main, u"x.events"_s).setMethodCallHandler([&](MethodCall call) -> QCoro::Task<QVariant> {
        received << u"main:"_s + call.method;
        co_return u"from main"_s;
    });
    MethodChannel(qa, u"x.events"_s).setMethodCallHandler([&](MethodCall call) -> QCoro::Task<QVariant> {
        received << u"qa:"_s + call.method;
        co_return u"from qa"_s;
    });

    EXPECT_EQ(wait(hub.invokeApp(u"qa"_s, u"x.events"_s, u"shown"_s)).toString(),
              u"from qa"_s);
    EXPECT_EQ(wait(hub.invokeApp(u"main"_s, u"x.events"_s, u"relock"_s))
                  .toString(),
              u"from main"_s);
    EXPECT_EQ(received, (QStringList{u"qa:shown"_s, u"main:relock"_s}));

    // Two ways to miss: qa exists but has no handler for x.other, and no endpoint is named nobody.
    EXPECT_THROW(wait(hub.invokeApp(u"qa"_s, u"x.other"_s, u"m"_s)),
                 ChannelNotRegistered);
    EXPECT_THROW(wait(hub.invokeApp(u"nobody"_s, u"x.events"_s, u"m"_s)),
                 ChannelNotRegistered);
}

TEST_F(ChannelsTest, PayloadRoundTripKeepsEveryType)
{
    hub.setHostHandler(u"x.echo"_s, [](MethodCall call) -> QCoro::Task<QVariant> {
        co_return call.arguments;
    });
    // The integer needs more than 32 bits. The byte array starts with a zero byte, so its length
    // of 3 is passed explicitly; otherwise the constructor would stop there and give an empty
    // array.
    const QVariantMap payload{
        {u"null"_s, QVariant()},
        {u"bool"_s, true},
        {u"int"_s, QVariant::fromValue<qint64>(-(qint64(1) << 40))},
        {u"double"_s, 2.5},
        {u"text"_s, u"已复制"_s},
        {u"bytes"_s, QByteArray("\x00\xff\x10", 3)},
        {u"list"_s, QVariantList{1, u"a"_s, QVariantMap{{u"k"_s, false}}}},
    };
    const QVariantMap back = wait(MethodChannel(main, u"x.echo"_s).invokeMethod(u"m"_s, payload)).toMap();
    // A missing key would also read as null below, so the matching count of 7 is what shows that
    // the null entry came back.
    ASSERT_EQ(back.size(), payload.size());
    EXPECT_TRUE(back.value(u"null"_s).isNull());
    EXPECT_EQ(back.value(u"bool"_s).typeId(), QMetaType::Bool);
    EXPECT_EQ(back.value(u"int"_s).toLongLong(), -(qint64(1) << 40));
    EXPECT_EQ(back.value(u"double"_s).toDouble(), 2.5);
    EXPECT_EQ(back.value(u"text"_s).toString(), u"已复制"_s);
    EXPECT_EQ(back.value(u"bytes"_s).toByteArray(), QByteArray("\x00\xff\x10", 3));
    const QVariantList list = back.value(u"list"_s).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong) << "integers travel as 64-bit";
    EXPECT_EQ(list[2].toMap().value(u"k"_s).toBool(), false);
}

TEST_F(ChannelsTest, UnsupportedPayloadTypesAreRefused)
{
    hub.setHostHandler(u"x.echo"_s, [](MethodCall call) -> QCoro::Task<QVariant> { co_return call.arguments; });
    MethodChannel ch(main, u"x.echo"_s);
    EXPECT_THROW(wait(ch.invokeMethod(u"m"_s, QDateTime::currentDateTime())), UnsupportedPayload);
    // The QUrl sits inside a list, so the check has to reach nested values too.
    EXPECT_THROW(wait(ch.invokeMethod(u"m"_s, QVariantList{QUrl(u"https://a"_s)})),
                 UnsupportedPayload);
}

TEST_F(ChannelsTest, InstanceNamesAreUnique)
{
    EXPECT_THROW(Endpoint(hub, u"main"_s), std::logic_error);
}

TEST(ChannelHubLifetime, CallsInFlightWhenTheHubGoesFailAsNotRegistered)
{
    auto hub = std::make_unique<ChannelHub>();
    // Outlives the hub, which is reset below, so its destructor runs with the hub already gone.
    Endpoint app(*hub, u"main"_s);
    // Would succeed if it ran, so the exceptions expected below come from losing the hub and not
    // from the handler.
    const auto answer = [](MethodCall) -> QCoro::Task<QVariant> { co_return QVariant(1); };
    hub->setHostHandler(u"x.host"_s, answer);
    app.setHandler(u"x.app"_s, answer);

    QCoro::Task<QVariant> toHost = hub->invokeHost(u"main"_s, u"x.host"_s,
                                                   u"get"_s, {});
    QCoro::Task<QVariant> toApp = hub->invokeApp(u"main"_s, u"x.app"_s, u"get"_s);
    hub.reset(); // both calls are waiting for the next turn

    EXPECT_THROW(wait(std::move(toHost)), ChannelNotRegistered);
    EXPECT_THROW(wait(std::move(toApp)), ChannelNotRegistered);
}
