#include "vault_ui/quick_access/quick_access_dialog.h"

#include "app_core/services/auth_service.h"
#include "app_core/services/auth_state.h"
#include "app_core/services/autofill_bridge_service.h"
#include "app_core/services/biometric_service.h"
#include "app_core/services/foreground_app.h"
#include "app_core/services/tool_setup_service.h"
#include "app_core/services/favicon_service.h"
#include "app_core/services/password_generator_service.h"
#include "app_core/services/totp_service.h"
#include "app_core/services/preference_store.h"
#include "app_core/services/quick_access_providers.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "app_core/tests/fake_services.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_search_bar.h"
#include "platform/async/completer.h"
#include "platform/channels/method_channel.h"
#include "platform/rx/rx.h"
#include "platform/testing/virtual_animations.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/quick_access/qa_row_list.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/vault/detail/totp_field.h"

#include "../utils_ui/helper_window.h"

#include "design_system/theme/text_styles.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pelmora::ui {
namespace {

using FakeAuth = ::pelmora::testing::FakeAuth;

// Records what reaches the fill queue; can be told to fail as the core does.
class FakeAutofill final : public AutofillBridgeService {
public:
    QCoro::Task<std::optional<QString>> activeTabOrigin(QString browser) override
    {
        askedBrowsers.append(browser);
        std::optional<QString> answer = origin;
        co_return answer;
    }
    std::optional<QString> origin; // what the extension says the tab is
    QStringList askedBrowsers;
    QCoro::Task<std::optional<QString>> enqueueAutofill(QString itemId, QString url) override
    {
        if (fail)
            throw std::runtime_error("FfiError.invalidInput(field0: queue full)");
        queued.append(itemId + QLatin1Char(' ') + url.section(QLatin1Char(' '), 0, 0));
        co_return QStringLiteral("ticket");
    }
    bool fail = false;
    QStringList queued;
};

// Hands out the next of its codes, each with the time left it was given.
class FakeTotp final : public TotpService {
public:
    QCoro::Task<TotpResult> generate(QString secret) override
    {
        secrets.append(secret);
        if (fail)
            throw std::runtime_error("FfiError.invalidInput(field0: bad secret)");
        if (transientFailures > 0) {
            --transientFailures;
            throw std::runtime_error("FfiError.io(field0: core busy)");
        }
        TotpResult r;
        r.code = QStringLiteral("%1").arg(123456 + calls, 6, 10, QLatin1Char('0'));
        r.secondsRemaining = remaining;
        r.period = 30;
        ++calls;
        co_return r;
    }
    int calls = 0;
    int remaining = 30;
    bool fail = false;
    int transientFailures = 0;
    QStringList secrets;
};

using FakeBiometrics = ::pelmora::testing::FakeBiometrics;

class FakeGenerator final : public PasswordGeneratorService {
public:
    QCoro::Task<GeneratedPassword> generate(PasswordGenOptions) override
    {
        if (fail)
            throw std::runtime_error("FfiError.internal(field0: no entropy)");
        co_return GeneratedPassword{QStringLiteral("Gen-3rated-Pw!"), 4};
    }
    QCoro::Task<GeneratedPassword> generatePassphrase(PassphraseGenOptions) override { co_return {}; }
    QCoro::Task<int> evaluateScore(QString) override { co_return 0; }
    bool fail = false;
};

// Site icons from a table; nothing leaves the machine.
class FakeFavicons final : public FaviconService {
public:
    QCoro::Task<FaviconBytes> fetch(QString url) override
    {
        asked.append(url);
        co_return peek(url);
    }
    FaviconBytes peek(const QString& url) const override
    {
        const auto it = icons.constFind(url);
        return it == icons.constEnd() ? FaviconBytes() : FaviconBytes(*it);
    }
    QHash<QString, QByteArray> icons;
    QStringList asked;
};

// One notch of the wheel, downwards, over `target`.
void qaWheelDown(QWidget* target)
{
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
}

QByteArray solidPng(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class QuickAccessDialogTest : public testing::HelperWindowTest {
protected:
    QuickAccessDialogTest()
        : usage(std::make_shared<UsageStatsService>(PreferenceStore::openFile(dir.filePath("prefs.ini")), clock)),
          container(clock, {rx::overrideWithValue(clipboardAdapterProvider, std::shared_ptr<ClipboardAdapter>(clipboard)),
                            rx::overrideWithValue(usageStatsServiceProvider, usage),
                            rx::overrideWithValue(autofillBridgeServiceProvider,
                                                  std::shared_ptr<AutofillBridgeService>(autofill)),
                            rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(totp)),
                            rx::overrideWithValue(passwordGeneratorServiceProvider,
                                                  std::shared_ptr<PasswordGeneratorService>(generator)),
                            rx::overrideWithValue(faviconServiceProvider, std::shared_ptr<FaviconService>(favicons)),
                            rx::overrideWith(qaSetPinnedProvider, [this](rx::Ref&) { return setPinned; }),
                            rx::overrideWithValue(biometricServiceProvider, std::shared_ptr<BiometricService>(biometrics)),
                            rx::overrideWith(foregroundAppServiceProvider,
                                             [this](rx::Ref&) {
                                                 return std::make_shared<ForegroundAppService>(endpoint, log::Logger());
                                             }),
                            rx::overrideWith(browserStatusesProvider,
                                             [this](rx::Ref&) -> QCoro::Task<std::vector<BrowserStatus>> {
                                                 ++statusReads;
                                                 std::vector<BrowserStatus> copy = statuses;
                                                 co_return copy;
                                             }),
                            rx::overrideWith(authServiceProvider, [](rx::Ref& ref) -> std::unique_ptr<AuthService> {
                                return std::make_unique<FakeAuth>(ref, FakeAuth::Options{.checkUnlock = true});
                            })})
    {
    }

    void SetUp() override
    {
        HelperWindowTest::SetUp();
        // The host names the app in front; without an answer set it names none.
        hub.setHostHandler(QString::fromLatin1(kForegroundAppChannel), [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
            captures.append(call.method);
            QVariant answer = captureAnswer;
            co_return answer;
        });
        container.set(isUnlockedProvider, true);
        installLinkLauncher(&window, [this](const QUrl& url) {
            launched.append(url.toString());
            return launcherAnswer;
        });
    }

    void TearDown() override
    {
        QuickAccessDialog::close(&window);
        settle();
        HelperWindowTest::TearDown();
    }

    void add(const QString& id, const QString& title, const QString& password, QStringList urls = {},
             qint64 ageMs = 0, std::optional<QString> totpSecret = {})
    {
        VaultItemFields v;
        v.totp = std::move(totpSecret);
        v.id = id;
        v.title = title;
        v.username = id + QStringLiteral("@example.com");
        v.password = password;
        v.urls = std::move(urls);
        v.createdAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs() - ageMs);
        v.updatedAt = v.createdAt;
        container.notifier(vaultServiceProvider).create(VaultItem(v));
    }

