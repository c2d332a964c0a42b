/*
 * Checks how the setup page turns the state of AutoFill, Touch ID, the browsers and launch at
 * login into step cards, and what pressing their buttons does. A table test feeds macosSetupView
 * directly; the fixture tests build a real page on a container whose providers are overridden with
 * fakes. A test fills in the fixture's fields, calls open(), then acts through tap() or key
 * presses and reads badges and buttons back by object name. Work runs on the fixture's virtual
 * clock, so settleAll() has to follow a change before the page is looked at.
 */
#include "vault_ui/settings/macos_setup_page.h"

#include "vault_ui/common/settings_rows.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/settings/settings_page.h"

#include "design_system/components/zavix_toast.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/host/app_lifecycle.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_label.h"
#include "platform/async/completer.h"

#include "vault_ui/tests/utils/ui/helper_window.h"
#include "vault_ui/tests/utils/ui/real_input.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

// The host's AutoFill as the test sets it; counts how often it is asked.
class SetupGuideFakeAutoFill final : public AutoFillService {
public:
    QCoro::Task<AutoFillState> state() override
    {
        ++reads;
        // The answer is copied when the call runs, so a later change to current reaches the page
        // only through another read. The return-to-app test relies on that gap.
        AutoFillState answer = current;
        co_return answer;
    }
    QCoro::Task<int> registerItems(VaultItemList) override { co_return 0; }
    // Not the path the page's button is tested through: the tests count openings with the
    // openAutoFillSettingsProvider override in open().
    QCoro::Task<bool> openEnableSettings() override { co_return false; }
    QCoro::Task<void> clear() override { co_return; }

    AutoFillState current;
    int reads = 0;
};

// Touch ID as the test sets it. A successful enable() changes what capability() says next, so the
// page can find the step done by asking again.
class SetupGuideFakeBiometric final : public BiometricService {
public:
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override
    {
        // This is a coroutine, so the exception comes out where the caller awaits the task, not at
        // the call itself.
        if (capabilityFails)
            throw std::runtime_error("sensor gone");
        BiometricCapability answer = current;
        co_return answer;
    }
    QCoro::Task<bool> enable() override
    {
        // Counted before the outcome is known, so a refused attempt still counts as one.
        ++enables;
        if (enableTurnsOn)
            current.enabled = true;
        co_return enableTurnsOn;
    }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::failed; }
    QCoro::Task<bool> verify(QString) override { co_return false; }

    BiometricCapability current;
    // May be switched between open() and a tap: the page then loads with a working sensor and
    // meets the failure on the press.
    bool capabilityFails = false;
    bool enableTurnsOn = true;
    int enables = 0;
};

// Holds the fakes, the container and the page under test. gtest makes a new fixture for each
// TEST_F, so the fields start fresh there, but cases looped inside one test share them and must
// reset what the previous case changed.
class MacosSetupPageTest : public testing::HelperWindowTest {
protected:
    void TearDown() override
    {
        // The page goes before the container it was built on, which lives until the fixture's
        // members are destroyed, and before the base class tears down its part.
        delete page;
        settle();
        HelperWindowTest::TearDown();
    }

