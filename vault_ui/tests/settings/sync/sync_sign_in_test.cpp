// Dropbox sign-in from the sync settings page.
#include "vault_ui/tests/settings/sync/sync_page_fixture.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::SyncPageFixture;

// Dropbox sign-in from the page: what a callback link, a failing launcher and
// leaving the page do to the core's pending sign-in and to the banner.
class SyncSignInTest : public SyncPageFixture {
protected:
    void SetUp() override
    {
        SyncPageFixture::SetUp();
        installLinkLauncher(&window, [this](const QUrl& url) {
            opened << url.toString();
            if (launcherThrows)
                throw std::runtime_error("no browser to hand the address to");
            return launcherOpens;
        });
        click(u"backend-dropbox"_s);
    }
    void link(std::optional<QString> code, std::optional<QString> error, const char* provider = "dropbox",
              QString state = u"s1"_s)
    {
        container->set(deeplinkOauthCallbackProvider,
                       std::optional<OauthCallback>(OauthCallback{QString::fromLatin1(provider), std::move(code),
                                                                  std::move(error), ++linkTime, std::move(state)}));
        settle();
    }

    // The toast that replaced the one on screen, once the exit motion ran.
    bool toastShows(const QString& text)
    {
        for (int i = 0; i < 40 && toastText() != text; ++i) {
            clock.advance(50);
            settle();
        }
        return toastText() == text;
    }

    QStringList opened;
    bool launcherThrows = false;
    bool launcherOpens = true;
    qint64 linkTime = 1000;
};

TEST_F(SyncSignInTest, AnErrorLinkEndsTheSignInWithItsToastAlone)
{
    click(u"connectDropbox"_s);
    ASSERT_TRUE(sync->signIn.has_value()) << sync->calls.join(u',').toStdString();
    EXPECT_NE(live(u"authFallback"_s), nullptr);

    link(u"c"_s, u"access_denied"_s);
    waitIdle();
    EXPECT_TRUE(toastShows(u"Authorization cancelled"_s)) << toastText().toStdString();
    EXPECT_EQ(page->errorText(), std::nullopt) << "the banner repeats the cancel: " << banner().toStdString();
    EXPECT_EQ(live(u"authFallback"_s), nullptr);
    EXPECT_FALSE(page->isBusy());

    // A wait that fails on its own still ends in the banner.
    click(u"connectDropbox"_s);
    ASSERT_TRUE(sync->signIn.has_value());
    sync->endSignIn();
    waitIdle();
    EXPECT_FALSE(banner().isEmpty());
}

// The wait ends with a failure of its own while an error link is judged: the
// link's toast does not stand for it, so the banner tells it.
TEST_F(SyncSignInTest, AWaitFailingForAnotherReasonThanTheErrorLinkEndsInTheBanner)
{
    sync->errorLinkEndsWaitWith = "the dropbox sign-in timed out: connect the account again";
    click(u"connectDropbox"_s);
    ASSERT_TRUE(sync->signIn.has_value());
    link(std::nullopt, u"access_denied"_s);
    waitIdle();
    EXPECT_TRUE(toastShows(u"Authorization cancelled"_s)) << toastText().toStdString();
    EXPECT_FALSE(banner().isEmpty()) << "the wait's own failure was taken for the link's";
}

// A stray link the core refuses tells nothing about the real sign-in: when
// that fails later, the banner says so.
TEST_F(SyncSignInTest, ARefusedStrayLinkLeavesTheRealFailureToTheBanner)
{
    for (const bool cancelLink : {true, false}) {
        SCOPED_TRACE(cancelLink ? "cancel link" : "code link");
        click(u"connectDropbox"_s);
        ASSERT_TRUE(sync->signIn.has_value());
        link(cancelLink ? std::nullopt : std::optional<QString>(u"stray-code"_s),
             cancelLink ? std::optional<QString>(u"access_denied"_s) : std::nullopt, "dropbox", u"forged"_s);
        settle();
        ASSERT_TRUE(sync->signIn.has_value()) << "the refused link ended the sign-in";
        EXPECT_TRUE(page->isBusy());
        sync->endSignIn();
        waitIdle();
        EXPECT_FALSE(banner().isEmpty()) << "the failed sign-in showed nothing";
    }
}

// The page closes after the core started a sign-in and before the wait
// began: the sign-in is cancelled all the same; a cancel that fails is logged.
TEST_F(SyncSignInTest, ClosingThePageBeforeTheWaitCancelsTheSignIn)
{
    async::Completer<void> gate;
    sync->startGate = gate;
    sync->cancelFails = true;
    click(u"connectDropbox"_s);
    EXPECT_TRUE(sync->calls.contains(u"dropbox-start"_s));
    delete page;
    page = nullptr;
    settle();
    gate.complete();
    settle();
    EXPECT_TRUE(sync->calls.contains(u"dropbox-cancel"_s)) << sync->calls.join(u',').toStdString();
    EXPECT_FALSE(sync->calls.contains(u"dropbox-wait"_s));
    EXPECT_TRUE(logged.filter(u"Sign-in cancel failed"_s).size() == 1) << logged.join(u'\n').toStdString();
}

TEST_F(SyncSignInTest, LeavingThePageCancelsThePendingSignIn)
{
    click(u"connectDropbox"_s);
    ASSERT_TRUE(sync->signIn.has_value());
    EXPECT_FALSE(sync->calls.contains(u"dropbox-cancel"_s));
    delete page;
    page = nullptr;
    settle();
    EXPECT_TRUE(sync->calls.contains(u"dropbox-cancel"_s)) << sync->calls.join(u',').toStdString();
    EXPECT_FALSE(sync->signIn.has_value()) << "the core still waits for the sign-in";
}

TEST_F(SyncSignInTest, AFailingLauncherEndsTheActionButOneThatOpensNothingWaits)
{
    launcherThrows = true;
    click(u"connectDropbox"_s);
    waitIdle();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(banner().isEmpty());
    EXPECT_FALSE(sync->calls.contains(u"dropbox-wait"_s)) << "waited after the launcher failed";
    EXPECT_FALSE(sync->calls.contains(u"dropbox-cancel"_s));
    EXPECT_NE(live(u"authFallback"_s), nullptr) << "the address stays to be copied";

    // The sign-in can still be finished through the link.
    link(u"code-1"_s, std::nullopt);
    EXPECT_TRUE(toastShows(u"Dropbox authorization complete"_s)) << toastText().toStdString();

    launcherThrows = false;
    launcherOpens = false;
    sync->calls.clear();
    click(u"connectDropbox"_s);
    EXPECT_TRUE(sync->calls.contains(u"dropbox-wait"_s)) << sync->calls.join(u',').toStdString();
    EXPECT_TRUE(page->isBusy());
    link(u"code-2"_s, std::nullopt);
    waitIdle();
    EXPECT_EQ(page->errorText(), std::nullopt);
}

} // namespace
} // namespace pelmora::ui
