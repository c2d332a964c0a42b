// The app and browser tab in front: ranking, tab origins and the extension banner.

#include "vault_ui/tests/quick_access/qa_dialog_fixture.h"

#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

using testing::QuickAccessDialogTest;
using testing::solidPng;

// The look-alike is the newer item, so the plain ranking would put it first and Enter would copy
// "pw-evil". The tab is on gist.github.com, a sub-domain of the hub item's github.com, which lifts
// that item to the top. "github.com.evil.io" merely begins with the same text and gets no lift.
TEST_F(QuickAccessDialogTest, TheBrowserTabsSiteComesFirstButALookAlikeHostDoesNot)
{
    add(u"lookalike"_s, u"Evil"_s, u"pw-evil"_s,
        {u"https://github.com.evil.io"_s}, 0);
    add(u"hub"_s, u"GitHub"_s, u"pw-hub"_s,
        {u"https://github.com/login"_s}, 5000);
    // Both values are set before `open()`, as if the host had already named the app. The origin is
    // a bare host here, not a url.
    container.set(qaFrontmostAppProvider, ForegroundApp{u"firefox"_s, u"Firefox"_s, {}});
    container.set(qaBrowserOriginProvider, std::optional<QString>(u"gist.github.com"_s));
    open();
    press(search(), Qt::Key_Return);
    // Enter copies the first item's password and closes the panel. The wait runs real events until
    // it is closed, and the clipboard is read after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), u"pw-hub"_s);
}

// Builds the reply the host would give to a capture. Without an icon the key is left out
// altogether rather than sent with empty bytes.
QVariantMap capturedApp(const QString& identity, const QString& name, const QByteArray& icon = {})
{
    QVariantMap app{{u"identity"_s, identity}, {u"name"_s, name}};
    if (!icon.isEmpty())
        app.insert(u"iconPng"_s, icon);
    return app;
}

// The ledger item is five seconds older, so it can be first only through the captured app: "Acme
// Ledger" shares the word "ledger" with the title "Ledger books".
TEST_F(QuickAccessDialogTest, WithoutAnAppFromTheHostThePanelAsksWhichIsInFrontAndShowsItsIcon)
{
    add(u"other"_s, u"Other"_s, u"pw-other"_s, {}, 0);
    add(u"ledger"_s, u"Ledger books"_s, u"pw-ledger"_s, {}, 5000);
    captureAnswer = capturedApp(u"acme-ledger"_s, u"Acme Ledger"_s, solidPng(Qt::red));
    open();
    // Comparing the whole list also proves that the host was asked exactly once.
    ASSERT_EQ(captures, QStringList{u"capture"_s});
    const std::optional<ForegroundApp> front = container.read(qaFrontmostAppProvider);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->name, u"Acme Ledger"_s);
    EXPECT_TRUE(autofill->askedBrowsers.isEmpty()) << "not a browser: no tab to ask about";

    // The header row carries the app's 14 px icon, 18 px in and centred on its 28 px row.
    QWidget* list = window.findChild<QWidget*>(u"qaList"_s);
    ASSERT_NE(list, nullptr);
    const QImage shot = list->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // The icon spans x 18 to 32, so 25 is its middle. `pixel` counts device pixels, hence the
    // factor: at a ratio of 2 the sample is taken at (50, 34).
    EXPECT_EQ(QColor(shot.pixel(int(25 * dpr), int(17 * dpr))), QColor(Qt::red));
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), u"pw-ledger"_s) << "the app's item comes first";
}

