#include "platform/channels/method_channel.h"

#include "platform/testing/wait.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

using namespace pelmora::channels;

namespace {

template<typename T>
T wait(QCoro::Task<T> task)
{
    return pelmora::testing::waitFor(std::move(task));
}

class ChannelsTest : public ::testing::Test {
protected:
    ChannelHub hub;
    Endpoint main{hub, QStringLiteral("main")};
    Endpoint qa{hub, QStringLiteral("qa")};
};

} // namespace

TEST_F(ChannelsTest, UnregisteredChannelAndPlatformErrorAreDistinct)
{
    hub.setHostHandler(QStringLiteral("x.fails"), [](MethodCall) -> QCoro::Task<QVariant> {
        throw PlatformError(QStringLiteral("denied"), QStringLiteral("no access"), 42);
        co_return {};
    });

    MethodChannel missing(main, QStringLiteral("x.missing"));
    try {
        wait(missing.invokeMethod(QStringLiteral("get")));
        FAIL() << "expected ChannelNotRegistered";
    } catch (const ChannelNotRegistered& e) {
        EXPECT_EQ(e.channel(), QStringLiteral("x.missing"));
        EXPECT_EQ(e.method(), QStringLiteral("get"));
    }

    MethodChannel failing(main, QStringLiteral("x.fails"));
    try {
        wait(failing.invokeMethod(QStringLiteral("get")));
        FAIL() << "expected PlatformError";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("denied"));
        EXPECT_EQ(e.message(), QStringLiteral("no access"));
        EXPECT_EQ(e.details().toInt(), 42);
        EXPECT_EQ(e.toString(), QStringLiteral("PlatformException(denied, no access, 42)"));
    }
}

TEST_F(ChannelsTest, CallsCompleteInALaterTurnAndCarryTheCaller)
{
    QString seenCaller;
    hub.setHostHandler(QStringLiteral("x.echo"), [&](MethodCall call) -> QCoro::Task<QVariant> {
        seenCaller = call.instance;
        co_return QVariantList{call.method, call.arguments};
    });
    MethodChannel echo(qa, QStringLiteral("x.echo"));
    auto task = echo.invokeMethod(QStringLiteral("ping"), QStringLiteral("hi"));
    EXPECT_FALSE(task.isReady()) << "a channel call must not complete in the caller's turn";
    EXPECT_TRUE(seenCaller.isEmpty());
    const QVariantList answer = wait(std::move(task)).toList();
    EXPECT_EQ(seenCaller, QStringLiteral("qa"));
    EXPECT_EQ(answer, (QVariantList{QStringLiteral("ping"), QStringLiteral("hi")}));
}

TEST_F(ChannelsTest, HostCallsReachTheRightInstance)
{
    QStringList received;
    MethodChannel(main, QStringLiteral("x.events")).setMethodCallHandler([&](MethodCall call) -> QCoro::Task<QVariant> {
        received << QStringLiteral("main:") + call.method;
        co_return QStringLiteral("from main");
    });
    MethodChannel(qa, QStringLiteral("x.events")).setMethodCallHandler([&](MethodCall call) -> QCoro::Task<QVariant> {
        received << QStringLiteral("qa:") + call.method;
        co_return QStringLiteral("from qa");
    });

    EXPECT_EQ(wait(hub.invokeApp(QStringLiteral("qa"), QStringLiteral("x.events"), QStringLiteral("shown"))).toString(),
              QStringLiteral("from qa"));
    EXPECT_EQ(wait(hub.invokeApp(QStringLiteral("main"), QStringLiteral("x.events"), QStringLiteral("relock")))
                  .toString(),
              QStringLiteral("from main"));
    EXPECT_EQ(received, (QStringList{QStringLiteral("qa:shown"), QStringLiteral("main:relock")}));

    EXPECT_THROW(wait(hub.invokeApp(QStringLiteral("qa"), QStringLiteral("x.other"), QStringLiteral("m"))),
                 ChannelNotRegistered);
    EXPECT_THROW(wait(hub.invokeApp(QStringLiteral("nobody"), QStringLiteral("x.events"), QStringLiteral("m"))),
                 ChannelNotRegistered);
}