    // Builds a fresh page from the fixture's current fields and returns it settled. It can be
    // called again within a test; pointers to widgets of the earlier page are then dangling.
    MacosSetupPage* open(QWidget* parent = nullptr)
    {
        // The old page refers to the old container, so it must be gone before the assignment to
        // container below destroys that one. Clearing the pointer keeps TearDown from deleting the
        // page twice if building the new one is cut short.
        delete page;
        page = nullptr;
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWithValue(autoFillServiceProvider, std::shared_ptr<AutoFillService>(autoFill)));
        o.push_back(rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(biometric)));
        // Runs each time the provider is computed, so browserReads tells a test whether the page
        // asked again. The list goes to a static coroutine by value: the task then owns its copy
        // and does not depend on this lambda or on later changes to browsers.
        o.push_back(rx::overrideWith(browserStatusesProvider, [this](rx::Ref&) -> QCoro::Task<std::vector<BrowserStatus>> {
            ++browserReads;
            return readBrowsers(browsers);
        }));
        o.push_back(rx::overrideWithValue(installExtensionManifestsProvider,
                                          InstallExtensionManifests([this] { return install(); })));
        // Stands in for opening the system's settings pane: the opening is counted and the task
        // finishes at once.
        o.push_back(rx::overrideWithValue(openAutoFillSettingsProvider, OpenAutoFillSettings([this] {
                                              ++paneOpenings;
                                              return openPane();
                                          })));
        o.push_back(rx::overrideWithValue(appLifecycleProvider, &lifecycle));
        container = std::make_unique<rx::Container>(clock, std::move(o));
        // Set before the page exists, so its first build already sees the value. An empty optional
        // stands for a host without launch at login.
        container->set(launchAtLoginProvider, launchAtLogin);
        page = new MacosSetupPage(*container, parent);
        // The page is constructed without a parent and attached afterwards. Qt hides a widget when
        // its parent changes and reads its geometry relative to the parent, so sizing and showing
        // come after this.
        if (!parent)
            page->setParent(&window);
        page->setGeometry(window.rect());
        page->show();
        settleAll();
        return page;
    }

    static QCoro::Task<std::vector<BrowserStatus>> readBrowsers(std::vector<BrowserStatus> statuses)
    {
        co_return statuses;
    }
    static QCoro::Task<void> openPane() { co_return; }
    // Plays the set-up tool: counts the run, waits if told to, marks the browsers, then gives the
    // prepared result. installWrites and installResult are independent, so a test has to set both
    // to describe a consistent outcome.
    QCoro::Task<ExtensionSetupResult> install()
    {
        ++installs;
        // The coroutine waits on its own copy while the test completes installGate, so the two
        // have to share one completion.
        async::Completer<void> gate = installGate;
        if (holdInstall)
            co_await gate;
        // The browsers change before the answer is returned, so a page that rereads them on
        // success finds the new state. With Chrome ready and Firefox bare, Firefox's hostInstalled
        // turns true; Safari and browsers that are not installed are left as they were.
        if (installWrites)
            for (BrowserStatus& s : browsers)
                s.hostInstalled = s.appInstalled && s.kind != BrowserKind::safari;
        ExtensionSetupResult answer = installResult;
        co_return answer;
    }

    // Looks the card up by object name on each call and gives null when the page has no such card.
    // Tests use that null to show that a step is not offered.
    ZavixCard* card(const char* key) const { return page->findChild<ZavixCard*>(QString::fromLatin1(key)); }
    // The badge's text, taken from its accessible name. A missing card or badge gives an empty
    // string, so a comparison with real text fails instead of crashing.
    QString badge(const char* key) const
    {
        ZavixCard* c = card(key);
        auto* b = c ? c->findChild<ZavixBadge*>(u"badge"_s) : nullptr;
        return b ? b->accessibleName() : QString();
    }
    // Null when either the card or its button is missing. Look it up again after a change rather
    // than keeping the pointer, since a changed card may have been made anew.
    ZavixButton* action(const char* key) const
    {
        ZavixCard* c = card(key);
        return c ? c->findChild<ZavixButton*>(u"action"_s) : nullptr;
    }
    bool allSetShown() const
    {
        auto* hint = page->findChild<HintCard*>(u"allSet"_s);
        // The hint may exist but be hidden, so finding it is not enough. Qt's isVisible() also
        // needs the ancestors to be shown.
        return hint && hint->isVisible();
    }
    // Runs what the page's watches scheduled on virtual time, then posted work.
    void settleAll()
    {
        // Flushing the clock can post events, and handling those can schedule more on the clock,
        // so the pair is repeated. Three rounds is a fixed limit: a longer chain of follow-up work
        // would need more.
        for (int i = 0; i < 3; ++i) {
            clock.flush();
            settle();
        }
    }
    void tap(QWidget* w)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The test carries
        // on with the failure recorded and without the click.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settleAll();
    }
    // Polls for up to five seconds of real time. Each poll also runs settleAll(), because waiting
    // on Qt's event loop alone does not flush the virtual clock. False means the text never
    // matched.
    bool waitToast(const QString& text)
    {
        return QTest::qWaitFor([&] { settleAll(); return toastText() == text; }, 5000);
    }

    std::shared_ptr<SetupGuideFakeAutoFill> autoFill = std::make_shared<SetupGuideFakeAutoFill>();
    std::shared_ptr<SetupGuideFakeBiometric> biometric = std::make_shared<SetupGuideFakeBiometric>();
    std::vector<BrowserStatus> browsers;
    // Three states: empty gives no card, false gives a card still to be done, true gives a
    // finished one.
    std::optional<bool> launchAtLogin;
    ExtensionSetupResult installResult{ExtensionSetupStatus::ok, std::nullopt};
    bool installWrites = true;
    // Makes install() stop at installGate after it has counted the run, which leaves the page busy
    // for as long as the test needs.
    bool holdInstall = false;
    async::Completer<void> installGate;
    int installs = 0;
    int browserReads = 0;
    int paneOpenings = 0;
    // The container is given a plain pointer to this. It is declared before the container, so it
    // is destroyed after it.
    AppLifecycle lifecycle;
    std::unique_ptr<rx::Container> container;
    MacosSetupPage* page = nullptr;
};