    void open()
    {
        running = QuickAccessDialog::show(&window, container);
        settle();
        ASSERT_TRUE(QuickAccessDialog::isOpen(&window));
    }
    // Posted work of the virtual clock too (rebuilds, provider answers), without moving time.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            HelperWindowTest::settle();
            clock.flush();
        }
        HelperWindowTest::settle();
    }
    bool isOpen() const { return QuickAccessDialog::isOpen(const_cast<QWidget*>(static_cast<const QWidget*>(&window))); }

    QLineEdit* search() const
    {
        auto* bar = window.findChild<ZavixSearchBar*>(QStringLiteral("qaSearch"));
        return bar ? bar->lineEdit() : nullptr;
    }
    ZavixInput* passwordField() const { return window.findChild<ZavixInput*>(QStringLiteral("qaMasterPassword")); }

    void press(QWidget* target, Qt::Key key)
    {
        QTest::keyClick(target, key);
        settle();
    }
    void type(QWidget* target, const QString& text)
    {
        QTest::keyClicks(target, text);
        settle();
    }
    QString clipboardText() const { return clipboard->text().value_or(QString()); }
    // Past the pause before the active item's full record is fetched.
    void loadDetail()
    {
        clock.advance(150);
        settle();
    }
    template <typename T>
    T* named(const char* name) const
    {
        for (T* w : window.findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(&window))
                return w;
        return nullptr;
    }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    QTemporaryDir dir;
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, QStringLiteral("qa")};
    QVariant captureAnswer;
    QStringList captures;
    std::vector<BrowserStatus> statuses;
    int statusReads = 0;
    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    std::shared_ptr<MemoryClipboardAdapter> clipboard = std::make_shared<MemoryClipboardAdapter>();
    std::shared_ptr<FakeAutofill> autofill = std::make_shared<FakeAutofill>();
    std::shared_ptr<FakeTotp> totp = std::make_shared<FakeTotp>();
    std::shared_ptr<FakeGenerator> generator = std::make_shared<FakeGenerator>();
    std::shared_ptr<FakeFavicons> favicons = std::make_shared<FakeFavicons>();
    SetPinned setPinned;
    QList<bool> pinCalls;
    QStringList launched;
    bool launcherAnswer = true;
    std::shared_ptr<UsageStatsService> usage;
    rx::Container container;
    QCoro::Task<void> running;
};

TEST_F(QuickAccessDialogTest, SearchFieldHasFocusAndDownEnterCopiesThatPasswordAndCloses)
{
    // Newest update first among unused items: alpha, beta, gamma.
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw-alpha"), {}, 0);
    add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("pw-beta"), {}, 1000);
    add(QStringLiteral("c"), QStringLiteral("Gamma"), QStringLiteral("pw-gamma"), {}, 2000);
    open();
    QLineEdit* field = search();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    press(field, Qt::Key_Down);
    press(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-beta"));
    EXPECT_TRUE(clipboard->concealed());
    EXPECT_EQ(toastText().left(11), QStringLiteral("Copied Beta"));
    EXPECT_GT(usage->scoreOf(QStringLiteral("b")), 0);
}

TEST_F(QuickAccessDialogTest, ArrowsStopAtBothEndsAndTypingGoesBackToTheFirstRow)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw-alpha"), {}, 0);
    add(QStringLiteral("b"), QStringLiteral("Albatross"), QStringLiteral("pw-alba"), {}, 1000);
    add(QStringLiteral("c"), QStringLiteral("Zeta"), QStringLiteral("pw-zeta"), {}, 2000);
    open();
    QLineEdit* field = search();
    press(field, Qt::Key_Up); // already on the first row
    for (int i = 0; i < 5; ++i)
        press(field, Qt::Key_Down); // past the last
    type(field, QStringLiteral("al")); // back to the first of the matches
    press(field, Qt::Key_Down);
    press(field, Qt::Key_Down);
    press(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-alba"));
}

