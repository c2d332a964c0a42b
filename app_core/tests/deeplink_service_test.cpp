/*
 * Checks how links opened by the host end up in the providers that the app reads. The host calls
 * urlOpened over the channel, and the service parses the link, logs it without its query and sets
 * the provider for unlock, create or OAuth, with the time of arrival. In the other direction
 * attach() sends a ready notice, repeated on the scheduler until the host serves the channel or
 * five tries have failed. Link times and retries use virtual time, while channel answers need real
 * turns of the Qt loop.
 */
#include "app_core/services/host/deeplink_service.h"

#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// A plain struct and not a gtest fixture, so that a test can build a fresh one for each case in a
// loop.
struct DeeplinkFixture {
    // Until this is called the host has no handler for the channel, and the ready notices fail.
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
        pelmora::testing::waitFor(hub.invokeApp(u"main"_s, QString::fromLatin1(kDeeplinkChannel),
                                                u"urlOpened"_s, arguments));
    }
    void open(const QString& url) { hostSends(QVariantMap{{u"url"_s, url}}); }
    // Lets the ready notice in flight finish (its answer comes in a later Qt turn).
    bool waitForRetryArmed() { return QTest::qWaitFor([this] { return scheduler.pendingTimers() == 1; }, 5000); }

    // Starts at a time other than zero, because 0 in the unlock provider means that no request has
    // come.
    platform::VirtualScheduler scheduler{1'700'000'000'000};
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    rx::Container container{scheduler};
    QStringList lines;
    QStringList readyCalls;
    ChannelDeeplinkService service{endpoint, container,
                                   log::Logger(u"[Pelmora] "_s, [this](const QString& l) { lines << l; })};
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
    // The scheduler's start time. No virtual time passes in this test, so each link received
    // carries exactly this value.
    const qint64 t = 1'700'000'000'000;
    // The scheme is matched without regard to case, and the operation is found with or without the
    // slashes. Query values arrive decoded: Git%20Hub becomes "Git Hub" and st%2B1 becomes "st+1".
    // An error from the OAuth provider still fills the callback, with the code left empty. Another
    // scheme or a link that does not parse is dropped without a log line.
    const std::vector<Case> cases = {
        {"pelmora://unlock", true, {}, {}, "deeplink received: pelmora://unlock"},
        {"pelmora:unlock", true, {}, {}, "deeplink received: pelmora:unlock"},
        {"PELMORA://unlock", true, {}, {}, "deeplink received: "},
        {"pelmora://create?host=github.com&title=Git%20Hub", false,
         DeeplinkCreateRequest{u"github.com"_s, u"Git Hub"_s, t}, {}, "deeplink received: "},
        {"pelmora://oauth/dropbox?code=abc123&state=st%2B1", false, {},
         OauthCallback{u"dropbox"_s, u"abc123"_s, std::nullopt, t, u"st+1"_s},
         "deeplink received: "},
        {"pelmora://oauth/onedrive?error=access_denied", false, {},
         OauthCallback{u"onedrive"_s, std::nullopt, u"access_denied"_s, t},
         "deeplink received: "},
        {"pelmora://oauth", false, {}, {}, "oauth deeplink without provider: pelmora://oauth"},
        {"pelmora://frobnicate/x", false, {}, {}, "deeplink unknown op: frobnicate"},
        {"https://unlock", false, {}, {}, nullptr},
        {"pelmora://exa mple", false, {}, {}, nullptr}, // does not parse
    };
    for (const Case& c : cases) {
        // A new fixture for each link, so a value set by one case cannot pass for the result of
        // the next.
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
            EXPECT_TRUE(f.lines.filter(u"deeplink"_s).isEmpty()) << c.url;
        }
    }
}

TEST(DeeplinkServiceTest, MalformedCallsAreIgnoredAndQueriesNeverLogged)
{
    DeeplinkFixture f;
    f.service.attach();
    // In turn: no arguments, a bare string where a map is expected, an empty link, and a number in
    // place of the link.
    for (const QVariant& bad : {QVariant(), QVariant(u"pelmora://unlock"_s),
                                QVariant(QVariantMap{{u"url"_s, QString()}}),
                                QVariant(QVariantMap{{u"url"_s, 42}})})
        f.hostSends(bad);
    EXPECT_EQ(f.container.read(deeplinkUnlockRequestedProvider), 0);

    f.open(u"pelmora://oauth/dropbox?code=SECRETCODE&state=SECRETSTATE#frag"_s);
    ASSERT_TRUE(f.container.read(deeplinkOauthCallbackProvider));
    const QString logged = f.lines.join(QLatin1Char('\n'));
    // The link has to be in the log at all, or the absence of its secrets below would prove
    // nothing.
    EXPECT_TRUE(logged.contains(u"pelmora://oauth/dropbox"_s)) << logged.toStdString();
    EXPECT_FALSE(logged.contains(u"SECRET"_s)) << logged.toStdString();
}

TEST(DeeplinkServiceTest, ANewerCallbackReplacesTheOlderAndIsToldApartByItsTime)
{
    DeeplinkFixture f;
    f.service.attach();
    f.open(u"pelmora://oauth/dropbox?code=one"_s);
    const auto first = f.container.read(deeplinkOauthCallbackProvider);
    // The two links are equal in every character, so these 5 ms are the one thing that tells the
    // second callback from the first.
    f.scheduler.advance(5);
    f.open(u"pelmora://oauth/dropbox?code=one"_s);
    const auto second = f.container.read(deeplinkOauthCallbackProvider);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->code, first->code);
    EXPECT_EQ(second->receivedAt, first->receivedAt + 5);
}

TEST(DeeplinkServiceTest, AnUnservedReadyNoticeIsTriedFiveTimes200MsApartThenGivenUp)
{
    DeeplinkFixture f;
    f.service.attach();
    // Tries one to four each leave a retry timer behind. The fourth pass of the loop sets off the
    // fifth try, which arms no other.
    for (int tries = 1; tries < 5; ++tries) {
        ASSERT_TRUE(f.waitForRetryArmed()) << "no retry after try " << tries;
        f.scheduler.advance(199);
        ASSERT_EQ(f.scheduler.pendingTimers(), 1) << "retried early";
        f.scheduler.advance(1);
    }
    // The answer to the fifth try comes in a later Qt turn, so the test waits for the log line in
    // real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.lines.filter(u"given up"_s).isEmpty(); }, 5000));
    EXPECT_EQ(f.lines.filter(u"deeplink ready notice given up after 5 tries"_s).size(), 1);
    EXPECT_EQ(f.scheduler.pendingTimers(), 0);
}

TEST(DeeplinkServiceTest, TheReadyNoticeStopsOnceTheHostServesTheChannel)
{
    DeeplinkFixture f;
    f.service.attach();
    // The first try has failed by now, so the handler below is met by the second one, 200 ms
    // later.
    ASSERT_TRUE(f.waitForRetryArmed());
    f.serveReady();
    f.scheduler.advance(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.readyCalls.size() == 1; }, 5000));
    // Gives the answer time to arrive, so that a further notice or a new retry timer would show in
    // the checks below.
    QTest::qWait(20);
    EXPECT_EQ(f.readyCalls, QStringList{u"ready"_s});
    EXPECT_EQ(f.scheduler.pendingTimers(), 0);
    EXPECT_TRUE(f.lines.filter(u"given up"_s).isEmpty());
}