// The initialisers are positional. For AutoFill the off and on values differ in the first flag;
// for Touch ID further down they differ in the last, so the two sets must not be read alike.
constexpr AutoFillState kSetupNoAutoFill{false, false, false};
constexpr AutoFillState kSetupAutoFillOff{false, true, true};
constexpr AutoFillState kSetupAutoFillOn{true, true, true};
constexpr BiometricCapability kSetupNoSensor{false, false, false};
constexpr BiometricCapability kSetupTouchIdOff{true, true, false};
constexpr BiometricCapability kSetupTouchIdOn{true, true, true};

// Calls the derivation without a page or container. The rule the table pins down: pending steps
// hold back all set, while unsupported steps, a missing browser card and an empty launch setting
// do not.
TEST(MacosSetupView, DerivesEachStepAndAllSet)
{
    using S = SetupStepState;
    const BrowserStatus chromeReady{BrowserKind::chrome, true, true};
    const BrowserStatus firefoxBare{BrowserKind::firefox, true, false};
    const BrowserStatus edgeAbsent{BrowserKind::edge, false, false};
    const BrowserStatus safari{BrowserKind::safari, true, false};
    // The two capabilities are pointers so that null can stand for an answer that has not arrived
    // yet, which must read as pending and not as unsupported.
    struct Case {
        const char* name;
        const AutoFillState* autoFill;
        const BiometricCapability* biometric;
        std::vector<BrowserStatus> browsers;
        std::optional<bool> launch;
        S autoFillState;
        S touchIdState;
        std::vector<BrowserKind> shown;
        bool channelReady;
        bool allSet;
    };
    // Two rows to trace: Chrome ready with Firefox bare shows both browsers, but one lacks its
    // manifest, so the channel is not ready and all set is false. Safari with an absent Edge shows
    // no browser, so the channel is again not ready, yet all set is true because there is no
    // browser step to finish.
    const Case cases[] = {
        {"still loading", nullptr, nullptr, {}, std::nullopt, S::pending, S::pending, {}, false, false},
        {"linux: nothing to wire but the channel", &kSetupNoAutoFill, &kSetupNoSensor, {chromeReady}, std::nullopt,
         S::unsupported, S::unsupported, {BrowserKind::chrome}, true, true},
        {"only Safari: no browser card", &kSetupAutoFillOn, &kSetupTouchIdOn, {safari, edgeAbsent}, std::nullopt,
         S::done, S::done, {}, false, true},
        {"one of two browsers without the manifest", &kSetupAutoFillOn, &kSetupTouchIdOn, {chromeReady, firefoxBare},
         std::nullopt, S::done, S::done, {BrowserKind::chrome, BrowserKind::firefox}, false, false},
        {"launch at login off", &kSetupAutoFillOn, &kSetupTouchIdOn, {chromeReady}, false, S::done, S::done,
         {BrowserKind::chrome}, true, false},
        {"launch at login on", &kSetupAutoFillOn, &kSetupTouchIdOn, {chromeReady, edgeAbsent}, true, S::done, S::done,
         {BrowserKind::chrome}, true, true},
        {"AutoFill off", &kSetupAutoFillOff, &kSetupTouchIdOn, {}, std::nullopt, S::pending, S::done, {}, false, false},
        {"Touch ID off", &kSetupAutoFillOn, &kSetupTouchIdOff, {}, std::nullopt, S::done, S::pending, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MacosSetupView view = macosSetupView(c.autoFill, c.biometric, c.browsers, c.launch);
        EXPECT_EQ(view.autoFill, c.autoFillState);
        EXPECT_EQ(view.touchId, c.touchIdState);
        EXPECT_EQ(view.browsers, c.shown);
        EXPECT_EQ(view.channelReady, c.channelReady);
        EXPECT_EQ(view.launchAtLogin, c.launch);
        EXPECT_EQ(view.allSet, c.allSet);
    }
}

TEST_F(MacosSetupPageTest, LinuxSaysWhatDoesNotApplyInBothLanguages)
{
    autoFill->current = kSetupNoAutoFill;
    biometric->current = kSetupNoSensor;
    // Chrome without its manifest keeps the step at not enabled although Firefox is ready. Safari
    // is not installed here, and the expected description names just the other two, in list order.
    browsers = {{BrowserKind::chrome, true, false}, {BrowserKind::safari, false, false}, {BrowserKind::firefox, true, true}};
    launchAtLogin = false;
    struct Case {
        bool zh;
        QString title;
        QString autoFillBadge;
        QString touchIdBadge;
        QString browserBadge;
        QString browserText;
        QString launchBadge;
        QString launchButton;
    };
    const Case cases[] = {
        {false, u"Set up Pelmora"_s, u"Not supported on this platform"_s,
         u"Not supported on this device"_s, u"Not enabled"_s,
         u"One-click fill on web login forms in Google Chrome / Firefox, with passkey support. This step "
                        "sets up the local channel; install the extension from your browser's store."_s,
         u"Off"_s, u"Turn on"_s},
        {true, u"设置岚匣"_s, u"本平台不支持"_s, u"本设备不支持"_s, u"未启用"_s,
         u"在 Google Chrome / Firefox 的网页登录框一键填充,通行密钥也能接管。这一步配置本机连接通道;扩展本体从浏览器商店安装。"_s,
         u"已关闭"_s, u"开启"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zh);
        // The language is set before open(), so each case gets a new page built in it.
        setZh(c.zh);
        open();
        auto* bar = page->findChild<SettingsSubPageBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->title(), c.title);
        // Not a fake "done": the badge says the step does not apply, and it has no button.
        EXPECT_EQ(badge("autoFillStep"), c.autoFillBadge);
        EXPECT_EQ(action("autoFillStep"), nullptr);
        EXPECT_EQ(badge("touchIdStep"), c.touchIdBadge);
        EXPECT_EQ(action("touchIdStep"), nullptr);
        EXPECT_EQ(badge("browserStep"), c.browserBadge);
        EXPECT_EQ(card("browserStep")->findChild<ZavixLabel*>(u"description"_s)->text(), c.browserText);
        ASSERT_NE(action("browserStep"), nullptr);
        EXPECT_EQ(badge("launchAtLoginStep"), c.launchBadge);
        // ASSERT rather than EXPECT, because the next lines dereference the button.
        ASSERT_NE(action("launchAtLoginStep"), nullptr);
        EXPECT_EQ(action("launchAtLoginStep")->label(), c.launchButton);
        // Turning on is the step still to do, so its button is the prominent one; the next test
        // sees it become secondary once the setting is on.
        EXPECT_EQ(action("launchAtLoginStep")->options().variant, ZavixButtonVariant::primary);
        EXPECT_FALSE(allSetShown());
    }
}