TEST_F(QuickAccessDialogTest, EscClosesAndEnterWithNothingListedKeepsTheText)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"));
    open();
    type(search(), QStringLiteral("nothing like it"));
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(search()->text(), QStringLiteral("nothing like it"));
    EXPECT_EQ(clipboardText(), QString());
    press(search(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
}

TEST_F(QuickAccessDialogTest, EnterOnAnItemWithoutPasswordClosesWithoutCopying)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QString());
    open();
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QString());
}

TEST_F(QuickAccessDialogTest, TheBrowserTabsSiteComesFirstButALookAlikeHostDoesNot)
{
    add(QStringLiteral("lookalike"), QStringLiteral("Evil"), QStringLiteral("pw-evil"),
        {QStringLiteral("https://github.com.evil.io")}, 0);
    add(QStringLiteral("hub"), QStringLiteral("GitHub"), QStringLiteral("pw-hub"),
        {QStringLiteral("https://github.com/login")}, 5000);
    container.set(qaFrontmostAppProvider, ForegroundApp{QStringLiteral("firefox"), QStringLiteral("Firefox"), {}});
    container.set(qaBrowserOriginProvider, std::optional<QString>(QStringLiteral("gist.github.com")));
    open();
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-hub"));
}

TEST_F(QuickAccessDialogTest, SlashCommandsActOnTheLastActiveItem)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw-alpha"), {QStringLiteral("https://a.example")},
        0);
    add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("pw-beta"), {}, 1000);
    open();
    press(search(), Qt::Key_Down); // Beta is active
    type(search(), QStringLiteral("/copy"));
    press(search(), Qt::Key_Down); // "Copy password", the second copy command
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-beta"));

    open();
    // Beta's use now ranks it first; Alpha is the second row.
    press(search(), Qt::Key_Down);
    type(search(), QStringLiteral("/copy-url"));
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("https://a.example"));
}

TEST_F(QuickAccessDialogTest, DeleteThenCancelKeepsThePanelAndTheItem)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"));
    open();
    type(search(), QStringLiteral("/delete"));
    press(search(), Qt::Key_Return);
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = window.findChild<ConfirmDialog*>()) != nullptr; }));
    QTest::keyClick(confirm, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(isOpen());
    const auto kept = container.notifier(vaultServiceProvider).get(QStringLiteral("a"));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->deletedAt().has_value());
}

TEST_F(QuickAccessDialogTest, ACommandWithoutAnyItemAsksForOneAndNoMatchLeavesEnterToTheField)
{
    open();
    type(search(), QStringLiteral("/"));
    press(search(), Qt::Key_Return);
    EXPECT_EQ(toastText(), QStringLiteral("Pick an item first, then type a command"));
    EXPECT_TRUE(isOpen());
    type(search(), QStringLiteral("zzz"));
    press(search(), Qt::Key_Return);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(search()->text(), QStringLiteral("/zzz"));
}

TEST_F(QuickAccessDialogTest, LockedPanelShowsTheErrorThenUnlocksIntoAFocusedSearch)
{
    container.set(isUnlockedProvider, false);
    open();
    ZavixInput* field = passwordField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(search(), nullptr);

    press(field->lineEdit(), Qt::Key_Return); // empty: nothing happens
    EXPECT_FALSE(field->hasError());

    type(field->lineEdit(), QStringLiteral("wrong"));
    press(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasError(); }));
    EXPECT_EQ(field->accessibleDescription(), friendlyMessage(AuthErrorKind::invalidCredentials,
                                                              QStringLiteral("FfiError.invalidCredentials")));
    EXPECT_EQ(field->text(), QStringLiteral("wrong"));
    EXPECT_FALSE(container.read(isUnlockedProvider));
    type(field->lineEdit(), QStringLiteral("x")); // an edit clears the error
    EXPECT_FALSE(field->hasError());

    field->setText(QString());
    type(field->lineEdit(), QStringLiteral("right horse"));
    press(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search() != nullptr; }));
    EXPECT_TRUE(container.read(isUnlockedProvider));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }));
}

struct FillCase {
    const char* label;
    QStringList urls;
    bool queueFails;
    bool launcherOpens;
    QStringList queued; // addresses handed to the fill queue
    QStringList launched;
    const char* toast; // exact text, "*" for any failure text, "" for none asked
    bool closes;
};