// Both cases must end in the order by age, with the newer "other" first. In the first the host has
// already named Terminal, so the waiting capture answer must never be asked for. In the second the
// host is asked and replies with an empty map, which has to leave the provider without an app.
TEST_F(QuickAccessDialogTest, AnAppNamedByTheHostOrNoneCapturedLeavesThePlainRanking)
{
    add(u"other"_s, u"Other"_s, u"pw-other"_s, {}, 0);
    add(u"ledger"_s, u"Ledger books"_s, u"pw-ledger"_s, {}, 5000);
    struct Case {
        const char* label;
        std::optional<ForegroundApp> fromHost;
        QVariant captured;
        QStringList expectedCaptures;
    };
    const Case cases[] = {
        {"named by the host", ForegroundApp{u"terminal"_s, u"Terminal"_s, {}},
         capturedApp(u"acme-ledger"_s, u"Acme Ledger"_s), {}},
        {"nothing in front", std::nullopt, QVariantMap{}, {u"capture"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        captures.clear();
        // Set anew for each case. Terminal left over from the first case would count as an app
        // named by the host and keep the second from capturing.
        container.set(qaFrontmostAppProvider, c.fromHost);
        captureAnswer = c.captured;
        open();
        EXPECT_EQ(captures, c.expectedCaptures);
        EXPECT_EQ(container.read(qaFrontmostAppProvider).has_value(), c.fromHost.has_value());
        press(search(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
        EXPECT_EQ(clipboardText(), u"pw-other"_s);
    }
}

// Covers the whole path: the capture gives an identity, the identity gives a browser, the browser
// is asked for its tab, and the tab's host picks the item. The mail item is the older one, so
// without that host "pw-other" would be copied.
TEST_F(QuickAccessDialogTest, ACapturedBrowserIsAskedForItsTabAndThatSiteComesFirst)
{
    add(u"other"_s, u"Other"_s, u"pw-other"_s, {}, 0);
    add(u"mail"_s, u"Mail"_s, u"pw-mail"_s,
        {u"https://mail.example.com/login"_s}, 5000);
    container.set(qaBrowserOriginProvider, std::optional<QString>(u"stale.example"_s)); // an earlier panel's
    captureAnswer = capturedApp(u"org.mozilla.firefox"_s, u"Firefox"_s);
    // Mixed case, a path and a query are there on purpose: the stored host must come out as plain
    // "mail.example.com".
    autofill->origin = u"https://Mail.Example.com/inbox?x=1"_s;
    open();
    // The extension is asked by the short browser name, not by the captured identity
    // "org.mozilla.firefox".
    EXPECT_EQ(autofill->askedBrowsers, QStringList{u"firefox"_s});
    EXPECT_EQ(container.read(qaBrowserOriginProvider), std::optional<QString>(u"mail.example.com"_s));
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), u"pw-mail"_s);

    // No answer from the extension: the earlier panel's host does not stay.
    container.set(qaFrontmostAppProvider, std::optional<ForegroundApp>());
    autofill->origin.reset();
    open();
    EXPECT_EQ(autofill->askedBrowsers.size(), 2);
    EXPECT_EQ(container.read(qaBrowserOriginProvider), std::nullopt);
}

// The expected texts for one language. The dialog's message is compared at its start and end only,
// so the wording in between can change without touching this test.
struct BannerTexts {
    bool zh;
    const char16_t* banner;
    const char16_t* button;
    const char16_t* title;
    const char16_t* confirm;
    const char16_t* cancel;
    const char16_t* messageStart;
    const char16_t* messageEnd;
};

TEST_F(QuickAccessDialogTest, ExtensionBannerNamesTheBrowsersLeftToSetUpAndOpensTheGuide)
{
    // The first flag says installed, the second says set up. Edge drops out because it is set up
    // and Safari because it takes no extension, which leaves Chrome and Firefox. No app is in
    // front, so both are named, joined by " / ".
    statuses = {{BrowserKind::chrome, true, false},
                {BrowserKind::safari, true, false},
                {BrowserKind::firefox, true, false},
                {BrowserKind::edge, true, true}};
    const BannerTexts cases[] = {
        {false, u"Install the Pelmora extension to autofill passwords in Google Chrome / Firefox", u"Setup guide",
         u"Install the Pelmora extension in Google Chrome / Firefox", u"Got it", u"Later",
         u"Two steps:\n\n1. In Pelmora open Settings → macOS setup → Browser extension and\n   click \"Set up\"",
         u"Safari uses system AutoFill and needs no extension.\n\nThe extension is still under review in the browser "
         u"stores — once it is listed you can search for it there."},
        {true, u"安装岚匣扩展以在 Google Chrome / Firefox 中自动填充密码", u"查看安装指南",
         u"在 Google Chrome / Firefox 安装岚匣扩展", u"知道了", u"稍后再说",
         u"两步操作:\n\n1. 打开岚匣「设置 → macOS 设置 → 浏览器扩展」,点「配置」\n   完成本机通道配置",
         u"Safari 走系统自动填充,不需要装扩展。\n\n扩展仍在浏览器商店审核中,上架后即可直接搜索安装。"},
    };
    for (const BannerTexts& c : cases) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        // The language is switched before the panel opens, so the banner and the guide are built
        // with it.
        setZh(c.zh);
        open();
        QWidget* banner = named<QWidget>("qaExtensionBanner");
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->accessibleName(), QString::fromUtf16(c.banner));
        // The lists start under it.
        EXPECT_GE(named<QWidget>("qaList")->geometry().top(), banner->geometry().bottom());
        ZavixButton* guide = named<ZavixButton>("qaSetupGuide");
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(guide->label(), QString::fromUtf16(c.button));
        // Taken after opening, because opening the panel reads the statuses too. Only reads caused
        // by the guide can raise the count above this.
        const int readsBefore = statusReads;
        click(guide);
        ConfirmDialog* dialog = window.findChild<ConfirmDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->accessibleName(), QString::fromUtf16(c.title));
        EXPECT_TRUE(dialog->accessibleDescription().startsWith(QString::fromUtf16(c.messageStart)));
        EXPECT_TRUE(dialog->accessibleDescription().endsWith(QString::fromUtf16(c.messageEnd)));
        EXPECT_EQ(dialog->confirmButton()->label(), QString::fromUtf16(c.confirm));
        EXPECT_EQ(dialog->cancelButton()->label(), QString::fromUtf16(c.cancel));
        // Even "Later" leads to a new read, and it closes the guide alone, not the panel.
        click(dialog->cancelButton());
        EXPECT_GT(statusReads, readsBefore) << "the statuses are read again after the guide";
        EXPECT_TRUE(isOpen());
        QuickAccessDialog::close(&window);
        settle();
    }
}