// With AutoFill and Touch ID unsupported and no browsers, launch at login is the single step that
// can hold back all set, so the hint follows the switch directly.
TEST_F(MacosSetupPageTest, LaunchAtLoginFlipsAndAllSetFollows)
{
    autoFill->current = kSetupNoAutoFill;
    biometric->current = kSetupNoSensor;
    launchAtLogin = false;
    open();
    EXPECT_EQ(card("browserStep"), nullptr);
    EXPECT_FALSE(allSetShown());

    tap(action("launchAtLoginStep"));
    // Read from the container and not from the page, to show that the press changed the shared
    // setting as well as the card.
    EXPECT_EQ(container->read(launchAtLoginProvider), std::optional<bool>(true));
    EXPECT_EQ(badge("launchAtLoginStep"), u"On"_s);
    EXPECT_EQ(action("launchAtLoginStep")->label(), u"Turn off"_s);
    EXPECT_EQ(action("launchAtLoginStep")->options().variant, ZavixButtonVariant::secondary);
    EXPECT_TRUE(allSetShown());

    tap(action("launchAtLoginStep"));
    EXPECT_EQ(container->read(launchAtLoginProvider), std::optional<bool>(false));
    EXPECT_FALSE(allSetShown());

    // A host without launch at login: no card, and all set does not wait for it.
    container->set(launchAtLoginProvider, std::optional<bool>());
    settleAll();
    EXPECT_EQ(card("launchAtLoginStep"), nullptr);
    EXPECT_TRUE(allSetShown());
}