TEST_F(QuickAccessDialogTest, OpenAndFillQueuesOnlyAddressesThatWillOpen)
{
    const FillCase cases[] = {
        {"web address", {QStringLiteral("https://a.example/login")}, false, true,
         {QStringLiteral("https://a.example/login")}, {QStringLiteral("https://a.example/login")}, "", true},
        {"no scheme is taken as https", {QStringLiteral("a.example")}, false, true, {QStringLiteral("https://a.example")},
         {QStringLiteral("https://a.example")}, "", true},
        {"script address", {QStringLiteral("javascript:alert(1)")}, false, true, {}, {},
         "Invalid website address: javascript:alert(1)", false},
        {"local file", {QStringLiteral("file:///etc/passwd")}, false, true, {}, {},
         "Invalid website address: file:///etc/passwd", false},
        {"no website", {}, false, true, {}, {}, "This item has no website to open", false},
        {"queue refuses", {QStringLiteral("https://a.example")}, true, true, {}, {}, "*", false},
        {"browser refuses", {QStringLiteral("https://a.example")}, false, false, {QStringLiteral("https://a.example")},
         {QStringLiteral("https://a.example")}, "Could not open your default browser", false},
    };
    VaultService& vault = container.notifier(vaultServiceProvider);
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.label);
        // One item per case; the one before goes to the trash.
        const int index = int(&c - cases);
        if (index > 0)
            vault.deleteItem(QStringLiteral("f%1").arg(index - 1));
        const QString id = QStringLiteral("f%1").arg(index);
        add(id, QStringLiteral("Alpha"), QStringLiteral("pw"), c.urls);
        clock.advance(10000); // the last case's toast has gone
        autofill->fail = c.queueFails;
        autofill->queued.clear();
        launched.clear();
        launcherAnswer = c.launcherOpens;
        open();
        click(named<ZavixButton>("qaOpenAndFill")); // the full item is not there yet: nothing
        EXPECT_TRUE(isOpen());
        EXPECT_TRUE(autofill->queued.isEmpty());
        loadDetail();
        click(named<ZavixButton>("qaOpenAndFill"));
        QStringList queued;
        for (const QString& address : c.queued)
            queued.append(id + QLatin1Char(' ') + address);
        EXPECT_EQ(autofill->queued, queued);
        EXPECT_EQ(launched, c.launched);
        if (QLatin1String(c.toast) == QLatin1String("*")) {
            EXPECT_FALSE(toastText().isEmpty());
        } else if (*c.toast) {
            EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
        }
        EXPECT_EQ(!isOpen(), c.closes);
        QuickAccessDialog::close(&window);
        settle();
    }
}

TEST_F(QuickAccessDialogTest, GenerateCopiesAFreshPasswordAndKeepsThePanel)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"));
    open();
    click(named<ZavixIconButton>("qaGenerate"));
    EXPECT_EQ(clipboardText(), QStringLiteral("Gen-3rated-Pw!"));
    EXPECT_TRUE(clipboard->concealed());
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Copied Generated password")));
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(usage->scoreOf(QStringLiteral("a")), 0) << "no item was used";

    generator->fail = true;
    clock.advance(10000); // the copy toast has gone
    QCoro::Task<void> cleared = clipboard->setText(QString(), false);
    click(named<ZavixIconButton>("qaGenerate"));
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(clipboardText(), QString());
    EXPECT_FALSE(toastText().startsWith(QStringLiteral("Copied")));
}

TEST_F(QuickAccessDialogTest, NoPinButtonWithoutAHostToKeepThePanel)
{
    open();
    EXPECT_NE(named<ZavixIconButton>("qaGenerate"), nullptr);
    EXPECT_EQ(named<ZavixIconButton>("qaPin"), nullptr);
}

TEST_F(QuickAccessDialogTest, PinButtonTogglesWhatItSendsAndItsLabel)
{
    setPinned = [this](bool pinned) { pinCalls.append(pinned); };
    open();
    ZavixIconButton* pin = named<ZavixIconButton>("qaPin");
    ASSERT_NE(pin, nullptr);
    EXPECT_FALSE(pin->isActive());
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Keep on screen"));
    click(pin);
    EXPECT_TRUE(pin->isActive());
    EXPECT_EQ(pin->accessibleName(), QStringLiteral("Unpin"));
    click(pin);
    EXPECT_FALSE(pin->isActive());
    EXPECT_EQ(pinCalls, (QList<bool>{true, false}));
    EXPECT_TRUE(isOpen());
}

struct CodeTimerCase {
    int remaining;
    qint64 refreshAfterMs;
};

TEST_F(QuickAccessDialogTest, TheCodeShowsUnderItsBannerAndRefreshesWhenItRunsOut)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"), {}, 0, QStringLiteral("JBSWY3DPEHPK3PXP"));
    const CodeTimerCase cases[] = {{30, 30000}, {0, 1000}, {-4, 1000}, {90, 60000}};
    for (const CodeTimerCase& c : cases) {
        SCOPED_TRACE(c.remaining);
        totp->calls = 0;
        totp->remaining = c.remaining;
        open();
        EXPECT_EQ(named<QWidget>("qaCodeBanner"), nullptr) << "not before the full item";
        loadDetail();
        ASSERT_NE(named<QWidget>("qaCodeBanner"), nullptr);
        QWidget* card = named<QWidget>("qaCodeCard");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->accessibleDescription(), QStringLiteral("123 456"));
        EXPECT_EQ(totp->calls, 1);
        // The code arrived 120 to 150 ms in; allow for that much.
        clock.advance(c.refreshAfterMs - 200);
        settle();
        EXPECT_EQ(totp->calls, 1);
        clock.advance(300);
        settle();
        EXPECT_EQ(totp->calls, 2);
        EXPECT_EQ(named<QWidget>("qaCodeCard")->accessibleDescription(), QStringLiteral("123 457"));
        QuickAccessDialog::close(&window);
        settle();
    }
    // Closed: no timer keeps asking.
    clock.advance(120000);
    settle();
    EXPECT_EQ(totp->calls, 2);
}

TEST_F(QuickAccessDialogTest, ARefusedSecretLeavesTheBannerWithoutACardAndIsNotAskedAgain)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"), {}, 0, QStringLiteral("not base32"));
    totp->fail = true;
    open();
    loadDetail();
    EXPECT_NE(named<QWidget>("qaCodeBanner"), nullptr);
    EXPECT_EQ(named<QWidget>("qaCodeCard"), nullptr);
    clock.advance(120000);
    settle();
    EXPECT_EQ(totp->secrets.size(), 1) << "the core refused the secret itself";
}

