#include "app_core/services/host/deeplink_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

struct DeeplinkFixture {
    void serveReady()
    {
        hub.setHostHandler(QString::fromLatin1(kDeeplinkChannel),
                           [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
                               readyCalls << call.method;
                               co_return QVariant();
                           });
    }
    void hostSends(const QVariant& arguments)
    {
        pelmora::testing::waitFor(hub.invokeApp(QStringLiteral("main"), QString::fromLatin1(kDeeplinkChannel),
                                                QStringLiteral("urlOpened"), arguments));
    }
    void open(const QString& url) { hostSends(QVariantMap{{QStringLiteral("url"), url}}); }
    // Lets the ready notice in flight finish (its answer comes in a later Qt turn).
    bool waitForRetryArmed() { return QTest::qWaitFor([this] { return scheduler.pendingTimers() == 1; }, 5000); }

    platform::VirtualScheduler scheduler{1'700'000'000'000};
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, QStringLiteral("main")};
    rx::Container container{scheduler};
    QStringList lines;
    QStringList readyCalls;
    ChannelDeeplinkService service{endpoint, container,
                                   log::Logger(QStringLiteral("[Pelmora] "), [this](const QString& l) { lines << l; })};
};

} // namespace

TEST(DeeplinkServiceTest, EachLinkFillsItsProvider)
{
    struct Case {
        const char* url;
        bool unlock;
        std::optional<DeeplinkCreateRequest> create;
        std::optional<OauthCallback> oauth;
        const char* logged; // a line that must appear; null: nothing logged
    };
    const qint64 t = 1'700'000'000'000;
    const std::vector<Case> cases = {
        {"pelmora://unlock", true, {}, {}, "deeplink received: pelmora://unlock"},
        {"pelmora:unlock", true, {}, {}, "deeplink received: pelmora:unlock"},
        {"PELMORA://unlock", true, {}, {}, "deeplink received: "},
        {"pelmora://create?host=github.com&title=Git%20Hub", false,
         DeeplinkCreateRequest{QStringLiteral("github.com"), QStringLiteral("Git Hub"), t}, {}, "deeplink received: "},
        {"pelmora://oauth/dropbox?code=abc123&state=st%2B1", false, {},
         OauthCallback{QStringLiteral("dropbox"), QStringLiteral("abc123"), std::nullopt, t, QStringLiteral("st+1")},
         "deeplink received: "},
        {"pelmora://oauth/onedrive?error=access_denied", false, {},
         OauthCallback{QStringLiteral("onedrive"), std::nullopt, QStringLiteral("access_denied"), t},
         "deeplink received: "},
        {"pelmora://oauth", false, {}, {}, "oauth deeplink without provider: pelmora://oauth"},
        {"pelmora://frobnicate/x", false, {}, {}, "deeplink unknown op: frobnicate"},
        {"https://unlock", false, {}, {}, nullptr},
        {"pelmora://exa mple", false, {}, {}, nullptr}, // does not parse
    };
    for (const Case& c : cases) {
        DeeplinkFixture f;
        f.service.attach();
        f.open(QString::fromUtf8(c.url));
        EXPECT_EQ(f.container.read(deeplinkUnlockRequestedProvider), c.unlock ? t : 0) << c.url;
        EXPECT_EQ(f.container.read(deeplinkCreateRequestedProvider), c.create) << c.url;
        EXPECT_EQ(f.container.read(deeplinkOauthCallbackProvider), c.oauth) << c.url;
        if (c.logged) {
            EXPECT_TRUE(f.lines.join(QLatin1Char('\n')).contains(QString::fromUtf8(c.logged)))
                << c.url << ": " << f.lines.join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_TRUE(f.lines.filter(QStringLiteral("deeplink")).isEmpty()) << c.url;
        }
    }
}

TEST(DeeplinkServiceTest, MalformedCallsAreIgnoredAndQueriesNeverLogged)
{
    DeeplinkFixture f;
    f.service.attach();
    for (const QVariant& bad : {QVariant(), QVariant(QStringLiteral("pelmora://unlock")),
                                QVariant(QVariantMap{{QStringLiteral("url"), QString()}}),
                                QVariant(QVariantMap{{QStringLiteral("url"), 42}})})
        f.hostSends(bad);
    EXPECT_EQ(f.container.read(deeplinkUnlockRequestedProvider), 0);

    f.open(QStringLiteral("pelmora://oauth/dropbox?code=SECRETCODE&state=SECRETSTATE#frag"));
    ASSERT_TRUE(f.container.read(deeplinkOauthCallbackProvider));
    const QString logged = f.lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(logged.contains(QStringLiteral("pelmora://oauth/dropbox"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("SECRET"))) << logged.toStdString();
}

TEST(DeeplinkServiceTest, ANewerCallbackReplacesTheOlderAndIsToldApartByItsTime)
{
    DeeplinkFixture f;
    f.service.attach();
    f.open(QStringLiteral("pelmora://oauth/dropbox?code=one"));
    const auto first = f.container.read(deeplinkOauthCallbackProvider);
    f.scheduler.advance(5);
    f.open(QStringLiteral("pelmora://oauth/dropbox?code=one"));
    const auto second = f.container.read(deeplinkOauthCallbackProvider);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->code, first->code);
    EXPECT_EQ(second->receivedAt, first->receivedAt + 5);
}

TEST(DeeplinkServiceTest, AnUnservedReadyNoticeIsTriedFiveTimes200MsApartThenGivenUp)
{
    DeeplinkFixture f;
    f.service.attach();
    for (int tries = 1; tries < 5; ++tries) {
        ASSERT_TRUE(f.waitForRetryArmed()) << "no retry after try " << tries;
        f.scheduler.advance(199);
        ASSERT_EQ(f.scheduler.pendingTimers(), 1) << "retried early";
        f.scheduler.advance(1);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.lines.filter(QStringLiteral("given up")).isEmpty(); }, 5000));
    EXPECT_EQ(f.lines.filter(QStringLiteral("deeplink ready notice given up after 5 tries")).size(), 1);
    EXPECT_EQ(f.scheduler.pendingTimers(), 0);
}

TEST(DeeplinkServiceTest, TheReadyNoticeStopsOnceTheHostServesTheChannel)
{
    DeeplinkFixture f;
    f.service.attach();
    ASSERT_TRUE(f.waitForRetryArmed());
    f.serveReady();
    f.scheduler.advance(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.readyCalls.size() == 1; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(f.readyCalls, QStringList{QStringLiteral("ready")});
    EXPECT_EQ(f.scheduler.pendingTimers(), 0);
    EXPECT_TRUE(f.lines.filter(QStringLiteral("given up")).isEmpty());
}