TEST_F(ChannelsTest, PayloadRoundTripKeepsEveryType)
{
    hub.setHostHandler(QStringLiteral("x.echo"), [](MethodCall call) -> QCoro::Task<QVariant> {
        co_return call.arguments;
    });
    const QVariantMap payload{
        {QStringLiteral("null"), QVariant()},
        {QStringLiteral("bool"), true},
        {QStringLiteral("int"), QVariant::fromValue<qint64>(-(qint64(1) << 40))},
        {QStringLiteral("double"), 2.5},
        {QStringLiteral("text"), QStringLiteral("已复制")},
        {QStringLiteral("bytes"), QByteArray("\x00\xff\x10", 3)},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("a"), QVariantMap{{QStringLiteral("k"), false}}}},
    };
    const QVariantMap back = wait(MethodChannel(main, QStringLiteral("x.echo")).invokeMethod(QStringLiteral("m"), payload)).toMap();
    ASSERT_EQ(back.size(), payload.size());
    EXPECT_TRUE(back.value(QStringLiteral("null")).isNull());
    EXPECT_EQ(back.value(QStringLiteral("bool")).typeId(), QMetaType::Bool);
    EXPECT_EQ(back.value(QStringLiteral("int")).toLongLong(), -(qint64(1) << 40));
    EXPECT_EQ(back.value(QStringLiteral("double")).toDouble(), 2.5);
    EXPECT_EQ(back.value(QStringLiteral("text")).toString(), QStringLiteral("已复制"));
    EXPECT_EQ(back.value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x00\xff\x10", 3));
    const QVariantList list = back.value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong) << "integers travel as 64-bit";
    EXPECT_EQ(list[2].toMap().value(QStringLiteral("k")).toBool(), false);
}

TEST_F(ChannelsTest, UnsupportedPayloadTypesAreRefused)
{
    hub.setHostHandler(QStringLiteral("x.echo"), [](MethodCall call) -> QCoro::Task<QVariant> { co_return call.arguments; });
    MethodChannel ch(main, QStringLiteral("x.echo"));
    EXPECT_THROW(wait(ch.invokeMethod(QStringLiteral("m"), QDateTime::currentDateTime())), UnsupportedPayload);
    EXPECT_THROW(wait(ch.invokeMethod(QStringLiteral("m"), QVariantList{QUrl(QStringLiteral("https://a"))})),
                 UnsupportedPayload);
}

TEST_F(ChannelsTest, InstanceNamesAreUnique)
{
    EXPECT_THROW(Endpoint(hub, QStringLiteral("main")), std::logic_error);
}

TEST(ChannelHubLifetime, CallsInFlightWhenTheHubGoesFailAsNotRegistered)
{
    auto hub = std::make_unique<ChannelHub>();
    Endpoint app(*hub, QStringLiteral("main"));
    const auto answer = [](MethodCall) -> QCoro::Task<QVariant> { co_return QVariant(1); };
    hub->setHostHandler(QStringLiteral("x.host"), answer);
    app.setHandler(QStringLiteral("x.app"), answer);

    QCoro::Task<QVariant> toHost = hub->invokeHost(QStringLiteral("main"), QStringLiteral("x.host"),
                                                   QStringLiteral("get"), {});
    QCoro::Task<QVariant> toApp = hub->invokeApp(QStringLiteral("main"), QStringLiteral("x.app"), QStringLiteral("get"));
    hub.reset(); // both calls are waiting for the next turn

    EXPECT_THROW(wait(std::move(toHost)), ChannelNotRegistered);
    EXPECT_THROW(wait(std::move(toApp)), ChannelNotRegistered);
}