TEST_F(QuickAccessDialogTest, ACodeThatFailsForAnyOtherReasonIsAskedAgainAfterAPause)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("pw"), {}, 0, QStringLiteral("JBSWY3DPEHPK3PXP"));
    totp->transientFailures = 2;
    open();
    loadDetail();
    EXPECT_EQ(totp->secrets.size(), 1);
    EXPECT_EQ(named<QWidget>("qaCodeCard"), nullptr);
    clock.advance(TotpField::kRetryMs);
    settle();
    EXPECT_EQ(totp->secrets.size(), 2) << "asked again after the pause";
    EXPECT_EQ(named<QWidget>("qaCodeCard"), nullptr);
    clock.advance(TotpField::kRetryMs);
    settle();
    ASSERT_EQ(totp->secrets.size(), 3);
    ASSERT_NE(named<QWidget>("qaCodeCard"), nullptr);
    EXPECT_EQ(named<QWidget>("qaCodeCard")->accessibleDescription(), QStringLiteral("123 456"));

    // Gone with the dialog: a pending retry asks nothing.
    totp->transientFailures = 1;
    clock.advance(30000);
    settle();
    QuickAccessDialog::close(&window);
    settle();
    const qsizetype asked = totp->secrets.size();
    clock.advance(60000);
    settle();
    EXPECT_EQ(totp->secrets.size(), asked);
}

TEST_F(QuickAccessDialogTest, RevealShowsThePasswordUntilTheActiveRowChanges)
{
    add(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("12345"), {}, 0);
    add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("forty-chars-forty-chars-forty-chars-four"), {},
        1000);
    open();
    loadDetail();
    QWidget* card = named<QWidget>("qaPasswordCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleDescription(), QString(8, QChar(0x2022))) << "short passwords still show 8 dots";
    click(named<ZavixIconButton>("qaReveal"));
    EXPECT_EQ(named<QWidget>("qaPasswordCard")->accessibleDescription(), QStringLiteral("12345"));
    EXPECT_TRUE(isOpen()) << "the eye does not copy";
    EXPECT_EQ(clipboardText(), QString());

    press(search(), Qt::Key_Down);
    loadDetail();
    EXPECT_EQ(named<QWidget>("qaPasswordCard")->accessibleDescription(), QString(16, QChar(0x2022)));
}

TEST_F(QuickAccessDialogTest, RowsShowTheSiteIconOnceItArrivesAndLetterTilesMeanwhile)
{
    favicons->icons.insert(QStringLiteral("https://red.example"), solidPng(Qt::red));
    add(QStringLiteral("red"), QStringLiteral("Red"), QStringLiteral("pw"), {QStringLiteral("https://red.example")}, 0);
    add(QStringLiteral("plain"), QStringLiteral("Plain"), QStringLiteral("pw"), {QStringLiteral("https://plain.example")},
        1000);
    open();
    QWidget* list = window.findChild<QWidget*>(QStringLiteral("qaList"));
    ASSERT_NE(list, nullptr);
    settle();
    const QImage shot = list->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // The first row's 28 px mark starts 18 px in; its centre is the icon.
    const auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * dpr), int(y * dpr))); };
    EXPECT_EQ(at(32, 28), QColor(Qt::red));
    EXPECT_NE(at(32, 28 + 48), QColor(Qt::red));
    EXPECT_EQ(favicons->asked.count(QStringLiteral("https://red.example")), 0) << "the memory cache answered";
    EXPECT_EQ(favicons->asked.count(QStringLiteral("https://plain.example")), 1);
    type(search(), QStringLiteral("p"));
    EXPECT_EQ(favicons->asked.count(QStringLiteral("https://plain.example")), 1) << "asked once per dialog";
}

TEST_F(QuickAccessDialogTest, PassingOverRowsFetchesOnlyWhereThePointerRests)
{
    for (int i = 0; i < 6; ++i)
        add(QStringLiteral("i%1").arg(i), QStringLiteral("Item %1").arg(i), QStringLiteral("pw%1").arg(i), {}, i * 1000,
            QStringLiteral("SECRET%1").arg(i));
    open();
    for (int i = 0; i < 5; ++i) {
        press(search(), Qt::Key_Down);
        clock.advance(50);
        settle();
    }
    loadDetail();
    EXPECT_EQ(totp->secrets, QStringList{QStringLiteral("SECRET5")});
}

TEST_F(QuickAccessDialogTest, ALongNoteIsShownWholeWrappedAndThePaneScrollsToItsEnd)
{
    // Twelve short lines, then a token with no break that is wider than the pane.
    QString note;
    for (int i = 1; i <= 12; ++i)
        note += QStringLiteral("line %1\n").arg(i);
    const QString token(160, QLatin1Char('k'));
    note += token + QStringLiteral(" end");
    VaultItemFields v;
    v.id = QStringLiteral("n");
    v.title = QStringLiteral("Noted");
    v.username = QStringLiteral("ann");
    v.password = QStringLiteral("pw-noted");
    v.urls = {QStringLiteral("https://noted.example")};
    v.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    v.notes = note;
    v.createdAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    v.updatedAt = v.createdAt;
    container.notifier(vaultServiceProvider).create(VaultItem(v));
    add(QStringLiteral("b"), QStringLiteral("Beta"), QStringLiteral("pw-beta"), {}, 1000);
    open();
    loadDetail();

    QWidget* card = named<QWidget>("qaNotesCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->accessibleDescription(), note);
    auto* scroll = named<QScrollArea>("qaDetailScroll");
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    // Wrapped inside the pane, the long token over several lines: the card
    // is as tall as every line it holds.
    EXPECT_LE(card->mapTo(viewport, QPoint(card->width(), 0)).x(), viewport->width());
    const QFontMetricsF fm(ZavixTextStyles::body().font());
    const int tokenLines = int(std::ceil(fm.horizontalAdvance(token) / qreal(card->width() - 64)));
    ASSERT_GE(tokenLines, 2);
    EXPECT_GE(card->height(), (12 + tokenLines) * fm.height());

    // The end of the note is below the pane; the wheel brings it into view.
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_GT(card->mapTo(viewport, QPoint(0, card->height())).y(), viewport->height());
    for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i)
        qaWheelDown(viewport);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(card->mapTo(viewport, QPoint(0, card->height())).y(), viewport->height());
    EXPECT_TRUE(isOpen()) << "scrolling copies nothing";
    EXPECT_EQ(clipboardText(), QString());

    // The next item starts at the top of the pane, without a scroll bar.
    press(search(), Qt::Key_Down);
    loadDetail();
    EXPECT_EQ(named<QWidget>("qaNotesCard"), nullptr);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 0);
}