// A step worked from the keyboard keeps the focus as its card changes, so the
// same key undoes it; the cards that did not change are not made again.
TEST_F(MacosSetupPageTest, AStepWorkedFromTheKeyboardKeepsTheFocus)
{
    autoFill->current = kSetupAutoFillOff;
    biometric->current = kSetupNoSensor;
    launchAtLogin = false;
    open();
    // Kept to compare identity later: the same address after the switch means this card was left
    // alone.
    ZavixCard* autoFillCard = card("autoFillStep");
    // Tabs until the wanted button has the focus, without fixing how many stops come before it.
    // The limit of 40 ends the loop if the button cannot be reached, and the ASSERT below then
    // reports it.
    for (int i = 0; i < 40 && QApplication::focusWidget() != action("launchAtLoginStep"); ++i) {
        testing::pressKey(&window, Qt::Key_Tab);
        settleAll();
    }
    ASSERT_EQ(QApplication::focusWidget(), action("launchAtLoginStep"));

    testing::pressKey(&window, Qt::Key_Space);
    settleAll();
    EXPECT_EQ(container->read(launchAtLoginProvider), std::optional<bool>(true));
    // The button is looked up afresh, so the focus must be on the one the card has now, whether or
    // not it was made again.
    EXPECT_EQ(QApplication::focusWidget(), action("launchAtLoginStep"));
    EXPECT_EQ(card("autoFillStep"), autoFillCard);

    // No Tab in between: the second press works only if the focus stayed on the step.
    testing::pressKey(&window, Qt::Key_Space);
    settleAll();
    EXPECT_EQ(container->read(launchAtLoginProvider), std::optional<bool>(false));
    EXPECT_EQ(QApplication::focusWidget(), action("launchAtLoginStep"));
}