// Follows one open panel through three states: Safari in front gives no banner, Chrome in front
// gives one, and Chrome once set up gives none again.
TEST_F(QuickAccessDialogTest, ExtensionBannerFollowsTheBrowserInFrontAndGoesOnceSetUp)
{
    statuses = {{BrowserKind::chrome, true, false}, {BrowserKind::firefox, true, false}};
    container.set(qaFrontmostAppProvider, ForegroundApp{u"com.apple.Safari"_s, u"Safari"_s, {}});
    open();
    EXPECT_EQ(named<QWidget>("qaExtensionBanner"), nullptr) << "Safari in front";

    // The host reports another app while the panel is open.
    container.set(qaFrontmostAppProvider, ForegroundApp{u"chrome.exe"_s, u"Chrome"_s, {}});
    settle();
    QWidget* banner = named<QWidget>("qaExtensionBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->accessibleName(), u"Install the Pelmora extension to autofill passwords in Google Chrome"_s);

    // Set up meanwhile; "Got it" reads the statuses again and the banner goes.
    click(named<ZavixButton>("qaSetupGuide"));
    // Changed while the guide is open, so that the read after "Got it" is the one that finds
    // Chrome set up. Firefox still lacks the extension, yet the banner goes because Chrome is the
    // browser in front.
    statuses = {{BrowserKind::chrome, true, true}, {BrowserKind::firefox, true, false}};
    ConfirmDialog* dialog = window.findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->confirmButton());
    EXPECT_EQ(named<QWidget>("qaExtensionBanner"), nullptr);
    // An exact position shows that the banner's space is given back and not left as a gap.
    EXPECT_EQ(window.findChild<QWidget*>(u"qaList"_s)->geometry().top(), 61) << "the lists move up";
}

} // namespace
} // namespace pelmora::ui