QVariantMap capturedApp(const QString& identity, const QString& name, const QByteArray& icon = {})
{
    QVariantMap app{{QStringLiteral("identity"), identity}, {QStringLiteral("name"), name}};
    if (!icon.isEmpty())
        app.insert(QStringLiteral("iconPng"), icon);
    return app;
}

TEST_F(QuickAccessDialogTest, WithoutAnAppFromTheHostThePanelAsksWhichIsInFrontAndShowsItsIcon)
{
    add(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("pw-other"), {}, 0);
    add(QStringLiteral("ledger"), QStringLiteral("Ledger books"), QStringLiteral("pw-ledger"), {}, 5000);
    captureAnswer = capturedApp(QStringLiteral("acme-ledger"), QStringLiteral("Acme Ledger"), solidPng(Qt::red));
    open();
    ASSERT_EQ(captures, QStringList{QStringLiteral("capture")});
    const std::optional<ForegroundApp> front = container.read(qaFrontmostAppProvider);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->name, QStringLiteral("Acme Ledger"));
    EXPECT_TRUE(autofill->askedBrowsers.isEmpty()) << "not a browser: no tab to ask about";

    // The header row carries the app's 14 px icon, 18 px in and centred on its 28 px row.
    QWidget* list = window.findChild<QWidget*>(QStringLiteral("qaList"));
    ASSERT_NE(list, nullptr);
    const QImage shot = list->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    EXPECT_EQ(QColor(shot.pixel(int(25 * dpr), int(17 * dpr))), QColor(Qt::red));
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-ledger")) << "the app's item comes first";
}