TEST_F(MacosSetupPageTest, SettingUpTheChannelToastsByOutcomeAndRereadsTheBrowsers)
{
    autoFill->current = kSetupAutoFillOn;
    biometric->current = kSetupTouchIdOn;
    // The cases use designated initialisers, so a flag left out is false: the two failing outcomes
    // neither write manifests nor end as done.
    struct Case {
        ExtensionSetupResult result;
        bool writes;
        QString toast;
        bool doneAfter;
    };
    const Case cases[] = {
        {.result = {ExtensionSetupStatus::cliNotFound, std::nullopt},
         .toast = u"This build is missing the embedded component. Please reinstall from the official installer and try "
                  "again."_s},
        // The tool's own words, as they are.
        {.result = {ExtensionSetupStatus::failed, u"cannot write ~/.mozilla/native-messaging-hosts"_s},
         .toast = u"cannot write ~/.mozilla/native-messaging-hosts"_s},
        {.result = {ExtensionSetupStatus::ok, std::nullopt}, .writes = true,
         .toast = u"Local channel configured — the browser extension can now connect."_s, .doneAfter = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        // Reset for each case, because a successful install() edits this list in place.
        browsers = {{BrowserKind::chrome, true, true}, {BrowserKind::firefox, true, false}};
        installResult = c.result;
        installWrites = c.writes;
        installs = 0;
        open();
        EXPECT_EQ(badge("browserStep"), u"Not enabled"_s);
        // Taken after open(), so the reads of the first load are not mistaken for a reread.
        const int readsBefore = browserReads;
        tap(action("browserStep"));
        ASSERT_TRUE(waitToast(c.toast)) << toastText().toStdString();
        settleAll();
        EXPECT_EQ(installs, 1);
        EXPECT_FALSE(page->extensionBusy());
        // Only a set-up that worked asks the browsers again.
        EXPECT_EQ(browserReads > readsBefore, c.doneAfter);
        EXPECT_EQ(badge("browserStep"), c.doneAfter ? u"Enabled"_s : u"Not enabled"_s);
        EXPECT_EQ(action("browserStep") == nullptr, c.doneAfter);
        // The other steps are done or do not apply, so all set depends on the browser step alone
        // in this test.
        EXPECT_EQ(allSetShown(), c.doneAfter);
    }
}

TEST_F(MacosSetupPageTest, ChannelButtonIsBusyUntilTheToolAnswers)
{
    browsers = {{BrowserKind::brave, true, false}};
    holdInstall = true;
    open();
    // install() counts this run and then waits at the gate, so the checks that follow see the page
    // in the middle of the work.
    tap(action("browserStep"));
    EXPECT_TRUE(page->extensionBusy());
    ASSERT_NE(action("browserStep"), nullptr);
    EXPECT_TRUE(action("browserStep")->options().loading);
    // A busy button takes no second press.
    tap(action("browserStep"));
    // Calls the page directly, past the button, so the page itself must turn down a second run
    // while one is going on. The count of one covers both attempts.
    page->setupExtension();
    EXPECT_EQ(installs, 1);
    installGate.complete();
    ASSERT_TRUE(waitToast(u"Local channel configured — the browser extension can now connect."_s));
    EXPECT_FALSE(page->extensionBusy());
    EXPECT_EQ(badge("browserStep"), u"Enabled"_s);
}

TEST_F(MacosSetupPageTest, EnablingTouchIdToastsByOutcome)
{
    autoFill->current = kSetupAutoFillOn;
    // In these cases enables tells how far the press got: 0 when it stopped at the capability, as
    // for a sensor that is not enrolled, and 1 when enable() was really asked.
    struct Case {
        const char* name;
        BiometricCapability capability;
        bool capabilityFails;
        bool enableTurnsOn;
        bool zh;
        QString toast; // empty: any text
        int enables;
        bool doneAfter;
    };
    const Case cases[] = {
        {.name = "not enrolled", .capability = {true, false, false}, .enableTurnsOn = true,
         .toast = u"Enroll Touch ID in System Settings first, then come back to enable."_s, .enables = 0},
        {.name = "not enrolled, Chinese", .capability = {true, false, false}, .enableTurnsOn = true, .zh = true,
         .toast = u"请先在系统设置里录入 Touch ID,再回来启用。"_s, .enables = 0},
        {.name = "enabled", .capability = kSetupTouchIdOff, .enableTurnsOn = true,
         .toast = u"Touch ID unlock enabled"_s, .enables = 1, .doneAfter = true},
        {.name = "enabled, Chinese", .capability = kSetupTouchIdOff, .enableTurnsOn = true, .zh = true,
         .toast = u"已启用 Touch ID 解锁"_s, .enables = 1, .doneAfter = true},
        {.name = "refused", .capability = kSetupTouchIdOff, .toast = u"Could not enable, please try again"_s,
         .enables = 1},
        {.name = "capability fails", .capability = kSetupTouchIdOff, .capabilityFails = true, .enableTurnsOn = true,
         .toast = QString(), .enables = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setZh(c.zh);
        biometric->current = c.capability;
        // Kept off while the page loads, so that the step offers a button. It is switched on after
        // open(), which makes the press, not the load, meet the failure.
        biometric->capabilityFails = false;
        biometric->enableTurnsOn = c.enableTurnsOn;
        biometric->enables = 0;
        open();
        ASSERT_NE(action("touchIdStep"), nullptr);
        biometric->capabilityFails = c.capabilityFails;
        tap(action("touchIdStep"));
        // The failing sensor has no fixed wording to compare, so a toast with any text will do.
        if (c.toast.isEmpty())
            EXPECT_TRUE(QTest::qWaitFor([&] { settleAll(); return !toastText().isEmpty(); }, 5000));
        else
            EXPECT_TRUE(waitToast(c.toast)) << toastText().toStdString();
        settleAll();
        EXPECT_EQ(biometric->enables, c.enables);
        EXPECT_FALSE(page->biometricBusy());
        EXPECT_EQ(page->view().touchId == SetupStepState::done, c.doneAfter);
        EXPECT_EQ(action("touchIdStep") == nullptr, c.doneAfter);
        // Clears the toast before the next case. Otherwise the text left by the refused case would
        // satisfy the last one, which accepts any text.
        if (auto* queue = host->findChild<ToastQueue*>())
            queue->dismissCurrent();
        settleAll();
    }
}

TEST_F(MacosSetupPageTest, AutoFillOpensTheSettingsAndTurnsDoneOnReturn)
{
    autoFill->current = kSetupAutoFillOff;
    biometric->current = kSetupTouchIdOn;
    open();
    EXPECT_EQ(badge("autoFillStep"), u"Not enabled"_s);
    ASSERT_NE(action("autoFillStep"), nullptr);
    EXPECT_EQ(action("autoFillStep")->label(), u"Open System Settings"_s);
    tap(action("autoFillStep"));
    EXPECT_EQ(paneOpenings, 1);

    // Turned on in the system's settings meanwhile: only coming back shows it.
    autoFill->current = kSetupAutoFillOn;
    // Leaving the app must not refresh the page, so the badge still shows the old state although
    // the fake already answers on.
    lifecycle.setState(AppLifecycleState::inactive);
    settleAll();
    EXPECT_EQ(badge("autoFillStep"), u"Not enabled"_s);
    // Taken after the app went inactive, so the growth checked below comes from the return alone.
    // Both counts are compared with greater-than, since the exact number of reads is not part of
    // the rule.
    const int reads = autoFill->reads;
    const int browserReadsBefore = browserReads;
    lifecycle.setState(AppLifecycleState::resumed);
    settleAll();
    EXPECT_GT(autoFill->reads, reads);
    EXPECT_GT(browserReads, browserReadsBefore);
    EXPECT_EQ(badge("autoFillStep"), u"Enabled"_s);
    EXPECT_EQ(action("autoFillStep"), nullptr);
    EXPECT_TRUE(allSetShown());
}

TEST_F(MacosSetupPageTest, TheRouteBuildsThePageInTheWindowsLanguage)
{
    setZh(true);
    // Made without a parent as the router makes it; its bar still speaks the window's language.
    const RouteScreens screens = defaultRouteScreens();
    // No overrides here: the test needs just the page's type and title. The fixture's page stays
    // null, so the widget has to be deleted by hand below, while its container still exists.
    container = std::make_unique<rx::Container>(clock);
    QWidget* built = screens.macosSetup(RouteMatch{u"/settings/macos-setup"_s, {}, {}}, *container);
    ASSERT_NE(qobject_cast<MacosSetupPage*>(built), nullptr);
    built->setParent(&window);
    built->setGeometry(window.rect());
    built->show();
    settleAll();
    auto* bar = built->findChild<SettingsSubPageBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), u"设置岚匣"_s);
    delete built;
    settleAll();
}

} // namespace
} // namespace pelmora::ui