TEST_F(QuickAccessDialogTest, AnAppNamedByTheHostOrNoneCapturedLeavesThePlainRanking)
{
    add(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("pw-other"), {}, 0);
    add(QStringLiteral("ledger"), QStringLiteral("Ledger books"), QStringLiteral("pw-ledger"), {}, 5000);
    struct Case {
        const char* label;
        std::optional<ForegroundApp> fromHost;
        QVariant captured;
        QStringList expectedCaptures;
    };
    const Case cases[] = {
        {"named by the host", ForegroundApp{QStringLiteral("terminal"), QStringLiteral("Terminal"), {}},
         capturedApp(QStringLiteral("acme-ledger"), QStringLiteral("Acme Ledger")), {}},
        {"nothing in front", std::nullopt, QVariantMap{}, {QStringLiteral("capture")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        captures.clear();
        container.set(qaFrontmostAppProvider, c.fromHost);
        captureAnswer = c.captured;
        open();
        EXPECT_EQ(captures, c.expectedCaptures);
        EXPECT_EQ(container.read(qaFrontmostAppProvider).has_value(), c.fromHost.has_value());
        press(search(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
        EXPECT_EQ(clipboardText(), QStringLiteral("pw-other"));
    }
}

TEST_F(QuickAccessDialogTest, ACapturedBrowserIsAskedForItsTabAndThatSiteComesFirst)
{
    add(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("pw-other"), {}, 0);
    add(QStringLiteral("mail"), QStringLiteral("Mail"), QStringLiteral("pw-mail"),
        {QStringLiteral("https://mail.example.com/login")}, 5000);
    container.set(qaBrowserOriginProvider, std::optional<QString>(QStringLiteral("stale.example"))); // an earlier panel's
    captureAnswer = capturedApp(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"));
    autofill->origin = QStringLiteral("https://Mail.Example.com/inbox?x=1");
    open();
    EXPECT_EQ(autofill->askedBrowsers, QStringList{QStringLiteral("firefox")});
    EXPECT_EQ(container.read(qaBrowserOriginProvider), std::optional<QString>(QStringLiteral("mail.example.com")));
    press(search(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("pw-mail"));

    // No answer from the extension: the earlier panel's host does not stay.
    container.set(qaFrontmostAppProvider, std::optional<ForegroundApp>());
    autofill->origin.reset();
    open();
    EXPECT_EQ(autofill->askedBrowsers.size(), 2);
    EXPECT_EQ(container.read(qaBrowserOriginProvider), std::nullopt);
}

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
        const int readsBefore = statusReads;
        click(guide);
        ConfirmDialog* dialog = window.findChild<ConfirmDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->accessibleName(), QString::fromUtf16(c.title));
        EXPECT_TRUE(dialog->accessibleDescription().startsWith(QString::fromUtf16(c.messageStart)));
        EXPECT_TRUE(dialog->accessibleDescription().endsWith(QString::fromUtf16(c.messageEnd)));
        EXPECT_EQ(dialog->confirmButton()->label(), QString::fromUtf16(c.confirm));
        EXPECT_EQ(dialog->cancelButton()->label(), QString::fromUtf16(c.cancel));
        click(dialog->cancelButton());
        EXPECT_GT(statusReads, readsBefore) << "the statuses are read again after the guide";
        EXPECT_TRUE(isOpen());
        QuickAccessDialog::close(&window);
        settle();
    }
}

TEST_F(QuickAccessDialogTest, ExtensionBannerFollowsTheBrowserInFrontAndGoesOnceSetUp)
{
    statuses = {{BrowserKind::chrome, true, false}, {BrowserKind::firefox, true, false}};
    container.set(qaFrontmostAppProvider, ForegroundApp{QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), {}});
    open();
    EXPECT_EQ(named<QWidget>("qaExtensionBanner"), nullptr) << "Safari in front";

    // The host reports another app while the panel is open.
    container.set(qaFrontmostAppProvider, ForegroundApp{QStringLiteral("chrome.exe"), QStringLiteral("Chrome"), {}});
    settle();
    QWidget* banner = named<QWidget>("qaExtensionBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->accessibleName(), QStringLiteral("Install the Pelmora extension to autofill passwords in Google Chrome"));

    // Set up meanwhile; "Got it" reads the statuses again and the banner goes.
    click(named<ZavixButton>("qaSetupGuide"));
    statuses = {{BrowserKind::chrome, true, true}, {BrowserKind::firefox, true, false}};
    ConfirmDialog* dialog = window.findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->confirmButton());
    EXPECT_EQ(named<QWidget>("qaExtensionBanner"), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("qaList"))->geometry().top(), 61) << "the lists move up";
}

struct BiometricCase {
    const char* label;
    BiometricUnlockResult answer;
    bool throws;
    bool unlocks;
    const char* error; // "" for none
};

TEST_F(QuickAccessDialogTest, LockedWithTouchIdOnThePromptComesUpByItselfAndEachAnswerIsHandled)
{
    biometrics->cap = {true, true, true};
    const BiometricCase cases[] = {
        {"cancelled", BiometricUnlockResult::canceled, false, false, ""},
        {"invalidated", BiometricUnlockResult::invalidated, false, false,
         "Touch ID was reset (due to a system or app update) — unlock with your master password, then re-enable it "
         "in Settings."},
        {"failed", BiometricUnlockResult::failed, false, false, "Biometric unlock failed — please use your master password"},
        {"thrown", BiometricUnlockResult::success, true, false, "Biometric unlock failed — please use your master password"},
        {"success", BiometricUnlockResult::success, false, true, ""},
    };
    for (const BiometricCase& c : cases) {
        SCOPED_TRACE(c.label);
        container.set(isUnlockedProvider, false);
        biometrics->prompts = 0;
        biometrics->answer = c.answer;
        biometrics->throws = c.throws;
        open();
        EXPECT_EQ(biometrics->prompts, 1) << "asked once, right after the panel appeared";
        EXPECT_EQ(container.read(isUnlockedProvider), c.unlocks);
        if (c.unlocks) {
            ASSERT_NE(search(), nullptr);
            EXPECT_TRUE(QTest::qWaitFor([&] { return search()->hasFocus(); }));
        } else {
            ZavixInput* field = passwordField();
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(field->lineEdit()->hasFocus());
            EXPECT_EQ(field->hasError(), *c.error != 0);
            EXPECT_EQ(field->accessibleDescription(), QString::fromUtf8(c.error));
            ASSERT_NE(named<QWidget>("qaTouchId"), nullptr);
        }
        QuickAccessDialog::close(&window);
        settle();
    }
}

TEST_F(QuickAccessDialogTest, TouchIdButtonFollowsWhatTheDeviceAndTheVaultOffer)
{
    container.set(isUnlockedProvider, false);
    struct Case {
        const char* label;
        BiometricCapability cap;
        bool button;
        const char* toast; // after a click on the button
    };
    const Case cases[] = {
        {"no biometrics", {false, false, false}, false, ""},
        {"not enabled for this vault", {true, true, false}, true,
         "This vault hasn't enabled Touch ID yet. Unlock with your master password, then enable it in Settings → "
         "Security."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        biometrics->cap = c.cap;
        biometrics->prompts = 0;
        container.invalidate(biometricCapabilityProvider);
        open();
        EXPECT_EQ(biometrics->prompts, 0) << "no prompt without Touch ID unlock on";
        ASSERT_NE(passwordField(), nullptr);
        QWidget* button = named<QWidget>("qaTouchId");
        EXPECT_EQ(button != nullptr, c.button);
        if (button) {
            EXPECT_EQ(button->accessibleName(), QStringLiteral("Touch ID"));
            click(button);
            EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
            EXPECT_EQ(biometrics->prompts, 0);
        }
        QuickAccessDialog::close(&window);
        settle();
        clock.advance(10000); // the toast has gone
        settle();
    }
}

TEST_F(QuickAccessDialogTest, WhileAnUnlockRunsNeitherButtonNorEnterStartsAnother)
{
    container.set(isUnlockedProvider, false);
    biometrics->cap = {true, true, true};
    biometrics->hold = true;
    biometrics->answer = BiometricUnlockResult::canceled;
    open();
    ASSERT_EQ(biometrics->prompts, 1);
    QWidget* unlock = named<QWidget>("qaUnlock");
    QWidget* touchId = named<QWidget>("qaTouchId");
    ASSERT_NE(unlock, nullptr);
    ASSERT_NE(touchId, nullptr);
    EXPECT_FALSE(static_cast<ZavixInteractive*>(unlock)->isInteractive()) << "the unlock square shows its spinner";
    type(passwordField()->lineEdit(), QStringLiteral("right horse"));
    press(passwordField()->lineEdit(), Qt::Key_Return);
    click(unlock);
    click(touchId);
    EXPECT_EQ(biometrics->prompts, 1);
    EXPECT_FALSE(container.read(isUnlockedProvider));

    biometrics->gate.complete();
    settle();
    EXPECT_TRUE(static_cast<ZavixInteractive*>(unlock)->isInteractive());
    click(unlock); // the typed password, now
    ASSERT_TRUE(QTest::qWaitFor([&] { return search() != nullptr; }));
    EXPECT_TRUE(container.read(isUnlockedProvider));
}


// The arrow keys' scroll to the active row, on the virtual clock.
class QuickAccessListMotionTest : public QuickAccessDialogTest {
protected:
    static constexpr int kItems = 30;

    void SetUp() override
    {
        QuickAccessDialogTest::SetUp();
        // Newest first: Item 0 on top, Item 29 last.
        for (int i = 0; i < kItems; ++i)
            add(QStringLiteral("i%1").arg(i), QStringLiteral("Item %1").arg(i), QStringLiteral("pw"), {}, i * 1000);
        open();
        list = dynamic_cast<QaRowList*>(named<QWidget>("qaList"));
        ASSERT_NE(list, nullptr);
    }
    // Where the list rests with `item`'s middle at its own, as far as the rows reach.
    int centredAt(int item) const
    {
        const QuickAccessMetrics::Rows& m = kQaMetrics.rows;
        const int content = 2 * m.pad + kItems * m.rowHeight;
        const int middle = m.pad + item * m.rowHeight + m.rowHeight / 2;
        return std::clamp(middle - list->height() / 2, 0, content - list->height());
    }
    QString activeTitle() const { return list->accessibleDescription().section(QLatin1Char(','), 0, 0); }
    bool moving() const
    {
        for (QVariantAnimation* a : list->findChildren<QVariantAnimation*>())
            if (a->state() == QAbstractAnimation::Running)
                return true;
        return false;
    }
    void pressDown(int times)
    {
        for (int i = 0; i < times; ++i)
            press(search(), Qt::Key_Down);
    }

    pelmora::testing::VirtualAnimations motion{clock};
    QaRowList* list = nullptr;
};

TEST_F(QuickAccessListMotionTest, DownMovesTheRowAtOnceAndTheListFollowsToItsMiddleIn120Ms)
{
    // Quick presses: each moves the row at once, none waits for the scroll.
    pressDown(12);
    EXPECT_EQ(activeTitle(), QStringLiteral("Item 12"));
    ASSERT_GT(centredAt(12), 0) << "the list must be long enough to scroll";
    ASSERT_TRUE(motion.advanceUntil([&] { return !moving(); }, 120 + motion.kFrameMs));
    EXPECT_EQ(list->scrollOffset(), centredAt(12));

    const int from = list->scrollOffset();
    const int to = centredAt(13);
    press(search(), Qt::Key_Down);
    EXPECT_EQ(activeTitle(), QStringLiteral("Item 13"));
    EXPECT_EQ(list->scrollOffset(), from) << "the scroll moves with the clock, not the key";
    motion.advance(60);
    EXPECT_GT(list->scrollOffset(), from);
    EXPECT_LT(list->scrollOffset(), to);
    ASSERT_TRUE(motion.advanceUntil([&] { return list->scrollOffset() == to; }, 60 + motion.kFrameMs));
    motion.advance(100);
    EXPECT_EQ(list->scrollOffset(), to) << "and rests there";
}

TEST_F(QuickAccessListMotionTest, AtEitherEndTheListStopsWhereTheRowsEnd)
{
    pressDown(kItems + 3); // past the last row
    EXPECT_EQ(activeTitle(), QStringLiteral("Item %1").arg(kItems - 1));
    motion.advance(400);
    EXPECT_EQ(list->scrollOffset(), centredAt(kItems - 1));
    EXPECT_EQ(list->scrollOffset(),
              2 * kQaMetrics.rows.pad + kItems * kQaMetrics.rows.rowHeight - list->height());

    for (int i = 0; i < kItems + 3; ++i)
        press(search(), Qt::Key_Up); // past the first row
    motion.advance(400);
    EXPECT_EQ(activeTitle(), QStringLiteral("Item 0"));
    EXPECT_EQ(list->scrollOffset(), 0);
}

TEST_F(QuickAccessListMotionTest, NothingMovesWhileThePanelIsHidden)
{
    pressDown(12);
    motion.advance(400);
    const int from = list->scrollOffset();
    press(search(), Qt::Key_Down);
    motion.advance(32);
    ASSERT_TRUE(moving());
    ASSERT_NE(list->scrollOffset(), centredAt(13));

    window.hide();
    settle();
    EXPECT_FALSE(moving());
    EXPECT_EQ(list->scrollOffset(), centredAt(13)) << "a hidden list lands at once, from " << from;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

} // namespace
} // namespace pelmora::ui
